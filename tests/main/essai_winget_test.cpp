#include <gtest/gtest.h>

#include <regex>

#include "kit/dossier_essai.hpp"
#include "kit/faux_windows.hpp"

namespace bv {
namespace {

using essai::sortie_de;

// The install it tries cannot succeed on Linux: the mode fails.
TEST(EssaiWinget, DeuxLignesEtStatutUn) {
    const std::regex forme(R"(\[ {1,3}\d+\.\d s\] winget fonctionne : (true|false)\n)"
                           R"(\[ {1,3}\d+\.\d s\] résultat : Err\("winget n'existe que sous Windows\."\)\n)");
    int code = 0;
    auto sortie = sortie_de("env LOCALAPPDATA= " + std::string(BV_PROGRAMME) + " --essai-winget", &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(std::regex_match(sortie, forme)) << sortie;
    EXPECT_NE(sortie.find("fonctionne : false"), std::string::npos);

    // With winget on PATH the check says so.
    essai::FauxProgrammes faux;
    essai::ajouter_faux_winget(faux, "");
    sortie = sortie_de(std::string(BV_PROGRAMME) + " --essai-winget", &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(std::regex_match(sortie, forme)) << sortie;
    EXPECT_NE(sortie.find("fonctionne : true"), std::string::npos);
}

}  // namespace
}  // namespace bv
