#include "restauration/demarrage.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(LieuDeDemarrage, SessionShellEtDemarrageWindows) {
    const fs::path maison = "/home/ana";
    const std::tuple<fs::path, fs::path, std::optional<fs::path>> cas[] = {
        {maison, "/home/ana/.config/autostart/evil.desktop", "/home/ana/.config/autostart"},
        {"/home/ana/", "/home/ana/.config/autostart/sous/x.desktop", "/home/ana/.config/autostart"},
        {maison, "/home/ana/.config/systemd/user/x.service", "/home/ana/.config/systemd/user"},
        {maison, "/home/ana/.local/share/systemd/user/x.timer", "/home/ana/.local/share/systemd/user"},
        {maison, "/home/ana/.config/environment.d/x.conf", "/home/ana/.config/environment.d"},
        {maison, "/home/ana/.bashrc", "/home/ana/.bashrc"},
        {maison, "/home/ana/.profile", "/home/ana/.profile"},
        {maison, "/home/ana/.xprofile", "/home/ana/.xprofile"},
        {maison, "/home/ana/.config/fish/config.fish", "/home/ana/.config/fish/config.fish"},
        {maison, "/home/ana/Documents/../.zshrc", "/home/ana/.zshrc"},
        {maison, "/home/ana/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/evil.lnk",
         "/home/ana/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"},
        {"", "/d/ProgramData/Microsoft/Windows/START MENU/Programs/StartUp/x.bat",
         "/d/ProgramData/Microsoft/Windows/START MENU/Programs/StartUp"},
        // Elsewhere, the same names are plain data.
        {maison, "/home/ana/.config/autostart", std::nullopt},
        {maison, "/home/ana/.config/autostartx/x.desktop", std::nullopt},
        {maison, "/home/ana/Vodezevur Windows/D/.config/autostart/x.desktop", std::nullopt},
        {maison, "/home/ana/Documents/.bashrc", std::nullopt},
        {maison, "/home/ana/.bashrc.d/x", std::nullopt},
        {maison, "/home/bob/.bashrc", std::nullopt},
        {"", "/home/ana/.bashrc", std::nullopt},
        {maison, "/home/ana/Start Menu/Programs/Startup", std::nullopt},
        {maison, "/home/ana/Documents/Startup/x.lnk", std::nullopt},
    };
    for (const auto& [cible, fichier, attendu] : cas)
        EXPECT_EQ(lieu_de_demarrage(cible, fichier), attendu) << cible << " " << fichier;
}

}  // namespace
}  // namespace bv
