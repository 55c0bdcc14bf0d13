/*
 * Runs the program in its own Xvfb screen through a generated shell script and drives it from
 * outside. The script leaves its facts as files in the run folder: DISPLAY and XAUTHORITY, the
 * program's pid, its output and errors, its exit status and, with a private PID namespace, the
 * processes left behind. derniere_trame reads the JSON frame lines from the output file a little
 * at a time, and attendre polls it until a condition holds or the run ends. Input and screenshots
 * go through xdotool and import, aimed at the window found by its title. Process state is read
 * from /proc, and free helpers check frames and pixels.
 */
#include "pilote_fenetre.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <thread>

#include "aide_ui.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"

// Walked by the constructor to find the caller's QMX_ variables, so each can be unset for the
// program.
extern char** environ;

namespace bv::essai {

namespace {

// A failing exists() check counts as absent instead of throwing, so a /proc entry of a process
// that has just ended reads as missing.
std::optional<std::string> lire_si_present(const fs::path& chemin) {
    std::error_code ec;
    if (!fs::exists(chemin, ec)) return std::nullopt;
    return lire_fichier(chemin);
}

// The user and system time (clock ticks) in a /proc stat file; -1 when unread.
long temps_processeur_de(const fs::path& stat) {
    // A missing file gives empty text, which has no ")" and so yields -1.
    const std::string texte = lire_si_present(stat).value_or("");
    // The command name may hold spaces and parentheses: fields are counted after its last ")".
    const auto fin_nom = texte.rfind(')');
    // Example: "812 (a) b) S 1 …" keeps " S 1 …", so the stream's first word is the state, field
    // 3.
    if (fin_nom == std::string::npos) return -1;
    std::istringstream champs(texte.substr(fin_nom + 1));
    std::string champ;
    long temps = 0;
    // From the state (field 3) on: user time is field 14, system time field 15.
    for (int i = 3; i <= 15 && champs >> champ; ++i)
        if (i == 14 || i == 15) temps += std::atol(champ.c_str());
    // When the text ends before field 14 the loop stops early and the sum stays 0.
    return temps;
}

// The state letter of a /proc stat file ("S" waits, "R" runs or waits for a processor).
char etat_de(const fs::path& stat) {
    const std::string texte = lire_si_present(stat).value_or("");
    const auto fin_nom = texte.rfind(')');
    // The state sits two characters after the last ")" because one space separates them; '?' when
    // the file is missing or ends there.
    return fin_nom != std::string::npos && fin_nom + 2 < texte.size() ? texte[fin_nom + 2] : '?';
}

// A field of a /proc status file, as its words.
std::vector<std::string> champ_statut(int pid, std::string_view nom) {
    // Example: "NSpid:\t5123\t7" gives {"5123", "7"}. The ':' check skips any field whose name
    // only begins with `nom`; a missing file or field gives an empty vector.
    std::istringstream lignes(lire_si_present("/proc/" + std::to_string(pid) + "/status").value_or(""));
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        if (!ligne.starts_with(nom) || ligne.size() <= nom.size() || ligne[nom.size()] != ':') continue;
        std::istringstream mots(ligne.substr(nom.size() + 1));
        std::vector<std::string> valeurs;
        for (std::string mot; mots >> mot;) valeurs.push_back(mot);
        return valeurs;
    }
    return {};
}

// The process numbered `interne` in a PID namespace of the run started as
// `racine`, by its number here: one of the processes that descend from
// `racine` and carry that number last (the namespace's own).
std::optional<int> pid_vu_d_ici(int interne, pid_t racine) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string nom = e.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (nom.empty() || !std::all_of(nom.begin(), nom.end(), ::isdigit)) continue;
        const int candidat = std::atoi(nom.c_str());
        const auto numeros = champ_statut(candidat, "NSpid");
        // NSpid lists a process's number in each namespace, outermost first, so fewer than two
        // words means it is in no nested namespace. Example: "5123 7" matches `interne` 7.
        if (numeros.size() < 2 || numeros.back() != std::to_string(interne)) continue;
        // Several namespaces may each hold a process 7, so the PPid chain is climbed until it
        // reaches `racine` (this run) or pid 1; a missing parent gives 0 and ends the walk.
        for (int p = candidat; p > 1;) {
            if (p == racine) return candidat;
            const auto parent = champ_statut(p, "PPid");
            p = parent.empty() ? 0 : std::atoi(parent.front().c_str());
        }
    }
    return std::nullopt;
}

