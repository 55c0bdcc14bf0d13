#include "main/essai.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A peer that hangs up must give an error on the write, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front().rfind("--essai", 0) == 0)
        return bv::lancer_essai(arguments) ? 0 : 1;

    std::puts("La fenêtre de Brenvik Vodezevur n'est pas encore disponible dans cette version.");
    return 0;
}
