#include "main/essai.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commun/demarrage.hpp"
#include "commun/secrets_clairs.hpp"
#include "ui/fenetre.hpp"

namespace {

// Workers a job left may still run (a reception stopped short, a task given
// up): the process ends without waiting for them, and without destroying the
// statics they may still use. What a mode or the window had to wipe is wiped
// first: the secrets and temporaries its jobs left listed (a reception still
// running, a step cut short, a job stopped by the close).
[[noreturn]] void finir(int code) {
    bv::effacer_avant_de_finir();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    bv::preparer_processus();
    bv::preparer_programme();
    // A peer that hangs up must give an error on the write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front().rfind("--essai", 0) == 0) {
        const bool reussi = bv::lancer_essai(arguments);
        finir(reussi ? 0 : 1);
    }

    const bv::Statut issue = bv::lancer_fenetre(bv::options_fenetre());
    if (!issue) std::fprintf(stderr, "%s\n", issue.erreur().c_str());
    finir(issue ? 0 : 1);
}
