// The entry of every test program: what the program's own entry prepares first,
// then the tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commun/demarrage.hpp"
#include "commun/ecriture_sure.hpp"
#include "kit/dossier_essai.hpp"

int main(int argc, char** argv) {
    bv::preparer_processus();
    // The configuration folder of the code under test and of the programs the
    // tests start is one of this program's own, never the user's; a test that
    // needs another sets its own. The key of temporary names is read from it now
    // (drawing a name reads it), not from whatever home a test sets later.
    std::string modele = (std::filesystem::temp_directory_path() / "bv-config-XXXXXX").string();
    if (!::mkdtemp(modele.data())) return 1;
    const std::filesystem::path configuration = modele;
    // Removed through descriptors taken now: a test may lay another /tmp over it.
    const int parent = ::open(configuration.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dossier = ::open(configuration.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::setenv("XDG_CONFIG_HOME", configuration.c_str(), 1);
    (void)bv::nom_temporaire("x");

    ::testing::InitGoogleTest(&argc, argv);
    const int statut = RUN_ALL_TESTS();
    bv::essai::vider_dossier(dossier);
    ::unlinkat(parent, configuration.filename().c_str(), AT_REMOVEDIR);
    return statut;
}
