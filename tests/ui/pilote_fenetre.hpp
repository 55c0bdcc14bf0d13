#pragma once
// The real program under Xvfb, read and driven the way a person uses it. With
// the screenshot automation on, the window prints what each frame drew (one JSON
// line per frame that differs from the last); the driver waits on those texts,
// clicks them with xdotool and asks the window to close as a desktop does.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "ui/contexte.hpp"

namespace bv::essai {

// `texte` quoted for the shell.
std::string cite(std::string_view texte);

// One text a frame drew: its kind ("texte", "bouton", "entree", "case", "lien",
// "champ", "liste") and its rectangle in window points.
struct TexteVu {
    std::string texte;
    std::string genre;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool visible = false;
};

struct TrameVue {
    std::uint64_t numero = 0;
    std::vector<TexteVu> textes;

    // The first visible text equal to `texte` (of that kind, when one is given).
    const TexteVu* trouver(std::string_view texte, std::string_view genre = {}) const;
    // How many visible texts equal `texte`.
    std::size_t compter(std::string_view texte, std::string_view genre = {}) const;
    // The first visible text that begins with `debut`.
    const TexteVu* commencant_par(std::string_view debut) const;
};

// The frames printed in a program's standard output, in order.
std::vector<TrameVue> lire_trames(std::string_view sortie);
// The last frame printed at or before frame `numero` (what a screenshot taken at
// that frame shows); none when nothing was printed by then.
std::optional<TrameVue> trame_a(const std::vector<TrameVue>& trames, std::uint64_t numero);

class FenetrePilotee {
public:
    // Why this machine cannot run such a window (xvfb-run or xdotool missing, or,
    // with `pid_prive`, no PID namespace for us); none when it can.
    static std::optional<std::string> impossible(bool pid_prive = false);

    // Starts the program in a fresh 1400 x 900 Xvfb screen with these variables
    // added to the caller's environment, after clearing every QMX_ variable and
    // the session bus address. The automation is on (its screenshot, unless a
    // frame is given in QMX_CAPTURE_IMAGE, comes so late that it never closes the
    // window) and XDG_RUNTIME_DIR is an empty folder of the run, unless given.
    // With `pid_prive`, it all runs in a PID namespace of its own, so that what
    // the program leaves running can be listed after its end.
    explicit FenetrePilotee(std::map<std::string, std::string> variables, bool pid_prive = false);
    ~FenetrePilotee();
    FenetrePilotee(const FenetrePilotee&) = delete;
    FenetrePilotee& operator=(const FenetrePilotee&) = delete;

    // Waits for a frame in which `condition` holds; that frame, or none when the
    // program ended or `secondes` went by first.
    std::optional<TrameVue> attendre(const std::function<bool(const TrameVue&)>& condition, double secondes = 120);
    std::optional<TrameVue> attendre_texte(std::string_view texte, std::string_view genre = {},
                                           double secondes = 120);
    // The last frame printed so far.
    std::optional<TrameVue> derniere_trame() const;

    // Clicks the middle of that visible text of the last frame; false when no
    // frame shows it.
    bool cliquer(std::string_view texte, std::string_view genre = "bouton");
    // Types text (keyboard layout permitting) into whatever has the keyboard.
    bool taper(std::string_view texte);
    // Asks the window to close, as the close button of a desktop does.
    bool demander_fermeture();
    // What the window shows now, read from the X server.
    std::optional<ImageRgba> photographier() const;

    // Waits for the program's end; its exit status, none when it had not ended
    // after `secondes`.
    std::optional<int> attendre_fin(double secondes = 120);
    // With `pid_prive`, once the program has ended: the processes it left behind
    // (adopted by the namespace's first process), as "name: command line".
    std::vector<std::string> processus_restants() const;

    std::string sortie() const;
    std::string erreurs() const;
    const DossierEssai& dossier() const { return dossier_; }
    fs::path image() const { return dossier_ / "ecran.png"; }

private:
    // DISPLAY and XAUTHORITY of the run's X server, once it is up.
    std::optional<VariablesEnvironnement> affichage() const;
    // The id of the program's X window, once it exists.
    std::optional<std::string> fenetre_x() const;
    bool xdotool(const std::vector<std::string>& arguments);

    DossierEssai dossier_{"bv-pilote"};
    ProcessusEnfant xvfb_;
    bool pid_prive_ = false;
    mutable std::size_t lu_ = 0;
    mutable std::optional<TrameVue> derniere_;
};

}  // namespace bv::essai

// First statement of a test that drives the real window.
#define BV_FENETRE_PILOTEE(pid_prive)                                                     \
    if (auto raison_fenetre = ::bv::essai::FenetrePilotee::impossible(pid_prive)) {       \
        BV_IMPOSSIBLE_ICI(*raison_fenetre);                                               \
    }
