// The entry of every test program: what the program's own entry prepares first,
// then the tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commun/demarrage.hpp"
#include "commun/ecriture_sure.hpp"
#include "kit/dossier_essai.hpp"

namespace {

// A fresh folder of this test program in the machine's temporary folder, removed
// at its end through descriptors taken now: a test may lay another /tmp over it.
struct DossierDuProgramme {
    std::filesystem::path chemin;
    int parent = -1;
    int dossier = -1;

    explicit DossierDuProgramme(const std::string& prefixe) {
        std::string modele = (std::filesystem::temp_directory_path() / (prefixe + "-XXXXXX")).string();
        if (!::mkdtemp(modele.data())) std::abort();
        chemin = modele;
        parent = ::open(chemin.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dossier = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void retirer() const {
        bv::essai::vider_dossier(dossier);
        ::unlinkat(parent, chemin.filename().c_str(), AT_REMOVEDIR);
    }
};

}  // namespace

int main(int argc, char** argv) {
    bv::preparer_processus();
    // The temporary folder of the code under test and of the programs the tests
    // start is one of this program's own: the program's start wipes what dead runs
    // of it left there, and must never reach those of other programs (nor leave
    // its own behind). Open to all with the sticky bit, as a temporary folder is:
    // some tests run the program under another user.
    const DossierDuProgramme temporaire("bv-tests");
    ::chmod(temporaire.chemin.c_str(), 01777);
    ::setenv("TMPDIR", temporaire.chemin.c_str(), 1);
    // Nor the session's runtime folder, unless a test gives one of its own.
    ::unsetenv("XDG_RUNTIME_DIR");
    // The configuration folder likewise, never the user's; a test that needs
    // another sets its own. The key of temporary names is read from it now
    // (drawing a name reads it), not from whatever home a test sets later.
    const DossierDuProgramme configuration("bv-config");
    ::setenv("XDG_CONFIG_HOME", configuration.chemin.c_str(), 1);
    (void)bv::nom_temporaire("x");

    ::testing::InitGoogleTest(&argc, argv);
    const int statut = RUN_ALL_TESTS();
    configuration.retirer();
    temporaire.retirer();
    return statut;
}
