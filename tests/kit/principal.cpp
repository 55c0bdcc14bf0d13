// The entry of every test program: what the program's own entry prepares first,
// then the tests.

#include <gtest/gtest.h>

#include "commun/demarrage.hpp"

int main(int argc, char** argv) {
    bv::preparer_processus();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
