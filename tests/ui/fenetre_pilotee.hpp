#pragma once
// The program's own window on a private Xvfb screen, driven from outside as a
// person drives it: the pointer and the keys through xdotool, pictures of the
// screen through ImageMagick, and its processor time and threads read from /proc
// to tell when it has settled. Where to click comes from the same pages drawn
// without a display (`boutons_de`), so that a change of layout moves the clicks
// with it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commun/processus.hpp"
#include "ui/appli.hpp"
#include "ui/widgets.hpp"

namespace bv::essai {

class FenetrePilotee {
public:
    // Xvfb with one screen of 1240 x 800, then the program with `variables` (an
    // absent value removes one), until its window shows its first frame; `erreur`
    // says why not.
    explicit FenetrePilotee(const VariablesEnvironnement& variables);
    ~FenetrePilotee();
    FenetrePilotee(const FenetrePilotee&) = delete;
    FenetrePilotee& operator=(const FenetrePilotee&) = delete;

    const std::optional<std::string>& erreur() const { return erreur_; }
    void cliquer(const RectangleBouton& bouton);
    void deplacer(float x, float y);
    void taper(const std::string& texte);
    void touche(const std::string& nom);
    // The screen as it shows now.
    ImageRgba photo();
    // Threads of the program now, and the processor time it has used (clock ticks).
    int fils() const;
    long temps_processeur() const;
    // Until the program has used no processor time for half a second, every one
    // of its threads waits, and it runs at most `fils_max` threads (any number
    // when none); false when `limite` passed first.
    bool attendre_repos(std::optional<int> fils_max = std::nullopt,
                        std::chrono::seconds limite = std::chrono::seconds(120)) const;

private:
    void xdotool(const std::string& arguments);

    ProcessusEnfant xvfb_;
    ProcessusEnfant programme_;
    std::string ecran_;
    std::optional<std::string> erreur_;
};

// The buttons, radio buttons and chooser lines the window draws for `appli` at
// 1240 x 800, once its layout has settled, drawn without a display.
std::vector<RectangleBouton> boutons_de(EtatAppli& appli);
// The `rang`-th one of that label.
std::optional<RectangleBouton> bouton(const std::vector<RectangleBouton>& boutons, const std::string& libelle,
                                      int rang = 0);

// How many pixels of `image` are exactly `couleur`.
std::size_t pixels_de(const ImageRgba& image, Couleur couleur);
// The colour at a point.
Couleur pixel_en(const ImageRgba& image, float x, float y);

}  // namespace bv::essai
