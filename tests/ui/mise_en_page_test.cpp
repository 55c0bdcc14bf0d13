// Pages laid out as a person sees them, at the window's minimum and default
// sizes: the home page's cards, the destination page's fields and the report
// page's buttons, measured through the frames the pages really draw.

#include <gtest/gtest.h>

#include <algorithm>

#include "aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

// The width `page_ecrans` gets in a window of that width: the side panel (250)
// and the central panel's margins (32 on each side) taken off.
float largeur_centrale(float fenetre) { return fenetre - 250 - 64; }

constexpr float largeurs_fenetre[] = {1000, 1240};

std::vector<RectangleBouton> boutons_nommes(const std::vector<RectangleBouton>& boutons, const std::string& libelle) {
    std::vector<RectangleBouton> trouves;
    std::copy_if(boutons.begin(), boutons.end(), std::back_inserter(trouves),
                 [&](const RectangleBouton& b) { return b.libelle == libelle; });
    return trouves;
}

TEST(MiseEnPage, AccueilLesTroisBoutonsCommencerSurUneLigne) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    for (bool sur_linux : {true, false})
        for (float fenetre : largeurs_fenetre) {
            EtatAppli appli;
            appli.cache_icones.contexte = &contexte;
            appli.sur_linux = sur_linux;
            const auto boutons = boutons_nommes(
                imgui.trame([&] { page_ecrans(largeur_centrale(fenetre), Etape::PageAccueil, appli); }), "Commencer");
            ASSERT_EQ(boutons.size(), 3u) << fenetre;
            for (const auto& b : boutons) EXPECT_EQ(b.y0, boutons.front().y0) << fenetre << " linux " << sur_linux;
            EXPECT_LT(boutons[0].x1, boutons[1].x0);
            EXPECT_LT(boutons[1].x1, boutons[2].x0);
        }
}

}  // namespace
}  // namespace bv