// Invisible texts never match; an empty `genre` accepts every kind.
bool correspond(const TexteVu& t, std::string_view texte, std::string_view genre) {
    return t.visible && t.texte == texte && (genre.empty() || t.genre == genre);
}

}  // namespace

// A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
// Every other character, $ and spaces included, stays literal.
std::string cite(std::string_view texte) {
    std::string sortie = "'";
    for (char c : texte) {
        if (c == '\'')
            sortie += "'\\''";
        else
            sortie += c;
    }
    return sortie + "'";
}

const TexteVu* TrameVue::trouver(std::string_view texte, std::string_view genre) const {
    for (const auto& t : textes)
        if (correspond(t, texte, genre)) return &t;
    return nullptr;
}

std::size_t TrameVue::compter(std::string_view texte, std::string_view genre) const {
    std::size_t n = 0;
    for (const auto& t : textes)
        if (correspond(t, texte, genre)) ++n;
    return n;
}

const TexteVu* TrameVue::commencant_par(std::string_view debut) const {
    for (const auto& t : textes)
        if (t.visible && std::string_view(t.texte).substr(0, debut.size()) == debut) return &t;
    return nullptr;
}

std::vector<TrameVue> lire_trames(std::string_view sortie) {
    std::vector<TrameVue> trames;
    std::istringstream lignes{std::string(sortie)};
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        // Only lines that start with '{' can be frames; the program's other output lines are
        // skipped.
        if (ligne.empty() || ligne.front() != '{') continue;
        // With exceptions off, invalid JSON yields a discarded value instead of throwing.
        const auto json = nlohmann::json::parse(ligne, nullptr, false);
        // The last line may still be half written.
        if (json.is_discarded() || !json.contains("trame")) continue;
        TrameVue trame;
        trame.numero = json["trame"].get<std::uint64_t>();
        for (const auto& t : json["textes"])
            trame.textes.push_back({t["texte"], t["genre"], t["x0"], t["y0"], t["x1"], t["y1"], t["visible"]});
        trames.push_back(std::move(trame));
    }
    return trames;
}

std::optional<TrameVue> trame_a(const std::vector<TrameVue>& trames, std::uint64_t numero) {
    std::optional<TrameVue> vue;
    // Frames come in printed order, so the last one kept is the latest at or before `numero`:
    // frames 3, 7 and 12 with `numero` 10 give frame 7.
    for (const auto& t : trames)
        if (t.numero <= numero) vue = t;
    return vue;
}

std::optional<std::string> FenetrePilotee::impossible(bool pid_prive) {
    // Each tool is looked up through the shell's command -v, and the first one missing is named.
    for (const char* programme : {"Xvfb", "xdotool", "ps"})
        if (lancer_avec_delai({"sh", "-c", std::string("command -v ") + programme}, 30).code != 0)
            return std::string(programme) + " absent (outils/installer.sh)";
    if (pid_prive) {
        // A throwaway unshare running true shows whether this machine lets the run have a PID
        // namespace.
        const auto essai = lancer_avec_delai({"unshare", "--pid", "--fork", "--mount-proc", "true"}, 30);
        if (essai.code != 0) return "pas d'espace de noms de processus : " + essai.sortie_erreur;
    }
    return std::nullopt;
}

