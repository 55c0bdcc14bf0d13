#pragma once
// The frames the pages are built of: cards around their content, the page frame
// with a bottom bar anchored to the bottom edge, the content column of the
// scrolling screens, frameless text buttons and rows laid out from the right.

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace bv {

inline ImVec4 couleur_imgui(Couleur c) { return ImGui::ColorConvertU32ToFloat4(c.imgui()); }

struct Marges {
    float gauche = 16, droite = 16, haut = 16, bas = 16;
    static Marges egales(float m) { return {m, m, m, m}; }
};

// A window pinned over a part of the viewport (the side panel, the central
// panel, the dialog's backdrop): no title, not movable, not saved, not scrolled
// by the wheel, square corners. A window `au_fond` stays behind the others when
// clicked. Call ImGui::End after it, as after ImGui::Begin.
struct FenetreFixe {
    ImVec2 position;
    ImVec2 taille;
    ImVec4 fond;
    float bordure = 0;
    ImVec4 couleur_bordure{0, 0, 0, 0};
    ImVec2 marges{0, 0};
    bool au_fond = true;
};
void debut_fenetre_fixe(const char* id, const FenetreFixe& fenetre);

// A card whose height follows its content: filled, 1-pixel border in palette
// colour 5, corner radius 14. `largeur` 0 takes the content's width; -1 the
// whole available width. Cards may not be nested in one window.
void debut_carte(const Palette& palette, Couleur fond, Marges marges, float largeur = -1);
void fin_carte();

// A card of a fixed size holding its own scroll area (0 in a dimension fills
// what is left). Returns what BeginChild returns; always call `fin_carte_fixe`.
bool debut_carte_fixe(const char* id, const Palette& palette, Couleur fond, Marges marges, ImVec2 taille);
void fin_carte_fixe();

// Just before a scroll area: it starts at the top when its page is shown anew
// (after another page) and when what it lists, named by `contenu`, is not what
// it listed in its last frame; otherwise it keeps where the user scrolled it.
void defilement_neuf(const char* id, std::string_view contenu = {});

// The dimmed backdrop under a modal window: covers the whole window and takes
// the pointer from the pages behind; true when it was clicked.
bool voile_modal(const char* id);

// A modal window centred over the window: card fill, 1-pixel border, corner
// radius 14, margins of 24. A zero `taille` fits it to its content. It takes the
// keyboard when `focus`. Always call `fin_fenetre_modale`.
void debut_fenetre_modale(const char* id, const Palette& palette, ImVec2 taille, bool focus);
void fin_fenetre_modale();

// Vertical space of `n` points between two items.
void espace(float n);

// The width of the screens' content column (the panel's width less 12).
float largeur_colonne();
void fixer_largeur_colonne(float largeur);

// A text that reacts like a link button: pointing hand on hover, true on click.
bool bouton_sans_cadre(const TexteRiche& texte, const char* id);

// A radio button in the palette's colours, its label in bold at `taille`; true when clicked.
bool bouton_radio(const Palette& palette, const char* libelle, bool choisi, float taille);

// Width of `bouton_icone` (or `bouton_texte` without icon) for that label.
float largeur_bouton(std::string_view libelle, bool avec_icone);

// Bottom bar of the page frame: anchored to the bottom edge, 10 of top margin,
// its height measured each frame for the next one.
class BarreBas {
public:
    explicit BarreBas(const char* id);
    // What is left above the bar for the page's main card.
    float hauteur_restante() const;
    void debut();
    void fin();

private:
    ImGuiID id_;
    float hauteur_;
};

// "Accueil"-style buttons placed from the right edge of a row of that height:
// call `suivant(largeur)` before each item, rightmost first.
class RangeeDroite {
public:
    // `largeur` 0: the available width.
    explicit RangeeDroite(float hauteur, float largeur = 0);
    void suivant(float largeur, float hauteur_item);
    void espace(float n);
    // The x where the next item to the left would end.
    float bord_gauche() const { return droite_; }
    void fin();

private:
    ImVec2 origine_;
    float hauteur_;
    float droite_;
};

}  // namespace bv
