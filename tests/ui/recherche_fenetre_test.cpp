// The network search a person starts from the destination page, in a private
// network where a real receiver ("--essai-recevoir") announces itself, or where
// nobody does.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "pilote_fenetre.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::TrameVue;

// The first line a child writes, read within a minute.
std::string premiere_ligne(int fd) {
    std::string ligne;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < fin) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        ligne += c;
    }
    return ligne;
}

TEST(RechercheFenetre, ChercherDepuisLaDestinationRempliLAdresseOuDitQuePersonneNeRepond) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    essai::ProfilWindows profil;
    for (const bool avec_recepteur : {true, false}) {
        SCOPED_TRACE(avec_recepteur ? "un récepteur" : "personne");
        DossierEssai maison("bv-maison");
        ProcessusEnfant recepteur;
        if (avec_recepteur) {
            // The new PC, listening and announcing itself under its name.
            ProcessusEnfant::Options options;
            options.erreur = ProcessusEnfant::Flux::Nul;
            options.environnement = {{"COMPUTERNAME", "Salon"}};
            recepteur = ProcessusEnfant::lancer(
                {BV_PROGRAMME, "--essai-recevoir", (maison / "Reception").string()}, options);
            ASSERT_TRUE(recepteur.demarre());
            // It announces from the moment it shows its code.
            const std::string premiere = premiere_ligne(recepteur.fd_sortie());
            ASSERT_EQ(premiere.rfind("CODE ", 0), 0u) << premiere;
        }
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (maison / ".config").string()},
                                {"QMX_CAPTURE_PAGE", "destination"}});
        ASSERT_TRUE(fenetre.attendre_texte("Directement au nouveau PC (réseau)", "case")) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Directement au nouveau PC (réseau)", "case"));
        // The network chosen, the protection-code row goes and "Chercher" is enabled.
        ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
            return t.trouver("Code de protection (mots de passe Wi-Fi et des sites) :") == nullptr;
        }));
        ASSERT_TRUE(fenetre.cliquer("Chercher"));
        ASSERT_TRUE(fenetre.attendre_texte("Recherche…", "bouton")) << fenetre.erreurs();
        const auto fin = fenetre.attendre([](const TrameVue& t) { return t.trouver("Chercher", "bouton") != nullptr; });
        ASSERT_TRUE(fin) << fenetre.erreurs();
        if (avec_recepteur) {
            // The first receiver fills the empty address field and names itself in the list.
            EXPECT_TRUE(fin->trouver("127.0.0.1", "champ"));
            EXPECT_TRUE(fin->trouver("Salon — 127.0.0.1", "liste"));
        } else {
            const auto message = fenetre.attendre([](const TrameVue& t) {
                return t.trouver("Aucun nouveau PC trouvé.\n\nSur le nouveau PC : Restaurer > « Recevoir par le "
                                 "réseau ». Tu peux aussi taper son adresse IP.") != nullptr;
            });
            EXPECT_TRUE(message) << fenetre.erreurs();
            EXPECT_FALSE(message && message->trouver("127.0.0.1", "champ"));
        }
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

}  // namespace
}  // namespace bv
