/*
 * Checks the light and dark palettes and how a theme reaches ImGui's style. theme_voulu picks the
 * theme from the user's choice, or from the desktop's preference under auto. verifier_theme
 * applies a theme only when it differs from the one already applied. appliquer_theme rebuilds the
 * style the same way whatever was set before.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include "aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/theme.hpp"

namespace {

using namespace bv;

TEST(Palette, ToutesLesCouleursSontOpaquesEtLesDeuxJeuxDifferent) {
    for (const Palette* p : {&palette_claire(), &palette_sombre()})
        for (const Couleur& c : p->couleurs) EXPECT_EQ(c.a, 255);
    EXPECT_EQ(palette_claire().couleur(Role::FondPage), Couleur::hex(0xf4f6fa));
    EXPECT_EQ(palette_sombre().couleur(Role::FondPage), Couleur::hex(0x13171d));
    EXPECT_EQ(palette_claire().couleur(Role::Accent), Couleur::hex(0x1f6fd1));
    EXPECT_EQ(palette_sombre().couleur(Role::FondProfond), Couleur::hex(0x2a323d));
    // palette_du_theme returns the shared palette objects themselves, compared by address, with
    // true meaning dark.
    EXPECT_EQ(&palette_du_theme(true), &palette_sombre());
    EXPECT_EQ(&palette_du_theme(false), &palette_claire());
}

TEST(Palette, LeThemeVouluSuitLeChoixPuisLeBureau) {
    struct Cas {
        ChoixTheme choix;
        std::optional<bool> bureau;
        Theme attendu;
    } cas[] = {
        {ChoixTheme::Sombre, false, Theme::Sombre},     {ChoixTheme::Clair, true, Theme::Clair},
        {ChoixTheme::Auto, std::nullopt, Theme::Clair}, {ChoixTheme::Auto, true, Theme::Sombre},
        {ChoixTheme::Auto, false, Theme::Clair},
    };
    // An explicit choice ignores the desktop; under auto with no desktop preference, light is
    // chosen.
    for (const auto& c : cas) EXPECT_EQ(theme_voulu(c.choix, c.bureau), c.attendu) << int(c.choix);
}

TEST(Palette, LaPremiereTrameAppliqueLeThemeLesSuivantesNeRefontRien) {
    essai::ImGuiSansEcran imgui;
    EtatAppli appli;
    appli.theme_choisi = ChoixTheme::Clair;
    // No theme is applied before the first frame, so the first check must apply one.
    ASSERT_FALSE(appli.theme_applique);
    verifier_theme(appli, std::nullopt);
    EXPECT_EQ(appli.theme_applique, Theme::Clair);
    EXPECT_EQ(appli.palette, palette_claire());
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_WindowBg), palette_claire().couleur(Role::FondPage).imgui());

    // A steady frame leaves the style alone: a mark put in it stays.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 0, 1);
    verifier_theme(appli, std::nullopt);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, 1.0f);

    // Under "auto", the desktop turning dark takes effect on the next frame.
    appli.theme_choisi = ChoixTheme::Auto;
    // true is the desktop preferring dark.
    verifier_theme(appli, true);
    EXPECT_EQ(appli.theme_applique, Theme::Sombre);
    EXPECT_EQ(appli.palette, palette_sombre());
    EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Text), palette_sombre().couleur(Role::Texte).imgui());
}

TEST(Palette, LeStyleNeDependPasDeCeQuiEtaitApplique) {
    essai::ImGuiSansEcran imgui;
    EtatAppli appli;
    appliquer_theme(appli, false);
    appliquer_theme(appli, true);
    // Style after applying dark over light, used as the reference for a direct application.
    const ImGuiStyle apres_clair = ImGui::GetStyle();
    // Switches to another ImGui preset and changes a spacing, so any field the theme leaves unset
    // would differ from the reference.
    ImGui::StyleColorsClassic();
    ImGui::GetStyle().ItemSpacing = ImVec2(30, 30);
    appliquer_theme(appli, true);
    const ImGuiStyle& direct = ImGui::GetStyle();
    // Byte comparison of the whole style: it matches only if appliquer_theme gives the same result
    // whatever style it starts from.
    EXPECT_EQ(std::memcmp(&apres_clair, &direct, sizeof(ImGuiStyle)), 0);
    EXPECT_EQ(direct.ItemSpacing.x, 8.0f);
    EXPECT_EQ(direct.ItemSpacing.y, 6.0f);
    EXPECT_EQ(direct.FramePadding.x, 14.0f);
    EXPECT_EQ(direct.FrameRounding, 9.0f);
}

}  // namespace
