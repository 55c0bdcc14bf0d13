/*
 * Keeps the machine awake during a transfer and launches external programs without waiting for
 * them. empecher_veille starts systemd-inhibit around `sleep infinity` in a process group of its
 * own. It then adds a /bin/sh watcher to that group, which blocks reading a pipe whose write end
 * only the returned GardeEveil keeps. relacher_veille, called by the destructor and by move
 * assignment, kills the watcher and then the group, and reaps both. lancer_sans_attendre reports a
 * child's outcome from a detached thread.
 */
#include "veille.hpp"

#include "commun/processus.hpp"
#include "commun/texte.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace bv {

namespace {

// Blocks until `pid` is reaped; its exit status is thrown away.
void attendre_fin(pid_t pid) {
    int etat;
    sans_interruption([&] { return ::waitpid(pid, &etat, 0); });
}

}  // namespace

// Delegates to move assignment, which leaves the source with -1 ids, so its later release returns
// at once.
GardeEveil::GardeEveil(GardeEveil&& autre) noexcept { *this = std::move(autre); }

GardeEveil& GardeEveil::operator=(GardeEveil&& autre) noexcept {
    if (this != &autre) {
        relacher_veille(*this);
        inhibiteur_ = std::exchange(autre.inhibiteur_, -1);
        veilleur_ = std::exchange(autre.veilleur_, -1);
        tuyau_ = std::move(autre.tuyau_);
    }
    return *this;
}

GardeEveil::~GardeEveil() { relacher_veille(*this); }

GardeEveil empecher_veille() {
    GardeEveil garde;
    ProcessusEnfant::Options options;
    options.entree = ProcessusEnfant::Flux::Herite;
    options.sortie = ProcessusEnfant::Flux::Nul;
    options.erreur = ProcessusEnfant::Flux::Nul;
    options.groupe_propre = true;
    auto inhibiteur = ProcessusEnfant::lancer({"systemd-inhibit", "--what=sleep:idle:handle-lid-switch",
                                               "--who=Brenvik Vodezevur", "--why=Transfert en cours",
                                               "--mode=block", "sleep", "infinity"},
                                              options);
    // If systemd-inhibit cannot start, the guard has no inhibitor id, and releasing it does
    // nothing.
    if (!inhibiteur.demarre()) return garde;
    const pid_t groupe = inhibiteur.abandonner();

    // The inhibitor must not outlive the program, even when it dies abruptly: a
    // watcher in the inhibitor's group waits for the end of a pipe only we hold
    // (close-on-exec, so no other child inherits it) and then kills the group.
    if (Descripteur lu, ecrit; ouvrir_tuyau(lu, ecrit)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The read end becomes the watcher's stdin, so `read x` returns at end of file once the
        // last write end closes, even when the program dies abruptly.
        posix_spawn_file_actions_adddup2(&actions, lu.fd(), 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributs;
        posix_spawnattr_init(&attributs);
        // Joining the inhibitor's group with an empty signal mask lets `kill -KILL 0` reach the
        // inhibitor, its sleep and the watcher itself.
        posix_spawnattr_setpgroup(&attributs, groupe);
        sigset_t vide;
        sigemptyset(&vide);
        posix_spawnattr_setsigmask(&attributs, &vide);
        posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        char sh[] = "/bin/sh", c[] = "-c", script[] = "read x; kill -KILL 0";
        char* argv[] = {sh, c, script, nullptr};
        pid_t veilleur = -1;
        // If the watcher fails to start, the guard keeps only the inhibitor, which then ends only
        // through relacher_veille.
        if (::posix_spawn(&veilleur, "/bin/sh", &actions, &attributs, argv, environ) == 0) {
            garde.veilleur_ = veilleur;
            garde.tuyau_ = std::move(ecrit);
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributs);
    }

    garde.inhibiteur_ = groupe;
    return garde;
}

void relacher_veille(GardeEveil& garde) {
    const pid_t inhibiteur = std::exchange(garde.inhibiteur_, -1);
    if (inhibiteur <= 0) return;
    // The watcher goes first so that it never signals a group id the system may reuse.
    if (const pid_t veilleur = std::exchange(garde.veilleur_, -1); veilleur > 0) {
        ::kill(veilleur, SIGKILL);
        attendre_fin(veilleur);
    }
    garde.tuyau_.fermer();
    ::kill(-inhibiteur, SIGKILL);
    attendre_fin(inhibiteur);
}

void ouvrir_externe(const std::string& cible, IssueLancement issue) {
    lancer_sans_attendre({"xdg-open", cible}, std::move(issue));
}

void lancer_sans_attendre(const std::vector<std::string>& arguments, IssueLancement issue) {
    ProcessusEnfant::Options options;
    options.entree = ProcessusEnfant::Flux::Herite;
    options.sortie = ProcessusEnfant::Flux::Nul;
    options.erreur = ProcessusEnfant::Flux::Nul;
    options.groupe_propre = false;
    // The child gets LD_LIBRARY_PATH set to LD_LIBRARY_PATH_ORIG only when that variable exists
    // and is valid UTF-8.
    if (const char* orig = std::getenv("LD_LIBRARY_PATH_ORIG"); orig && utf8_valide(orig))
        options.environnement.emplace_back("LD_LIBRARY_PATH", std::string(orig));
    auto enfant = ProcessusEnfant::lancer(arguments, options);
    if (!enfant.demarre()) {
        if (issue) issue(false);
        return;
    }
    // Reaped in the background so that no zombie stays until the program ends.
    std::thread([enfant = std::move(enfant), issue = std::move(issue)]() mutable {
        // `issue` runs on this thread, not the caller's. It gets true only when the child exits
        // with code 0.
        const int etat = enfant.attendre();
        if (issue) issue(ProcessusEnfant::code_de_sortie(etat) == 0);
    }).detach();
}

}  // namespace bv
