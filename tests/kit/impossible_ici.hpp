#pragma once
// What a test does when this machine cannot run it (not root, no namespaces, a
// program missing): on a developer's machine it is skipped with the reason; in
// CI (CI=true) it fails, since a skipped test there would let a fault through
// unseen.

#include <gtest/gtest.h>

#include <string>

namespace bv::essai {

// True when the run is CI's: the variable CI is set to anything but "", "0" or "false".
bool en_integration_continue();

}  // namespace bv::essai

// Ends the test: skipped with `raison`, or failed with it in CI.
#define BV_IMPOSSIBLE_ICI(raison)                                                     \
    do {                                                                              \
        const std::string bv_raison_impossible = (raison);                            \
        if (::bv::essai::en_integration_continue()) {                                 \
            GTEST_FAIL() << "impossible sur cette machine : " << bv_raison_impossible; \
        } else {                                                                      \
            GTEST_SKIP() << bv_raison_impossible;                                     \
        }                                                                             \
    } while (false)
