/*
 * Computes BLAKE3 digests as lowercase hexadecimal text, of bytes in memory or of an open
 * descriptor read in blocks of 1 MiB; `preparer_blake3` hashes one byte once per process.
 */
#include "empreinte.hpp"

#include "descripteur.hpp"
#include "systeme.hpp"
#include "texte.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace bv {

// Hashes a single zero byte at most once per process, whatever the number of threads calling, and
// discards the digest.
void preparer_blake3() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        blake3_hasher h;
        blake3_hasher_init(&h);
        const std::uint8_t octet = 0;
        blake3_hasher_update(&h, &octet, 1);
        std::uint8_t sortie[BLAKE3_OUT_LEN];
        blake3_hasher_finalize(&h, sortie, BLAKE3_OUT_LEN);
    });
}

std::string Hacheur::hex() const {
    std::uint8_t sortie[BLAKE3_OUT_LEN];
    // Finalizing leaves the hasher's state as it is, so `hex` may be called again or more bytes
    // added after it.
    blake3_hasher_finalize(&etat_, sortie, BLAKE3_OUT_LEN);
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string texte(2 * BLAKE3_OUT_LEN, '0');
    for (std::size_t i = 0; i < BLAKE3_OUT_LEN; ++i) {
        // Each byte gives two digits, high half first: 0xa7 gives "a" (0xa7 >> 4 = 10) then "7"
        // (0xa7 & 15).
        texte[2 * i] = chiffres[sortie[i] >> 4];
        texte[2 * i + 1] = chiffres[sortie[i] & 15];
    }
    return texte;
}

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
        // Checked before each read, so at most one more block is read once cancellation is asked.
        if (annuler && annuler->load()) return echec("annulé");
        // Reads from the descriptor's current offset, not from zero, until a read returns 0.
        const ssize_t n = sans_interruption([&] { return ::read(fd, tampon.get(), bloc); });
        if (n < 0) return echec(texte_errno(errno));
        if (n == 0) break;
        h.ajouter(tampon.get(), static_cast<std::size_t>(n));
    }
    return h.hex();
}

}  // namespace bv