FenetrePilotee::FenetrePilotee(std::map<std::string, std::string> variables, bool pid_prive,
                               const std::vector<std::string>& devant)
    : pid_prive_(pid_prive) {
    const fs::path d = dossier_.chemin();
    fs::create_directories(d / "execution");
    // try_emplace keeps the caller's value, so a test that passes QMX_CAPTURE as "" has it unset
    // below and runs without the automation.
    variables.try_emplace("QMX_CAPTURE", image().string());
    variables.try_emplace("QMX_CAPTURE_IMAGE", "100000000");
    variables.try_emplace("XDG_RUNTIME_DIR", (d / "execution").string());
    // None of the caller's XDG folders: the program writes only where the test says.
    for (const auto& [nom, valeur] : environnement_session(d))
        if (!valeur) variables.try_emplace(nom, "");

    // env unsets the session bus first, then every caller QMX_ variable, then every empty-valued
    // name, and only then adds the non-empty ones.
    std::string commande = "env -u DBUS_SESSION_BUS_ADDRESS";
    for (char** e = environ; *e; ++e) {
        const std::string_view entree(*e);
        // The name runs up to the first '='.
        if (entree.substr(0, 4) == "QMX_") commande += " -u " + cite(entree.substr(0, entree.find('=')));
    }
    for (const auto& [nom, valeur] : variables)
        if (valeur.empty()) commande += " -u " + cite(nom);
    for (const auto& [nom, valeur] : variables)
        if (!valeur.empty()) commande += " " + cite(nom + "=" + valeur);
    // The `devant` words come before the program, so the program becomes the last argument of that
    // command.
    for (const auto& mot : devant) commande += " " + cite(mot);
    commande += " " + cite(BV_PROGRAMME);

    // Quoted once here, so the rest of the script can use "$D".
    const std::string D = cite(d.string());
    std::string script = "D=" + D + "\n";
    // Each file is written under a .tmp name and then renamed, so affichage(), pid() and
    // attendre_fin never read one half written.
    script += "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$D/affichage.tmp\" && mv \"$D/affichage.tmp\" "
              "\"$D/affichage\"\n";
    // Started in the background so that $! gives the program's pid, as the script's namespace
    // numbers it.
    script += commande + " > \"$D/sortie\" 2> \"$D/erreurs\" &\n";
    script += "echo $! > \"$D/pid.tmp\" && mv \"$D/pid.tmp\" \"$D/pid\"\n";
    // wait returns the program's exit status, kept before the later commands overwrite $?.
    script += "wait $!\n";
    script += "statut=$?\n";
    // What the program left running has been adopted by the namespace's first
    // process, whose other children are the server's wrapper and, through it, this script.
    if (pid_prive)
        script += "ps -e -o pid=,ppid=,comm=,args= | awk -v moi=$$ -v pere=$PPID '$2 == 1 && $1 != moi && $1 != pere' "
                  "> \"$D/restants\"\n";
    // Written last, so its presence means the whole script, the leftovers list included, has
    // finished; attendre and attendre_fin watch for it.
    script += "echo $statut > \"$D/statut.tmp\" && mv \"$D/statut.tmp\" \"$D/statut\"\n";
    ecrire_fichier(d / "lancer.sh", script);

    const std::string xvfb =
        cite(BV_XVFB_LIBRE) + " '-screen 0 1400x900x24' sh " + cite((d / "lancer.sh").string());
    std::vector<std::string> arguments{"sh", "-c", xvfb};
    // A shell that outlives the server's wrapper is the namespace's first
    // process: what the program leaves running is adopted by it, and seen.
    if (pid_prive) arguments = {"unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", xvfb + "; exit $?"};
    ProcessusEnfant::Options options;
    // The X server's own output is discarded; the program's goes to the files of the script.
    options.sortie = ProcessusEnfant::Flux::Nul;
    options.erreur = ProcessusEnfant::Flux::Nul;
    xvfb_ = ProcessusEnfant::lancer(arguments, options);
}

// Whatever still runs of this run (Xvfb, the program, its children) goes with the group.
FenetrePilotee::~FenetrePilotee() = default;

