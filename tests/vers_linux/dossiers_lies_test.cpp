// User folders of user-dirs.dirs judged by what they are: a folder bound
// elsewhere from a home (its ~/.config/autostart, its ~/.local/bin) is no place
// of the person's files, nor a folder that holds another account's home.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "vers_linux/bureau.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;
using essai::ecrire_fichier;

TEST(DossierLinux, NiUnDossierLieDepuisUneMaisonNiCeluiQuiContientUneMaison) {
    const fs::path h = "/home/ana";
    std::vector<std::string> ignores;
    std::map<std::string, fs::path> pris;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_disques_essai({{"/home", 16 << 20}, {"/media", 16 << 20}, {"/mnt", 16 << 20}}, [&] {
        ecrire_fichier("/home/passwd",
                       "root:x:0:0:root:/root:/bin/bash\n"
                       "ana:x:4245:4245:Ana:/home/ana:/bin/sh\n"
                       "bob:x:4243:4243:Bob:/mnt/bob:/bin/sh\n");
        if (::mount("/home/passwd", "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
            impossible = std::string("mount /etc/passwd : ") + std::strerror(errno);
            return;
        }
        for (const fs::path d : {h / ".config/autostart", h / ".local/bin", fs::path("/mnt/Photos")}) {
            fs::create_directories(d);
            for (fs::path p = d; p != p.root_path() && p != "/home" && p != "/mnt"; p = p.parent_path())
                ASSERT_EQ(::chown(p.c_str(), 4245, 4245), 0);
        }
        for (const auto& [source, point] : {std::pair{h / ".config/autostart", "/media/ana/C"},
                                            {h / ".local/bin", "/media/ana/B"}}) {
            fs::create_directories(point);
            if (::mount(source.c_str(), point, nullptr, MS_BIND, nullptr) != 0) {
                impossible = std::string("mount --bind : ") + std::strerror(errno);
                return;
            }
        }
        ecrire_fichier(h / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"/media/ana/C\"\n"
                       "XDG_DOWNLOAD_DIR=\"/media/ana/B/\"\n"
                       "XDG_MUSIC_DIR=\"/mnt\"\n"
                       "XDG_PICTURES_DIR=\"/mnt/Photos\"\n");
        const DossiersUtilisateur dossiers(h);
        ignores = dossiers.ignores();
        for (const char* libelle : {"Bureau", "Téléchargements", "Musique", "Images"})
            pris[libelle] = dossiers.pour(libelle);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    EXPECT_EQ(pris, (std::map<std::string, fs::path>{{"Bureau", h / "Desktop"},
                                                     {"Téléchargements", h / "Downloads"},
                                                     {"Musique", h / "Music"},
                                                     {"Images", "/mnt/Photos"}}));
    const std::string debut = " de ~/.config/user-dirs.dirs ignoré, car « ";
    EXPECT_EQ(ignores, (std::vector<std::string>{
                           "XDG_DESKTOP_DIR" + debut +
                               "/media/ana/C » est dans un dossier monté depuis un autre endroit ; ~/Desktop à la place",
                           "XDG_MUSIC_DIR" + debut + "/mnt » contient le dossier personnel /mnt/bob ; ~/Music à la place",
                           "XDG_DOWNLOAD_DIR" + debut +
                               "/media/ana/B/ » est dans un dossier monté depuis un autre endroit ; ~/Downloads à la "
                               "place",
                       }));
}

}  // namespace
}  // namespace bv
