#include "systeme.hpp"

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

}  // namespace bv
