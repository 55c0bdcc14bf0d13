// Printing from the window: the sheet at the end of a capture and the report at
// the end of a restoration are written, handed to the desktop, and when nothing
// opens them the window says where they are.

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "commun/affichage.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/profil_windows.hpp"
#include "pilote_fenetre.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::TrameVue;
namespace fs = std::filesystem;

// The text of the message dialog that begins with `debut`, once shown.
std::optional<std::string> attendre_message(FenetrePilotee& fenetre, std::string_view debut) {
    auto trame = fenetre.attendre([&](const TrameVue& t) { return t.commencant_par(debut) != nullptr; });
    if (!trame) return std::nullopt;
    return trame->commencant_par(debut)->texte;
}

// The window of a capture of `profil` into `destination`, with nothing on its
// PATH (no xdg-open, as on a desktop without one) to open a printed sheet.
std::map<std::string, std::string> capture_sans_ouvreur(const essai::ProfilWindows& profil,
                                                         const DossierEssai& destination,
                                                         const DossierEssai& sans_programmes) {
    return {{"HOME", profil.chemin().string()},
            {"XDG_CONFIG_HOME", (destination / ".config").string()},
            {"PATH", sans_programmes.chemin().string()},
            {"QMX_CAPTURE_PAGE", "destination"},
            {"QMX_AUTO", "capture"},
            {"QMX_DEST", destination.chemin().string()}};
}

constexpr std::string_view debut_fiche = "Fiche enregistrée, mais elle n'a pas pu s'ouvrir :\n";

// Once the capture has ended, "Imprimer la fiche": the message that says where
// the sheet is, once shown.
std::optional<std::string> imprimer_la_fiche(FenetrePilotee& fenetre) {
    if (!fenetre.attendre_texte("Capture terminée") || !fenetre.cliquer("Imprimer la fiche")) return std::nullopt;
    return attendre_message(fenetre, debut_fiche);
}

// The path that message names.
std::string fiche_du_message(const std::string& message) {
    return message.substr(debut_fiche.size(), message.find('\n', debut_fiche.size()) - debut_fiche.size());
}

TEST(Impression, UneFicheQueRienNOuvreEstNommeeEtDisparaitALaFermeture) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai destination("bv-dest");
    DossierEssai sans_programmes("bv-path");
    FenetrePilotee fenetre(capture_sans_ouvreur(profil, destination, sans_programmes));
    const auto message = imprimer_la_fiche(fenetre);
    ASSERT_TRUE(message) << fenetre.erreurs();
    // The copy that carries the protection code, private to the run.
    const std::string chemin = fiche_du_message(*message);
    EXPECT_EQ(*message, std::string(debut_fiche) + chemin +
                            "\n\nOuvre ce fichier dans un navigateur pour l'imprimer. Il est effacé à la fermeture "
                            "du programme.");
    EXPECT_EQ(fs::path(chemin).parent_path().parent_path(), fenetre.dossier() / "execution");
    EXPECT_NE(essai::lire_fichier(chemin).find("<html"), std::string::npos);
    // The capture folder keeps its own copy, without the code.
    std::vector<fs::path> migrations;
    for (const auto& e : fs::directory_iterator(destination.chemin()))
        if (e.path().filename().string().starts_with("Migration_")) migrations.push_back(e.path());
    ASSERT_EQ(migrations.size(), 1u);
    EXPECT_TRUE(fs::exists(migrations[0] / "Fiche-de-sauvegarde.html"));

    ASSERT_TRUE(fenetre.cliquer("OK"));
    ASSERT_TRUE(fenetre.attendre([&](const TrameVue& t) { return !t.commencant_par(debut_fiche); }));
    ASSERT_TRUE(fenetre.demander_fermeture());
    ASSERT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    EXPECT_FALSE(fs::exists(fs::path(chemin).parent_path()));
}

