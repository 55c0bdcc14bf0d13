// Pages laid out as a person sees them, at the window's minimum and default
// sizes: the home page's cards, the destination page's fields and the report
// page's buttons, measured through the frames the pages really draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

// The width `page_ecrans` gets in a window of that width: the side panel (250)
// and the central panel's margins (32 on each side) taken off.
float largeur_centrale(float fenetre) { return fenetre - 250 - 64; }

constexpr float largeurs_fenetre[] = {1000, 1240};

// A record on that page, its icons drawn through `contexte`.
std::unique_ptr<EtatAppli> appli_sur(essai::ContexteFaux& contexte, Etape etape) {
    auto appli = std::make_unique<EtatAppli>();
    appli->cache_icones.contexte = &contexte;
    appli->etape = etape;
    return appli;
}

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
            auto appli = appli_sur(contexte, Etape::PageAccueil);
            appli->sur_linux = sur_linux;
            const auto boutons = boutons_nommes(
                imgui.trame([&] { page_ecrans(largeur_centrale(fenetre), Etape::PageAccueil, *appli); }), "Commencer");
            ASSERT_EQ(boutons.size(), 3u) << fenetre;
            for (const auto& b : boutons) EXPECT_EQ(b.y0, boutons.front().y0) << fenetre << " linux " << sur_linux;
            EXPECT_LT(boutons[0].x1, boutons[1].x0);
            EXPECT_LT(boutons[1].x1, boutons[2].x0);
        }
}

TEST(MiseEnPage, DestinationChaqueChampALaLargeurPrevueEtSaValeurTient) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    for (bool vers_reseau : {false, true})
        for (float fenetre : largeurs_fenetre) {
            auto appli = appli_sur(contexte, Etape::PageDestination);
            appli->vers_reseau = vers_reseau;
            appli->code_saisi = "123 456";
            appli->adresse_saisie = "192.168.100.200";
            appli->code_protection = "ABCD-2345";
            const float colonne = largeur_centrale(fenetre) - 12;
            std::vector<RectangleBouton> champs;
            float largeur_code = 0;
            for (const auto& b : imgui.trame([&] {
                     page_ecrans(largeur_centrale(fenetre), Etape::PageDestination, *appli);
                     largeur_code =
                         largeur_texte(TexteRiche{appli->code_saisi, Famille::Monospace, 16.0f, std::nullopt});
                 }))
                if (b.champ) champs.push_back(b);
            struct Attendu {
                std::string indice;
                float largeur;
                bool montre;
            };
            // The folder field: the card's width less its margins and 190, within 160 and 500.
            const Attendu attendus[] = {
                {"E:\\  ou  \\\\NAS\\Sauvegardes", std::min(std::max(colonne - 32 - 190, 160.0f), 500.0f), true},
                {"", 110, !vers_reseau},
                {"ou adresse IP", 130, true},
                {"000000", 80, true},
            };
            for (const Attendu& a : attendus) {
                const auto champ = std::find_if(champs.begin(), champs.end(),
                                                [&](const RectangleBouton& c) { return c.libelle == a.indice; });
                ASSERT_EQ(champ != champs.end(), a.montre) << a.indice;
                if (champ != champs.end()) {
                    EXPECT_NEAR(champ->x1 - champ->x0, a.largeur, 0.5f) << a.indice << fenetre;
                }
            }
            const auto code = std::find_if(champs.begin(), champs.end(),
                                           [](const RectangleBouton& c) { return c.libelle == "000000"; });
            ASSERT_NE(code, champs.end());
            EXPECT_GE(code->x1 - code->x0, largeur_code) << "« 123 456 » tient dans son champ";
        }
}

TEST(MiseEnPage, RapportLesBoutonsSuiventLesCartesEtLesLonguesDefilent) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    const float bas = ImGui::GetIO().DisplaySize.y;
    struct Cas {
        const char* nom;
        int lignes;
        float accueil_min, accueil_max;
    };
    // A few lines: the buttons stand under them, far above the bottom. Many
    // lines: the cards scroll and the buttons stay in the window, near its bottom.
    const Cas cas[] = {
        {"court", 3, 0, bas / 2},
        {"long", 200, bas - 120, bas},
    };
    for (const Cas& c : cas) {
        auto appli = appli_sur(contexte, Etape::PageRapport);
        FinRestauration fin;
        for (int i = 0; i < c.lignes; ++i)
            fin.rapport.lignes.push_back({"Fichiers — Documents", std::to_string(i) + " fichier(s) copié(s)"});
        appli->rapport_restauration = Resultat<FinRestauration>(std::move(fin));
        std::vector<RectangleBouton> boutons;
        for (int trame = 0; trame < 3; ++trame) boutons = imgui.trame([&] { panneau_central(*appli); });
        const auto accueil = boutons_nommes(boutons, "Accueil");
        ASSERT_EQ(accueil.size(), 1u) << c.nom;
        EXPECT_GE(accueil[0].y0, c.accueil_min) << c.nom;
        EXPECT_LE(accueil[0].y1, c.accueil_max) << c.nom;
        EXPECT_EQ(boutons_nommes(boutons, "Voir / imprimer le rapport").at(0).y0, accueil[0].y0) << c.nom;
    }
}

}  // namespace
}  // namespace bv
