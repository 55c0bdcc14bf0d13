// User folders of user-dirs.dirs judged by what they are: a folder bound
// elsewhere from a home (its ~/.config/autostart, its ~/.local/bin) is no place
// of the person's files, nor a folder that holds another account's home, nor a
// disk a desktop mounted for another account (/media/bob).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

#include "kit/avant_ouverture.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "restauration/migration_essai.hpp"
#include "vers_linux/bureau.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;
using essai::ecrire_fichier;

// Builds private /home, /media and /mnt disks, binds a written passwd over /etc/passwd, and checks
// which user-dirs.dirs entries DossiersUtilisateur keeps. Four of the five entries are expected to
// be refused, each with its reason, and to fall back to the home's default folder. Only the
// /mnt/Photos entry is kept.
TEST(DossierLinux, NiUnDossierLieDepuisUneMaisonNiCeluiQuiContientUneMaison) {
    const fs::path h = "/home/ana";
    std::vector<std::string> ignores;
    std::map<std::string, fs::path> pris;
    std::optional<std::string> impossible;
    // Every mount and file write happens inside this callback. raison comes back set when the
    // private disks could not be made, and impossible is set when a mount inside failed. Either
    // one turns into a skip after the callback rather than a failure.
    const auto raison = essai::sur_disques_essai({{"/home", 16 << 20}, {"/media", 16 << 20}, {"/mnt", 16 << 20}}, [&] {
        ecrire_fichier("/home/passwd",
                       "root:x:0:0:root:/root:/bin/bash\n"
                       "ana:x:4245:4245:Ana:/home/ana:/bin/sh\n"
                       "bob:x:4243:4243:Bob:/mnt/bob:/bin/sh\n");
        // Binding the written file over /etc/passwd makes the second account's home /mnt/bob. That
        // is what lets /mnt count as a folder holding another account's home.
        if (::mount("/home/passwd", "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
            impossible = std::string("mount /etc/passwd : ") + std::strerror(errno);
            return;
        }
        // Creates each folder, then gives every level of its path, up to but not including the
        // disk's mount point or the root, to uid 4245, the home's account in the passwd above.
        for (const fs::path& d :
             {h / ".config/autostart", h / ".local/bin", fs::path("/mnt/Photos"), fs::path("/media/bob/DATA/Videos")}) {
            fs::create_directories(d);
            // The walk stops at the disk's top. For example, /media/bob/DATA/Videos has Videos,
            // DATA and bob changed, then the loop stops at /media.
            for (fs::path p = d; p != p.root_path() && p != "/home" && p != "/mnt" && p != "/media"; p = p.parent_path())
                ASSERT_EQ(::chown(p.c_str(), 4245, 4245), 0);
        }
        // Two folders of the home are bound onto points under /media. The user-dirs entries name
        // those points, so they reach the home's own ~/.config/autostart and ~/.local/bin through
        // another path.
        for (const auto& [source, point] : {std::pair{h / ".config/autostart", "/media/ana/C"},
                                            {h / ".local/bin", "/media/ana/B"}}) {
            fs::create_directories(point);
            if (::mount(source.c_str(), point, nullptr, MS_BIND, nullptr) != 0) {
                impossible = std::string("mount --bind : ") + std::strerror(errno);
                return;
            }
        }
        // There is one entry per case: two bound points (the Download one written with a trailing
        // slash), /mnt holding another account's home, a folder on a disk under that account's
        // name, and /mnt/Photos as the one to keep.
        ecrire_fichier(h / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"/media/ana/C\"\n"
                       "XDG_DOWNLOAD_DIR=\"/media/ana/B/\"\n"
                       "XDG_MUSIC_DIR=\"/mnt\"\n"
                       "XDG_VIDEOS_DIR=\"/media/bob/DATA/Videos\"\n"
                       "XDG_PICTURES_DIR=\"/mnt/Photos\"\n");
        // Built and queried inside the callback, because the mounts and the bound passwd exist
        // only there.
        const DossiersUtilisateur dossiers(h);
        ignores = dossiers.ignores();
        for (const char* libelle : {"Bureau", "Téléchargements", "Musique", "Images", "Vidéos"})
            pris[libelle] = dossiers.pour(libelle);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    // Only Images keeps its configured path. The others fall back to the home's default English
    // folder names.
    EXPECT_EQ(pris, (std::map<std::string, fs::path>{{"Bureau", h / "Desktop"},
                                                     {"Téléchargements", h / "Downloads"},
                                                     {"Musique", h / "Music"},
                                                     {"Images", "/mnt/Photos"},
                                                     {"Vidéos", h / "Videos"}}));
    // The expected list puts XDG_DOWNLOAD_DIR last although the file writes it second, so the test
    // fixes the order in which ignores() reports the entries, not the file's order. Each path is
    // quoted as written, trailing slash included.
    const std::string debut = " de ~/.config/user-dirs.dirs ignoré, car « ";
    EXPECT_EQ(ignores, (std::vector<std::string>{
                           "XDG_DESKTOP_DIR" + debut +
                               "/media/ana/C » est dans un dossier monté depuis un autre endroit ; ~/Desktop à la place",
                           "XDG_MUSIC_DIR" + debut + "/mnt » contient le dossier personnel /mnt/bob ; ~/Music à la place",
                           "XDG_VIDEOS_DIR" + debut +
                               "/media/bob/DATA/Videos » est sur un disque de bob, un autre compte ; ~/Videos à la place",
                           "XDG_DOWNLOAD_DIR" + debut +
                               "/media/ana/B/ » est dans un dossier monté depuis un autre endroit ; ~/Downloads à la "
                               "place",
                       }));
}

// A user folder on a shared disk, moved by another account once its first file
// is written: no later file follows it, the copy of that folder stops, and the
// report counts what was not copied and says where the folder went.
TEST(PiloteLinuxDossiers, UnDossierDeplacePendantLaCopieNEmporteRienDePlus) {
    // Docs is on a private /mnt disk, as a shared folder would be. Ailleurs is where the rename
    // below moves it in the middle of the copy.
    const fs::path h = "/home/ana", docs = "/mnt/grp/Docs", ailleurs = "/mnt/grp/Ailleurs";
    const std::vector<std::string> fichiers = {"a.txt", "b.txt", "c.txt"};
    essai::MigrationForgee m;
    // Three files in one Documents element, so the counts below split as 1 copied and 2 not
    // copied.
    for (const auto& f : fichiers) m.poser("fichiers/Documents/" + f, f);
    m.element("fichiers.Documents", "Documents", "", "fichiers/Documents");
    std::optional<RapportRestauration> r;
    std::optional<std::string> impossible;
    std::map<std::string, std::string> emportes;
    bool deplace = false;
    const auto raison = essai::sur_disques_prives([&] {
        fs::create_directories(h / ".config");
        fs::create_directories(docs);
        // Points the Documents folder at the shared disk, so the restoration writes there instead
        // of ~/Documents.
        ecrire_fichier(h / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/mnt/grp/Docs\"\n");
        const Manifeste manifeste = m.ecrire("C:\\Users\\Ana");
        // Whatever order the folder lists them in, the second file opened finds
        // the folder gone: held there until it is.
        std::atomic<int> ouverts = 0;
        // One hook per migration file, so the count reaches 2 whichever order the copy opens the
        // files in.
        std::vector<std::unique_ptr<essai::AvantOuverture>> pendant;
        for (const auto& f : fichiers) {
            pendant.push_back(std::make_unique<essai::AvantOuverture>(m / ("fichiers/Documents/" + f), [&] {
                // Only the second opening renames. deplace records whether the rename worked; it
                // is asserted after the run, so a rename that failed cannot pass as a copy that
                // stopped.
                if (++ouverts == 2) deplace = ::rename(docs.c_str(), ailleurs.c_str()) == 0;
            }));
            // A hook that could not be set up makes the test a skip, not a failure.
            if (pendant.back()->erreur) {
                impossible = pendant.back()->erreur;
                return;
            }
        }
        essai::SessionEssai session(h);
        Progression p;
        r = restaurer_sur_linux(m.chemin(), manifeste, m.ids(), h, std::nullopt, p);
        // The hooks are dropped before the moved folder is read.
        pendant.clear();
        // Snapshot of what ended up in the moved folder. Exactly one file is expected: the one
        // written before the rename.
        emportes = essai::etat(ailleurs);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    ASSERT_TRUE(deplace);
    EXPECT_EQ(emportes.size(), 1u) << ::testing::PrintToString(emportes);
    // 3 files minus the 1 copied gives the 2 counted as not copied.
    EXPECT_EQ(r->non_copies.size(), 2u) << ::testing::PrintToString(r->non_copies);
    // The journal names both the old path and the path the folder went to.
    EXPECT_NE(std::find(r->journal.begin(), r->journal.end(),
                        "/mnt/grp/Docs : dossier déplacé pendant la copie, vers /mnt/grp/Ailleurs"),
              r->journal.end())
        << ::testing::PrintToString(r->journal);
    EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(),
                        LigneRapport{"Fichiers — Documents", "1 fichier(s) copié(s) dans /mnt/grp/Docs ; 2 non copié(s)"}),
              r->lignes.end())
        << ::testing::PrintToString(r->lignes);
}

}  // namespace
}  // namespace bv
