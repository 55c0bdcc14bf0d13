#include "restauration/demarrage.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

// The place each target's system runs at login; a Windows place withholds
// nothing on Linux, where nothing runs it.
TEST(LieuDeDemarrage, SessionShellEtDemarrageWindows) {
    const fs::path maison = "/home/ana";
    const fs::path demarrage = "/home/ana/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup";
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
    for (const auto& [cible, fichier, windows, linux] : cas) {
        EXPECT_EQ(lieu_de_demarrage(cible, fichier, SystemeCible::Windows), windows) << cible << " " << fichier;
        EXPECT_EQ(lieu_de_demarrage(cible, fichier, SystemeCible::Linux), linux) << cible << " " << fichier;
    }
}

// Of the user's PowerShell folders only the profile scripts at their top run as
// PowerShell starts; a program at the top of WindowsApps runs when its name is
// typed. Their other files are the person's.
TEST(LieuDeDemarrage, ScriptsDeProfilPowerShellEtProgrammesDuPath) {
    const fs::path t = "/media/c/Users/Ana";
    const std::pair<std::string, std::optional<std::string>> cas[] = {
        // below the profile, place on a Windows target (the same below it)
        {"Documents/WindowsPowerShell/profile.ps1", "Documents/WindowsPowerShell/profile.ps1"},
        {"Documents/PowerShell/Microsoft.PowerShell_profile.ps1",
         "Documents/PowerShell/Microsoft.PowerShell_profile.ps1"},
        {"documents/powershell/PROFILE.PS1", "documents/powershell/PROFILE.PS1"},
        {"Documents/WindowsPowerShell/Microsoft.PowerShellISE_profile.ps1",
         "Documents/WindowsPowerShell/Microsoft.PowerShellISE_profile.ps1"},
        {"Documents/PowerShell/Microsoft.VSCode_profile.ps1", "Documents/PowerShell/Microsoft.VSCode_profile.ps1"},
        {"Documents/WindowsPowerShell/Modules/M/M.psm1", std::nullopt},
        {"Documents/PowerShell/Modules/M/profile.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/Scripts/sauvegarde.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/profile.ps1.bak", std::nullopt},
        {"Documents/WindowsPowerShell/profil.ps1", std::nullopt},
        {"Documents/WindowsPowerShell/_profile.ps1x", std::nullopt},
        {"Documents/WindowsPowerShell", std::nullopt},
        {"AppData/Local/Microsoft/WindowsApps/python.exe", "AppData/Local/Microsoft/WindowsApps"},
        {"appdata/local/microsoft/windowsapps/git.bat", "appdata/local/microsoft/windowsapps"},
        {"AppData/Local/Microsoft/WindowsApps/Microsoft.App_8wekyb3d8bbwe/x.exe", std::nullopt},
        {"AppData/Roaming/Microsoft/WindowsApps/python.exe", std::nullopt},
    };
    for (const auto& [fichier, lieu] : cas) {
        EXPECT_EQ(lieu_de_demarrage(t, t / fichier, SystemeCible::Windows),
                  lieu ? std::optional<fs::path>(t / *lieu) : std::nullopt)
            << fichier;
        EXPECT_EQ(lieu_de_demarrage(t, t / fichier, SystemeCible::Linux), std::nullopt) << fichier;
    }
}

}  // namespace
}  // namespace bv