// The printed copy carries the code: a run killed outright (kill -9, a crash)
// cannot wipe it, and the next start of the program does, whatever it then does.
TEST(Impression, LaFicheDUnProgrammeTueEstEffaceeAuDemarrageSuivant) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai destination("bv-dest");
    DossierEssai sans_programmes("bv-path");
    FenetrePilotee fenetre(capture_sans_ouvreur(profil, destination, sans_programmes));
    const auto message = imprimer_la_fiche(fenetre);
    ASSERT_TRUE(message) << fenetre.erreurs();
    const fs::path fiche = fiche_du_message(*message);
    const std::string contenu = essai::lire_fichier(fiche);
    ASSERT_NE(contenu.find("<h2>Code de protection</h2>"), std::string::npos);
    const essai::TemoinOuvert temoin(fiche);

    ASSERT_TRUE(fenetre.signaler(SIGKILL));
    ASSERT_TRUE(fenetre.attendre_fin());
    EXPECT_EQ(essai::lire_fichier(fiche), contenu);  // nothing could wipe it

    // The next start, whatever it then does (here a test mode that cannot start).
    int statut = -1;
    const std::string sortie =
        essai::sortie_de("env XDG_RUNTIME_DIR=" + essai::cite((fenetre.dossier() / "execution").string()) + " " +
                             essai::cite(BV_PROGRAMME) + " --essai-restaurer 2>&1",
                         &statut);
    EXPECT_EQ(statut, 1) << sortie;
    EXPECT_FALSE(fs::exists(fiche.parent_path()));
    EXPECT_EQ(temoin.contenu(), std::string(contenu.size(), '\0'));
}

TEST(Impression, LeRapportSEnregistreEtSOuvreSinonLaFenetreLeDit) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai travail("bv-rapport");
    const fs::path migration = travail / "migration";
    int statut = -1;
    const std::string capture = essai::sortie_de("'" + std::string(BV_PROGRAMME) + "' --essai-capture '" +
                                                     profil.chemin().string() + "' '" + migration.string() +
                                                     "' ABCD-2345 2>&1",
                                                 &statut);
    ASSERT_EQ(statut, 0) << capture;
    const fs::path cible = travail / "cible";
    fs::create_directories(cible);
    essai::FauxProgrammes faux;
    faux.ajouter("xdg-open");
    FenetrePilotee fenetre({{"HOME", (travail / "maison").string()},
                            {"XDG_CONFIG_HOME", (travail / "config").string()},
                            {"QMX_CAPTURE_PAGE", "restaurer"},
                            {"QMX_PAQUET", migration.string()},
                            {"QMX_AUTO", "restauration"},
                            {"QMX_CIBLE", cible.string()},
                            {"QMX_SANS_LOGICIELS", "1"}});
    ASSERT_TRUE(fenetre.attendre_texte("Vodezevur terminée")) << fenetre.erreurs();

    // Written into the target's Documents, then handed to the desktop.
    const fs::path rapports = cible / "Documents/Rapports de migration";
    ASSERT_TRUE(fenetre.cliquer("Voir / imprimer le rapport"));
    ASSERT_TRUE(essai::attendre_que([&] { return !faux.appels("xdg-open").empty(); }, 120));
    const auto appels = faux.appels("xdg-open");
    ASSERT_EQ(appels[0].arguments.size(), 1u);
    const fs::path rapport = appels[0].arguments[0];
    EXPECT_EQ(rapport, rapports / ("Rapport-migration_Essai_" + date_locale("%Y-%m-%d") + ".html"));
    EXPECT_NE(essai::lire_fichier(rapport).find("<html"), std::string::npos);

    // A folder that cannot hold it.
    fs::remove_all(rapports);
    essai::ecrire_fichier(rapports, "un fichier à la place du dossier");
    ASSERT_TRUE(fenetre.cliquer("Voir / imprimer le rapport"));
    const auto refus = attendre_message(fenetre, "Rapport non enregistré : ");
    ASSERT_TRUE(refus) << fenetre.erreurs();
    EXPECT_EQ(faux.appels("xdg-open").size(), 1u);
    ASSERT_TRUE(fenetre.cliquer("OK"));
    ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return !t.commencant_par("Rapport non enregistré"); }));

    // Written, but the desktop cannot show it (a browser that refuses to run as root).
    fs::remove(rapports);
    faux.ajouter("xdg-open", {.erreur = "Running as root without --no-sandbox is not supported", .code = 4});
    ASSERT_TRUE(fenetre.cliquer("Voir / imprimer le rapport"));
    const auto message = attendre_message(fenetre, "Rapport enregistré, mais il n'a pas pu s'ouvrir :");
    ASSERT_TRUE(message) << fenetre.erreurs();
    EXPECT_EQ(*message, "Rapport enregistré, mais il n'a pas pu s'ouvrir :\n" + rapport.string() +
                            "\n\nOuvre ce fichier dans un navigateur pour l'imprimer.");
    EXPECT_TRUE(fs::exists(rapport));
    EXPECT_EQ(faux.appels("xdg-open").size(), 2u);
}

}  // namespace
}  // namespace bv
