#include "main/essai.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commun/demarrage.hpp"
#include "commun/secrets_clairs.hpp"
#include "ui/fenetre.hpp"

int main(int argc, char** argv) {
    bv::preparer_processus();
    bv::preparer_programme();
    // A peer that hangs up must give an error on the write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front().rfind("--essai", 0) == 0) {
        const bool reussi = bv::lancer_essai(arguments);
        // What a mode's jobs left listed (a reception still running, a step cut short).
        bv::effacer_dossiers_secrets();
        bv::retirer_temporaires();
        return reussi ? 0 : 1;
    }

    const bv::Statut issue = bv::lancer_fenetre(bv::options_fenetre());
    // A job stopped by the close may have left clear secrets in its folders, and
    // its temporary folders and files.
    bv::effacer_dossiers_secrets();
    bv::retirer_temporaires();
    if (!issue) {
        std::fprintf(stderr, "%s\n", issue.erreur().c_str());
        std::fflush(stderr);
        _exit(1);
    }
    // Workers of an interrupted job may still run: the process ends without
    // waiting for them (the record already wiped what it had to).
    std::fflush(stdout);
    _exit(0);
}
