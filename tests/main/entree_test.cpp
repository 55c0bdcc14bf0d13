#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace {

using bv::essai::sortie_de;

TEST(Entree, UnModeInconnuSortEn1SansRienEcrire) {
    for (const char* argument : {"--essai-rien", "--essai", "--essai-capturex"}) {
        int code = 0;
        const auto sortie = sortie_de(std::string(BV_PROGRAMME) + " " + argument + " 2>&1", &code);
        EXPECT_EQ(code, 1) << argument;
        EXPECT_EQ(sortie, "") << argument;
    }
}

// Without a desktop session the window cannot open: the runner's error on
// standard error and status 1, whatever the (ignored) arguments.
TEST(Entree, SansModeEssaiLeProgrammeOuvreLaFenetre) {
    for (const char* argument : {"", "--essa", "-essai", "--help --essai-linux"}) {
        int code = 0;
        const auto sortie = sortie_de(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") +
                                          BV_PROGRAMME + " " + argument + " 2>&1",
                                      &code);
        EXPECT_EQ(code, 1) << argument;
        EXPECT_NE(sortie.find("Impossible d'ouvrir la fenêtre : "), std::string::npos) << argument;
    }
}

}  // namespace
