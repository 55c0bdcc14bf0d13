#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "commun/chemins.hpp"
#include "commun/secrets_clairs.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "secret/protection.hpp"
#include "ui/mise_a_jour.hpp"

namespace bv {
namespace {

using essai::DossierEssai;

// xdg-open is started without waiting for it: its call lands a moment later.
std::vector<essai::Appel> appels_attendus(const essai::FauxProgrammes& faux) {
    essai::attendre_que([&] { return !faux.appels("xdg-open").empty(); });
    return faux.appels("xdg-open");
}

class ImprimerFiche : public ::testing::Test {
protected:
    essai::FauxProgrammes faux;
    DossierEssai capture{"bv-capture"};
    DossierEssai execution{"bv-execution"};
    essai::VariableEnv xdg{"XDG_RUNTIME_DIR", execution.chemin().c_str()};
    EtatAppli appli;

    void SetUp() override {
        faux.ajouter("xdg-open");
        appli.code_protection = "ABCD-EFGH";
        appli.dossier_capture = capture.chemin().string();
    }
    // "Imprimer la fiche": the sheet is written on a task, whose outcome the next frame takes.
    void imprimer() {
        appli.imprimer_fiche();
        EXPECT_TRUE(appli.tache_fiche.en_cours());
        ASSERT_TRUE(appli.taches.attendre(std::chrono::minutes(2)));
        relever_travaux(appli);
    }
    void capture_avec(std::optional<std::string> temoin) {
        RapportCapture rapport;
        rapport.manifeste.pc = "PC-1";
        rapport.manifeste.temoin = std::move(temoin);
        appli.fin_capture = rapport;
    }
};

TEST_F(ImprimerFiche, LaCopieDuDossierNePorteJamaisLeCode) {
    capture_avec(*creer_temoin("ABCD-EFGH"));
    imprimer();
    const std::string dans_dossier = essai::lire_fichier(capture / "Fiche-de-sauvegarde.html");
    EXPECT_EQ(dans_dossier.find("ABCD-EFGH"), std::string::npos);

    // The printed copy carries the code, in a private folder of the session's
    // ("qmx_fiche_" and 8 hexadecimal digits, which the next start wipes when a
    // killed run left it), readable by its owner only, and goes with the record.
    const auto appels = appels_attendus(faux);
    ASSERT_EQ(appels.size(), 1u);
    const fs::path privee = appels[0].arguments.at(0);
    const fs::path dossier = privee.parent_path();
    EXPECT_EQ(dossier.parent_path(), execution.chemin());
    EXPECT_TRUE(dossier.filename().string().starts_with("qmx_fiche_")) << dossier;
    EXPECT_EQ(dossier.filename().string().size(), 18u) << dossier;
    EXPECT_NE(essai::lire_fichier(privee).find("ABCD-EFGH"), std::string::npos);
    struct stat etat {};
    ASSERT_EQ(::stat(privee.c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dossier.c_str(), &etat), 0);
    EXPECT_EQ(etat.st_mode & 0777, 0700u);
    appli.fiches_privees->effacer();
    EXPECT_FALSE(fs::exists(dossier));
    EXPECT_TRUE(fs::exists(capture / "Fiche-de-sauvegarde.html"));
}

// The copy that carries the code goes through the wipe, whether the window goes
// or a signal ends the program first (what its end runs then).
TEST_F(ImprimerFiche, LaCopieQuiPorteLeCodeEstEcraseeQuandLaFenetreOuUnSignalFinit) {
    capture_avec(*creer_temoin("ABCD-EFGH"));
    const std::pair<std::string, std::function<void()>> fins[] = {
        {"fenêtre", [&] { appli.fiches_privees->effacer(); }},
        {"signal", [] { effacer_dossiers_secrets(); }},
    };
    std::size_t imprimees = 0;
    for (const auto& [fin, effacer] : fins) {
        imprimer();
        ++imprimees;
        essai::attendre_que([&] { return faux.appels("xdg-open").size() == imprimees; });
        const fs::path privee = faux.appels("xdg-open").back().arguments.at(0);
        const std::string contenu = essai::lire_fichier(privee);
        ASSERT_NE(contenu.find("ABCD-EFGH"), std::string::npos) << fin;
        // Kept open, the file shows what was written over it.
        const essai::TemoinOuvert temoin(privee);
        effacer();
        EXPECT_FALSE(fs::exists(privee.parent_path())) << fin;
        const std::string apres = temoin.contenu();
        EXPECT_EQ(apres.size(), contenu.size()) << fin;
        EXPECT_EQ(apres.find_first_not_of('\0'), std::string::npos) << fin << " : la fiche n'a pas été écrasée";
    }
}

TEST_F(ImprimerFiche, SansCodeLaFicheDuDossierEstCelleQuOnImprime) {
    capture_avec(std::nullopt);
    essai::ecrire_fichier(capture / "Fiche-de-sauvegarde.html", "ancienne fiche plus longue que la nouvelle ?");
    imprimer();
    const auto appels = appels_attendus(faux);
    ASSERT_EQ(appels.size(), 1u);
    EXPECT_EQ(appels[0].arguments.at(0), (capture / "Fiche-de-sauvegarde.html").string());
    EXPECT_EQ(essai::lire_fichier(capture / "Fiche-de-sauvegarde.html").find("ancienne"), std::string::npos);
    EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue));
}

TEST_F(ImprimerFiche, UnDossierDisparuLeDitSansRienOuvrir) {
    capture_avec(std::nullopt);
    appli.dossier_capture = (capture / "disparu").string();
    imprimer();
    const auto* message = std::get_if<DialogueMessage>(&appli.dialogue);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->texte, "Fiche non enregistrée : Aucun fichier ou dossier de ce nom");
    EXPECT_TRUE(faux.appels("xdg-open").empty());
}

// A link planted at the sheet's name is refused, and what it leads to is left as it is.
TEST_F(ImprimerFiche, UnLienALaPlaceDeLaFicheEstRefuseSansRienEcraser) {
    capture_avec(std::nullopt);
    DossierEssai dehors{"bv-dehors"};
    essai::ecrire_fichier(dehors / "cible.txt", "à garder");
    fs::create_symlink(dehors / "cible.txt", capture / "Fiche-de-sauvegarde.html");
    imprimer();
    EXPECT_EQ(essai::lire_fichier(dehors / "cible.txt"), "à garder");
    const auto* message = std::get_if<DialogueMessage>(&appli.dialogue);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->texte, "Fiche non enregistrée : Lien symbolique refusé : Fiche-de-sauvegarde.html");
    EXPECT_TRUE(faux.appels("xdg-open").empty());
}

}  // namespace
}  // namespace bv
