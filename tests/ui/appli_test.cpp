/*
 * Tests the window's record at start and its helpers: the state `creer_appli` builds, the theme
 * chosen from QMX_THEME or interface.json, QMX_WINDOWS, the fallback texture for unreadable PNG
 * data, the logo recoloured for a dark background, the choice of a font pair and the glyphs each
 * font covers. Each test that reads the environment builds an Environnement, which points HOME and
 * XDG_CONFIG_HOME into a fresh test folder. An ImGui context is made before `creer_appli` is
 * called.
 */
#include <gtest/gtest.h>

#include "aide_ui.hpp"
#include "fiches/fiches.hpp"
#include "kit/dossier_essai.hpp"
#include "ui/appli.hpp"
#include "ui/donnees.hpp"
#include "ui/images.hpp"
#include "ui/polices.hpp"

namespace {

using namespace bv;
using essai::DossierEssai;
using essai::VariableEnv;

// The variables the record reads at start, cleared or set for one test.
struct Environnement {
    // Declared first because the members below build their paths from it, and members are
    // initialized in declaration order.
    DossierEssai dossier{"bv-appli"};
    VariableEnv home{"HOME", (dossier / "home/ana").c_str()};
    VariableEnv config{"XDG_CONFIG_HOME", (dossier / "config").c_str()};
    VariableEnv theme{"QMX_THEME", nullptr};
    VariableEnv windows{"QMX_WINDOWS", nullptr};
    VariableEnv page{"QMX_CAPTURE_PAGE", nullptr};
    // The profile folder must exist; the first test expects it as the first source profile.
    Environnement() { std::filesystem::create_directories(dossier / "home/ana"); }
    void interface(const std::string& json) { essai::ecrire_fichier(dossier / "config/brenvik-migration/interface.json", json); }
};

TEST(Appli, SansRienLeRecordPartDeLAccueilEnClairAutomatique) {
    Environnement env;
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    auto appli = creer_appli(contexte);
    EXPECT_EQ(appli->theme_choisi, ChoixTheme::Auto);
    EXPECT_FALSE(appli->theme_applique);
    EXPECT_EQ(appli->palette, palette_claire());
    EXPECT_EQ(appli->etape, Etape::PageAccueil);
    EXPECT_EQ(appli->parcours, Parcours::ParcoursMigration);
    EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli->dialogue));
    EXPECT_TRUE(appli->sur_linux);
    EXPECT_TRUE(appli->effacer_exports_clairs);
    ASSERT_FALSE(appli->profils_source.empty());
    // The first source profile is the HOME set above, and it is also the profile chosen.
    EXPECT_EQ(appli->profils_source.front(), (env.dossier / "home/ana").string());
    EXPECT_EQ(appli->dossier_profil, appli->profils_source.front());
    // Two groups of four unambiguous characters.
    ASSERT_EQ(appli->code_protection.size(), 9u);
    EXPECT_EQ(appli->code_protection[4], '-');
    // The two embedded pictures, decoded at their own sizes.
    ASSERT_TRUE(appli->icone_appli && appli->logo);
    EXPECT_EQ(appli->icone_appli->nom, "icone");
    EXPECT_EQ(appli->icone_appli->largeur, 256u);
    EXPECT_EQ(appli->icone_appli->hauteur, 256u);
    EXPECT_EQ(appli->logo->nom, "logo");
    EXPECT_EQ(appli->logo->largeur, 200u);
    EXPECT_EQ(appli->logo->hauteur, 220u);
    // Every shared slot exists before a launcher can hand it to a worker.
    EXPECT_TRUE(appli->estimation_tailles && appli->annuler_estimation && appli->decouverte &&
                appli->resultat_capture && appli->resultat_verif_logiciels && appli->statut_verif_logiciels &&
                appli->erreur_verif_logiciels && appli->resultat_restauration && appli->analyse_finie);
}

// From the table: a QMX_THEME of "sombre" wins over the file, and an empty or unrecognized value
// such as "n'importe" gives Clair. Without the variable the file is read: only an exact lowercase
// "sombre" or "clair" under "theme" in a JSON object counts, and anything else falls back to Auto.
TEST(Appli, ChoixDuThemeAuDemarrage) {
    struct Cas {
        const char* qmx_theme;
        const char* fichier;
        ChoixTheme attendu;
    } cas[] = {
        {nullptr, nullptr, ChoixTheme::Auto},
        {nullptr, R"({"theme": "sombre"})", ChoixTheme::Sombre},
        {nullptr, R"({"theme": "clair", "autre": 1})", ChoixTheme::Clair},
        {nullptr, R"({"theme": "SOMBRE"})", ChoixTheme::Auto},
        {nullptr, R"({"theme": 2})", ChoixTheme::Auto},
        {nullptr, "pas du json", ChoixTheme::Auto},
        {nullptr, R"(["sombre"])", ChoixTheme::Auto},
        {"sombre", R"({"theme": "clair"})", ChoixTheme::Sombre},
        {"", R"({"theme": "sombre"})", ChoixTheme::Clair},
        {"n'importe", nullptr, ChoixTheme::Clair},
        {"\xff", R"({"theme": "sombre"})", ChoixTheme::Sombre},
    };
    for (const auto& c : cas) {
        Environnement env;
        // Takes over, for this case only, the variable env cleared.
        VariableEnv theme("QMX_THEME", c.qmx_theme);
        if (c.fichier) env.interface(c.fichier);
        EXPECT_EQ(theme_au_demarrage(), c.attendu)
            << (c.qmx_theme ? c.qmx_theme : "(unset)") << " / " << (c.fichier ? c.fichier : "(none)");
    }
}

