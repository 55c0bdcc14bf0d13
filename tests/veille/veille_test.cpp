/*
 * Tests for the sleep guard and for handing a file or address to xdg-open, each run against fake
 * programs that FauxProgrammes puts on PATH. empecher_veille must start systemd-inhibit with a
 * block on sleep, idle and the lid switch. relacher_veille must end that process and the child it
 * runs, and the inhibitor must also die when its owner is killed outright. ouvrir_externe must
 * give xdg-open the library path saved before packaging, and must report through its callback
 * whether the target really opened.
 */
#include "veille/veille.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"

namespace bv {
namespace {

using essai::attendre_que;
using essai::FauxProgrammes;

// Like the real one: takes the lock, then runs the command as a child of its own.
const char* inhibiteur_factice = "sh -c '\"$@\"; :' bv-inhibe-$(basename \"$D\") \"$5\" \"$6\" &\nwait\n";

TEST(GardeEveil, ArgumentsEtFinDuProcessusALaLiberation) {
    FauxProgrammes faux;
    faux.ajouter("systemd-inhibit", {.script = inhibiteur_factice});
    // The fake names its child "bv-inhibe-" plus the basename of $D, which the test expects to be
    // the fake folder's name, so this marker finds only this test's child among all processes.
    const std::string marque = "bv-inhibe-" + faux.dossier().filename().string();

    GardeEveil garde = empecher_veille();
    ASSERT_FALSE(garde.vide());
    // The fake starts its child in the background, so the marker is polled for rather than checked
    // once.
    ASSERT_TRUE(attendre_que([&] { return essai::processus_existe(marque); }));
    const auto appels = faux.appels("systemd-inhibit");
    ASSERT_EQ(appels.size(), 1u);
    // Arguments 5 and 6, "sleep" and "infinity", are what the fake runs as its child, so the lock
    // is held until the process is ended.
    EXPECT_EQ(appels[0].arguments,
              (std::vector<std::string>{"--what=sleep:idle:handle-lid-switch", "--who=Brenvik Vodezevur",
                                        "--why=Transfert en cours", "--mode=block", "sleep", "infinity"}));

    relacher_veille(garde);
    EXPECT_TRUE(garde.vide());
    // The marked child, not only systemd-inhibit itself, must be gone: release has to end what the
    // inhibitor started.
    EXPECT_TRUE(attendre_que([&] { return !essai::processus_existe(marque); }));
    relacher_veille(garde);  // a second release does nothing
}

TEST(GardeEveil, SansSystemdInhibitLaGardeEstVide) {
    essai::DossierEssai vide;
    // With an empty folder as the whole PATH there is no systemd-inhibit to find; the guard is
    // then empty, and releasing it must do nothing.
    essai::VariableEnv path("PATH", vide.chemin().c_str());
    GardeEveil garde = empecher_veille();
    EXPECT_TRUE(garde.vide());
    relacher_veille(garde);
}

TEST(GardeEveil, LInhibiteurMeurtAvecLeProgrammeQuiSArreteBrutalement) {
    FauxProgrammes faux;
    faux.ajouter("systemd-inhibit", {.script = inhibiteur_factice});
    const std::string marque = "bv-inhibe-" + faux.dossier().filename().string();

    // A forked child holds the guard so it can be killed with SIGKILL, which runs no destructor
    // and no release.
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
        GardeEveil garde = empecher_veille();
        // Polls up to 1200 times at 100 ms, 120 seconds in all, for the inhibitor's child to
        // appear.
        for (int i = 0; i < 1200 && !essai::processus_existe(marque); ++i) ::usleep(100000);
        // Exit code 3 marks a timeout, so the parent's WIFSIGNALED check fails instead of testing
        // a kill that never happened.
        if (!essai::processus_existe(marque)) ::_exit(3);
        ::kill(::getpid(), SIGKILL);
    }
    int etat = 0;
    ::waitpid(enfant, &etat, 0);
    ASSERT_TRUE(WIFSIGNALED(etat));
    // Nothing released the guard, so the inhibitor's child must go away only because its owner
    // died.
    EXPECT_TRUE(attendre_que([&] { return !essai::processus_existe(marque); }));
}

TEST(OuvrirExterne, ArgumentEtCheminDesBibliotheques) {
    FauxProgrammes faux;
    faux.ajouter("xdg-open");
    // Calls pile up in the one fake across both blocks, so each block waits for the running total
    // n.
    const auto attendre_appels = [&](std::size_t n) {
        return attendre_que([&] { return faux.appels("xdg-open").size() >= n; });
    };
    {
        // An empty saved value is still a value: xdg-open must receive LD_LIBRARY_PATH set to ""
        // rather than the packaged path.
        essai::VariableEnv orig("LD_LIBRARY_PATH_ORIG", "");
        essai::VariableEnv actuel("LD_LIBRARY_PATH", "/opt/empaquete/lib");
        ouvrir_externe("/home/ana/Rapport migration.html");
        // Waited for inside the block, so the variables are still set when the child starts and
        // reads them.
        ASSERT_TRUE(attendre_appels(1));
    }
    {
        // With no saved value, the current LD_LIBRARY_PATH is passed on unchanged.
        essai::VariableEnv orig("LD_LIBRARY_PATH_ORIG", nullptr);
        essai::VariableEnv actuel("LD_LIBRARY_PATH", "/opt/empaquete/lib");
        ouvrir_externe("https://exemple.test/");
        ASSERT_TRUE(attendre_appels(2));
    }
    const auto appels = faux.appels("xdg-open");
    EXPECT_EQ(appels[0].arguments, std::vector<std::string>{"/home/ana/Rapport migration.html"});
    ASSERT_TRUE(appels[0].env.count("LD_LIBRARY_PATH"));
    EXPECT_EQ(appels[0].env.at("LD_LIBRARY_PATH"), "");
    EXPECT_EQ(appels[1].env.at("LD_LIBRARY_PATH"), "/opt/empaquete/lib");
}

// The outcome tells whether anything opened: xdg-open missing, ending in error
// (3: no program for the file; 4: the program failed, as a browser refusing to
// run as root does) or killed is a failure.
TEST(OuvrirExterne, LIssueDitSiLaCibleSEstOuverte) {
    struct Cas {
        const char* nom;
        std::optional<essai::Comportement> faux;  // none: no xdg-open at all
        bool ouvert;
    } cas[] = {
        {"absent", std::nullopt, false},
        {"ouvert", essai::Comportement{}, true},
        {"aucun programme", essai::Comportement{.code = 3}, false},
        {"navigateur refusé", essai::Comportement{.erreur = "Running as root without --no-sandbox is not supported",
                                                  .code = 4},
         false},
        {"tué", essai::Comportement{.script = "kill -KILL $$"}, false},
    };
    for (const auto& c : cas) {
        FauxProgrammes faux;
        // The fake comes first on PATH; without one, nothing else is looked at.
        essai::VariableEnv path("PATH", c.faux ? std::getenv("PATH") : (faux.dossier() / "bin").c_str());
        if (c.faux) faux.ajouter("xdg-open", *c.faux);
        // Shared ownership keeps the promise alive in the callback's copy for as long as the
        // callback may run.
        auto issue = std::make_shared<std::promise<bool>>();
        ouvrir_externe("/tmp/fiche.html", [issue](bool ouvert) { issue->set_value(ouvert); });
        auto attente = issue->get_future();
        // Bounded wait: a callback that is never called fails this case after 60 seconds instead
        // of blocking forever on get.
        ASSERT_EQ(attente.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.nom;
        EXPECT_EQ(attente.get(), c.ouvert) << c.nom;
    }
}

}  // namespace
}  // namespace bv
