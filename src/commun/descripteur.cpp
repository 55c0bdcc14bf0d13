#include "descripteur.hpp"

#include <unistd.h>

#include <cerrno>

namespace bv {

Descripteur& Descripteur::operator=(Descripteur&& autre) noexcept {
    if (this != &autre) {
        fermer();
        fd_ = std::exchange(autre.fd_, -1);
    }
    return *this;
}

int Descripteur::fermer() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

}  // namespace bv