TEST(Appli, QmxWindowsMemeVideFaitJouerLeCoteWindows) {
    // An empty value counts as set, the same as "1".
    for (const char* valeur : {"", "1"}) {
        Environnement env;
        VariableEnv windows("QMX_WINDOWS", valeur);
        essai::ImGuiSansEcran imgui;
        essai::ContexteFaux contexte;
        EXPECT_FALSE(creer_appli(contexte)->sur_linux) << valeur;
    }
}

TEST(Appli, TexturePngIllisibleDonneUnPixelTransparent) {
    essai::ContexteFaux contexte;
    // Three bytes that are no PNG.
    const unsigned char pas_png[] = {1, 2, 3};
    const auto t = texture_png(contexte, "x", pas_png);
    // The fallback is a 1-pixel texture whose upload holds four zero bytes, so it is fully
    // transparent.
    EXPECT_EQ(t->largeur, 1u);
    EXPECT_EQ(contexte.televersements.back().second.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Appli, LeLogoSurFondSombreEclaircitSonNomEtGardeSonImage) {
    const auto logo = decoder_png(octets_de(logo_png()));
    ASSERT_TRUE(logo);
    const Couleur clair = palette_sombre().couleur(Role::Texte);
    const ImageRgba sombre = logo_sur_fond_sombre(*logo, clair);
    ASSERT_EQ(sombre.pixels.size(), logo->pixels.size());
    // Rows of the picture, then a transparent band, then the name: the picture
    // keeps every pixel, the name keeps its shape and takes the light ink.
    const std::size_t ligne = std::size_t(logo->largeur) * 4;
    // `image` counts drawn pixels above the transparent band and `nom` counts those below it.
    // `dans_image` turns true at the first row with a drawn pixel.
    std::size_t image = 0, nom = 0;
    bool apres_bande = false, dans_image = false;
    for (std::uint32_t y = 0; y < logo->hauteur; ++y) {
        bool vide = true;
        for (std::size_t i = y * ligne; i < (y + 1) * ligne; i += 4) {
            // Fully transparent pixels belong to neither part and are not checked.
            if (logo->pixels[i + 3] == 0) continue;
            vide = false;
            EXPECT_EQ(sombre.pixels[i + 3], logo->pixels[i + 3]);
            if (!apres_bande) {
                ++image;
                EXPECT_TRUE(std::equal(&sombre.pixels[i], &sombre.pixels[i + 4], &logo->pixels[i])) << y;
            } else {
                ++nom;
                EXPECT_EQ((Couleur{sombre.pixels[i], sombre.pixels[i + 1], sombre.pixels[i + 2], 255}), clair) << y;
            }
        }
        if (!vide) dans_image = true;
        // The first all-transparent row after a drawn row starts the band, and every drawn row
        // after it is counted as the name.
        if (vide && dans_image) apres_bande = true;
    }
    // Lower bounds, so a scan that never found the band, or found it too early, fails.
    EXPECT_GT(image, 10000u);
    EXPECT_GT(nom, 500u);
}

TEST(Polices, LaPremierePaireCompleteEstRetenue) {
    DossierEssai dossier("bv-polices");
    // Only the regular file of the first pair is written, so that pair lacks its bold font. The
    // files hold placeholder text, not fonts.
    essai::ecrire_fichier(dossier / "noto/NotoSans-Regular.ttf", "regulier");
    essai::ecrire_fichier(dossier / "dejavu/DejaVuSans.ttf", "dejavu");
    essai::ecrire_fichier(dossier / "dejavu/DejaVuSans-Bold.ttf", "dejavu gras");
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> paires = {
        {dossier / "noto/NotoSans-Regular.ttf", dossier / "noto/NotoSans-Bold.ttf"},
        {dossier / "dejavu/DejaVuSans.ttf", dossier / "dejavu/DejaVuSans-Bold.ttf"},
    };
    const auto choisie = choisir_paire_polices(paires);
    ASSERT_TRUE(choisie);
    EXPECT_EQ(choisie->first, dossier / "dejavu/DejaVuSans.ttf");
    // With only the incomplete pair given, no pair is chosen.
    EXPECT_FALSE(choisir_paire_polices({paires.front()}));
}

TEST(Polices, LesFamillesCouvrentLesCaracteresDesTextes) {
    essai::ImGuiSansEcran imgui;
    for (Famille f : {Famille::Proportionnelle, Famille::Gras})
        for (float taille : {12.0f, 14.0f, 26.0f}) {
            ImFont* police_choisie = police(f, taille);
            ASSERT_TRUE(police_choisie);
            for (ImWchar c : {ImWchar(u'é'), ImWchar(u'À'), ImWchar(u'œ'), ImWchar(u'—'), ImWchar(u'…'),
                              ImWchar(u'«'), ImWchar(u'»'), ImWchar(u'’'), ImWchar(u'✘'), ImWchar(u'✔'),
                              ImWchar(u'⋯')})
                EXPECT_NE(police_choisie->FindGlyphNoFallback(c), nullptr) << int(c) << " " << taille;
        }
    // The 26-point bold font must be larger than the 12-point regular one, so the size given is
    // kept.
    EXPECT_GT(police(Famille::Gras, 26.0f)->FontSize, police(Famille::Proportionnelle, 12.0f)->FontSize);
}

}  // namespace
