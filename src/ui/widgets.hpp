#pragma once
// The few drawing functions every page shares: bold text, the page heading, a
// framed text field, icon buttons, side-panel entries and checkboxes. Colours
// come from the palette by index; sizes are in points.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/icones.hpp"
#include "ui/polices.hpp"
#include "ui/theme.hpp"

namespace bv {

// What a widget reports for this frame.
struct Reponse {
    bool clique = false;
    bool survole = false;
    bool change = false;
    // A text field that was being edited lost the keyboard this frame.
    bool perdu_focus = false;
    // Enter was pressed in a text field this frame.
    bool valide = false;
};

// Text with its family and size; no colour means the style's text colour.
struct TexteRiche {
    std::string texte;
    Famille famille = Famille::Proportionnelle;
    float taille = 14.0f;
    std::optional<Couleur> couleur;

    TexteRiche avec_couleur(Couleur c) const {
        TexteRiche copie = *this;
        copie.couleur = c;
        return copie;
    }
};

TexteRiche texte_gras(std::string texte, float taille);
TexteRiche texte_normal(std::string texte, float taille);

// `texte` cut into lines no wider than `largeur` in its font: at spaces only,
// never inside a word or an address, and never at a space that holds a French
// mark to its word (before » : ; ! ?, after «); its own line breaks are kept.
// Only a word wider than a whole line is cut, between two characters.
std::vector<std::string> lignes_repliees(const TexteRiche& texte, float largeur);
// The widest of the text's own lines, and the widest piece that never breaks.
struct MesureTexte {
    float ligne = 0;
    float mot = 0;
};
MesureTexte mesurer_texte(const TexteRiche& texte);

// A plain label, wrapped as `lignes_repliees` says at `largeur_retour` when it
// is > 0, else at the window's wrap position when one is set.
void etiquette(const TexteRiche& texte, float largeur_retour = 0.0f);
// A label that starts with a mark (`marque`, "•  ", "      ✘ "), drawn in the
// text's font and colour: the text wraps within `largeur` under its own first
// word, never back under the mark.
void etiquette_marquee(std::string_view marque, const TexteRiche& texte, float largeur);
// Wrapped at `largeur`, each line centred in it.
void etiquette_repliee_centree(const TexteRiche& texte, float largeur);
// Size the text takes on one line.
float largeur_texte(const TexteRiche& texte);

void titre_page(Couleur couleur_sous_titre, std::string_view titre, std::string_view sous_titre);

// A field being typed in shows its own copy of the text: when the program has
// changed `texte` meanwhile, this makes the field of `texte` let go of the
// keyboard, so that it shows the new text (and does not write its old copy
// back). Called before the field is drawn; the caller gives the keyboard back.
void lacher_champ(const std::string& texte);
// A framed one-line field editing `texte` (its address is the field's identity);
// `tout_selectionner`: its text is selected whenever it takes the keyboard.
Reponse cadre_theme(const Palette& palette, std::string& texte, bool police_fixe, bool actif, float largeur,
                    std::string_view indice, bool tout_selectionner = false);

// A button with an icon left of its label; primary buttons are filled with the accent.
Reponse bouton_icone(const Palette& palette, CacheIcones& cache, std::string_view icone, std::string_view libelle,
                     bool primaire, bool actif);
// The same without an icon, as the dialogs use it.
Reponse bouton_texte(const Palette& palette, std::string_view libelle, bool primaire, bool actif = true);

// A full-width row of the side panel.
Reponse entree_laterale(const Palette& palette, CacheIcones& cache, std::string_view icone, std::string_view libelle,
                        bool actif);

// A checkbox and its label (cut with "…" when too wide, full text in a tooltip);
// `valeur`'s address is its identity.
Reponse case_a_cocher(const Palette& palette, bool& valeur, std::string_view libelle, bool actif);

// Content of a text tooltip (call between BeginTooltip and EndTooltip).
void ajouter_libelle(std::string_view texte);

// A texture as an image of that size in points.
void image(const PoigneeTexture& texture, float largeur, float hauteur);

// A hyperlink: accent text, underlined while hovered; true when clicked.
bool lien(const Palette& palette, std::string_view texte);

// Cuts `texte` with "…" so that it fits `largeur` in that font.
std::string couper_texte(const TexteRiche& texte, float largeur);

// Tells each button drawn from now on (label and screen rectangle) to `temoin`,
// or to nobody when null; for tests that drive the window without a display.
// Text fields are told too, named by their hint, with the rectangle of the
// field inside its frame.
struct RectangleBouton {
    std::string libelle;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool champ = false;
};
void observer_boutons(void (*temoin)(const RectangleBouton&));
// What other clickable widgets tell that observer.
void temoigner_bouton(std::string_view libelle, float x0, float y0, float x1, float y1);

// Tells each text drawn from now on (labels, button and entry labels, links, the
// content of text fields) to
// `temoin`, or to nobody when null: the screenshot automation reports with it
// what a page showed and where.
struct TexteDessine {
    std::string texte;
    std::string genre;  // "texte", "bouton", "entree", "case", "lien", "champ" or "liste"
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // False when its window is not shown yet or the text lies outside the clipped area.
    bool visible = true;
    // Shown, but cut on the left or the right by the area that clips it (its
    // card, its page): a part of it cannot be read, however it is scrolled.
    bool coupe = false;
};
void observer_textes(void (*temoin)(const TexteDessine&));
// For drawings of their own: reports `texte` over the last item's rectangle.
void noter_texte_dessine(std::string_view texte, const char* genre);

}  // namespace bv
