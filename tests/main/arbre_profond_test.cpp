#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commun/ouverture_sure.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::sortie_de;
namespace fs = std::filesystem;

std::string cite(const fs::path& chemin) { return "'" + chemin.string() + "'"; }

// Writes `contenu` as `nom` in the open folder.
void poser(int dossier, const char* nom, std::string_view contenu) {
    const int f = ::openat(dossier, nom, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0) << nom;
    ASSERT_EQ(::write(f, contenu.data(), contenu.size()), static_cast<ssize_t>(contenu.size()));
    ::close(f);
}

void aller_retour(const fs::path& racine) {
    constexpr int niveaux = 40000;
    const fs::path profil = racine / "Users/Jo", migration = racine / "migration", cible = racine / "cible";
    fs::create_directories(profil / "Documents");
    fs::create_directories(cible);
    // Relative to Documents, with their content.
    std::vector<std::pair<std::string, std::string>> fichiers{{"haut.txt", "en haut"}};
    {
        int fd = ::open((profil / "Documents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        poser(fd, "haut.txt", "en haut");
        std::string chemin;
        for (int i = 0; i < niveaux; ++i) {
            // Two branches made before and after the chain goes on: whatever
            // order a folder is listed in, the walks come back up to one of
            // them from the bottom, past folders closed long since.
            const bool branche = i == 1000 || i == 2000;
            if (i == 2000) { ASSERT_EQ(::mkdirat(fd, "d", 0755), 0); }
            if (branche) {
                ASSERT_EQ(::mkdirat(fd, "cote", 0755), 0);
                const int cote = ::openat(fd, "cote", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                poser(cote, "milieu.txt", "au milieu");
                ::close(cote);
                fichiers.emplace_back(chemin + "cote/milieu.txt", "au milieu");
            }
            if (i != 2000) { ASSERT_EQ(::mkdirat(fd, "d", 0755), 0); }
            const int suivant = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = suivant;
            ASSERT_GE(fd, 0);
            chemin += "d/";
        }
        poser(fd, "fond.txt", "au fond");
        ::close(fd);
        fichiers.emplace_back(chemin + "fond.txt", "au fond");
    }

    const std::string limite = "ulimit -n 256 && exec " + std::string(BV_PROGRAMME);
    int code = -1;
    const std::string capture =
        sortie_de("sh -c '" + limite + " --essai-capture \"$0\" \"$1\"' " + cite(profil) + " " + cite(migration) +
                      " 2>&1",
                  &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(capture, "  [Fichiers] Documents — 32 o\n  32 o / 32 o — 0 erreur(s)\nCapture terminée : 1 élément(s)\n");
    const auto controle = essai::controle_stocke(migration);
    EXPECT_EQ(controle.size(), fichiers.size());
    for (const auto& [relatif, contenu] : fichiers) {
        const std::string cle = "fichiers/Documents/" + relatif;
        EXPECT_EQ(controle.count(cle) ? controle.at(cle) : "", blake3_hex(contenu)) << relatif.size();
    }

    const std::string restauration =
        sortie_de("sh -c '" + limite + " --essai-restaurer \"$0\" \"$1\"' " + cite(migration) + " " + cite(cible) +
                      " 2>&1",
                  &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(restauration.find("Fichiers — Documents : 4 fichier(s) copié(s) dans " + (cible / "Documents").string()),
              std::string::npos)
        << restauration;
    EXPECT_NE(restauration.find("32 o / 32 o — 0 erreur(s)"), std::string::npos) << restauration;
    for (const auto& [relatif, contenu] : fichiers) {
        auto lu = lire_fichier_sous(cible / "Documents", relatif);
        ASSERT_TRUE(lu) << relatif.size() << " : " << lu.erreur();
        EXPECT_EQ(*lu, contenu);
    }
}

// A tree far deeper than the descriptors a program may hold, and whose paths
// are far longer than the system's limit on a path, is captured to a folder and
// restored onto a Windows profile whole, by the program run with 256
// descriptors, as a desktop gives 1,024: its top, branches left part way down,
// and its bottom. On a file system in memory of the test's own: 120,000
// folders made and removed on a disk would cost the test most of its time.
TEST(ArbreProfond, QuaranteMilleNiveauxCapturesEtRestauresAvecPeuDeDescripteurs) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("monter un tmpfs demande root");
    DossierEssai racine;
    const auto raison = essai::sur_petit_disque(racine.chemin(), 256u << 20, [&] { aller_retour(racine.chemin()); });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

}  // namespace
}  // namespace bv
