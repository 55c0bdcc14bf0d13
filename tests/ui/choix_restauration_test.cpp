// The restore choice page as a person uses it: "Restaurer" is pressed on the
// drawn page, and its checks answer with a message, a confirmation whose
// "Annuler" starts nothing, or the restoration.

#include <gtest/gtest.h>

#include <map>

#include "aide_ui.hpp"
#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"
#include "ui/mise_a_jour.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::VariableEnv;
namespace fs = std::filesystem;

// Programs that look, to the list of running programs, like the named ones.
class ProgrammesOuverts {
public:
    explicit ProgrammesOuverts(const std::vector<std::string>& noms) {
        for (const auto& nom : noms) {
            const fs::path lien = dossier_ / nom;
            fs::create_symlink("/bin/sleep", lien);
            enfants_.push_back(ProcessusEnfant::lancer({lien.string(), "600"}));
        }
        const bool vus = essai::attendre_que([&] {
            const auto en_cours = processus_en_cours();
            for (const auto& nom : noms)
                if (!en_cours.count(nom)) return false;
            return true;
        });
        EXPECT_TRUE(vus);
    }

private:
    DossierEssai dossier_{"bv-programmes"};
    std::vector<ProcessusEnfant> enfants_;  // killed with the object
};

struct Page {
    EtatAppli appli;
    essai::ContexteFaux contexte;
    essai::ImGuiSansEcran ui;
    std::function<void()> corps = [this] {
        // What the window does before drawing: the code's check answers here.
        relever_travaux(appli);
        page_choix_restauration(appli);
        dialogue_modal(appli, contexte);
    };

    // Presses a button of the page or of its dialog, after the dialog has settled.
    bool cliquer(const std::string& libelle) {
        ui.trame(corps);
        ui.trame(corps);
        return ui.cliquer(libelle, corps);
    }
    // Draws frames until "Restaurer" no longer waits for the code's check nor
    // for what it looks at on the disks.
    bool attendre_verifications() {
        return essai::attendre_que([&] {
            ui.trame(corps);
            return !appli.restauration_en_attente && !appli.controle;
        });
    }
};

// A migration folder with a witness of the code "ABCD-EFGH" and one document per element.
class PageChoixRestauration : public ::testing::Test {
protected:
    DossierEssai dossier{"bv-migration"};
    DossierEssai maison{"bv-maison"};
    VariableEnv home{"HOME", maison.chemin().c_str()};
    VariableEnv cible{"QMX_CIBLE", nullptr};

    void SetUp() override {
        Manifeste m;
        m.app = "qmx-migration";
        m.format = 3;
        m.version = "3.0.0";
        m.mode = "migration";
        m.profil = "C:\\Users\\Julie";
        const auto temoin = creer_temoin("ABCDEFGH");
        ASSERT_TRUE(temoin);
        m.temoin = *temoin;
        Controle controle;
        for (const char* id : {"fichiers.Documents", "nav.firefox", "courriel.outlook"}) {
            ManElement e;
            e.id = id;
            e.cat = "Fichiers";
            e.nom = id;
            m.elements.push_back(e);
        }
        m.elements[0].prefixes = {"fichiers/Documents"};
        essai::ecrire_fichier(dossier / "fichiers/Documents/lettre.txt", "Bonjour");
        controle["fichiers/Documents/lettre.txt"] = blake3_hex("Bonjour");
        essai::ecrire_fichier(dossier / "controle.json", texte_controle(controle));
        essai::ecrire_fichier(dossier / "manifest.json", texte_manifeste(m));
    }

    // The page of the opened folder, on Linux or Windows, ticked as given.
    void ouvrir(Page& page, bool sur_linux, std::vector<bool> coches) {
        page.appli.sur_linux = sur_linux;
        page.appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        ASSERT_EQ(page.appli.etape, Etape::PageChoixRestauration);
        // The plan as it arrives, empty: nothing to install.
        page.appli.plan_linux = PlanLinux{};
        page.appli.profils_cible = {maison.chemin().string()};
        page.appli.elements_restaurer_coches = std::move(coches);
    }
};

std::string texte_message(const Dialogue& d) {
    if (const auto* m = std::get_if<DialogueMessage>(&d)) return m->texte;
    if (const auto* c = std::get_if<DialogueConfirmation>(&d)) return c->titre + " | " + c->texte + " | " + c->bouton;
    return "";
}

