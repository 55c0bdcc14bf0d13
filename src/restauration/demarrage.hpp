#pragma once
// The places where a desktop session or a shell runs what it finds there when
// the user logs in or opens a terminal. A folder brought from another computer
// must not become code run at the next login: its files bound for such a place
// are kept out and left to the technician.

#include <filesystem>
#include <optional>

namespace bv {

enum class SystemeCible { Windows, Linux };

// The place the file `fichier` would land in, when it is one: below the target
// folder `cible`, its autostart and systemd user folders, environment and
// session script folders, or one of the shell and session start files. On a
// Windows target also, below `cible`, PowerShell's profile scripts (profile.ps1
// and *_profile.ps1 at the top of Documents\WindowsPowerShell and
// Documents\PowerShell: the place is the script itself; their modules and other
// scripts run only when called), the files at the top of
// AppData\Local\Microsoft\WindowsApps and, anywhere, a "Start
// Menu/Programs/Startup" folder (letter case ignored): nothing runs them on
// Linux. Nothing for any other file. The paths are compared as they are written
// (lexically normal), never resolved.
std::optional<std::filesystem::path> lieu_de_demarrage(const std::filesystem::path& cible,
                                                       const std::filesystem::path& fichier, SystemeCible systeme);

}  // namespace bv
