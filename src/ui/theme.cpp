/*
 * Builds the two fixed palettes, decides which look is wanted and installs it as ImGui's style.
 * `theme_voulu` resolves the user's choice against the desktop's preference. `verifier_theme`
 * compares that result with the look recorded in `EtatAppli` and calls `appliquer_theme` only when
 * they differ. `appliquer_theme` starts from ImGui's stock dark or light colours, overrides most
 * colour slots by palette role, adds spacing and roundings through `appliquer_style`, then
 * replaces the global style and records the palette and look in the application state.
 */
#include "ui/theme.hpp"

#include <imgui.h>

#include "ui/appli.hpp"

namespace bv {

// IM_COL32 packs the four 8-bit channels into ImGui's 32-bit colour layout, so any colour handed
// to a draw list goes through here.
std::uint32_t Couleur::imgui() const { return IM_COL32(r, g, b, a); }

namespace {

// Values become palette entries in the order given, so a value's place in the list is its `Role`
// number; the eleventh value (index 10) is `Role::Texte`. Each entry gets alpha 255 from
// `Couleur::hex`.
Palette faire_palette(std::initializer_list<std::uint32_t> valeurs) {
    Palette p;
    std::size_t i = 0;
    for (std::uint32_t v : valeurs) p.couleurs[i++] = Couleur::hex(v);
    return p;
}

// Goes through the packed form, giving channels from 0 to 1; a channel of 255 becomes 1.0.
ImVec4 vec(Couleur c) { return ImGui::ColorConvertU32ToFloat4(c.imgui()); }

// Keeps the colour but sets its opacity, as the scroll bars use: 0.0 hides the track, 0.6 makes
// the resting grab translucent.
ImVec4 vec(Couleur c, float alpha) {
    ImVec4 v = vec(c);
    v.w = alpha;
    return v;
}

}  // namespace

const Palette& palette_claire() {
    // A function-local static is built on the first call only; every later call returns the same
    // object, so references handed out stay valid until the program ends.
    static const Palette p = faire_palette({0xf4f6fa, 0xeceff5, 0xffffff, 0xf7f9fc, 0xffffff, 0xe1e6ee, 0xc9d1dd,
                                            0xf0f3f8, 0xe2e7f0, 0xdde9fb, 0x15202e, 0x596577, 0x8b95a5, 0x1f6fd1,
                                            0xe7f0fc, 0x9dbbe4, 0x1559ad, 0x1c8048, 0xa85f00, 0xfff2dc, 0xe3e8f0});
    return p;
}

const Palette& palette_sombre() {
    static const Palette p = faire_palette({0x13171d, 0x0e1116, 0x1b2129, 0x1f262f, 0x161b22, 0x2a323d, 0x3a4452,
                                            0x232b35, 0x1c222b, 0x1b2c44, 0xe7ecf2, 0xa3adba, 0x717c8b, 0x4b91ef,
                                            0x1a2a40, 0x2d4d78, 0x8dbbf7, 0x4cc27f, 0xf2a93b, 0x3a2c14, 0x2a323d});
    return p;
}

// True selects the dark palette and false the light one.
const Palette& palette_du_theme(bool sombre) { return sombre ? palette_sombre() : palette_claire(); }

Theme theme_voulu(ChoixTheme choix, std::optional<bool> systeme_sombre) {
    switch (choix) {
        case ChoixTheme::Sombre: return Theme::Sombre;
        case ChoixTheme::Clair: return Theme::Clair;
        case ChoixTheme::Auto: break;
    }
    // Only `Auto` reaches here: a desktop that prefers dark gives `Sombre`, and one that prefers
    // light or says nothing (nullopt) gives `Clair`.
    return systeme_sombre.value_or(false) ? Theme::Sombre : Theme::Clair;
}

// Changes only sizes, roundings and anti-aliasing, never colours. The roundings of 9 match the
// 9-point corners the widgets draw by hand.
void appliquer_style(ImGuiStyle& style) {
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(14, 7);
    style.ItemInnerSpacing = ImVec2(8, 6);
    style.WindowPadding = ImVec2(14, 14);
    style.ScrollbarSize = 6 + 2 * 4;  // the bar and its inner margin on both sides
    style.ScrollbarRounding = 9;
    style.GrabMinSize = 12;
    style.FrameRounding = 9;
    style.GrabRounding = 9;
    style.PopupRounding = 14;
    style.WindowRounding = 0;  // the panels fill the window; dialogs set their own
    style.ChildRounding = 14;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    style.ChildBorderSize = 1;
    style.TabRounding = 9;
    style.DisabledAlpha = 0.5f;
    style.AntiAliasedLines = true;
    style.AntiAliasedFill = true;
}

void appliquer_theme(EtatAppli& appli, bool sombre) {
    const Palette& p = palette_du_theme(sombre);
    // A fresh style gets every colour slot filled by ImGui's stock dark or light set, so any slot
    // not overridden below keeps ImGui's value for the chosen look.
    ImGuiStyle style;
    if (sombre)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(p.couleur(Role::Texte));
    c[ImGuiCol_TextDisabled] = vec(p.couleur(Role::TexteDiscret));
    c[ImGuiCol_WindowBg] = vec(p.couleur(Role::FondPage));
    // Transparent child windows show their parent's background.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec(p.couleur(Role::FondCarte));
    c[ImGuiCol_Border] = vec(p.couleur(Role::Bordure));
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = vec(p.couleur(Role::FondProfond));
    // Hovered and active frames keep the resting colour, so fields do not flash.
    c[ImGuiCol_FrameBgHovered] = vec(p.couleur(Role::FondProfond));
    c[ImGuiCol_FrameBgActive] = vec(p.couleur(Role::FondProfond));
    c[ImGuiCol_Button] = vec(p.couleur(Role::FondCarte));
    c[ImGuiCol_ButtonHovered] = vec(p.couleur(Role::FondSurvol));
    c[ImGuiCol_ButtonActive] = vec(p.couleur(Role::FondSurvol));
    c[ImGuiCol_Header] = vec(p.couleur(Role::FondSelection));
    c[ImGuiCol_HeaderHovered] = vec(p.couleur(Role::FondSurvol));
    c[ImGuiCol_HeaderActive] = vec(p.couleur(Role::FondSelection));
    c[ImGuiCol_TextSelectedBg] = vec(p.couleur(Role::FondSelection));
    c[ImGuiCol_NavHighlight] = vec(p.couleur(Role::AccentFort));
    c[ImGuiCol_CheckMark] = ImVec4(1, 1, 1, 1);
    c[ImGuiCol_SliderGrab] = vec(p.couleur(Role::Accent));
    c[ImGuiCol_SliderGrabActive] = vec(p.couleur(Role::AccentFort));
    c[ImGuiCol_Separator] = vec(p.couleur(Role::Bordure));
    c[ImGuiCol_SeparatorHovered] = vec(p.couleur(Role::BordureChamp));
    c[ImGuiCol_SeparatorActive] = vec(p.couleur(Role::BordureChamp));
    // An alpha of 0 leaves the scroll-bar track invisible, with only the grab drawn.
    c[ImGuiCol_ScrollbarBg] = vec(p.couleur(Role::FondProfond), 0.0f);
    c[ImGuiCol_ScrollbarGrab] = vec(p.couleur(Role::BordureChamp), 0.6f);
    c[ImGuiCol_ScrollbarGrabHovered] = vec(p.couleur(Role::BordureChamp), 1.0f);
    c[ImGuiCol_ScrollbarGrabActive] = vec(p.couleur(Role::BordureChamp), 1.0f);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = vec(p.couleur(Role::FondDiscret));
    c[ImGuiCol_TableBorderLight] = vec(p.couleur(Role::Bordure));
    c[ImGuiCol_TableBorderStrong] = vec(p.couleur(Role::Bordure));
    c[ImGuiCol_TableHeaderBg] = vec(p.couleur(Role::FondDiscret));
    // The modal dim is black at 100/255, about 39 % opacity.
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100.0f / 255.0f);
    c[ImGuiCol_PlotHistogram] = vec(p.couleur(Role::Accent));
    c[ImGuiCol_PlotLines] = vec(p.couleur(Role::Accent));
    appliquer_style(style);
    // Replaces the whole global style, sizes included, which is why `appliquer_style` runs on the
    // local copy just before. This needs a current ImGui context.
    ImGui::GetStyle() = style;
    appli.palette = p;
    // Recording the applied look makes the next `verifier_theme` with the same inputs do nothing.
    appli.theme_applique = sombre ? Theme::Sombre : Theme::Clair;
}

void verifier_theme(EtatAppli& appli, std::optional<bool> systeme_sombre) {
    const Theme voulu = theme_voulu(appli.theme_choisi, systeme_sombre);
    // Rebuilding the style costs only a few assignments, but it runs only on a change. With
    // "auto", a desktop switching to dark flips `voulu` to `Sombre` and triggers one rebuild.
    if (appli.theme_applique != voulu) appliquer_theme(appli, voulu == Theme::Sombre);
}

const char* texte_choix_theme(ChoixTheme choix) {
    switch (choix) {
        case ChoixTheme::Clair: return "clair";
        case ChoixTheme::Sombre: return "sombre";
        case ChoixTheme::Auto: break;
    }
    // `Auto`, and any value outside the three named ones, gives "auto".
    return "auto";
}

}  // namespace bv
