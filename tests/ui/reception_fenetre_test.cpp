// A reception driven through the window's own launcher and per-frame update: the
// old PC is "--essai-envoyer", the new PC's window opens what arrived for the
// restore choice, with the pairing code as protection code.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commun/chemins.hpp"
#include "commun/manifeste.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "secret/protection.hpp"
#include "ui/mise_a_jour.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using namespace std::chrono_literals;

TEST(ReceptionFenetre, LaFenetreRecoitDeLAncienPcEtOuvreCeQuiEstArrive) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    essai::ProfilWindows profil;
    DossierEssai maison("bv-maison");
    essai::VariableEnv home("HOME", maison.chemin().c_str());
    essai::VariableEnv sans_logiciels("QMX_SANS_LOGICIELS", "1");

    EtatAppli appli;
    appli.parcours = Parcours::ParcoursRestauration;
    appli.lancer_reception();
    ASSERT_EQ(appli.etape, Etape::PageReception);
    ASSERT_TRUE(appli.reception);
    const std::string code = appli.reception->etat->code_appairage();
    const fs::path recu = appli.reception->dossier_reception;
    EXPECT_EQ(recu.parent_path(), maison / "Brenvik-Vodezevur");
    EXPECT_TRUE(nom_de_fichier(recu).starts_with("Reception_")) << recu;

    int statut = -1;
    std::string envoi;
    std::thread envoyeur([&] {
        envoi = essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-envoyer '" + profil.chemin().string() +
                                     "' 127.0.0.1 " + code + " 2>&1",
                                 &statut);
    });
    const auto limite = std::chrono::steady_clock::now() + 60s;
    bool progression_vue = false;
    while (appli.etape != Etape::PageChoixRestauration && std::chrono::steady_clock::now() < limite) {
        relever_travaux(appli);
        if (appli.etape == Etape::PageCopie) progression_vue = true;
        std::this_thread::sleep_for(20ms);
    }
    envoyeur.join();
    EXPECT_EQ(statut, 0) << envoi;
    ASSERT_EQ(appli.etape, Etape::PageChoixRestauration) << envoi;
    EXPECT_TRUE(progression_vue);
    EXPECT_FALSE(appli.reception);
    EXPECT_EQ(appli.dossier_migration, recu);
    // The old PC encrypted its secrets under the pairing code: it comes prefilled,
    // and the manifest's witness accepts it.
    EXPECT_EQ(appli.code_restauration, code);
    const auto manifeste = lire_manifeste(recu);
    ASSERT_TRUE(manifeste) << manifeste.erreur();
    EXPECT_EQ(appli.manifeste, *manifeste);
    ASSERT_TRUE(manifeste->temoin);
    EXPECT_TRUE(verifier_code(code, *manifeste->temoin));
    EXPECT_EQ(appli.elements_restaurer_coches.size(), manifeste->elements.size());

    // The Linux plan of what arrived reaches the page (the worker reads the package tools).
    while (!appli.plan_linux && std::chrono::steady_clock::now() < limite + 60s) {
        relever_travaux(appli);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(appli.plan_linux);
    EXPECT_EQ(appli.paquets_coches, std::vector<bool>(appli.plan_linux->natifs.size(), false));
    EXPECT_EQ(appli.flatpaks_coches, std::vector<bool>(appli.plan_linux->flatpaks.size(), false));
}

}  // namespace
}  // namespace bv