std::optional<TrameVue> FenetrePilotee::derniere_trame() const {
    // Only the lines completed since the last look are read.
    std::ifstream fichier(dossier_ / "sortie", std::ios::binary);
    // Starts from lu_, the offset just past the last whole line already parsed.
    fichier.seekg(std::streamoff(lu_));
    const std::string nouveau((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
    const auto fin = nouveau.rfind('\n');
    if (fin != std::string::npos) {
        auto trames = lire_trames(std::string_view(nouveau).substr(0, fin + 1));
        if (!trames.empty()) derniere_ = std::move(trames.back());
        // Only complete lines are consumed. Example: 250 new bytes whose last newline is byte 199
        // parse 200 bytes, add 200 to lu_ and leave 50 for a later call. New lines that hold no
        // frame keep the previous derniere_.
        lu_ += fin + 1;
    }
    return derniere_;
}

std::optional<TrameVue> FenetrePilotee::attendre(const std::function<bool(const TrameVue&)>& condition,
                                                 double secondes) {
    std::optional<TrameVue> vue;
    attendre_que(
        [&] {
            vue = derniere_trame();
            if (vue && condition(*vue)) return true;
            vue.reset();
            // Stops the wait once the script has written its status, or xvfb_ has not started, or
            // etat_sans_attendre returns a value. Resetting vue first makes such an end return
            // none.
            return fs::exists(dossier_ / "statut") || !xvfb_.demarre() || xvfb_.etat_sans_attendre().has_value();
        },
        secondes);
    return vue;
}

std::optional<TrameVue> FenetrePilotee::attendre_texte(std::string_view texte, std::string_view genre,
                                                       double secondes) {
    return attendre([&](const TrameVue& t) { return t.trouver(texte, genre) != nullptr; }, secondes);
}

std::optional<VariablesEnvironnement> FenetrePilotee::affichage() const {
    // Absent until the script, started by the X server's wrapper, has written the file.
    const auto lu = lire_si_present(dossier_ / "affichage");
    if (!lu) return std::nullopt;
    std::istringstream lignes(*lu);
    std::string display, xauthority;
    std::getline(lignes, display);
    std::getline(lignes, xauthority);
    return VariablesEnvironnement{{"DISPLAY", display}, {"XAUTHORITY", xauthority}};
}

std::optional<std::string> FenetrePilotee::fenetre_x() const {
    const auto env = affichage();
    if (!env) return std::nullopt;
    // The anchored pattern matches exactly this title, and only the first id is kept. xdotool
    // exits non-zero when no window matches, so none is returned before the window exists.
    const auto fenetre = lancer_avec_delai({"xdotool", "search", "--name", "^Brenvik Vodezevur$"}, 30, *env);
    const std::string id = fenetre.sortie.substr(0, fenetre.sortie.find('\n'));
    if (fenetre.code != 0 || id.empty()) return std::nullopt;
    return id;
}

bool FenetrePilotee::xdotool(const std::vector<std::string>& arguments) {
    const auto env = affichage();
    const auto id = fenetre_x();
    if (!env || !id) return false;
    std::vector<std::string> commande{"xdotool"};
    // "{fenetre}" is replaced by the window id. Each call reads the display and searches for the
    // window again.
    for (const auto& a : arguments) commande.push_back(a == "{fenetre}" ? *id : a);
    return lancer_avec_delai(commande, 30, *env).code == 0;
}

std::optional<ImageRgba> FenetrePilotee::photographier() const {
    const auto env = affichage();
    const auto id = fenetre_x();
    if (!env || !id) return std::nullopt;
    const fs::path chemin = dossier_ / "photo.png";
    // The same photo.png is overwritten on each call. A failing import, like a missing display or
    // window, gives none.
    if (lancer_avec_delai({"import", "-window", *id, "png:" + chemin.string()}, 60, *env).code != 0)
        return std::nullopt;
    const std::string octets = lire_fichier(chemin);
    // The file's bytes are viewed as unsigned without copying, for decoder_png.
    return decoder_png(std::span(reinterpret_cast<const unsigned char*>(octets.data()), octets.size()));
}

bool FenetrePilotee::cliquer(std::string_view texte, std::string_view genre, std::size_t rang) {
    // As a person does, once it shows: a page may show its title a frame before
    // a part laid out in the next one.
    const auto trame = attendre([&](const TrameVue& t) { return t.compter(texte, genre) > rang; });
    if (!trame) return false;
    for (const auto& t : trame->textes)
        if (correspond(t, texte, genre) && rang-- == 0) return cliquer_en((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return false;
}

bool FenetrePilotee::cliquer_jusqua(std::string_view texte, const std::function<bool(const TrameVue&)>& effet,
                                    double secondes) {
    // The first wait ends on the effect, or on a frame where the button shows.
    auto trame = attendre([&](const TrameVue& t) { return effet(t) || t.trouver(texte, "bouton"); }, secondes);
    for (int fois = 0; fois < 5 && trame && !effet(*trame); ++fois) {
        // Every frame that reaches this line came from a wait whose condition failed on effet, so
        // it holds the button, and trouver is not null.
        const TexteVu vise = *trame->trouver(texte, "bouton");
        if (!cliquer_en((vise.x0 + vise.x1) / 2, (vise.y0 + vise.y1) / 2)) return false;
        trame = attendre(
            [&](const TrameVue& t) {
                const TexteVu* bouton = t.trouver(texte, "bouton");
                // Waits for the effect, or for the button drawn at a new rectangle, which the next
                // turn then clicks. A timeout leaves no frame, ends the loop and gives false.
                return effet(t) || (bouton && (bouton->x0 != vise.x0 || bouton->y0 != vise.y0 ||
                                               bouton->x1 != vise.x1 || bouton->y1 != vise.y1));
            },
            secondes);
    }
    return trame && effet(*trame);
}

bool FenetrePilotee::cliquer_en(int x, int y) {
    return xdotool({"mousemove", "--window", "{fenetre}", std::to_string(x), std::to_string(y), "click", "1"});
}

bool FenetrePilotee::saisir(const TexteVu& champ, std::string_view texte,
                            const std::function<bool(const TrameVue&)>& vu) {
    for (int fois = 0; fois < 5; ++fois) {
        // Whatever the field holds by then (what it showed, some of what was typed
        // before) is removed from its end. The keys go 80 ms apart: a display
        // server that delivers a burst of them at once makes them one held key.
        if (!cliquer_en((champ.x0 + champ.x1) / 2, (champ.y0 + champ.y1) / 2)) return false;
        std::vector<std::string> effacer{"key", "--window", "{fenetre}", "--delay", "80", "End"};
        // Enough BackSpaces for what the field showed, what this text adds and two more. Example:
        // the field shows "abc" and "hello" is typed, so 10 are sent.
        effacer.insert(effacer.end(), champ.texte.size() + texte.size() + 2, "BackSpace");
        if (!xdotool(effacer)) return false;
        // An empty text only empties the field.
        if (!texte.empty() && !taper(texte)) return false;
        // A loaded machine draws slowly: each try waits longer than the last.
        if (attendre(vu, 15.0 * (fois + 1))) return true;
    }
    return false;
}

bool FenetrePilotee::touche(std::string_view nom) {
    return xdotool({"key", "--window", "{fenetre}", std::string(nom)});
}

bool FenetrePilotee::deplacer(int x, int y) {
    return xdotool({"mousemove", "--window", "{fenetre}", std::to_string(x), std::to_string(y)});
}

bool FenetrePilotee::defiler(int x, int y, int crans) {
    // X button 5 is the wheel turned down; --repeat sends it `crans` times at that point.
    return xdotool({"mousemove", "--window", "{fenetre}", std::to_string(x), std::to_string(y), "click", "--repeat",
                    std::to_string(crans), "5"});
}

// After "--", a text that begins with a dash ("--", "-3") is typed, not read as an option.
bool FenetrePilotee::taper(std::string_view texte) {
    return xdotool({"type", "--window", "{fenetre}", "--", std::string(texte)});
}

bool FenetrePilotee::demander_fermeture() {
    const auto env = affichage();
    // The helper runs on this run's display and names the window by its title.
    return env && lancer_avec_delai({BV_DEMANDER_FERMETURE, "Brenvik Vodezevur"}, 30, *env).code == 0;
}

bool FenetrePilotee::signaler(int signal) const {
    const auto p = pid();
    // Under pid_prive, pid() has already turned the number into the one this process sees, so the
    // signal reaches the program.
    return p && ::kill(*p, signal) == 0;
}

std::optional<int> FenetrePilotee::attendre_fin(double secondes) {
    if (!attendre_que([&] { return fs::exists(dossier_ / "statut"); }, secondes)) return std::nullopt;
    // The status file holds the $? of wait, that is the program's exit status.
    return std::atoi(lire_fichier(dossier_ / "statut").c_str());
}

std::vector<std::string> FenetrePilotee::processus_restants() const {
    std::vector<std::string> restants;
    std::istringstream lignes(lire_si_present(dossier_ / "restants").value_or(""));
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        std::istringstream champs(ligne);
        std::string pid, ppid, nom, reste;
        // Lines are "pid ppid name args"; reste keeps the args with their leading space, giving
        // "name: args".
        champs >> pid >> ppid >> nom;
        std::getline(champs, reste);
        restants.push_back(nom + ":" + reste);
    }
    return restants;
}

std::optional<int> FenetrePilotee::pid() const {
    const auto lu = lire_si_present(dossier_ / "pid");
    if (!lu) return std::nullopt;
    const int pid = std::atoi(lu->c_str());
    // atoi gives 0 for unreadable text, which counts as not started.
    if (pid <= 0) return std::nullopt;
    // The script wrote the pid as the namespace numbers it; xvfb_.pid() is the unshare process
    // here, the root whose descendants are searched.
    return pid_prive_ ? pid_vu_d_ici(pid, xvfb_.pid()) : std::optional<int>(pid);
}

std::optional<int> FenetrePilotee::fils() const {
    const auto p = pid();
    if (!p) return std::nullopt;
    std::istringstream lignes(lire_si_present("/proc/" + std::to_string(*p) + "/status").value_or(""));
    std::string ligne;
    while (std::getline(lignes, ligne))
        if (ligne.rfind("Threads:", 0) == 0) return std::atoi(ligne.c_str() + 8);
    return std::nullopt;
}

long FenetrePilotee::temps_processeur() const {
    const auto p = pid();
    if (!p) return -1;
    return temps_processeur_de("/proc/" + std::to_string(*p) + "/stat");
}

bool FenetrePilotee::attendre_repos(std::optional<int> fils_max, double secondes) const {
    return attendre_que(
        [&] {
            // Started and its window shown: before, it may wait on the X server.
            const auto p = pid();
            // The wait fails until the program has a pid and a window.
            if (!p || !fenetre_x()) return false;
            const long avant = temps_processeur();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Each try takes at least 500 ms. Any tick used in that time, or an unreadable stat,
            // makes the try fail.
            if (avant < 0 || temps_processeur() != avant) return false;
            // An unknown thread count counts as one too many.
            if (fils_max && fils().value_or(*fils_max + 1) > *fils_max) return false;
            std::error_code ec;
            for (const auto& tache : fs::directory_iterator("/proc/" + std::to_string(*p) + "/task", ec))
                if (etat_de(tache.path() / "stat") != 'S') return false;
            // A task folder that cannot be listed, as when the process is gone, fails the try.
            return !ec;
        },
        secondes);
}

long FenetrePilotee::cout_au_repos(double duree, long seuil, double limite) const {
    long moindre = -1;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
    // A do-while, so at least one span is measured even when `limite` is 0.
    do {
        const long avant = temps_processeur();
        std::this_thread::sleep_for(std::chrono::duration<double>(duree));
        const long apres = temps_processeur();
        // -1 as soon as the program cannot be read, at the start or the end of a span.
        if (avant < 0 || apres < 0) return -1;
        if (moindre < 0 || apres - avant < moindre) moindre = apres - avant;
    } while (moindre > seuil && std::chrono::steady_clock::now() < fin);
    return moindre;
}

std::vector<RectangleBouton> boutons_de(EtatAppli& appli) {
    ImGuiSansEcran imgui(false);
    ContexteFaux contexte;
    CacheIcones cache;
    cache.contexte = &contexte;
    // The state's icon cache is swapped for one tied to the fake context during the frames, and
    // swapped back after, so `appli` keeps its own cache.
    std::swap(appli.cache_icones, cache);
    std::vector<RectangleBouton> boutons;
    // Enough frames for the bars measured in one frame and placed in the next.
    for (int i = 0; i < 6; ++i) boutons = imgui.trame([&] { mise_a_jour_trame(appli, contexte); });
    std::swap(appli.cache_icones, cache);
    return boutons;
}

std::optional<RectangleBouton> bouton(const std::vector<RectangleBouton>& boutons, std::string_view libelle,
                                      std::size_t rang) {
    for (const auto& b : boutons)
        if (b.libelle == libelle && rang-- == 0) return b;
    return std::nullopt;
}

void voir_puis_fermer(FenetrePilotee& fenetre, std::string_view texte, const std::string& nom) {
    const auto trame = fenetre.attendre_texte(texte, "texte");
    ASSERT_TRUE(trame) << fenetre.erreurs();
    const auto image = fenetre.photographier();
    ASSERT_TRUE(image);
    EXPECT_TRUE(se_voit(*image, *trame->trouver(texte, "texte"))) << texte;
    if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
        (void)ecrire_png(fs::path(dossier) / (nom + ".png"), *image);
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// A message dialog is taken to be a frame that shows the title text and an "OK" together.
bool un_message(const TrameVue& t) { return t.trouver("Brenvik Vodezevur") && t.trouver("OK"); }

bool montre(const TrameVue& t, std::string_view morceau) {
    for (const auto& texte : t.textes)
        if (texte.visible && texte.texte.find(morceau) != std::string::npos) return true;
    return false;
}

std::string textes_vus(const FenetrePilotee& fenetre) {
    std::string vus;
    if (const auto t = fenetre.derniere_trame())
        for (const auto& x : t->textes) vus += x.genre + ":" + x.texte + (x.visible ? "" : " (caché)") + "\n";
    return vus;
}

void garder(const FenetrePilotee& fenetre, const std::string& nom) {
    const char* dossier = std::getenv("BV_GARDER_CAPTURES");
    if (!dossier) return;
    if (const auto image = fenetre.photographier()) (void)ecrire_png(fs::path(dossier) / (nom + ".png"), *image);
}

bool se_voit(const ImageRgba& image, const TexteVu& texte) {
    std::map<std::uint32_t, std::size_t> couleurs;
    std::size_t aire = 0;
    // The rectangle is clipped to the image, so parts outside the window count for nothing.
    for (int y = std::max(texte.y0, 0); y < std::min(texte.y1, int(image.hauteur)); ++y)
        for (int x = std::max(texte.x0, 0); x < std::min(texte.x1, int(image.largeur)); ++x, ++aire) {
            const Couleur c = pixel_en(image, x, y);
            // Colours are keyed as 24-bit RGB; alpha is ignored.
            ++couleurs[std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b];
        }
    std::size_t fond = 0;
    for (const auto& [couleur, n] : couleurs) fond = std::max(fond, n);
    // At least 1/50 of the area, and never fewer than 4 pixels, must differ from the most frequent
    // colour. Example: 100 x 20 is 2000 pixels, so 40 are needed. An empty rectangle gives 0 >= 4,
    // so it is not seen.
    return aire - fond >= std::max<std::size_t>(aire / 50, 4);
}

std::size_t pixels_de(const ImageRgba& image, Couleur couleur) {
    std::size_t n = 0;
    // i + 3 < size skips a truncated last pixel.
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        if (image.pixels[i] == couleur.r && image.pixels[i + 1] == couleur.g && image.pixels[i + 2] == couleur.b) ++n;
    return n;
}

Couleur pixel_en(const ImageRgba& image, int x, int y) {
    // A point outside the image gives a default Couleur.
    if (x < 0 || y < 0 || std::uint32_t(x) >= image.largeur || std::uint32_t(y) >= image.hauteur) return {};
    const std::size_t i = (std::size_t(y) * image.largeur + std::size_t(x)) * 4;
    // Pixels are 4 bytes, rows `largeur` wide; alpha is returned as 255 whatever the image holds.
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 255};
}

// Reads the whole file each time and leaves derniere_trame's offset alone.
std::string FenetrePilotee::sortie() const { return lire_si_present(dossier_ / "sortie").value_or(""); }
std::string FenetrePilotee::erreurs() const { return lire_si_present(dossier_ / "erreurs").value_or(""); }

}  // namespace bv::essai
