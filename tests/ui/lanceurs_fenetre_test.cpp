// The launchers as the window drives them: the answer of a dialog, and the
// Linux plan taken by the restore choice page.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/migration_attendue.hpp"
#include "modele/manifeste.hpp"
#include "ui/aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"
#include "ui/panneau_lateral.hpp"
#include "vers_linux/installation.hpp"

namespace {

using namespace bv;
using essai::DossierEssai;

// A taskkill that never ends (a program that will not die, a Windows service
// that does not answer): the closing is bounded as a whole, the names after it
// are left, and nothing of it stays running. "Les fermer et continuer" and
// "Les fermer et restaurer" answer at once: the closing runs on a task while
// the page says so, and the job follows once it has ended.
TEST(LanceursCapture, UnTaskkillSansFinNeRetientNiLaFenetreNiLaSuite) {
    essai::FauxProgrammes faux;
    const std::string marque = "bv-taskkill-sans-fin-" + faux.dossier().filename().string();
    faux.ajouter("taskkill", {.script = "exec sh -c 'sleep infinity; :' " + marque});
    using horloge = std::chrono::steady_clock;

    const std::atomic<bool> annule{false};
    const auto debut = horloge::now();
    ASSERT_TRUE(essai::dans_la_borne([&] {
        fermer_programmes_maintenant({"outlook.exe", "chrome.exe"}, annule);
        return true;
    })) << "toujours en cours";
    EXPECT_GE(horloge::now() - debut, delai_fermeture_programmes + std::chrono::milliseconds(1500));
    EXPECT_EQ(faux.appels("taskkill").size(), 1u);  // no time was left for the second name
    EXPECT_TRUE(essai::processus_disparu(marque));

    essai::ContexteFaux contexte;
    for (const ActionDialogue action : {ActionDialogue::FermerEtCapturer, ActionDialogue::FermerEtRestaurer}) {
        SCOPED_TRACE(static_cast<int>(action));
        EtatAppli appli;
        appli.sur_linux = false;
        appli.etape =
            action == ActionDialogue::FermerEtCapturer ? Etape::PageDestination : Etape::PageChoixRestauration;
        appli.programmes_montres = {"outlook.exe"};
        const auto clic = horloge::now();
        executer_reponse(appli, action, contexte);
        EXPECT_LT(horloge::now() - clic, std::chrono::seconds(1));
        ASSERT_TRUE(appli.controle);
        EXPECT_EQ(appli.controle->texte, EtatAppli::fermeture_programmes);
        EXPECT_EQ(appli.controle->etape, appli.etape);
        EXPECT_FALSE(appli.page_progression);
    }
    EXPECT_TRUE(essai::processus_disparu(marque));

    // What follows the closing comes once the limit has let it go.
    EtatAppli appli;
    bool suite = false;
    appli.fermer_programmes([] { return std::vector<std::string>{"outlook.exe"}; },
                            [](const EtatAppli&) { return true; }, [&](EtatAppli&) { suite = true; });
    EXPECT_FALSE(suite);
    EXPECT_TRUE(essai::attendre_que([&] {
        appli.taches.relever();
        appli.relever_controle();
        return suite;
    }, 120));
    EXPECT_FALSE(appli.controle);
}

// Whether pkexec and the package manager are there is looked at with the plan,
// off the window's thread, and known when the plan shows: packages that cannot
// be installed start unticked.
TEST(LanceursRestauration, LePlanArriveAvecCeQuiEmpecheLesPaquets) {
    DossierEssai dossier("bv-plan");
    essai::ecrire_fichier(dossier / "manifest.json", texte_manifeste(essai::manifeste_de({"fichiers.Documents"})));
    {
        EtatAppli appli;
        appli.obstacle_plan = "d'un autre dossier";
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        EXPECT_FALSE(appli.obstacle_plan);
        ASSERT_TRUE(essai::attendre_que([&] { return appli.resultat_plan->rempli(); }));
        // Handed over before the plan.
        ASSERT_TRUE(appli.resultat_obstacle_plan->rempli());
        relever_plan_linux(appli);
        ASSERT_TRUE(appli.plan_linux);
        EXPECT_EQ(appli.obstacle_plan, obstacle_paquets(appli.plan_linux->distribution.famille));
    }
    PlanLinux plan;
    plan.distribution = {"Debian GNU/Linux 12 (bookworm)", "debian", true};
    plan.natifs = {{"vlc", "vlc", "VLC", "VLC media player"}, {"gimp", "gimp", "GIMP", "Photoshop"}};
    plan.flatpaks = {{"org.onlyoffice.desktopeditors", "", "ONLYOFFICE", "Microsoft Office"}};
    const std::string sans_pkexec =
        "pkexec absent : les paquets ne peuvent pas être installés automatiquement ; installer « pkexec » avant de "
        "les cocher, ou les installer à la main.";
    for (const auto& obstacle : {std::optional<std::string>(), std::optional<std::string>(sans_pkexec)}) {
        EtatAppli appli;
        appli.resultat_obstacle_plan->deposer(obstacle);
        appli.resultat_plan->deposer(ResultatPlanLinux{plan, {}, ""});
        relever_plan_linux(appli);
        EXPECT_EQ(appli.obstacle_plan, obstacle);
        EXPECT_EQ(appli.paquets_coches, std::vector<bool>(2, !obstacle));
        EXPECT_EQ(appli.flatpaks_coches, std::vector<bool>(1, true));
    }
}

}  // namespace
