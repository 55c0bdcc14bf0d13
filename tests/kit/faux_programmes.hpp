#pragma once
// Fake external programs for tests: small shell scripts put first on PATH that
// record how they were called and answer with canned output.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/dossier_essai.hpp"

namespace bv::essai {

struct Comportement {
    std::string sortie;            // bytes written on standard output
    std::string erreur;            // bytes written on the error output
    int code = 0;                  // exit status
    double attente = 0;            // seconds to sleep before exiting
    // Leaves a "sleep 30" behind holding both outputs; its shell's command line
    // holds "bv-petit-enfant-" and the name of `dossier()`.
    bool petit_enfant = false;
    std::string copier_apres;      // keeps a copy of the file named after this argument
    std::string script;            // further shell lines, run before the sleep and exit
};

struct Appel {
    std::vector<std::string> arguments;      // without the program name
    std::map<std::string, std::string> env;  // the environment it saw
    std::string fichier;                     // the copied file, when asked for
    bool fichier_present = false;
};

class FauxProgrammes {
public:
    FauxProgrammes();
    ~FauxProgrammes();
    FauxProgrammes(const FauxProgrammes&) = delete;
    FauxProgrammes& operator=(const FauxProgrammes&) = delete;

    // Creates (or replaces) the fake `nom` and returns its path.
    fs::path ajouter(const std::string& nom, const Comportement& comportement = {});
    // Its calls, oldest first.
    std::vector<Appel> appels(const std::string& nom) const;
    const fs::path& dossier() const { return dossier_.chemin(); }

private:
    DossierEssai dossier_;
    std::string ancien_path_;
};

// True while some process's command line contains `motif`.
bool processus_existe(const std::string& motif);
// True once no such process remains: a process just sent SIGKILL takes a moment
// to go, longer on a loaded machine (the wait is bounded generously).
bool processus_disparu(const std::string& motif);

}  // namespace bv::essai
