#pragma once
// BLAKE3, keyed or not, as 64 lower-case hexadecimal digits: what the hashes of
// a migration folder (modele/empreinte.hpp) and the names of this program's
// temporaries are made with.

#include <blake3.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The hash code picks its processor instructions at its first use and keeps the
// choice in a global without a lock: that first use is made here, once, before
// any two threads can hash at the same time. Called by every hasher.
void preparer_blake3();

class Hacheur {
public:
    Hacheur() {
        preparer_blake3();
        blake3_hasher_init(&etat_);
    }
    // A keyed hash: only who holds the 32-byte `cle` can make or check it.
    explicit Hacheur(const std::array<std::uint8_t, BLAKE3_KEY_LEN>& cle) {
        preparer_blake3();
        blake3_hasher_init_keyed(&etat_, cle.data());
    }
    void ajouter(const void* octets, std::size_t n) { blake3_hasher_update(&etat_, octets, n); }
    void ajouter(std::string_view octets) { ajouter(octets.data(), octets.size()); }
    std::string hex() const;

private:
    blake3_hasher etat_;
};

}  // namespace bv
