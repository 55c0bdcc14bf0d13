/*
 * Fake programs for tests. The constructor makes a bv-faux folder and puts its bin ahead of PATH,
 * and the destructor restores the old PATH. ajouter writes a shell script per name that records
 * each call (environment, arguments and optionally a copy of a file argument) under appels/<nom>.
 * It then prints canned output and error text, runs extra shell code, may sleep, and exits with a
 * chosen code. appels reads those records back in call order, and processus_existe and
 * processus_disparu search the command lines in /proc.
 */
#include "kit/faux_programmes.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace bv::essai {

namespace {

// Keeps only NUL-terminated pieces: "a\0b\0" gives {"a", "b"}, text after the last NUL is dropped,
// and empty input gives nothing.
std::vector<std::string> decouper_nul(const std::string& octets) {
    std::vector<std::string> parties;
    std::size_t debut = 0;
    while (debut < octets.size()) {
        const auto fin = octets.find('\0', debut);
        if (fin == std::string::npos) break;
        parties.push_back(octets.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return parties;
}

}  // namespace

FauxProgrammes::FauxProgrammes() : dossier_("bv-faux") {
    const char* path = std::getenv("PATH");
    // An unset PATH is later restored as an empty string.
    ancien_path_ = path ? path : "";
    fs::create_directories(dossier_ / "bin");
    const std::string nouveau = (dossier_ / "bin").string() + ":" + ancien_path_;
    ::setenv("PATH", nouveau.c_str(), 1);
}

FauxProgrammes::~FauxProgrammes() { ::setenv("PATH", ancien_path_.c_str(), 1); }

fs::path FauxProgrammes::ajouter(const std::string& nom, const Comportement& c) {
    const fs::path d = dossier_.chemin();
    const fs::path reponses = d / "reponses";
    fs::create_directories(reponses);
    fs::create_directories(d / "appels" / nom);
    ecrire_fichier(reponses / (nom + ".sortie"), c.sortie);
    ecrire_fichier(reponses / (nom + ".erreur"), c.erreur);

    std::string s = "#!/bin/sh\n";
    s += "D='" + d.string() + "'\n";
    // The prefix of each call's record files is nanoseconds since the epoch plus the shell's pid,
    // so names sort in call order and concurrent calls get different names.
    s += "f=\"$D/appels/" + nom + "/$(date +%s%N)-$$\"\n";
    s += "env -0 > \"$f.env\"\n";
    if (!c.copier_apres.empty()) {
        // Copies the argument that directly follows the one equal to copier_apres, such as the
        // value of an option.
        s += "prec=''\nfor a in \"$@\"; do\n";
        s += "  if [ \"$prec\" = '" + c.copier_apres + "' ]; then cp \"$a\" \"$f.fichier\"; fi\n";
        s += "  prec=\"$a\"\ndone\n";
    }
    // The environment is written first and the arguments are renamed into place last, so when
    // appels sees a .args file, that call's record is complete.
    s += "printf '%s\\0' \"$@\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f.args\"\n";
    s += "cat \"$D/reponses/" + nom + ".sortie\"\n";
    s += "cat \"$D/reponses/" + nom + ".erreur\" >&2\n";
    // sh -c takes the text after the command as $0, so the grandchild's command line carries the
    // folder's name, which processus_existe can search for.
    if (c.petit_enfant) s += "sh -c 'sleep 30; :' bv-petit-enfant-" + d.filename().string() + " &\n";
    s += c.script + "\n";
    if (c.attente > 0) s += "sleep " + std::to_string(c.attente) + "\n";
    s += "exit " + std::to_string(c.code) + "\n";

    const fs::path programme = d / "bin" / nom;
    ecrire_fichier(programme, s);
    // The owner gets rwx and the group r-x.
    fs::permissions(programme, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return programme;
}

std::vector<Appel> FauxProgrammes::appels(const std::string& nom) const {
    std::vector<fs::path> fichiers;
    const fs::path d = dossier_.chemin() / "appels" / nom;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec))
        if (e.path().extension() == ".args") fichiers.push_back(e.path());
    // Sorted by path, the timestamp prefix puts the calls in the order they were made.
    std::sort(fichiers.begin(), fichiers.end());
    std::vector<Appel> appels;
    for (const auto& f : fichiers) {
        Appel a;
        a.arguments = decouper_nul(lire_fichier(f));
        fs::path base = f;
        base.replace_extension();
        for (const auto& v : decouper_nul(lire_fichier(base.string() + ".env"))) {
            const auto egal = v.find('=');
            if (egal != std::string::npos) a.env[v.substr(0, egal)] = v.substr(egal + 1);
        }
        const fs::path copie = base.string() + ".fichier";
        if (fs::exists(copie)) {
            a.fichier_present = true;
            a.fichier = lire_fichier(copie);
        }
        appels.push_back(std::move(a));
    }
    return appels;
}

bool processus_existe(const std::string& motif) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string nom = e.path().filename().string();
        // Only numeric entries of /proc are processes. The NULs between arguments become spaces,
        // so a pattern can span several arguments.
        if (nom.empty() || !std::all_of(nom.begin(), nom.end(), ::isdigit)) continue;
        std::string ligne = lire_fichier(e.path() / "cmdline");
        std::replace(ligne.begin(), ligne.end(), '\0', ' ');
        // Zombies have an empty command line and are not running any more.
        if (!ligne.empty() && ligne.find(motif) != std::string::npos) return true;
    }
    return false;
}

bool processus_disparu(const std::string& motif) {
    // Waits at most the default 60 seconds of attendre_que.
    return attendre_que([&] { return !processus_existe(motif); });
}

}  // namespace bv::essai
