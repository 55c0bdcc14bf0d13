// What the window hands to the desktop after a capture (the written folder, the
// audit sheet, the maker's site in the about box) is opened when the desktop
// can; when its opener is missing or fails, the window says so and names the
// folder, the file or the address, so that the person can open it by hand.

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "pilote_fenetre.hpp"
#include "ui/dialogues.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::TrameVue;
using essai::un_message;
namespace fs = std::filesystem;

// A capture to a folder with the Linux audit, made through the window's pages.
void capturer_avec_audit(FenetrePilotee& fenetre, const fs::path& destination) {
    ASSERT_TRUE(fenetre.attendre_texte("Audit de passage à Linux", "case")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer("Audit de passage à Linux", "case"));
    // "Continuer" answers once every ticked element has its size.
    ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) {
        for (const auto& texte : t.textes)
            if (texte.texte.find(" élément(s) — ") != std::string::npos)
                return texte.texte.find("calcul en cours") == std::string::npos;
        return false;
    }));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    const auto page = fenetre.attendre_texte("Démarrer la capture");
    ASSERT_TRUE(page);
    // The folder field is the page's first.
    const auto champ = std::find_if(page->textes.begin(), page->textes.end(),
                                    [](const essai::TexteVu& t) { return t.genre == "champ"; });
    ASSERT_NE(champ, page->textes.end());
    ASSERT_TRUE(fenetre.saisir(*champ, destination.string(),
                               [&](const TrameVue& t) { return t.trouver(destination.string(), "champ") != nullptr; }));
    ASSERT_TRUE(fenetre.cliquer("Démarrer la capture"));
    ASSERT_TRUE(fenetre.attendre_texte("Capture terminée")) << fenetre.erreurs();
    // The audit, read back from the written folder at a later frame, takes its place above the buttons.
    ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return t.commencant_par("Audit Linux : ") != nullptr; }));
}

TEST(Ouvertures, CeQueLeBureauNOuvrePasEstNommePourEtreOuvertALaMain) {
    BV_FENETRE_PILOTEE(false);
    // A profile of one folder: the audit shows in the element list without scrolling.
    DossierEssai profil("bv-profil"), destination("bv-dest");
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    // On PATH, the fakes and the few tools they run: no xdg-open until the test puts one there.
    essai::FauxProgrammes faux;
    DossierEssai outils("bv-outils");
    for (const std::string outil : {"cat", "date", "env", "mv"}) {
        std::string chemin = essai::sortie_de("command -v " + outil);
        chemin.erase(chemin.find_last_not_of('\n') + 1);
        fs::create_symlink(chemin, outils / outil);
    }
    FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                            {"XDG_CONFIG_HOME", (destination / ".config").string()},
                            {"PATH", (faux.dossier() / "bin").string() + ":" + outils.chemin().string()},
                            {"QMX_CAPTURE_PAGE", "elements"}});
    ASSERT_NO_FATAL_FAILURE(capturer_avec_audit(fenetre, destination.chemin()));
    std::vector<fs::path> migrations;
    for (const auto& e : fs::directory_iterator(destination.chemin()))
        if (e.path().filename().string().starts_with("Migration_")) migrations.push_back(e.path());
    ASSERT_EQ(migrations.size(), 1u);
    const std::string dossier = migrations[0].string();
    const std::string audit = (migrations[0] / "Passage a Linux - audit.html").string();
    ASSERT_TRUE(fs::exists(audit));

    struct Bouton {
        std::string libelle, genre;
        bool a_propos;  // in the about box, opened first
        std::string cible, message;
    };
    const Bouton boutons[] = {
        {"Ouvrir le dossier", "bouton", false, dossier,
         "Le dossier n'a pas pu s'ouvrir :\n" + dossier + "\n\nOuvre-le dans le gestionnaire de fichiers."},
        {"Ouvrir le rapport d'audit", "bouton", false, audit,
         "Le rapport d'audit n'a pas pu s'ouvrir :\n" + audit + "\n\nOuvre ce fichier dans un navigateur."},
        {std::string(domaine_editeur), "lien", true, std::string(adresse_editeur),
         "Le site n'a pas pu s'ouvrir :\n" + std::string(adresse_editeur) + "\n\nTape cette adresse dans un navigateur."},
    };
    struct Cas {
        const char* nom;
        std::optional<essai::Comportement> xdg_open;
        bool ouvre;
    };
    const Cas cas[] = {
        {"sans xdg-open", std::nullopt, false},
        {"xdg-open en échec", essai::Comportement{.erreur = "xdg-open: no method available\n", .code = 3}, false},
        {"xdg-open qui ouvre", essai::Comportement{}, true},
    };
    for (const auto& c : cas) {
        if (c.xdg_open) faux.ajouter("xdg-open", *c.xdg_open);
        for (const auto& b : boutons) {
            SCOPED_TRACE(std::string(c.nom) + " : " + b.libelle);
            const std::size_t appels = c.xdg_open ? faux.appels("xdg-open").size() : 0;
            if (b.a_propos) {
                ASSERT_TRUE(fenetre.cliquer("À propos", "entree"));
                ASSERT_TRUE(fenetre.attendre_texte(b.libelle, b.genre));
            }
            ASSERT_TRUE(fenetre.cliquer(b.libelle, b.genre));
            if (c.ouvre) {
                ASSERT_TRUE(essai::attendre_que([&] { return faux.appels("xdg-open").size() > appels; }, 120));
                EXPECT_EQ(faux.appels("xdg-open").back().arguments, std::vector<std::string>{b.cible});
                if (b.a_propos) {
                    ASSERT_TRUE(fenetre.cliquer("Fermer"));
                }
                ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return !t.trouver("Fermer"); }));
                continue;
            }
            const auto trame = fenetre.attendre(un_message);
            ASSERT_TRUE(trame) << fenetre.erreurs();
            EXPECT_TRUE(trame->trouver(b.message)) << "attendu : " << b.message;
            ASSERT_TRUE(fenetre.cliquer("OK"));
            ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return !un_message(t); }));
        }
    }
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

}  // namespace
}  // namespace bv
