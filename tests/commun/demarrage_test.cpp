// A run ended by a signal ends first what it must not leave behind.

#include "commun/demarrage.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

// A request for rights still waiting for its password (a shell that waits, and
// would then run its batch) when SIGTERM, SIGHUP or SIGINT comes: it goes with
// the program, as at the window's own end, and the batch never runs.
TEST(Demarrage, UnSignalDeFinArreteLaDemandeEnAttente) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string nom = strsignal(signal);
        essai::DossierEssai d("bv-signal");
        const fs::path demande = d / "demande", lot = d / "lot";
        const std::string marque = "bv-demande-" + std::to_string(::getpid()) + "-" + std::to_string(signal);
        // Its process group is its own: its number is noted for the test to end it, should it stay.
        const std::string script = "echo $$ > '" + (d / "groupe").string() + "'; touch '" + demande.string() +
                                   "'; sh -c 'sleep infinity; :' " + marque + "; touch '" + lot.string() + "'";
        const pid_t enfant = ::fork();
        ASSERT_GE(enfant, 0);
        if (enfant == 0) {
            // As the program starts, whatever the test runner ignores.
            for (const int s : {SIGTERM, SIGHUP, SIGINT}) std::signal(s, SIG_DFL);
            preparer_programme();
            std::thread([script] { (void)lancer_avec_delai({"sh", "-c", script}, 600, {}, {}, [] { return false; }); })
                .detach();
            for (;;) ::pause();
        }
        const bool demandee =
            essai::attendre_que([&] { return fs::exists(demande) && essai::processus_existe(marque); });
        ::kill(enfant, signal);
        int etat = 0;
        ::waitpid(enfant, &etat, 0);
        ASSERT_TRUE(demandee) << nom;
        EXPECT_TRUE(WIFSIGNALED(etat) && WTERMSIG(etat) == signal) << nom << " : état " << etat;
        const bool partie = essai::processus_disparu(marque);
        EXPECT_TRUE(partie) << nom;
        EXPECT_FALSE(fs::exists(lot)) << nom;
        if (const int groupe = std::atoi(essai::lire_fichier(d / "groupe").c_str()); !partie && groupe > 1)
            ::kill(-groupe, SIGKILL);
    }
}

}  // namespace
}  // namespace bv
