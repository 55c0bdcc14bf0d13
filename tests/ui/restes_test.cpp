// What the program leaves behind once its window has closed: no process and no
// temporary folder, whatever the desktop lacks and whatever job was running.

#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/profil_windows.hpp"
#include "pilote_fenetre.hpp"
#include "ui/fenetre.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::VariableEnv;
namespace fs = std::filesystem;

std::vector<std::string> contenu(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
    return noms;
}

// The libraries the window loads start a session bus of their own when none
// exists, unless told there is none to have.
TEST(Restes, SansBusDeSessionAucunProcessusNeSurvitALaFenetre) {
    BV_FENETRE_PILOTEE(true);
    DossierEssai maison("bv-maison");
    // The window photographs itself early and closes: nothing else runs.
    FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                            {"XDG_CONFIG_HOME", (maison / ".config").string()},
                            {"QMX_CAPTURE_IMAGE", "5"}},
                           true);
    ASSERT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    EXPECT_TRUE(fs::exists(fenetre.image()));
    EXPECT_EQ(fenetre.processus_restants(), std::vector<std::string>{});
}

TEST(Restes, LeBusDeSessionNEstEcarteQueSIlNExistePas) {
    DossierEssai execution("bv-execution");
    const auto prise = execution / "bus";
    struct Cas {
        const char* adresse;  // null: unset
        bool prise;
        const char* attendue;
    } cas[] = {
        {nullptr, false, "disabled:"},
        {"", false, "disabled:"},
        {"unix:path=/run/user/1000/bus", false, "unix:path=/run/user/1000/bus"},
        {nullptr, true, nullptr},  // libdbus and sd-bus find the user bus themselves
    };
    for (const auto& c : cas) {
        fs::remove(prise);
        if (c.prise) {
            ASSERT_EQ(essai::sortie_de("python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' '" +
                                       prise.string() + "' && echo fait"),
                      "fait\n");
        }
        VariableEnv runtime("XDG_RUNTIME_DIR", execution.chemin().c_str());
        VariableEnv adresse("DBUS_SESSION_BUS_ADDRESS", c.adresse);
        ecarter_bus_a_la_demande();
        const char* apres = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(apres ? std::optional<std::string>(apres) : std::nullopt,
                  c.attendue ? std::optional<std::string>(c.attendue) : std::nullopt)
            << (c.adresse ? c.adresse : "(absente)") << " " << c.prise;
    }
}

// "Arrêter et quitter" closes the window without waiting for the capture: its
// work folder (and the script it was running) must still go.
TEST(Restes, ArreterEtQuitterPendantUneCaptureNeLaissePasDeTemporaire) {
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    DossierEssai temporaire("bv-tmp");
    DossierEssai destination("bv-dest");
    DossierEssai temoins("bv-temoins");
    essai::FauxProgrammes faux;
    // The software inventory's script holds the capture until the test lets it go,
    // or ends with the test: the program quits without it, so nothing else stops it.
    faux.ajouter("powershell", {.script = "touch '" + (temoins / "commence").string() + "'\n"
                                          "for i in $(seq 3000); do [ -e '" + (temoins / "libre").string() +
                                          "' ] || [ ! -d '" + temoins.chemin().string() +
                                          "' ] && break; sleep 0.1; done"});
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", (temporaire / "config").string()},
                            {"TMPDIR", temporaire.chemin().string()},
                            {"QMX_CAPTURE_PAGE", "destination"},
                            {"QMX_AUTO", "capture"},
                            {"QMX_DEST", destination.chemin().string()}});
    struct Liberation {
        fs::path fichier;
        ~Liberation() { essai::ecrire_fichier(fichier, ""); }
    } liberation{temoins / "libre"};

    ASSERT_TRUE(essai::attendre_que([&] { return fs::exists(temoins / "commence"); }, 120)) << fenetre.erreurs();
    bool dossier_de_travail = false;
    for (const auto& nom : contenu(temporaire.chemin()))
        if (nom.starts_with("qmx_mig_") && fs::is_directory(temporaire / nom)) dossier_de_travail = true;
    ASSERT_TRUE(dossier_de_travail) << ::testing::PrintToString(contenu(temporaire.chemin()));

    ASSERT_TRUE(fenetre.demander_fermeture());
    ASSERT_TRUE(fenetre.attendre_texte("Un transfert est en cours")) << fenetre.erreurs();
    // The dialog settles over a few frames: its button may come a frame after its title.
    ASSERT_TRUE(fenetre.attendre_texte("Arrêter et quitter", "bouton")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Arrêter et quitter"));
    ASSERT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    std::vector<std::string> restes;
    for (const auto& nom : contenu(temporaire.chemin()))
        if (nom != "config") restes.push_back(nom);
    EXPECT_EQ(restes, std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
