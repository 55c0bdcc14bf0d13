#include "commun/demarrage.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "commun/descripteur.hpp"
#include "commun/dossiers_prives.hpp"
#include "commun/processus.hpp"
#include "commun/secrets_clairs.hpp"

namespace bv {

namespace {

constexpr int signaux_de_fin[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read by the thread that wipes: only write(2) is safe
// in a handler, the wipe (allocation, locks) is not.
int tuyau_signaux = -1;

void recevoir_signal(int numero) {
    const int sauve = errno;
    const unsigned char octet = static_cast<unsigned char>(numero);
    [[maybe_unused]] const auto ecrit = ::write(tuyau_signaux, &octet, 1);
    errno = sauve;
}

void finir_sur_signal(Descripteur lecture) {
    unsigned char numero = 0;
    if (sans_interruption([&] { return ::read(lecture.fd(), &numero, 1); }) != 1) return;
    // As the window's own end does: a request for rights still waiting for its
    // password goes first, or answered later it would run its batch after us.
    arreter_enfants_retenus();
    effacer_avant_de_finir();
    // Ended by that signal, as it would have been: the parent sees the same status.
    struct sigaction defaut {};
    defaut.sa_handler = SIG_DFL;
    ::sigaction(numero, &defaut, nullptr);
    sigset_t seul;
    sigemptyset(&seul);
    sigaddset(&seul, numero);
    ::pthread_sigmask(SIG_UNBLOCK, &seul, nullptr);
    ::raise(numero);
    ::_exit(128 + numero);
}

}  // namespace

void preparer_processus() {
    if (sodium_init() < 0) std::abort();
}

void preparer_programme() {
    // Keys, codes and passwords pass through this process's memory all along.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    Descripteur lecture, ecriture;
    if (ouvrir_tuyau(lecture, ecriture)) {
        // A burst of signals must not block the handler once the pipe is full.
        ::fcntl(ecriture.fd(), F_SETFL, O_NONBLOCK);
        tuyau_signaux = ecriture.liberer();
        std::thread(finir_sur_signal, std::move(lecture)).detach();
        struct sigaction action {};
        action.sa_handler = recevoir_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int s : signaux_de_fin) sigaddset(&action.sa_mask, s);
        for (const int s : signaux_de_fin) {
            // Ignored when started (nohup, a background job): it stays so.
            struct sigaction avant {};
            if (::sigaction(s, nullptr, &avant) == 0 && avant.sa_handler == SIG_IGN) continue;
            ::sigaction(s, &action, nullptr);
        }
    }

    effacer_dossiers_abandonnes();
}

}  // namespace bv
