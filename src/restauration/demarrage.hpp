#pragma once
// The places where a desktop session or a shell runs what it finds there when
// the user logs in or opens a terminal. A folder brought from another computer
// must not become code run at the next login: its files bound for such a place
// are kept out and left to the technician.

#include <filesystem>
#include <optional>
#include <string_view>

namespace bv {

enum class SystemeCible { Windows, Linux };

// A place a session or a shell of the target runs at login.
struct LieuDeDemarrage {
    std::filesystem::path lieu;
    // One of PowerShell's profile scripts: all of them, of both its versions,
    // are one thing to the person.
    bool powershell = false;
    // The Office program that opens what lies there as it starts ("Excel",
    // "Word", "PowerPoint"); empty for a session, a shell or a terminal.
    std::string_view programme = {};
    bool operator==(const LieuDeDemarrage&) const = default;
};

// The place the file `fichier` would land in, when it is one: below the target
// folder `cible`, its autostart and systemd user folders, environment and
// session script folders, or one of the shell and session start files. On a
// Windows target also, below `cible` (names compared as Windows does, letter
// case ignored), PowerShell's profile scripts (profile.ps1 and *_profile.ps1 at
// the top of Documents\WindowsPowerShell and Documents\PowerShell, the
// Documents folder of the profile or of a OneDrive folder at its top: the place
// is the script itself; their modules and other scripts run only when called),
// the files at the top of AppData\Local\Microsoft\WindowsApps, of Excel's
// XLSTART and of Word's and PowerPoint's STARTUP folders in
// AppData\Roaming\Microsoft (the place is the folder), the keys that may log
// in over SSH (.ssh\authorized_keys, the place is the file) and, anywhere, a
// "Start Menu/Programs/Startup" folder: nothing runs them on Linux. Nothing for
// any other file. The paths are compared as they are written (lexically
// normal), never resolved.
std::optional<LieuDeDemarrage> lieu_de_demarrage(const std::filesystem::path& cible,
                                                 const std::filesystem::path& fichier, SystemeCible systeme);

}  // namespace bv
