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

TEST(Entree, SansModeEssaiLeProgrammeAnnonceLaFenetre) {
    for (const char* argument : {"", "--essa", "-essai", "--help --essai-linux"}) {
        int code = 1;
        const auto sortie = sortie_de(std::string(BV_PROGRAMME) + " " + argument, &code);
        EXPECT_EQ(code, 0) << argument;
        EXPECT_NE(sortie.find("fenêtre"), std::string::npos) << argument;
    }
}

}  // namespace
