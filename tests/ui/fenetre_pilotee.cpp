/*
 * Starts a private Xvfb, launches the program on it, then drives and watches it from outside. The
 * constructor chains three waits (Xvfb's display number, the window becoming visible to xdotool, a
 * first painted frame) and stops at the first that fails, leaving `erreur_` set. Input goes
 * through xdotool shell commands and pictures through ImageMagick's `import`; settling is judged
 * from /proc. Click targets come from `boutons_de`, which lays out the same pages without a
 * display.
 */
#include "fenetre_pilotee.hpp"

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "aide_ui.hpp"
#include "kit/dossier_essai.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"

namespace bv::essai {

namespace {

using namespace std::chrono_literals;

// The display number Xvfb writes once it listens, read within `limite`.
std::optional<std::string> lire_ecran(int fd, std::chrono::seconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    std::string lu;
    while (lu.find('\n') == std::string::npos) {
        // Each round polls only for the time left; a timeout or interrupted poll loops back to the
        // deadline check, while a read of 0 or an error means Xvfb closed its end.
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (reste.count() <= 0) return std::nullopt;
        pollfd attente{fd, POLLIN, 0};
        if (::poll(&attente, 1, int(reste.count())) <= 0) continue;
        char c[64];
        const ssize_t n = ::read(fd, c, sizeof c);
        if (n <= 0) return std::nullopt;
        lu.append(c, std::size_t(n));
    }
    // Only the text before the first newline is kept, so "1\n" gives ":1".
    return ":" + lu.substr(0, lu.find('\n'));
}

// Single-quotes for the shell, turning each quote into '\'' (close, escaped quote, reopen): it's
// becomes 'it'\''s'.
std::string cite(const std::string& texte) {
    std::string sortie = "'";
    for (char c : texte) sortie += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sortie + "'";
}

// The value of one line of /proc/<pid>/status, or of one field of /proc/<pid>/stat.
std::string lire_proc(pid_t pid, const char* fichier) {
    std::ifstream entree("/proc/" + std::to_string(pid) + "/" + fichier);
    std::stringstream tampon;
    tampon << entree.rdbuf();
    return tampon.str();
}

long lire_temps_processeur(pid_t pid) {
    const std::string stat = lire_proc(pid, "stat");
    // The name in parentheses may hold spaces or ')', so fields are counted from the last ')'; an
    // empty read, as for a process already gone, gives -1.
    const auto fin_nom = stat.rfind(')');
    if (fin_nom == std::string::npos) return -1;
    std::istringstream champs(stat.substr(fin_nom + 2));
    std::string champ;
    long utilisateur = 0, systeme = 0;
    // From the state (field 3) on: user time is field 14, system time field 15.
    for (int i = 3; i <= 15 && champs >> champ; ++i) {
        if (i == 14) utilisateur = std::stol(champ);
        if (i == 15) systeme = std::stol(champ);
    }
    return utilisateur + systeme;
}

// Every thread of the program waits (state "S"): none is running, nor ready to
// run and waiting for a processor, as on a loaded machine.
bool tous_en_attente(pid_t pid) {
    std::error_code ec;
    const fs::path taches = "/proc/" + std::to_string(pid) + "/task";
    // If the task folder cannot be read, the loop sees nothing and `!ec` returns false rather than
    // claiming rest.
    for (const auto& tache : fs::directory_iterator(taches, ec)) {
        std::ifstream entree(tache.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
        const auto fin_nom = stat.rfind(')');
        // The state letter sits two characters after the last ')'; R, D or an unreadable stat all
        // count as busy.
        if (fin_nom == std::string::npos || fin_nom + 2 >= stat.size() || stat[fin_nom + 2] != 'S') return false;
    }
    return !ec;
}

}  // namespace

FenetrePilotee::FenetrePilotee(const VariablesEnvironnement& variables) {
    ProcessusEnfant::Options options;
    options.erreur = ProcessusEnfant::Flux::Nul;
    xvfb_ = ProcessusEnfant::lancer(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1240x800x24", "-nolisten", "tcp", "-nolock"}, options);
    if (!xvfb_.demarre()) {
        erreur_ = "Xvfb absent (outils/installer.sh)";
        return;
    }
    const auto ecran = lire_ecran(xvfb_.fd_sortie(), 120s);
    if (!ecran) {
        erreur_ = "Xvfb ne dit pas son écran";
        return;
    }
    ecran_ = *ecran;

    ProcessusEnfant::Options programme;
    programme.sortie = ProcessusEnfant::Flux::Nul;
    programme.erreur = ProcessusEnfant::Flux::Nul;
    programme.environnement = variables;
    programme.environnement.emplace_back("DISPLAY", ecran_);
    programme_ = ProcessusEnfant::lancer({BV_PROGRAMME}, programme);
    const bool montree = attendre_que(
        [&] {
            int code = -1;
            sortie_de("DISPLAY=" + ecran_ + " xdotool search --onlyvisible --name 'Brenvik Vodezevur' >/dev/null 2>&1",
                      &code);
            // Also stops once the program has exited, so a crash does not spend the whole 120 s;
            // the check below then reports it.
            return code == 0 || programme_.etat_sans_attendre().has_value();
        },
        120);
    if (!montree || programme_.fini()) {
        erreur_ = "la fenêtre ne s'est pas montrée (xdotool absent ?)";
        return;
    }
    // Shown, the window is black until its first frame (fonts loaded, first page
    // laid out): its side panel is never black.
    if (!attendre_que([&] { return pixel_en(photo(), 6, 400) != Couleur{0, 0, 0, 255}; }, 120))
        erreur_ = "la fenêtre ne dessine rien";
}

FenetrePilotee::~FenetrePilotee() = default;

void FenetrePilotee::xdotool(const std::string& arguments) {
    sortie_de("DISPLAY=" + ecran_ + " xdotool " + arguments + " 2>&1");
}

void FenetrePilotee::cliquer(const RectangleBouton& bouton) {
    // Clicks the centre: x0 100 and x1 300 give x 200.
    deplacer((bouton.x0 + bouton.x1) * 0.5f, (bouton.y0 + bouton.y1) * 0.5f);
    xdotool("click 1");
}

void FenetrePilotee::deplacer(float x, float y) {
    // --sync returns only once the pointer is there; coordinates are truncated to whole pixels.
    xdotool("mousemove --sync " + std::to_string(int(x)) + " " + std::to_string(int(y)));
}

// -- keeps text that begins with '-' from being read as an option; 20 ms separate the keys.
void FenetrePilotee::taper(const std::string& texte) { xdotool("type --delay 20 -- " + cite(texte)); }

void FenetrePilotee::touche(const std::string& nom) { xdotool("key " + nom); }

ImageRgba FenetrePilotee::photo() {
    const std::string octets = sortie_de("DISPLAY=" + ecran_ + " import -window root png:- 2>/dev/null");
    auto image = decoder_png({reinterpret_cast<const unsigned char*>(octets.data()), octets.size()});
    // An unreadable capture gives an empty image, on which `pixel_en` returns the default colour.
    return image ? std::move(*image) : ImageRgba{};
}

long FenetrePilotee::temps_processeur() const { return lire_temps_processeur(programme_.pid()); }

int FenetrePilotee::fils() const {
    std::istringstream lignes(lire_proc(programme_.pid(), "status"));
    std::string ligne;
    while (std::getline(lignes, ligne))
        if (ligne.rfind("Threads:", 0) == 0) return std::stoi(ligne.substr(8));
    return -1;
}

bool FenetrePilotee::attendre_repos(std::optional<int> fils_max, std::chrono::seconds limite) const {
    const auto fin = std::chrono::steady_clock::now() + limite;
    // The deadline is checked only before each half-second sample, so it can be passed by one
    // round.
    while (std::chrono::steady_clock::now() < fin) {
        const long avant = lire_temps_processeur(programme_.pid());
        std::this_thread::sleep_for(500ms);
        if (avant >= 0 && lire_temps_processeur(programme_.pid()) == avant && tous_en_attente(programme_.pid()) &&
            (!fils_max || fils() <= *fils_max))
            return true;
    }
    return false;
}

std::vector<RectangleBouton> boutons_de(EtatAppli& appli) {
    ImGuiSansEcran imgui;
    imgui.fenetre_entiere = true;
    ContexteFaux contexte;
    CacheIcones cache;
    cache.contexte = &contexte;
    // The page draws with a cache tied to the fake context; the second swap gives `appli` its own
    // cache back.
    std::swap(appli.cache_icones, cache);
    std::vector<RectangleBouton> boutons;
    // Enough frames for the bars measured in one frame and placed in the next.
    for (int i = 0; i < 6; ++i) boutons = imgui.trame([&] { mise_a_jour_trame(appli, contexte); });
    std::swap(appli.cache_icones, cache);
    return boutons;
}

std::optional<RectangleBouton> bouton(const std::vector<RectangleBouton>& boutons, const std::string& libelle,
                                      int rang) {
    for (const auto& b : boutons)
        if (b.libelle == libelle && rang-- == 0) return b;
    return std::nullopt;
}

std::size_t pixels_de(const ImageRgba& image, Couleur couleur) {
    std::size_t n = 0;
    // Pixels are RGBA, four bytes each; alpha is ignored and a trailing partial pixel is skipped.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        if (image.pixels[i] == couleur.r && image.pixels[i + 1] == couleur.g && image.pixels[i + 2] == couleur.b) ++n;
    return n;
}

Couleur pixel_en(const ImageRgba& image, float x, float y) {
    // Row-major index; a point outside the pixels gives the default `Couleur`, and alpha is always
    // reported as 255.
    const std::size_t i = (std::size_t(y) * image.largeur + std::size_t(x)) * 4;
    if (i + 3 >= image.pixels.size()) return {};
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255};
}

}  // namespace bv::essai
