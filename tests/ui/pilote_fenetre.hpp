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
#include "ui/appli.hpp"
#include "ui/contexte.hpp"
#include "ui/widgets.hpp"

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
    // Why this machine cannot run such a window (Xvfb or xdotool missing, or,
    // with `pid_prive`, no PID namespace for us); none when it can.
    static std::optional<std::string> impossible(bool pid_prive = false);

    // Starts the program in a fresh 1400 x 900 Xvfb screen with these variables
    // added to the caller's environment (an empty value removes one), after
    // clearing every QMX_ and XDG variable and the session bus address. The automation is on (its screenshot, unless a
    // frame is given in QMX_CAPTURE_IMAGE, comes so late that it never closes the
    // window) and XDG_RUNTIME_DIR is an empty folder of the run, unless given.
    // With `pid_prive`, it all runs in a PID namespace of its own, so that what
    // the program leaves running can be listed after its end. `devant`, when
    // given, is a command the program is run under (its words, the program's
    // own then follow).
    explicit FenetrePilotee(std::map<std::string, std::string> variables, bool pid_prive = false,
                            const std::vector<std::string>& devant = {});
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

    // Clicks the middle of that visible text once a frame shows it (the last
    // such frame read); false when none did within two minutes or the program ended.
    bool cliquer(std::string_view texte, std::string_view genre = "bouton", std::size_t rang = 0);
    // Clicks the button `texte` where the last frame drew it, and again wherever
    // a later frame draws it elsewhere (a bar is placed a frame after it is
    // measured: a click sent meanwhile lands where the button was), until a
    // frame shows `effet`; false when none did within `secondes` of a click.
    bool cliquer_jusqua(std::string_view texte, const std::function<bool(const TrameVue&)>& effet,
                        double secondes = 120);
    // Clicks that point of the window.
    bool cliquer_en(int x, int y);
    // Types text (keyboard layout permitting) into whatever has the keyboard.
    bool taper(std::string_view texte);
    // Replaces the text of the field drawn at `champ` by `texte`, until `vu`
    // holds in a frame: keys that reach a field in the frame that gives it the
    // keyboard are lost, so the field is emptied and typed again when they were.
    bool saisir(const TexteVu& champ, std::string_view texte, const std::function<bool(const TrameVue&)>& vu);
    // Presses and releases a key named as xdotool names it ("Return", "Escape").
    bool touche(std::string_view nom);
    // Moves the pointer to that point of the window, clicking nothing.
    bool deplacer(int x, int y);
    // Turns the mouse wheel `crans` notches towards the end of what lies under that point.
    bool defiler(int x, int y, int crans);
    // Asks the window to close, as the close button of a desktop does.
    bool demander_fermeture();
    // What the window shows now, read from the X server.
    std::optional<ImageRgba> photographier() const;

    // Sends `signal` to the program; false when it has not started or is gone.
    bool signaler(int signal) const;
    // Waits for the program's end; its exit status, none when it had not ended
    // after `secondes`.
    std::optional<int> attendre_fin(double secondes = 120);
    // With `pid_prive`, once the program has ended: the processes it left behind
    // (adopted by the namespace's first process), as "name: command line".
    std::vector<std::string> processus_restants() const;

    // Without `pid_prive`: the program's threads now (none before it started),
    // and the processor time it has used (clock ticks, -1 before it started).
    std::optional<int> fils() const;
    long temps_processeur() const;
    // Without `pid_prive`: waits until the program has used no processor time
    // for half a second, every one of its threads waits (none runs nor waits for
    // a processor, as on a loaded machine) and it runs at most `fils_max`
    // threads (any number when none); false when `secondes` went by first.
    bool attendre_repos(std::optional<int> fils_max = std::nullopt, double secondes = 120) const;
    // Without `pid_prive`: the fewest clock ticks the program used over one span
    // of `duree` seconds, among spans measured one after another until one used
    // at most `seuil` or `limite` seconds went by. On a loaded machine a span may
    // still hold work that a starved X server held back; a window that never
    // rests uses more than `seuil` in every span.
    long cout_au_repos(double duree, long seuil, double limite = 120) const;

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
    // The program's process id as this process sees it (in a PID namespace of
    // its own, with `pid_prive`), once it has started.
    std::optional<int> pid() const;

    DossierEssai dossier_{"bv-pilote"};
    ProcessusEnfant xvfb_;
    bool pid_prive_ = false;
    mutable std::size_t lu_ = 0;
    mutable std::optional<TrameVue> derniere_;
};

// Where to click without the automation's texts (which keep the window drawing):
// the buttons, radio buttons and chooser lines the window draws for `appli` at
// 1240 x 800 once its layout has settled, drawn without a display.
std::vector<RectangleBouton> boutons_de(EtatAppli& appli);
// The `rang`-th one of that label.
std::optional<RectangleBouton> bouton(const std::vector<RectangleBouton>& boutons, std::string_view libelle,
                                      std::size_t rang = 0);

// Whether the frame shows a message dialog.
bool un_message(const TrameVue& t);
// Whether a visible text of the frame holds `morceau` (a message is one text of several lines).
bool montre(const TrameVue& t, std::string_view morceau);
// What the last frame drew, for a failure to show.
std::string textes_vus(const FenetrePilotee& fenetre);
// Keeps what the window shows as `nom`.png, for a person to look at, when
// BV_GARDER_CAPTURES names a folder.
void garder(const FenetrePilotee& fenetre, const std::string& nom);

// Whether the rectangle of `texte` in `image` holds more than its background
// (its most frequent colour): a glyph or a button's label shows there.
bool se_voit(const ImageRgba& image, const TexteVu& texte);

// Waits for a frame that shows `texte`, checks that the window's picture shows
// it too, keeps that picture as `nom` for a person to look at when
// BV_GARDER_CAPTURES names a folder, then closes the window. Its failures are
// the calling test's.
void voir_puis_fermer(FenetrePilotee& fenetre, std::string_view texte, const std::string& nom);

// How many pixels of `image` are exactly `couleur`.
std::size_t pixels_de(const ImageRgba& image, Couleur couleur);
// The colour at a point.
Couleur pixel_en(const ImageRgba& image, int x, int y);

}  // namespace bv::essai

// First statement of a test that drives the real window.
#define BV_FENETRE_PILOTEE(pid_prive)                                                     \
    if (auto raison_fenetre = ::bv::essai::FenetrePilotee::impossible(pid_prive)) {       \
        BV_IMPOSSIBLE_ICI(*raison_fenetre);                                               \
    }
