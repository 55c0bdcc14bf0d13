#pragma once
// Holding a test's code at the moment the code under test opens a file: what it
// finds after that is what the test left (a race made certain).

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

#include "commun/descripteur.hpp"

namespace bv::essai {

// Runs `action` when another thread first opens `fichier`, before that open
// returns: what the restore finds after that moment is what `action` left.
class AvantOuverture {
public:
    AvantOuverture(const std::filesystem::path& fichier, std::function<void()> action) : action_(std::move(action)) {
        notifications_ = Descripteur(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
        arret_ = Descripteur(::eventfd(0, EFD_CLOEXEC));
        if (!notifications_.valide() || !arret_.valide() ||
            ::fanotify_mark(notifications_.fd(), FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, fichier.c_str()) != 0) {
            erreur = std::string("fanotify : ") + std::strerror(errno);
            return;
        }
        fil_ = std::thread([this] { ecouter(); });
    }
    ~AvantOuverture() {
        const std::uint64_t un = 1;
        if (arret_.valide()) (void)!::write(arret_.fd(), &un, sizeof un);
        if (fil_.joinable()) fil_.join();
    }

    std::optional<std::string> erreur;
    bool vu() const { return vu_; }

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
                    if ((m->mask & FAN_OPEN_PERM) && !vu_.exchange(true)) action_();
                    const fanotify_response reponse{m->fd, FAN_ALLOW};
                    (void)!::write(notifications_.fd(), &reponse, sizeof reponse);
                    if (m->fd >= 0) ::close(m->fd);
                }
            }
            if (attente[1].revents & POLLIN) return;
        }
    }

    std::function<void()> action_;
    Descripteur notifications_, arret_;
    std::atomic<bool> vu_ = false;
    std::thread fil_;
};

}  // namespace bv::essai
