/*
 * Checks the sweep of abandoned work folders. The test points TMPDIR and XDG_RUNTIME_DIR at its
 * own folders and fills them with folders named the way the program names its own, plus near
 * misses. It holds a file open in each folder and then runs effacer_dossiers_abandonnes twice:
 * before and after letting go of one held folder. Each open witness then shows whether that
 * folder's bytes were wiped or kept.
 */
#include "commun/dossiers_prives.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::VariableEnv;
namespace fs = std::filesystem;

// Only what is proven ours and abandoned goes: our own names exactly, our own
// folders (not a link to one, not a file, not another user's), unheld.
TEST(DossiersAbandonnes, SeulsNosDossiersQuePersonneNeTientSontEffaces) {
    DossierEssai racine("bv-abandonnes");
    const fs::path tmp = racine / "tmp", execution = racine / "execution", dehors = racine / "dehors";
    fs::create_directories(tmp);
    fs::create_directories(execution);
    // Set only for this test's scope, so the sweep looks in these two folders; the last case,
    // under racine, sits in neither of them.
    VariableEnv tmpdir("TMPDIR", tmp.c_str());
    VariableEnv runtime("XDG_RUNTIME_DIR", execution.c_str());
    ecrire_fichier(dehors / "garde.txt", "intact");
    // This folder is still held through its descriptor: its name is one the sweep takes, yet it
    // must survive the first sweep.
    auto tenu = creer_dossier_tenu(execution, modele_wifi);
    ASSERT_TRUE(tenu) << tenu.erreur();
    ecrire_fichier(tenu->chemin / "Wi-Fi-Maison.xml", "tenu");

    // Each case pairs a path with whether the sweep must remove it. Each near miss differs from a
    // removed name by one hex digit too few or too many, uppercase hex, a non-hex letter, a
    // lowercase first letter or a file suffix.
    struct Cas {
        fs::path chemin;
        bool efface;
    } cas[] = {
        {tmp / "qmx_mig_0123456789ab", true},
        {execution / "Brenvik-mots-de-passe-0a1b2c", true},
        {tmp / "qmx_wifi_0a1b2c3d", true},
        {execution / "qmx_fiche_0a1b2c3d", true},
        {execution / "qmx_fiche_0a1b2c3", false},
        {tmp / "qmx_mig_0123456789", false},
        {tmp / "qmx_mig_0123456789AB", false},
        {tmp / "qmx_mig_0123456789abc", false},
        {execution / "Brenvik-mots-de-passe-0a1b2g", false},
        {execution / "brenvik-mots-de-passe-0a1b2c", false},
        {tmp / "qmx_mig_1234_abcd.ps1", false},
        {racine / "qmx_mig_0123456789ab", false},  // neither folder of the session
    };
    // Held open, a witness still reads the file after its name is gone: six zero bytes mean the
    // sweep overwrote "secret" before removing it.
    std::vector<std::unique_ptr<essai::TemoinOuvert>> temoins;
    for (const auto& c : cas) {
        ecrire_fichier(c.chemin / "sous/secret.txt", "secret");
        temoins.push_back(std::make_unique<essai::TemoinOuvert>(c.chemin / "sous/secret.txt"));
    }
    // A file of an abandoned folder that has another name elsewhere is someone's:
    // only our name goes, and the other keeps its bytes.
    ecrire_fichier(tmp / "qmx_mig_0123456789ab/wifi/profil.xml", "le fichier de quelqu'un");
    fs::create_hard_link(tmp / "qmx_mig_0123456789ab/wifi/profil.xml", dehors / "profil.xml");
    // None of these is ours, so each must stay: a link named like our folder, a plain file so
    // named, and, under root, a folder given to uid 65534.
    fs::create_directory_symlink(dehors, tmp / "qmx_mig_aaaaaaaaaaaa");
    ecrire_fichier(tmp / "qmx_mig_bbbbbbbbbbbb", "un fichier");
    const bool root = ::geteuid() == 0;
    if (root) {
        ecrire_fichier(tmp / "qmx_mig_cccccccccccc/a.txt", "à quelqu'un d'autre");
        ASSERT_EQ(::chown((tmp / "qmx_mig_cccccccccccc").c_str(), 65534, 65534), 0);
    }

    effacer_dossiers_abandonnes();
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        EXPECT_EQ(fs::exists(cas[i].chemin), !cas[i].efface) << cas[i].chemin;
        EXPECT_EQ(temoins[i]->contenu(), cas[i].efface ? std::string(6, '\0') : "secret") << cas[i].chemin;
    }
    EXPECT_EQ(lire_fichier(dehors / "profil.xml"), "le fichier de quelqu'un");
    EXPECT_EQ(lire_fichier(tenu->chemin / "Wi-Fi-Maison.xml"), "tenu");
    EXPECT_TRUE(fs::is_symlink(tmp / "qmx_mig_aaaaaaaaaaaa"));
    EXPECT_EQ(lire_fichier(dehors / "garde.txt"), "intact");
    EXPECT_EQ(lire_fichier(tmp / "qmx_mig_bbbbbbbbbbbb"), "un fichier");
    if (root) { EXPECT_EQ(lire_fichier(tmp / "qmx_mig_cccccccccccc/a.txt"), "à quelqu'un d'autre"); }

    // Released, it is abandoned in turn.
    const fs::path chemin = tenu->chemin;
    // Replacing the descriptor closes it, which is what lets the next sweep take the folder.
    tenu->fd = Descripteur();
    effacer_dossiers_abandonnes();
    EXPECT_FALSE(fs::exists(chemin));
}

}  // namespace
}  // namespace bv
