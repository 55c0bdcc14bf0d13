// The destination page's last dead ends in the real window under Xvfb:
// "Les fermer et continuer" with a taskkill that never ends (the page says that
// it closes the programs and keeps drawing, and once the limit has let the
// close go the capture starts as it always did), and a folder typed that does
// not exist.

#include <gtest/gtest.h>

#include <cstdlib>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/profil_windows.hpp"
#include "pilote_fenetre.hpp"
#include "ui/images.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
namespace fs = std::filesystem;

TEST(FermetureFenetre, UnTaskkillSansFinNeRetientPasLaFenetre) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai destination{"bv-destination"}, config{"bv-config"};
    essai::FauxProgrammes faux;
    const std::string marque = "bv-taskkill-fenetre-" + faux.dossier().filename().string();
    faux.ajouter("taskkill", {.script = "exec sh -c 'sleep infinity; :' " + marque});
    // Vivaldi runs, as the program file named in the browser's element. The
    // machine's list of running programs is every test's: a browser that only
    // this profile holds keeps the windows of the tests run beside it from
    // asking to close it.
    essai::ecrire_fichier(profil.chemin() / "AppData/Local/Vivaldi/User Data/Default/Bookmarks", "{}");
    auto vivaldi = ProcessusEnfant::lancer({"bash", "-c", "exec -a vivaldi.exe sleep 600"});
    ASSERT_TRUE(vivaldi.demarre());
    ASSERT_TRUE(essai::attendre_que([] { return processus_en_cours().contains("vivaldi.exe"); }));
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", config.chemin().string()},
                            {"QMX_CAPTURE_PAGE", "destination"}});

    const auto page = fenetre.attendre_texte("Démarrer la capture");
    ASSERT_TRUE(page) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.saisir(*page->trouver("", "champ"), destination.chemin().string(),
                               [&](const essai::TrameVue& t) {
                                   return t.trouver(destination.chemin().string(), "champ") != nullptr;
                               }));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
        return t.commencant_par("Ces programmes doivent être fermés : vivaldi.exe.") != nullptr;
    })) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Les fermer et continuer"));

    // taskkill holds: the page says what it does, drawn while it holds.
    const auto fermeture = fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Fermeture des programmes…", "texte") && t.trouver("Démarrer la capture");
    }, 60);
    ASSERT_TRUE(fermeture) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return faux.appels("taskkill").size() == 1; })) << fenetre.erreurs();
    EXPECT_TRUE(essai::attendre_que([&] { return essai::processus_existe(marque); }));
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    EXPECT_TRUE(essai::se_voit(*image, *fermeture->trouver("Fermeture des programmes…", "texte")));
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        (void)ecrire_png(fs::path(dossier) / "fermeture-programmes.png", *image);

    // The limit lets it go; the capture follows.
    ASSERT_TRUE(fenetre.attendre_texte("Capture terminée")) << fenetre.erreurs();
    EXPECT_TRUE(essai::processus_disparu(marque));
    ASSERT_EQ(faux.appels("taskkill").size(), 1u);
    EXPECT_EQ(faux.appels("taskkill")[0].arguments, (std::vector<std::string>{"/IM", "vivaldi.exe", "/F", "/T"}));
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// A folder typed that does not exist (a disk not plugged in) is told as missing,
// by its path; once it exists, the same start goes through.
TEST(FermetureFenetre, UnDossierTapeQuiNExistePasEstDitAbsent) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai disques{"bv-disques"}, config{"bv-config"};
    const fs::path absent = disques / "CLE-USB/Sauvegardes";
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", config.chemin().string()},
                            {"QMX_CAPTURE_PAGE", "destination"}});
    const auto page = fenetre.attendre_texte("Démarrer la capture");
    ASSERT_TRUE(page) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.saisir(*page->trouver("", "champ"), absent.string(), [&](const essai::TrameVue& t) {
        return t.trouver(absent.string(), "champ") != nullptr;
    }));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    const std::string message = "Le dossier de destination n'existe pas : " + absent.string() +
                                "\n\nVérifie le chemin tapé, ou branche le disque, ou choisis un dossier avec « Parcourir… ».";
    const auto dit = fenetre.attendre([&](const essai::TrameVue& t) { return t.trouver(message) && t.trouver("OK"); });
    ASSERT_TRUE(dit) << fenetre.erreurs();
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    EXPECT_TRUE(essai::se_voit(*image, *dit->trouver(message)));
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        (void)ecrire_png(fs::path(dossier) / "destination-absente.png", *image);

    ASSERT_TRUE(fenetre.cliquer("OK"));
    // A click sent while the message still shows would only close it.
    ASSERT_TRUE(fenetre.attendre([&](const essai::TrameVue& t) {
        return !t.trouver(message) && t.trouver("Démarrer la capture");
    }, 60));
    fs::create_directories(absent);
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    EXPECT_TRUE(fenetre.attendre_texte("Capture terminée")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

}  // namespace
}  // namespace bv
