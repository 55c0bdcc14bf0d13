#include "pilote_fenetre.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <thread>

#include "ui/images.hpp"

extern char** environ;

namespace bv::essai {

namespace {

std::optional<std::string> lire_si_present(const fs::path& chemin) {
    std::error_code ec;
    if (!fs::exists(chemin, ec)) return std::nullopt;
    return lire_fichier(chemin);
}

bool correspond(const TexteVu& t, std::string_view texte, std::string_view genre) {
    return t.visible && t.texte == texte && (genre.empty() || t.genre == genre);
}

}  // namespace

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
        if (ligne.empty() || ligne.front() != '{') continue;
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
    for (const auto& t : trames)
        if (t.numero <= numero) vue = t;
    return vue;
}

std::optional<std::string> FenetrePilotee::impossible(bool pid_prive) {
    for (const char* programme : {"xvfb-run", "xdotool", "ps"})
        if (lancer_avec_delai({"sh", "-c", std::string("command -v ") + programme}, 30).code != 0)
            return std::string(programme) + " absent (outils/installer.sh)";
    if (pid_prive) {
        const auto essai = lancer_avec_delai({"unshare", "--pid", "--fork", "--mount-proc", "true"}, 30);
        if (essai.code != 0) return "pas d'espace de noms de processus : " + essai.sortie_erreur;
    }
    return std::nullopt;
}

FenetrePilotee::FenetrePilotee(std::map<std::string, std::string> variables, bool pid_prive)
    : pid_prive_(pid_prive) {
    const fs::path d = dossier_.chemin();
    fs::create_directories(d / "execution");
    variables.try_emplace("QMX_CAPTURE", image().string());
    variables.try_emplace("QMX_CAPTURE_IMAGE", "100000000");
    variables.try_emplace("XDG_RUNTIME_DIR", (d / "execution").string());

    std::string commande = "env -u DBUS_SESSION_BUS_ADDRESS";
    for (char** e = environ; *e; ++e) {
        const std::string_view entree(*e);
        if (entree.substr(0, 4) == "QMX_") commande += " -u " + cite(entree.substr(0, entree.find('=')));
    }
    for (const auto& [nom, valeur] : variables) commande += " " + cite(nom + "=" + valeur);
    commande += " " + cite(BV_PROGRAMME);

    const std::string D = cite(d.string());
    std::string script = "D=" + D + "\n";
    script += "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$D/affichage.tmp\" && mv \"$D/affichage.tmp\" "
              "\"$D/affichage\"\n";
    script += commande + " > \"$D/sortie\" 2> \"$D/erreurs\"\n";
    script += "statut=$?\n";
    // What the program left running has been adopted by the namespace's first
    // process, whose other children are xvfb-run and, through it, this script.
    if (pid_prive)
        script += "ps -e -o pid=,ppid=,comm=,args= | awk -v moi=$$ -v pere=$PPID '$2 == 1 && $1 != moi && $1 != pere' "
                  "> \"$D/restants\"\n";
    script += "echo $statut > \"$D/statut.tmp\" && mv \"$D/statut.tmp\" \"$D/statut\"\n";
    ecrire_fichier(d / "lancer.sh", script);

    const std::string xvfb = "xvfb-run -a -s '-screen 0 1400x900x24' sh " + cite((d / "lancer.sh").string());
    std::vector<std::string> arguments{"sh", "-c", xvfb};
    // xvfb-run cannot be the namespace's first process: it would miss the signal
    // by which Xvfb says it is ready. A shell that outlives it takes that place.
    if (pid_prive) arguments = {"unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", xvfb + "; exit $?"};
    ProcessusEnfant::Options options;
    options.sortie = ProcessusEnfant::Flux::Nul;
    options.erreur = ProcessusEnfant::Flux::Nul;
    xvfb_ = ProcessusEnfant::lancer(arguments, options);
}

// Whatever still runs of this run (Xvfb, the program, its children) goes with the group.
FenetrePilotee::~FenetrePilotee() = default;

std::optional<TrameVue> FenetrePilotee::derniere_trame() const {
    // Only the lines completed since the last look are read.
    std::ifstream fichier(dossier_ / "sortie", std::ios::binary);
    fichier.seekg(std::streamoff(lu_));
    const std::string nouveau((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
    const auto fin = nouveau.rfind('\n');
    if (fin != std::string::npos) {
        auto trames = lire_trames(std::string_view(nouveau).substr(0, fin + 1));
        if (!trames.empty()) derniere_ = std::move(trames.back());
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
    for (const auto& a : arguments) commande.push_back(a == "{fenetre}" ? *id : a);
    return lancer_avec_delai(commande, 30, *env).code == 0;
}

std::optional<ImageRgba> FenetrePilotee::photographier() const {
    const auto env = affichage();
    const auto id = fenetre_x();
    if (!env || !id) return std::nullopt;
    const fs::path chemin = dossier_ / "photo.png";
    if (lancer_avec_delai({"import", "-window", *id, "png:" + chemin.string()}, 60, *env).code != 0)
        return std::nullopt;
    const std::string octets = lire_fichier(chemin);
    return decoder_png(std::span(reinterpret_cast<const unsigned char*>(octets.data()), octets.size()));
}

bool FenetrePilotee::cliquer(std::string_view texte, std::string_view genre) {
    const auto trame = derniere_trame();
    const TexteVu* t = trame ? trame->trouver(texte, genre) : nullptr;
    if (!t) return false;
    return xdotool({"mousemove", "--window", "{fenetre}", std::to_string((t->x0 + t->x1) / 2),
                    std::to_string((t->y0 + t->y1) / 2), "click", "1"});
}

bool FenetrePilotee::taper(std::string_view texte) { return xdotool({"type", "--window", "{fenetre}", std::string(texte)}); }

bool FenetrePilotee::demander_fermeture() {
    const auto env = affichage();
    return env && lancer_avec_delai({BV_DEMANDER_FERMETURE, "Brenvik Vodezevur"}, 30, *env).code == 0;
}

std::optional<int> FenetrePilotee::attendre_fin(double secondes) {
    if (!attendre_que([&] { return fs::exists(dossier_ / "statut"); }, secondes)) return std::nullopt;
    return std::atoi(lire_fichier(dossier_ / "statut").c_str());
}

std::vector<std::string> FenetrePilotee::processus_restants() const {
    std::vector<std::string> restants;
    std::istringstream lignes(lire_si_present(dossier_ / "restants").value_or(""));
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        std::istringstream champs(ligne);
        std::string pid, ppid, nom, reste;
        champs >> pid >> ppid >> nom;
        std::getline(champs, reste);
        restants.push_back(nom + ":" + reste);
    }
    return restants;
}

std::string FenetrePilotee::sortie() const { return lire_si_present(dossier_ / "sortie").value_or(""); }
std::string FenetrePilotee::erreurs() const { return lire_si_present(dossier_ / "erreurs").value_or(""); }

}  // namespace bv::essai
