#include "systeme.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bv {

std::string texte_errno(int numero) { return std::system_category().message(numero); }

bool ecrire_tout(int fd, const char* octets, std::size_t n) {
    while (n > 0) {
        const ssize_t ecrit = ::write(fd, octets, n);
        if (ecrit < 0 && errno == EINTR) continue;
        if (ecrit <= 0) {
            if (ecrit == 0) errno = EIO;
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

void LectureAnticipee::avant(std::uint64_t position) {
    constexpr std::uint64_t fenetre = 32u << 20;
    // Kept at least half a window ahead of the reader.
    if (position + fenetre / 2 < demandee_) return;
    if (demandee_ < position) demandee_ = position;
    ::posix_fadvise(fd_, static_cast<off_t>(demandee_), static_cast<off_t>(fenetre), POSIX_FADV_WILLNEED);
    demandee_ += fenetre;
}

}  // namespace bv
