#pragma once
// The window runner: opens the SDL2 window with its OpenGL 3 context, builds the
// application record and calls the per-frame update, drawing only on input,
// while a page asks for timed repaints, or when the desktop theme changes.

#include <optional>
#include <string>
#include <utility>

#include "commun/resultat.hpp"
#include "ui/contexte.hpp"

namespace bv {

inline constexpr float largeur_defaut = 1240.0f;
inline constexpr float hauteur_defaut = 800.0f;

struct OptionsFenetre {
    std::string titre = "Brenvik Vodezevur";
    std::string identifiant = "brenvik-migration";
    float largeur = largeur_defaut;
    float hauteur = hauteur_defaut;
    int largeur_min = 1000;
    int hauteur_min = 640;
    std::optional<ImageRgba> icone;
};

// QMX_TAILLE ("1400x900"): width and height around the first "x", each a
// decimal number; anything else, and sizes that are not finite, not positive or
// above 16384, give 1240 x 800. `valeur` is null when the variable is unset.
std::pair<float, float> taille_initiale(const char* valeur);

// The window's options as the program starts it: title, identifier, size from
// QMX_TAILLE and the embedded icon.
OptionsFenetre options_fenetre();

// With no session bus to join, libdbus (which SDL loads) would start one of its
// own through dbus-launch, and that daemon would outlive the program: the address
// "disabled:" then keeps every library from trying. A bus that exists (the
// variable set, or the user bus socket in XDG_RUNTIME_DIR) is left alone.
void ecarter_bus_a_la_demande();

struct EtatAppli;
// What the runner calls each frame; the program passes `mise_a_jour_trame`.
using FonctionTrame = void (*)(EtatAppli&, ContexteDessin&);

// Runs until the window closes; an error when the window cannot start.
Statut lancer_fenetre(const OptionsFenetre& options);
Statut lancer_fenetre(const OptionsFenetre& options, FonctionTrame trame);

}  // namespace bv
