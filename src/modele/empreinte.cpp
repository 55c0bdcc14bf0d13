/*
 * Computes the BLAKE3 hex digest of a string, or of an open file descriptor read in 1 MiB blocks.
 */
#include "empreinte.hpp"

#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace bv {

std::string blake3_hex(std::string_view octets) {
    Hacheur h;
    h.ajouter(octets);
    return h.hex();
}

Resultat<std::string> empreinte_descripteur(int fd, const std::atomic<bool>* annuler) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr std::size_t bloc = 1 << 20;
    auto tampon = std::make_unique<char[]>(bloc);
    Hacheur h;
    for (;;) {
        // Cancellation is checked before each block, so a raised flag is seen after at most one
        // more megabyte is read.
        if (annuler && annuler->load()) return echec("annulé");
        // Reads cut by a signal are retried; any other read error fails with the errno's text.
        const ssize_t n = sans_interruption([&] { return ::read(fd, tampon.get(), bloc); });
        if (n < 0) return echec(texte_errno(errno));
        if (n == 0) break;
        h.ajouter(tampon.get(), static_cast<std::size_t>(n));
    }
    return h.hex();
}

}  // namespace bv
