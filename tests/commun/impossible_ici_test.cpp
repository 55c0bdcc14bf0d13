// The test kit's answer to a machine that cannot run a test: skipped on a
// developer's machine, failed in CI.

#include "kit/impossible_ici.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

void impossible() { BV_IMPOSSIBLE_ICI("pas de réseau privé"); }

TEST(KitEssai, UnEssaiImpossibleEchoueEnCiEtSeSauteAilleurs) {
    struct Cas {
        const char* ci;  // nullptr: unset
        ::testing::TestPartResult::Type attendu;
    };
    // Only "true" and "1" count as CI; unset, empty, "false" and "0" all give a skip.
    const Cas cas[] = {
        {nullptr, ::testing::TestPartResult::kSkip},
        {"", ::testing::TestPartResult::kSkip},
        {"false", ::testing::TestPartResult::kSkip},
        {"0", ::testing::TestPartResult::kSkip},
        {"true", ::testing::TestPartResult::kFatalFailure},
        {"1", ::testing::TestPartResult::kFatalFailure},
    };
    for (const auto& [ci, attendu] : cas) {
        SCOPED_TRACE(ci ? ci : "(absent)");
        // Set, or removed when the case holds nullptr, only until this iteration ends.
        essai::VariableEnv variable("CI", ci);
        ::testing::TestPartResultArray resultats;
        {
            ::testing::ScopedFakeTestPartResultReporter espion(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &resultats);
            impossible();
        }
        // Exactly one result must come out, of the expected kind, and it must carry the reason
        // given to the macro.
        ASSERT_EQ(resultats.size(), 1);
        EXPECT_EQ(resultats.GetTestPartResult(0).type(), attendu);
        EXPECT_NE(std::string(resultats.GetTestPartResult(0).message()).find("pas de réseau privé"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace bv
