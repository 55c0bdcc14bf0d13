#pragma once
// SPAKE2 in its symmetric mode over the Ed25519 group, with the inner choices of
// the python-spake2 package (password scalar, blinding element, transcript), so
// that an independent implementation can pair with ours and check it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bv {

inline constexpr std::uint8_t cote_symetrique = 0x53;  // "S"
inline constexpr std::size_t taille_message_spake2 = 33;

using MessageSpake2 = std::array<std::uint8_t, taille_message_spake2>;
using CleSpake2 = std::array<std::uint8_t, 32>;

// The blinding element M = N of the symmetric mode: the package's element for the
// seed "symmetric" (HKDF-SHA256 of the seed, first valid y, times 8).
inline constexpr std::array<std::uint8_t, 32> element_symetrique = {
    0x6f, 0x00, 0xda, 0xe8, 0x7c, 0x1b, 0xe1, 0xa7, 0x3b, 0x59, 0x22, 0xef, 0x43, 0x1c, 0xd8, 0xf5,
    0x78, 0x79, 0x56, 0x9c, 0x22, 0x2d, 0x22, 0xb1, 0xcd, 0x71, 0xe8, 0x54, 0x6a, 0xb8, 0xe6, 0xf1};

// What one side of an exchange holds, in one piece: the moves below take it
// whole, whatever is added to it.
struct EtatSpake2 {
    std::array<std::uint8_t, 32> secret_{};        // the random scalar x
    std::array<std::uint8_t, 32> masque_{};        // password scalar times the blinding element
    std::array<std::uint8_t, 32> empreinte_mdp_{};  // SHA-256 of the password
    std::array<std::uint8_t, 32> empreinte_id_{};   // SHA-256 of the identity
    MessageSpake2 message_{};
    bool utilisable_ = false;
};

// One side of one exchange. The secret scalar and everything derived from the
// password are wiped when the object goes, and in an object moved from.
class Spake2Symetrique : private EtatSpake2 {
public:
    // `alea`: 64 bytes of the random source, read as one big-endian number and
    // reduced modulo the group order (the package reads its entropy the same way,
    // which lets tests pin messages and keys byte for byte).
    Spake2Symetrique(std::string_view mot_de_passe, std::string_view identite,
                     std::span<const std::uint8_t, 64> alea);
    // Same, with the system's random source.
    Spake2Symetrique(std::string_view mot_de_passe, std::string_view identite);
    ~Spake2Symetrique();
    Spake2Symetrique(Spake2Symetrique&& autre) noexcept;
    Spake2Symetrique& operator=(Spake2Symetrique&& autre) noexcept;
    Spake2Symetrique(const Spake2Symetrique&) = delete;
    Spake2Symetrique& operator=(const Spake2Symetrique&) = delete;

    // Side byte 0x53, then our 32-byte element.
    const MessageSpake2& message() const { return message_; }
    std::string_view message_texte() const {
        return {reinterpret_cast<const char*>(message_.data()), message_.size()};
    }

    // The 32-byte shared key, or nothing when the peer's message is refused: not 33
    // bytes, another side byte, not a canonical element of the prime-order group
    // (the neutral element and small-order points included), or our own message
    // sent back. A wrong password is not detected here: both sides simply get
    // different keys.
    std::optional<CleSpake2> terminer(std::span<const std::uint8_t> message_pair) const;
    std::optional<CleSpake2> terminer(std::string_view message_pair) const {
        return terminer({reinterpret_cast<const std::uint8_t*>(message_pair.data()), message_pair.size()});
    }

private:
    void effacer();
    // Everything it holds is in `EtatSpake2`.
};

}  // namespace bv
