#pragma once
// The contents of the modal dialog: the about box, a message, a confirmation.

#include <functional>
#include <optional>
#include <string_view>

#include "commun/version.hpp"
#include "ui/appli.hpp"

namespace bv {

// The maker's site, as the printed sheets name it in their footer.
inline constexpr std::string_view domaine_editeur = "brenvik.ca";
inline constexpr std::string_view adresse_editeur = "https://brenvik.ca/";

// What the about box says the program does: on the new PC the missing software
// comes back through winget on Windows, through the distribution's packages
// and Flathub on Linux.
std::string description_programme(bool sur_linux);

// Draws the current dialog's contents; a pressed confirmation button sets
// `reponse`, and any button that ends the dialog sets `ferme`. The about box's
// link hands the maker's address to `ouvrir`.
void fenetre_a_propos(const Dialogue& dialogue, const PoigneeTexture& logo, const Palette& palette,
                      std::optional<ActionDialogue>& reponse, bool& ferme,
                      const std::function<void(std::string_view)>& ouvrir, bool sur_linux = true);

// What Enter answers besides closing: the action of a confirmation's first
// (primary) button; nothing for a message or the about box.
std::optional<ActionDialogue> reponse_par_defaut(const Dialogue& dialogue);

// The leading space that centres a line about 300 points wide, never negative,
// rounded to 1/32 of a point.
float marge_ligne_credit(float largeur_disponible);

}  // namespace bv
