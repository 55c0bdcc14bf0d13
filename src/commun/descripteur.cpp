/*
 * Closes owned descriptors when they are replaced or asked to close, and makes a close-on-exec
 * pipe whose ends reach the caller only on success.
 */
#include "descripteur.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace bv {

Descripteur& Descripteur::operator=(Descripteur&& autre) noexcept {
    // Without this check, self-assignment would close its own descriptor.
    if (this != &autre) {
        fermer();
        fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
}

int Descripteur::fermer() {
    if (fd_ < 0) return 0;
    // Marked closed before the call, so a failed close is never retried.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

bool ouvrir_tuyau(Descripteur& lecture, Descripteur& ecriture) {
    int bouts[2];
    if (::pipe2(bouts, O_CLOEXEC) != 0) return false;
    lecture = Descripteur(bouts[0]);
    ecriture = Descripteur(bouts[1]);
    return true;
}

}  // namespace bv
