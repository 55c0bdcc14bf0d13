#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "elements/catalogue.hpp"
#include "ui/appli.hpp"
#include "ui/selecteur.hpp"

namespace {

using namespace bv;
namespace fs = std::filesystem;

TEST(Selecteur, CheminsDesAdressesDeFichier) {
    const std::pair<const char*, std::optional<fs::path>> cas[] = {
        {"file:///home/ana/T%C3%A9l%C3%A9chargements/mots%20de%20passe.csv",
         fs::path("/home/ana/Téléchargements/mots de passe.csv")},
        {"file://localhost/tmp/a.csv", fs::path("/tmp/a.csv")},
        {"file:///tmp/100%", fs::path("/tmp/100%")},
        {"file://autre-pc/tmp/a.csv", std::nullopt},
        {"https://exemple/a.csv", std::nullopt},
        {"file:", std::nullopt},
    };
    for (const auto& [uri, attendu] : cas) EXPECT_EQ(chemin_depuis_uri(uri), attendu) << uri;
}

// Without a desktop portal the chooser falls back on zenity.
TEST(Selecteur, LExportDesMotsDePasseVientDuChoixDeLUtilisateur) {
    essai::DossierEssai profil("bv-profil");
    essai::VariableEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    essai::FauxProgrammes faux;
    EtatAppli appli;
    appli.dossier_profil = profil.chemin().string();
    appli.exports_mdp = {ExportMotsDePasse{std::nullopt, "chrome", "Google Chrome", "chrome://password-manager"}};

    faux.ajouter("zenity", {.code = 1});  // cancelled: the row stays as it was
    appli.choisir_export_mots_de_passe(0);
    EXPECT_FALSE(appli.exports_mdp[0].fichier);

    faux.ajouter("zenity", {.sortie = "/tmp/Chrome Passwords.csv\n"});
    appli.choisir_export_mots_de_passe(0);
    EXPECT_EQ(appli.exports_mdp[0].fichier, fs::path("/tmp/Chrome Passwords.csv"));
    const auto appels = faux.appels("zenity");
    ASSERT_EQ(appels.size(), 2u);
    const std::vector<std::string> attendus = {"--file-selection",
                                               "--title=Fichier des mots de passe exporté (.csv)",
                                               "--filename=" + (profil.chemin() / "Downloads").string() + "/",
                                               "--file-filter=Fichier CSV | *.csv"};
    EXPECT_EQ(appels[1].arguments, attendus);
}

}  // namespace
