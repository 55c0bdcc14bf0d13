// The real window under Xvfb, driven from outside: a page drawn to the end once
// a job has ended without any input, and a migration folder chosen in the
// chooser the window draws itself when the desktop has none.

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/reseau_prive.hpp"
#include "pilote_fenetre.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
namespace fs = std::filesystem;

// A search of the network that finds nobody ends on a message, with no input
// after the click: the window draws that message whole by itself, and a mouse
// move afterwards changes nothing of the picture.
TEST(TramesFenetre, LaFinDUneRechercheSeDessineSansAttendreLaSouris) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    DossierEssai maison{"bv-maison"};

    // Where to click, from the same page drawn without a display.
    EtatAppli dessin;
    dessin.parcours = Parcours::ParcoursMigration;
    dessin.etape = Etape::PageDestination;
    const auto radio = essai::bouton(essai::boutons_de(dessin), "Directement au nouveau PC (réseau)");
    dessin.vers_reseau = true;
    const auto chercher = essai::bouton(essai::boutons_de(dessin), "Chercher");
    ASSERT_TRUE(radio && chercher);
    const auto milieu = [](const RectangleBouton& b) { return std::pair{int(b.x0 + b.x1) / 2, int(b.y0 + b.y1) / 2}; };

    // Without the automation, whose frame every 30 ms would hide a frame missing.
    FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                            {"XDG_CONFIG_HOME", (maison / ".config").string()},
                            {"QMX_CAPTURE", ""},
                            {"QMX_CAPTURE_PAGE", "destination"}});
    ASSERT_TRUE(fenetre.attendre_repos()) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.cliquer_en(milieu(*radio).first, milieu(*radio).second));
    ASSERT_TRUE(fenetre.attendre_repos());
    const auto fils = fenetre.fils();
    ASSERT_TRUE(fils);
    ASSERT_TRUE(fenetre.cliquer_en(milieu(*chercher).first, milieu(*chercher).second));
    // The search runs on a thread of its own. A pointer moved before the click is
    // drawn would take the click away from the button: it moves once the search runs.
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils().value_or(0) > *fils; }, 120));
    // The pointer rests where nothing reacts to it, before the search ends; the
    // page has settled once the search's thread has gone.
    ASSERT_TRUE(fenetre.deplacer(700, 770));
    ASSERT_TRUE(fenetre.attendre_repos(*fils));

    const auto fin = fenetre.photographier();
    ASSERT_TRUE(fenetre.deplacer(701, 771));
    ASSERT_TRUE(fenetre.attendre_repos(*fils));
    const auto apres_la_souris = fenetre.photographier();
    ASSERT_TRUE(fin && apres_la_souris);
    ASSERT_EQ(fin->largeur, 1240u);
    EXPECT_TRUE(fin->pixels == apres_la_souris->pixels);
    // The message's card is there, in the card colour the dimmed page no longer shows.
    EXPECT_GT(essai::pixels_de(*fin, palette_claire().couleur(Role::FondCarte)), 20000u);
}

// From the source page to the restore choice page without portal or zenity: the
// window's own chooser opens on the home folder; the migration folder is chosen
// there, by opening it and pressing "Choisir" or by typing its name and Enter,
// and it is the one restored.
TEST(TramesFenetre, SansPortailNiZenityLeDossierSeChoisitDansLaFenetre) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil{"bv-profil"}, migrations{"bv-migrations"};
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    const fs::path migration = migrations / "migration";
    int statut = -1;
    const std::string capture = essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " +
                                                     essai::cite(profil.chemin().string()) + " " +
                                                     essai::cite(migration.string()) + " ABCD-2345 2>&1",
                                                 &statut);
    ASSERT_EQ(statut, 0) << capture;
    // This machine has no zenity of its own: the case without one means it.
    ASSERT_EQ(essai::sortie_de("PATH=/usr/bin:/bin command -v zenity"), "");

    struct Cas {
        const char* nom;
        std::optional<essai::Comportement> zenity;
        bool taper;
    };
    const Cas cas[] = {{"sans zenity", std::nullopt, false},
                       {"zenity sans écran", essai::Comportement{.erreur = "cannot open display\n", .code = 255}, true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        DossierEssai maison{"bv-maison"};
        fs::create_directories(maison / "cible");
        fs::copy(migration, maison / "migration", fs::copy_options::recursive);
        essai::FauxProgrammes faux;
        if (c.zenity) faux.ajouter("zenity", *c.zenity);
        FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                                {"XDG_CONFIG_HOME", (maison / ".config").string()},
                                // Only the system's folders on PATH (and the fake, when there is one).
                                {"PATH", (faux.dossier() / "bin").string() + ":/usr/bin:/bin"},
                                {"QMX_CIBLE", (maison / "cible").string()},
                                {"QMX_SANS_LOGICIELS", "1"}});
        ASSERT_TRUE(fenetre.attendre_texte("Commencer")) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Commencer", "bouton", 2));
        ASSERT_TRUE(fenetre.attendre_texte("Choisir le dossier…"));
        ASSERT_TRUE(fenetre.cliquer("Choisir le dossier…"));
        // The drawn chooser, on the home folder, its field holding the keyboard.
        ASSERT_TRUE(fenetre.attendre_texte("migration", "liste")) << fenetre.erreurs();
        if (c.taper) {
            ASSERT_TRUE(fenetre.taper("migration"));
            ASSERT_TRUE(fenetre.touche("Return"));
        } else {
            ASSERT_TRUE(fenetre.cliquer("migration", "liste"));
            // Inside it: its own folders listed, and nothing left to open above.
            ASSERT_TRUE(fenetre.attendre_texte("fichiers", "liste"));
            ASSERT_TRUE(fenetre.cliquer("Choisir"));
        }
        // The restore choice page of that folder: "Restaurer" restores it into the target.
        // It is enabled once the plan has come, the chooser gone.
        ASSERT_TRUE(fenetre.attendre([](const essai::TrameVue& t) {
            return t.trouver("Restaurer") && !t.trouver("Choisir") &&
                   !t.commencant_par("Recherche des équivalents Linux");
        })) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Restaurer"));
        EXPECT_TRUE(essai::attendre_que([&] { return fs::exists(maison / "cible/Documents/lettre.txt"); }, 120))
            << fenetre.erreurs();
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

}  // namespace
}  // namespace bv
