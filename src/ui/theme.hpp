#pragma once
// The light and dark looks of the window: the 21-colour palette every widget
// reads by role, and the ImGui style derived from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct ImGuiStyle;

namespace bv {

struct EtatAppli;

enum class ChoixTheme : std::uint8_t { Auto = 0, Clair = 1, Sombre = 2 };
enum class Theme : std::uint8_t { Clair, Sombre };

struct Couleur {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Couleur&) const = default;
    // ImGui's packed form (IM_COL32).
    std::uint32_t imgui() const;
    static Couleur hex(std::uint32_t rgb) {
        return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
    }
};

inline constexpr Couleur blanc{255, 255, 255, 255};

// The palette's colours by what they are for; the values are their places in
// the palette.
enum class Role : std::uint8_t {
    FondPage = 0,            // central and other panels
    FondLateral = 1,         // side panel
    FondCarte = 2,           // cards, dialog windows, plain buttons, resting toolkit buttons
    FondDiscret = 3,         // striped rows, disabled text field
    FondChamp = 4,           // enabled text field, unchecked checkbox
    Bordure = 5,             // cards, dialog windows, side panel, plain buttons, resting widgets
    BordureChamp = 6,        // text fields and checkboxes; hovered and pressed widgets
    FondSurvol = 7,          // hovered and pressed toolkit buttons
    EntreeSurvolee = 8,      // hovered side-panel entry
    EntreeActive = 9,        // active side-panel entry
    Texte = 10,              // main text and widget foreground
    TexteSecondaire = 11,    // field labels, subtitles, sizes, resting side-panel entries
    TexteDiscret = 12,       // disabled labels, notes, category headings
    Accent = 13,             // primary buttons, checked boxes, links, accent icons
    FondSelection = 14,      // selected text and items
    PrimaireDesactive = 15,  // disabled primary button
    AccentFort = 16,         // text links, active side-panel entry, selection outline
    Succes = 17,             // success text
    Avertissement = 18,      // warning text
    FondAvertissement = 19,  // warning card
    FondProfond = 20,        // inside of the toolkit's fields, scroll-bar tracks
};

struct Palette {
    std::array<Couleur, 21> couleurs{};
    const Couleur& couleur(Role role) const { return couleurs[static_cast<std::size_t>(role)]; }
    bool operator==(const Palette&) const = default;
};

const Palette& palette_claire();
const Palette& palette_sombre();
const Palette& palette_du_theme(bool sombre);

// The look wanted now: the user's choice, or the desktop's under "auto"
// (light when the desktop says nothing).
Theme theme_voulu(ChoixTheme choix, std::optional<bool> systeme_sombre);

// Makes ImGui draw with that palette; afterwards `palette` and `theme_applique`
// of the record say so.
void appliquer_theme(EtatAppli& appli, bool sombre);
// Spacing, scroll bars and roundings, over the colours already in `style`.
void appliquer_style(ImGuiStyle& style);

// The per-frame check: applies a palette only when the resolved look changed.
void verifier_theme(EtatAppli& appli, std::optional<bool> systeme_sombre);

// "auto", "clair" or "sombre", as interface.json stores it.
const char* texte_choix_theme(ChoixTheme choix);

}  // namespace bv
