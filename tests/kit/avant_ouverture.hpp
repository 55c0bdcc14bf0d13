#pragma once
// Holding a test's code at the moment the code under test opens or reads a file:
// what it finds after that is what the test left (a race made certain).

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/descripteur.hpp"

namespace bv::essai {

// Runs `avant` for each access of kind `masque` (a fanotify permission event) to
// `fichier` by any thread, before that access is let through. With
// `ce_processus_seul`, only the accesses of this process wait for `avant`, each
// on a thread of its own: those of other processes are let through at once, so
// that `avant` may itself have another program read the file.
class EcouteAcces {
public:
    EcouteAcces(const std::filesystem::path& fichier, std::uint64_t masque, std::function<void()> avant,
                bool ce_processus_seul = false)
        : avant_(std::move(avant)), masque_(masque), ce_processus_seul_(ce_processus_seul) {
        notifications_ = Descripteur(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
        arret_ = Descripteur(::eventfd(0, EFD_CLOEXEC));
        if (!notifications_.valide() || !arret_.valide() ||
            ::fanotify_mark(notifications_.fd(), FAN_MARK_ADD, masque, AT_FDCWD, fichier.c_str()) != 0) {
            erreur = std::string("fanotify : ") + std::strerror(errno);
            return;
        }
        fil_ = std::thread([this] { ecouter(); });
    }
    ~EcouteAcces() { arreter(); }
    EcouteAcces(const EcouteAcces&) = delete;
    EcouteAcces& operator=(const EcouteAcces&) = delete;

    // No access is held any more once this returns: closing the group lets every
    // later one through.
    void arreter() {
        const std::uint64_t un = 1;
        if (arret_.valide()) (void)!::write(arret_.fd(), &un, sizeof un);
        if (fil_.joinable()) fil_.join();
        for (auto& action : actions_) action.join();
        actions_.clear();
        notifications_ = Descripteur();
    }

    std::optional<std::string> erreur;

private:
    void ecouter() {
        alignas(fanotify_event_metadata) char tampon[4096];
        for (;;) {
            pollfd attente[2] = {{notifications_.fd(), POLLIN, 0}, {arret_.fd(), POLLIN, 0}};
            if (sans_interruption([&] { return ::poll(attente, 2, -1); }) < 0) return;
            if (attente[0].revents & POLLIN) {
                const ssize_t lu = ::read(notifications_.fd(), tampon, sizeof tampon);
                auto* m = reinterpret_cast<fanotify_event_metadata*>(tampon);
                for (ssize_t reste = lu; reste > 0 && FAN_EVENT_OK(m, reste); m = FAN_EVENT_NEXT(m, reste)) {
                    const bool agir = (m->mask & masque_) != 0;
                    if (ce_processus_seul_ && m->pid == ::getpid()) {
                        actions_.emplace_back([this, fd = m->fd, agir] {
                            if (agir) avant_();
                            repondre(fd);
                        });
                        continue;
                    }
                    if (agir && !ce_processus_seul_) avant_();
                    repondre(m->fd);
                }
            }
            if (attente[1].revents & POLLIN) return;
        }
    }

    void repondre(int fd) {
        const fanotify_response reponse{fd, FAN_ALLOW};
        (void)!::write(notifications_.fd(), &reponse, sizeof reponse);
        if (fd >= 0) ::close(fd);
    }

    std::function<void()> avant_;
    std::uint64_t masque_;
    bool ce_processus_seul_;
    Descripteur notifications_, arret_;
    std::thread fil_;
    std::vector<std::thread> actions_;
};

// Runs `action` when another thread first opens `fichier`, before that open
// returns: what the restore finds after that moment is what `action` left.
class AvantOuverture {
public:
    AvantOuverture(const std::filesystem::path& fichier, std::function<void()> action)
        : action_(std::move(action)), ecoute_(fichier, FAN_OPEN_PERM, [this] {
              if (!vu_.exchange(true)) action_();
          }),
          erreur(ecoute_.erreur) {}

    bool vu() const { return vu_; }

private:
    std::function<void()> action_;
    std::atomic<bool> vu_ = false;
    EcouteAcces ecoute_;

public:
    std::optional<std::string> erreur;
};

// Runs `action(n)` before the n-th read (n from 1) of `fichier` by any thread is
// let through: that read, and every later one, finds what `action` left. Each
// read(2) call is one read, whoever makes it: the test reads the file only once
// `arreter` has returned.
class AvantLecture {
public:
    AvantLecture(const std::filesystem::path& fichier, std::function<void(int)> action, bool ce_processus_seul = false)
        : action_(std::move(action)),
          ecoute_(fichier, FAN_ACCESS_PERM, [this] { action_(++lectures_); }, ce_processus_seul),
          erreur(ecoute_.erreur) {}

    int lectures() const { return lectures_; }
    void arreter() { ecoute_.arreter(); }

private:
    std::function<void(int)> action_;
    std::atomic<int> lectures_ = 0;
    EcouteAcces ecoute_;

public:
    std::optional<std::string> erreur;
};

}  // namespace bv::essai
