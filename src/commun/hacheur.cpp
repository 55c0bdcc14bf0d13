/*
 * Runs the hash code's first use once, under std::call_once, on a one-byte input whose digest is
 * dropped. It also turns a hasher's 32-byte digest into hexadecimal text.
 */
#include "hacheur.hpp"

#include <mutex>

namespace bv {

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
    // Finalizing reads the state without changing it, so more bytes can still be added and hex()
    // called again.
    blake3_hasher_finalize(&etat_, sortie, BLAKE3_OUT_LEN);
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string texte(2 * BLAKE3_OUT_LEN, '0');
    for (std::size_t i = 0; i < BLAKE3_OUT_LEN; ++i) {
        // The high nibble comes first: byte 0xa7 gives "a7".
        texte[2 * i] = chiffres[sortie[i] >> 4];
        texte[2 * i + 1] = chiffres[sortie[i] & 15];
    }
    return texte;
}

}  // namespace bv
