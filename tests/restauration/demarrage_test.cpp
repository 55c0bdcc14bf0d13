/*
 * Tests `lieu_de_demarrage`, which takes a target folder, a file path and the target's system, and
 * returns either nothing or a `LieuDeDemarrage` naming the start-up place the file falls under.
 * The first test runs one table through both systems and compares only the place. Paths written
 * with `.`, `..`, doubled or trailing slashes are judged in their normal form. The second test
 * compares the whole result, including the PowerShell flag and the program name, for
 * profile-relative Windows places. Each of those rows gives nothing on Linux.
 */
#include "restauration/demarrage.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

// The place alone.
std::optional<fs::path> lieu(const fs::path& cible, const fs::path& fichier, SystemeCible systeme) {
    // Keeps only the `lieu` field, so the first table needs no PowerShell flag or program name for
    // its rows.
    const auto trouve = lieu_de_demarrage(cible, fichier, systeme);
    // `std::optional(trouve->lieu)` deduces `optional<fs::path>`, the type of the table's expected
    // columns.
    return trouve ? std::optional(trouve->lieu) : std::nullopt;
}

// The place each target's system runs at login; a Windows place withholds
// nothing on Linux, where nothing runs it.
TEST(LieuDeDemarrage, SessionShellEtDemarrageWindows) {
    // Written without a trailing slash; the second row repeats it as "/home/ana/" to show both
    // spellings give the same place.
    const fs::path maison = "/home/ana";
    // The per-user Startup folder below the target: a file in it gives this folder on Windows but
    // nothing on Linux.
    const fs::path demarrage = "/home/ana/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup";
    // A folder-type place yields the folder itself, even from a file deeper down, as
    // ".config/autostart/sous/x.desktop" yields ".config/autostart". A shell file such as
    // ".bashrc" yields the file itself. `nullopt` means no start-up place. For example,
    // "/home/ana/x/../../bob/.bashrc" normalizes to "/home/bob/.bashrc", which lies outside the
    // target, so it gives nothing. With an empty target, Start Menu paths still match on Windows
    // but home files do not.
    const std::tuple<fs::path, fs::path, std::optional<fs::path>, std::optional<fs::path>> cas[] = {
        // target, file, place on a Windows target, place on a Linux one
        {maison, "/home/ana/.config/autostart/evil.desktop", "/home/ana/.config/autostart",
         "/home/ana/.config/autostart"},
        {"/home/ana/", "/home/ana/.config/autostart/sous/x.desktop", "/home/ana/.config/autostart",
         "/home/ana/.config/autostart"},
        {maison, "/home/ana/.config/systemd/user/x.service", "/home/ana/.config/systemd/user",
         "/home/ana/.config/systemd/user"},
        {maison, "/home/ana/.local/share/systemd/user/x.timer", "/home/ana/.local/share/systemd/user",
         "/home/ana/.local/share/systemd/user"},
        {maison, "/home/ana/.config/environment.d/x.conf", "/home/ana/.config/environment.d",
         "/home/ana/.config/environment.d"},
        {maison, "/home/ana/.bashrc", "/home/ana/.bashrc", "/home/ana/.bashrc"},
        {maison, "/home/ana/.profile", "/home/ana/.profile", "/home/ana/.profile"},
        {maison, "/home/ana/.xprofile", "/home/ana/.xprofile", "/home/ana/.xprofile"},
        {maison, "/home/ana/.config/fish/config.fish", "/home/ana/.config/fish/config.fish",
         "/home/ana/.config/fish/config.fish"},
        {maison, "/home/ana/Documents/../.zshrc", "/home/ana/.zshrc", "/home/ana/.zshrc"},
        {maison, demarrage / "evil.lnk", demarrage, std::nullopt},
        {"", "/d/ProgramData/Microsoft/Windows/START MENU/Programs/StartUp/x.bat",
         "/d/ProgramData/Microsoft/Windows/START MENU/Programs/StartUp", std::nullopt},
        {maison, "/home/ana/Documents/WindowsPowerShell/Microsoft.PowerShell_profile.ps1",
         "/home/ana/Documents/WindowsPowerShell/Microsoft.PowerShell_profile.ps1", std::nullopt},
        {maison, "/home/ana/documents/PowerShell/Modules/M/M.psm1", std::nullopt, std::nullopt},
        // Written another way, read in normal form.
        {"/home/ana/.", "/home/ana//.config/./autostart/x.desktop/", "/home/ana/.config/autostart",
         "/home/ana/.config/autostart"},
        {"/home//ana", "/home/ana/Documents/.././.bashrc", "/home/ana/.bashrc", "/home/ana/.bashrc"},
        {"/", "/.profile", "/.profile", "/.profile"},
        {"ana", "ana/.zshrc", "ana/.zshrc", "ana/.zshrc"},
        {maison, "/home/ana/x/../../bob/.bashrc", std::nullopt, std::nullopt},
        {"", "/d//Start Menu/./Programs/Startup/x.bat", "/d/Start Menu/Programs/Startup", std::nullopt},
        {"", "Start Menu/Programs/Startup/x.bat", "Start Menu/Programs/Startup", std::nullopt},
        // Elsewhere, the same names are plain data.
        {maison, "/home/ana/.config/autostart", std::nullopt, std::nullopt},
        {maison, "/home/ana/.config/autostartx/x.desktop", std::nullopt, std::nullopt},
        {maison, "/home/ana/Vodezevur Windows/D/.config/autostart/x.desktop", std::nullopt, std::nullopt},
        {maison, "/home/ana/Documents/.bashrc", std::nullopt, std::nullopt},
        {maison, "/home/ana/.bashrc.d/x", std::nullopt, std::nullopt},
        {maison, "/home/bob/.bashrc", std::nullopt, std::nullopt},
        {"", "/home/ana/.bashrc", std::nullopt, std::nullopt},
        {maison, "/home/ana/Start Menu/Programs/Startup", std::nullopt, std::nullopt},
        {maison, "/home/ana/Documents/Startup/x.lnk", std::nullopt, std::nullopt},
        {maison, "/home/ana/Documents/Dossiers migrés/WindowsPowerShell/profile.ps1", std::nullopt, std::nullopt},
        {maison, "/home/bob/Documents/WindowsPowerShell/profile.ps1", std::nullopt, std::nullopt},
    };
    // Each row is checked for both systems with the same target and file.
    for (const auto& [cible, fichier, windows, linux] : cas) {
        // Streaming the target and file names the failing row in the test output.
        EXPECT_EQ(lieu(cible, fichier, SystemeCible::Windows), windows) << cible << " " << fichier;
        EXPECT_EQ(lieu(cible, fichier, SystemeCible::Linux), linux) << cible << " " << fichier;
    }
}

