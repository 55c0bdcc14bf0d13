#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/dossier_essai.hpp"

namespace {

namespace fs = std::filesystem;
using bv::essai::DossierEssai;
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

// A mode ends as the window does: threads that a job leaves running (a
// reception's, a task given up) would otherwise meet statics destroyed under
// them. A library preloaded into the program notes whether the process ended
// through exit(), which destroys them.
TEST(Entree, LesModesFinissentSansDetruireLesStatiques) {
    DossierEssai dossier;
    const fs::path marque = dossier / "fin";
    const std::string observee =
        "env LD_PRELOAD='" BV_FIN_OBSERVEE "' BV_FIN_OBSERVEE='" + marque.string() + "' ";
    int code = -1;
    // The watch itself: a program that ends through exit() is seen.
    sortie_de(observee + "true", &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(fs::exists(marque));
    fs::remove(marque);

    bv::essai::ecrire_fichier(dossier / "Ana/Documents/lettre.txt", "Bonjour");
    const struct {
        std::string arguments;
        int code;
    } cas[] = {
        {"--essai-rien", 1},
        {"--essai-capture", 1},
        {"--essai-capture '" + (dossier / "Ana").string() + "' '" + (dossier / "Migration").string() + "'", 0},
    };
    for (const auto& c : cas) {
        sortie_de(observee + BV_PROGRAMME + " " + c.arguments + " 2>&1", &code);
        EXPECT_EQ(code, c.code) << c.arguments;
        EXPECT_FALSE(fs::exists(marque)) << c.arguments;
        fs::remove(marque);
    }
}

}  // namespace
