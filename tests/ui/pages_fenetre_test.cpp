// The pages of the real window under Xvfb, as a person meets them with the
// keyboard: Escape, where there is nothing to cancel, changes nothing on screen.

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "pilote_fenetre.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;

// A click where nothing reacts (the page's background, an element card's empty
// part), then Escape as many times as areas hold it: no frame appears around
// the card or the page.
TEST(PagesFenetre, EchapSurUnePageNeDessineAucunCadre) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil{"bv-profil"};
    essai::ecrire_fichier(profil / "Documents/lettre.txt", "Bonjour\n");
    struct Cas {
        const char* page;
        int x, y;
    };
    const Cas cas[] = {{"", 1100, 50}, {"elements", 900, 600}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.page);
        // Without the automation, whose frame every 30 ms would keep the window from resting.
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (profil / ".config").string()},
                                {"QMX_CAPTURE", ""},
                                {"QMX_CAPTURE_PAGE", c.page}});
        ASSERT_TRUE(fenetre.attendre_repos()) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer_en(c.x, c.y));
        ASSERT_TRUE(fenetre.attendre_repos());
        const auto avant = fenetre.photographier();
        ASSERT_TRUE(avant);
        // Each press moves the keyboard out by one area, until none is left.
        for (int fois = 1; fois <= 3; ++fois) {
            ASSERT_TRUE(fenetre.touche("Escape"));
            ASSERT_TRUE(fenetre.attendre_repos());
            const auto apres = fenetre.photographier();
            ASSERT_TRUE(apres);
            ASSERT_EQ(avant->pixels.size(), apres->pixels.size());
            std::size_t differents = 0;
            for (std::size_t i = 0; i < avant->pixels.size(); i += 4)
                differents += avant->pixels[i] != apres->pixels[i] || avant->pixels[i + 1] != apres->pixels[i + 1] ||
                              avant->pixels[i + 2] != apres->pixels[i + 2];
            EXPECT_EQ(differents, 0u) << "Échap n° " << fois;
        }
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

}  // namespace
}  // namespace bv