// Of the user's PowerShell folders only the profile scripts at their top run as
// PowerShell starts, from the profile's documents or those a OneDrive folder
// keeps, and they are one place to the person; a program at the top of
// WindowsApps runs when its name is typed, what lies at the top of Office's
// startup folders as Excel, Word or PowerPoint starts, and the SSH server lets
// in the keys listed in .ssh. Windows reads those names whatever their letter
// case. Their other files are the person's.
TEST(LieuDeDemarrage, ScriptsDeProfilPowerShellProgrammesDuPathEtDemarrageDOffice) {
    // A profile on a mounted Windows disk; every row's file and expected place are given relative
    // to it.
    const fs::path t = "/media/c/Users/Ana";
    // Defaults on the last two fields let most rows give only a file and a place.
    const struct {
        std::string fichier;                // below the profile
        // Relative to `t`; `nullopt` means the file is no start-up place on Windows.
        std::optional<std::string> lieu;    // its place on a Windows target (the same below it)
        // True only for the rows of profile scripts at the top of a PowerShell folder.
        bool powershell = false;
        // Empty except for the Office rows, which name "Excel", "Word" or "PowerPoint".
        std::string_view programme = {};  // that opens what lies there as it starts
    } cas[] = {
        {"Documents/WindowsPowerShell/profile.ps1", "Documents/WindowsPowerShell/profile.ps1", true},
        {"Documents/PowerShell/Microsoft.PowerShell_profile.ps1",
         "Documents/PowerShell/Microsoft.PowerShell_profile.ps1", true},
        {"documents/powershell/PROFILE.PS1", "documents/powershell/PROFILE.PS1", true},
        {"Documents/WindowsPowerShell/Microsoft.PowerShellISE_profile.ps1",
         "Documents/WindowsPowerShell/Microsoft.PowerShellISE_profile.ps1", true},
        {"Documents/PowerShell/Microsoft.VSCode_profile.ps1", "Documents/PowerShell/Microsoft.VSCode_profile.ps1",
         true},
        {"OneDrive/Documents/WindowsPowerShell/profile.ps1", "OneDrive/Documents/WindowsPowerShell/profile.ps1", true},
        {"OneDrive - Contoso/Documents/PowerShell/Microsoft.PowerShell_profile.ps1",
         "OneDrive - Contoso/Documents/PowerShell/Microsoft.PowerShell_profile.ps1", true},
        {"onedrive/DOCUMENTS/windowspowershell/Profile.ps1", "onedrive/DOCUMENTS/windowspowershell/Profile.ps1",
         true},
        {"Documents/WindowsPowerShell/Modules/M/M.psm1", std::nullopt},
        {"Documents/PowerShell/Modules/M/profile.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/Scripts/sauvegarde.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/profile.ps1.bak", std::nullopt},
        {"Documents/WindowsPowerShell/profil.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/_profile.ps1x", std::nullopt},
        {"Documents/WindowsPowerShell", std::nullopt},
        {"OneDrive/Documents/WindowsPowerShell/Modules/M/M.psm1", std::nullopt},
        {"OneDrive/Images/WindowsPowerShell/profile.ps1", std::nullopt},
        {"Projets/Documents/WindowsPowerShell/profile.ps1", std::nullopt},
        {"AppData/Local/Microsoft/WindowsApps/python.exe", "AppData/Local/Microsoft/WindowsApps"},
        {"appdata/local/microsoft/windowsapps/git.bat", "appdata/local/microsoft/windowsapps"},
        {"AppData/Local/Microsoft/WindowsApps/Microsoft.App_8wekyb3d8bbwe/x.exe", std::nullopt},
        {"AppData/Roaming/Microsoft/WindowsApps/python.exe", std::nullopt},
        {"AppData/Roaming/Microsoft/Excel/XLSTART/macros.xlsm", "AppData/Roaming/Microsoft/Excel/XLSTART", false,
         "Excel"},
        {"AppData/Roaming/Microsoft/Excel/xlstart/PERSONAL.XLSB", "AppData/Roaming/Microsoft/Excel/xlstart", false,
         "Excel"},
        {"AppData/Roaming/Microsoft/Word/STARTUP/outil.dotm", "AppData/Roaming/Microsoft/Word/STARTUP", false, "Word"},
        {"APPDATA/ROAMING/MICROSOFT/POWERPOINT/STARTUP/x.ppam", "APPDATA/ROAMING/MICROSOFT/POWERPOINT/STARTUP", false,
         "PowerPoint"},
        {"AppData/Roaming/Microsoft/Excel/XLSTART/ancien/macros.xlsm", std::nullopt},
        {"AppData/Roaming/Microsoft/Excel/macros.xlsm", std::nullopt},
        {"AppData/Local/Microsoft/Excel/XLSTART/macros.xlsm", std::nullopt},
        {".ssh/authorized_keys", ".ssh/authorized_keys"},
        {".SSH/Authorized_Keys", ".SSH/Authorized_Keys"},
        {".ssh/known_hosts", std::nullopt},
        {".ssh/id_ed25519.pub", std::nullopt},
        {"Documents/.ssh/authorized_keys", std::nullopt},
    };
    for (const auto& c : cas) {
        // Compares the whole `LieuDeDemarrage`, so the place, the flag and the program must all
        // match.
        const auto trouve = lieu_de_demarrage(t, t / c.fichier, SystemeCible::Windows);
        // The expected value is rebuilt from the row. For example,
        // "AppData/Roaming/Microsoft/Excel/XLSTART/macros.xlsm" expects `{t /
        // "AppData/Roaming/Microsoft/Excel/XLSTART", false, "Excel"}`. The place keeps the row's
        // own letter case, as in "xlstart".
        EXPECT_EQ(trouve, c.lieu ? std::optional(LieuDeDemarrage{t / *c.lieu, c.powershell, c.programme}) : std::nullopt)
            << c.fichier;
        // On Linux no row is a start-up place, ".ssh/authorized_keys" included.
        EXPECT_EQ(lieu(t, t / c.fichier, SystemeCible::Linux), std::nullopt) << c.fichier;
    }
}

}  // namespace
}  // namespace bv