TEST_F(PageChoixRestauration, RestaurerVerifieLesCochesLeCodeEtLesProgrammesOuverts) {
    struct Cas {
        std::string nom;
        bool sur_linux;
        std::vector<bool> coches;
        std::string code;
        std::vector<std::string> ouverts;
        std::string attendu;  // the dialog; empty: the restoration starts
    } cas[] = {
        {"rien de coché (Linux)", true, {false, false, false}, "", {}, "Coche au moins un élément."},
        {"rien de coché (Windows)", false, {false, false, false}, "", {}, "Coche au moins un élément."},
        {"mauvais code",
         true,
         {true, false, false},
         "ZZZZ-ZZZZ",
         {},
         "Code de protection incorrect. Corrige-le, ou vide la case pour restaurer sans les mots de passe Wi-Fi et "
         "des sites."},
        {"Firefox ouvert (Linux)",
         true,
         {true, true, false},
         "ABCD-EFGH",
         {"firefox"},
         "Fermer d'abord : firefox.\n\nLeur profil va être remplacé par celui de l'ancien PC (l'actuel est gardé à "
         "côté)."},
        {"Outlook ouvert (Windows)",
         false,
         {true, false, true},
         "",
         {"outlook.exe"},
         "Programmes ouverts | Ces programmes doivent être fermés : outlook.exe.\n\nLes fermer maintenant ? | Les "
         "fermer et restaurer"},
        // Outlook runs, but no mail is restored onto Linux; spaces only mean no code.
        {"tout va (Linux)", true, {true, false, true}, "   ", {"outlook.exe", "firefox"}, ""},
        {"bon code (Linux)", true, {true, false, false}, "ABCD-EFGH", {}, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const ProgrammesOuverts ouverts(c.ouverts);
        Page page;
        ouvrir(page, c.sur_linux, c.coches);
        page.appli.code_restauration = c.code;
        ASSERT_TRUE(page.cliquer("Restaurer"));
        ASSERT_TRUE(page.attendre_verifications());
        EXPECT_EQ(texte_message(page.appli.dialogue), c.attendu);
        EXPECT_EQ(page.appli.page_progression.has_value(), c.attendu.empty());
        if (page.appli.page_progression) {
            auto progression = page.appli.page_progression->progression;
            ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
            EXPECT_EQ(essai::lire_fichier(maison / "Documents/lettre.txt"), "Bonjour");
            fs::remove_all(maison / "Documents");
            continue;
        }
        // A refusal changes nothing: the page stays, nothing is restored.
        EXPECT_EQ(page.appli.etape, Etape::PageChoixRestauration);
        EXPECT_FALSE(fs::exists(maison / "Documents"));
        // Its dialog closes without starting anything.
        ASSERT_TRUE(page.cliquer(std::holds_alternative<DialogueConfirmation>(page.appli.dialogue) ? "Annuler" : "OK"));
        EXPECT_TRUE(std::holds_alternative<AucunDialogue>(page.appli.dialogue));
        EXPECT_FALSE(page.appli.page_progression);
    }
}

// On Windows, files of other folders of the old PC would be added into folders
// that already exist outside the target profile: the user is asked first, and
// "Annuler" restores nothing.
TEST_F(PageChoixRestauration, DossiersHorsProfilExistantsDemandentConfirmation) {
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    // A folder of another disk, mounted where disks are: a place of the user's own.
    const fs::path ailleurs = "/media/disque";
    essai::ajouter_dossier_autre(dossier.chemin(), ailleurs / "Archives");

    const auto raison = essai::sur_petit_disque("/media", 1 << 20, [&] {
        fs::create_directories(ailleurs / "Archives");
        for (const char* reponse : {"Annuler", "Continuer"}) {
            SCOPED_TRACE(reponse);
            Page page;
            ouvrir(page, false, {true, false, false, true});
            ASSERT_TRUE(page.cliquer("Restaurer"));
            ASSERT_TRUE(page.attendre_verifications());
            const auto* confirmation = std::get_if<DialogueConfirmation>(&page.appli.dialogue);
            ASSERT_TRUE(confirmation);
            EXPECT_EQ(confirmation->titre, "Dossiers existants");
            EXPECT_EQ(confirmation->texte,
                      "Des fichiers de l'ancien PC seront ajoutés dans ces dossiers existants : " +
                          (ailleurs / "Archives").string() +
                          ".\n\nLes fichiers déjà présents ne sont pas remplacés. Continuer ?");
            EXPECT_FALSE(page.appli.page_progression);
            ASSERT_TRUE(page.cliquer(reponse));
            ASSERT_TRUE(page.attendre_verifications());
            EXPECT_TRUE(std::holds_alternative<AucunDialogue>(page.appli.dialogue));
            if (std::string(reponse) == "Annuler") {
                EXPECT_FALSE(page.appli.page_progression);
                EXPECT_EQ(page.appli.etape, Etape::PageChoixRestauration);
                EXPECT_FALSE(fs::exists(maison / "Documents"));
                EXPECT_FALSE(fs::exists(ailleurs / "Archives/releve.txt"));
                continue;
            }
            ASSERT_TRUE(page.appli.page_progression);
            auto progression = page.appli.page_progression->progression;
            ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
            EXPECT_EQ(essai::lire_fichier(ailleurs / "Archives/releve.txt"), "relevé");
        }
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

}  // namespace
}  // namespace bv
