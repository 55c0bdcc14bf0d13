// The real window under Xvfb, driven from outside: a page drawn to the end once
// a job has ended without any input, and a migration folder chosen in the
// chooser the window draws itself when the desktop has none.

#include <gtest/gtest.h>

#include "commun/chemins.hpp"
#include "fenetre_pilotee.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/reseau_prive.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using namespace std::chrono_literals;

// A fake home and configuration, no session bus (no portal), and nothing else
// that the caller's session would lend the window.
VariablesEnvironnement environnement(const DossierEssai& maison, const DossierEssai& config) {
    return {{"HOME", maison.chemin().string()},
            {"XDG_CONFIG_HOME", config.chemin().string()},
            {"XDG_RUNTIME_DIR", (config / "execution").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
            {"QMX_THEME", "clair"},
            {"QMX_CAPTURE", std::nullopt},
            {"QMX_CAPTURE_PAGE", std::nullopt},
            {"QMX_WINDOWS", std::nullopt},
            {"QMX_TAILLE", std::nullopt},
            {"QMX_AUTO", std::nullopt}};
}

// A search of the network that finds nobody ends on a message, with no input
// after the click: the window draws that message whole, and a mouse move
// afterwards changes nothing of the picture.
TEST(FenetrePilotee, LaFinDUneRechercheSeDessineSansAttendreLaSouris) {
    BV_RESEAU_PRIVE();
    DossierEssai maison{"bv-maison"}, config{"bv-config"};
    std::filesystem::create_directories(config / "execution");

    EtatAppli dessin;
    dessin.parcours = Parcours::ParcoursMigration;
    dessin.etape = Etape::PageDestination;
    const auto radio = essai::bouton(essai::boutons_de(dessin), "Directement au nouveau PC (réseau)");
    dessin.vers_reseau = true;
    const auto chercher = essai::bouton(essai::boutons_de(dessin), "Chercher");
    ASSERT_TRUE(radio && chercher);

    auto variables = environnement(maison, config);
    variables.emplace_back("QMX_CAPTURE_PAGE", "destination");
    FenetrePilotee fenetre(variables);
    ASSERT_FALSE(fenetre.erreur()) << *fenetre.erreur();
    ASSERT_TRUE(fenetre.attendre_repos());
    fenetre.cliquer(*radio);
    ASSERT_TRUE(fenetre.attendre_repos());
    const int fils = fenetre.fils();
    fenetre.cliquer(*chercher);
    // The pointer rests where nothing reacts to it, before the search ends.
    fenetre.deplacer(700, 770);
    ASSERT_TRUE(essai::attendre_que([&] { return fenetre.fils() > fils; }, 120));
    ASSERT_TRUE(fenetre.attendre_repos(fils));

    const ImageRgba fin = fenetre.photo();
    fenetre.deplacer(701, 771);
    ASSERT_TRUE(fenetre.attendre_repos(fils));
    const ImageRgba apres_la_souris = fenetre.photo();
    ASSERT_EQ(fin.largeur, 1240u);
    EXPECT_TRUE(fin.pixels == apres_la_souris.pixels);
    // The message's card is there, in the card colour the dimmed page no longer shows.
    EXPECT_GT(essai::pixels_de(fin, palette_claire()[2]), 20000u);
}

// From the source page to the restore choice page without portal or zenity: the
// window's own chooser opens on the home folder and takes the folder name typed
// into its field, and the folder it opened is the one restored.
TEST(FenetrePilotee, SansPortailNiZenityLeDossierSeChoisitDansLaFenetre) {
    DossierEssai profil{"bv-profil"}, migrations{"bv-migrations"};
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    const std::filesystem::path migration = migrations / "migration";
    int statut = -1;
    const std::string capture = essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-capture '" +
                                                     profil.chemin().string() + "' '" + migration.string() +
                                                     "' ABCD-2345 2>&1",
                                                 &statut);
    ASSERT_EQ(statut, 0) << capture;

    EtatAppli dessin;
    const auto commencer = essai::bouton(essai::boutons_de(dessin), "Commencer", 2);
    dessin.parcours = Parcours::ParcoursRestauration;
    dessin.etape = Etape::PageSource;
    const auto choisir_dossier = essai::bouton(essai::boutons_de(dessin), "Choisir le dossier…");
    dessin.ouvrir_dossier_migration(migration, std::nullopt);
    const auto restaurer = essai::bouton(essai::boutons_de(dessin), "Restaurer");
    ASSERT_TRUE(commencer && choisir_dossier && restaurer);

    struct Cas {
        const char* nom;
        std::optional<essai::Comportement> zenity;
    };
    const Cas cas[] = {{"sans zenity", std::nullopt},
                       {"zenity sans écran", essai::Comportement{.erreur = "cannot open display\n", .code = 255}}};
    for (const auto& c : cas) {
        DossierEssai maison{"bv-maison"}, config{"bv-config"};
        std::filesystem::create_directories(config / "execution");
        essai::FauxProgrammes faux;
        if (c.zenity) faux.ajouter("zenity", *c.zenity);
        auto variables = environnement(maison, config);
        // Only the program's own folders on PATH (and the fake, when there is one).
        variables.emplace_back("PATH", faux.dossier().string() + "/bin:/usr/bin:/bin");
        variables.emplace_back("QMX_CIBLE", (maison / "cible").string());
        variables.emplace_back("QMX_SANS_LOGICIELS", "1");
        std::filesystem::create_directories(maison / "cible");
        std::filesystem::copy(migration, maison / "migration", std::filesystem::copy_options::recursive);
        // This machine has no zenity of its own: the case without one means it.
        if (!c.zenity) {
            ASSERT_EQ(essai::sortie_de("PATH=/usr/bin:/bin command -v zenity"), "") << c.nom;
        }
        FenetrePilotee fenetre(variables);
        ASSERT_FALSE(fenetre.erreur()) << c.nom << " : " << *fenetre.erreur();
        ASSERT_TRUE(fenetre.attendre_repos()) << c.nom;
        fenetre.cliquer(*commencer);
        ASSERT_TRUE(fenetre.attendre_repos()) << c.nom;
        fenetre.cliquer(*choisir_dossier);
        // The chooser is drawn over the dimmed page (its card the one large light
        // area left), its field holding the keyboard.
        ASSERT_TRUE(essai::attendre_que(
            [&] {
                const ImageRgba ecran = fenetre.photo();
                return essai::pixel_en(ecran, 6, 400) != palette_claire()[1] &&
                       essai::pixels_de(ecran, palette_claire()[2]) > 100000;
            },
            120))
            << c.nom;
        ASSERT_TRUE(fenetre.attendre_repos()) << c.nom;
        fenetre.taper("migration");
        fenetre.touche("Return");
        // The restore choice page: its "Restaurer" turns to the accent colour once the plan is there.
        ASSERT_TRUE(essai::attendre_que(
            [&] {
                return essai::pixel_en(fenetre.photo(), restaurer->x0 + 6, (restaurer->y0 + restaurer->y1) * 0.5f) ==
                       palette_claire()[13];
            },
            120))
            << c.nom;
        fenetre.cliquer(*restaurer);
        EXPECT_TRUE(essai::attendre_que(
            [&] { return std::filesystem::exists(maison / "cible/Documents/lettre.txt"); }, 120))
            << c.nom;
    }
}

}  // namespace
}  // namespace bv
