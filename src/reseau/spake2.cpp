/*
 * One side of symmetric SPAKE2 over Ed25519, built on libsodium. The constructor derives a
 * password scalar w by HKDF-SHA256 and reduction, reads 64 random bytes as the secret scalar x,
 * and forms the message: the side byte, then x·B + w·M. Only hashes of the password and identity
 * are kept, for the transcript. `terminer` checks the peer's message, removes w·M from it,
 * multiplies by x and hashes both hashes, both elements and the shared point into the key. All
 * state lives in the `EtatSpake2` base, so moves copy it whole and then wipe the source.
 */
#include "spake2.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace bv {

namespace {

using Octets32 = std::array<std::uint8_t, 32>;

// Lets libsodium read a string's bytes as unsigned char.
const auto* octets(std::string_view texte) { return reinterpret_cast<const unsigned char*>(texte.data()); }

// HKDF-SHA256 (RFC 5869) with an empty salt, which stands for a key of zeros.
std::vector<std::uint8_t> hkdf_sha256(std::string_view matiere, std::string_view info, std::size_t longueur) {
    // Extract step: HMAC keyed with 32 zero bytes over the input gives the pseudorandom key,
    // written back into the same array.
    Octets32 cle_pseudo{};
    crypto_auth_hmacsha256_state etat;
    crypto_auth_hmacsha256_init(&etat, cle_pseudo.data(), cle_pseudo.size());
    crypto_auth_hmacsha256_update(&etat, octets(matiere), matiere.size());
    crypto_auth_hmacsha256_final(&etat, cle_pseudo.data());

    std::vector<std::uint8_t> sortie;
    Octets32 bloc{};
    // Expand step: block i is HMAC(key, previous block, info, i), the previous block left out for
    // i = 1. For 48 bytes, block 1 gives 32 and block 2 adds its first 16. The one-byte counter
    // bounds the output at 255 blocks.
    for (std::uint8_t compteur = 1; sortie.size() < longueur; ++compteur) {
        crypto_auth_hmacsha256_init(&etat, cle_pseudo.data(), cle_pseudo.size());
        if (compteur > 1) crypto_auth_hmacsha256_update(&etat, bloc.data(), bloc.size());
        crypto_auth_hmacsha256_update(&etat, octets(info), info.size());
        crypto_auth_hmacsha256_update(&etat, &compteur, 1);
        crypto_auth_hmacsha256_final(&etat, bloc.data());
        sortie.insert(sortie.end(), bloc.begin(), bloc.begin() + std::min(bloc.size(), longueur - sortie.size()));
    }
    sodium_memzero(cle_pseudo.data(), cle_pseudo.size());
    sodium_memzero(bloc.data(), bloc.size());
    sodium_memzero(&etat, sizeof etat);
    return sortie;
}

// A big-endian number of at most 64 bytes, reduced modulo the group order
// (libsodium's scalars are little-endian).
Octets32 scalaire_gros_boutiste(std::span<const std::uint8_t> nombre) {
    // Reversed into the low bytes of a 64-byte buffer with zeros above, so a 48-byte input fills
    // bytes 0 to 47 and `scalar_reduce` reads it as a little-endian number modulo the group order.
    std::array<std::uint8_t, 64> petit_boutiste{};
    std::reverse_copy(nombre.begin(), nombre.end(), petit_boutiste.begin());
    Octets32 scalaire{};
    crypto_core_ed25519_scalar_reduce(scalaire.data(), petit_boutiste.data());
    sodium_memzero(petit_boutiste.data(), petit_boutiste.size());
    return scalaire;
}

Octets32 sha256(std::string_view texte) {
    Octets32 empreinte{};
    crypto_hash_sha256(empreinte.data(), octets(texte), texte.size());
    return empreinte;
}

}  // namespace

Spake2Symetrique::Spake2Symetrique(std::string_view mot_de_passe, std::string_view identite,
                                   std::span<const std::uint8_t, 64> alea) {
    // w: 48 HKDF bytes read big-endian and reduced; the raw bytes are wiped once reduced.
    auto etendu = hkdf_sha256(mot_de_passe, "SPAKE2 pw", 48);
    Octets32 scalaire_mdp = scalaire_gros_boutiste(etendu);
    sodium_memzero(etendu.data(), etendu.size());
    secret_ = scalaire_gros_boutiste(alea);

    // Both multiplications refuse a zero scalar; with a real random source and a
    // hashed password that does not happen, and the object then refuses to finish.
    Octets32 point_secret{};
    // The chain gives x·B, then w·M into `masque_`, then their sum after the side byte; it stops
    // at the first refusal, leaving `utilisable_` false so that `terminer` refuses. Noclamp keeps
    // the reduced scalars as they are, unlike X25519 clamping.
    utilisable_ = crypto_scalarmult_ed25519_base_noclamp(point_secret.data(), secret_.data()) == 0 &&
                  crypto_scalarmult_ed25519_noclamp(masque_.data(), scalaire_mdp.data(),
                                                    element_symetrique.data()) == 0 &&
                  crypto_core_ed25519_add(message_.data() + 1, point_secret.data(), masque_.data()) == 0;
    message_[0] = cote_symetrique;
    // The password itself is not kept; only its hash enters the transcript.
    empreinte_mdp_ = sha256(mot_de_passe);
    empreinte_id_ = sha256(identite);
    sodium_memzero(scalaire_mdp.data(), scalaire_mdp.size());
    sodium_memzero(point_secret.data(), point_secret.size());
}

Spake2Symetrique::Spake2Symetrique(std::string_view mot_de_passe, std::string_view identite)
    : Spake2Symetrique(mot_de_passe, identite, [] {
          std::array<std::uint8_t, 64> alea{};
          randombytes_buf(alea.data(), alea.size());
          return alea;
      }()) {}

Spake2Symetrique::~Spake2Symetrique() { effacer(); }

// The class adds no data member, so copying the base in a move copies all it holds.
static_assert(sizeof(Spake2Symetrique) == sizeof(EtatSpake2), "what it holds belongs in EtatSpake2");

// The source is wiped and no longer usable: its `terminer` returns nothing.
Spake2Symetrique::Spake2Symetrique(Spake2Symetrique&& autre) noexcept : EtatSpake2(autre) { autre.effacer(); }

Spake2Symetrique& Spake2Symetrique::operator=(Spake2Symetrique&& autre) noexcept {
    // Without this check a self-move would wipe the object just assigned.
    if (this != &autre) {
        EtatSpake2::operator=(autre);
        autre.effacer();
    }
    return *this;
}

void Spake2Symetrique::effacer() {
    sodium_memzero(secret_.data(), secret_.size());
    sodium_memzero(masque_.data(), masque_.size());
    sodium_memzero(empreinte_mdp_.data(), empreinte_mdp_.size());
    // With this false, `terminer` refuses even though the identity hash and the message remain.
    utilisable_ = false;
}

std::optional<CleSpake2> Spake2Symetrique::terminer(std::span<const std::uint8_t> message_pair) const {
    if (!utilisable_ || message_pair.size() != taille_message_spake2 || message_pair[0] != cote_symetrique)
        return std::nullopt;
    const std::uint8_t* element_pair = message_pair.data() + 1;
    const std::uint8_t* element_nous = message_.data() + 1;
    if (!crypto_core_ed25519_is_valid_point(element_pair)) return std::nullopt;
    // A peer that sends our own element back would otherwise share a key with us.
    if (std::memcmp(element_pair, element_nous, 32) == 0) return std::nullopt;

    Octets32 demasque{};
    Octets32 partage{};
    // The multiplication refuses a small-order or neutral input and a neutral result.
    const bool calcule = crypto_core_ed25519_sub(demasque.data(), element_pair, masque_.data()) == 0 &&
                         crypto_scalarmult_ed25519_noclamp(partage.data(), secret_.data(), demasque.data()) == 0;
    std::optional<CleSpake2> cle;
    if (calcule) {
        // Neither side knows which one spoke first, so the two elements go in byte order.
        const bool nous_dabord = std::memcmp(element_nous, element_pair, 32) < 0;
        // Key = SHA-256 of password hash, identity hash, lower element, higher element, shared
        // point.
        crypto_hash_sha256_state etat;
        crypto_hash_sha256_init(&etat);
        crypto_hash_sha256_update(&etat, empreinte_mdp_.data(), empreinte_mdp_.size());
        crypto_hash_sha256_update(&etat, empreinte_id_.data(), empreinte_id_.size());
        crypto_hash_sha256_update(&etat, nous_dabord ? element_nous : element_pair, 32);
        crypto_hash_sha256_update(&etat, nous_dabord ? element_pair : element_nous, 32);
        crypto_hash_sha256_update(&etat, partage.data(), partage.size());
        cle.emplace();
        crypto_hash_sha256_final(&etat, cle->data());
        sodium_memzero(&etat, sizeof etat);
    }
    // Wiped on both paths, refused or not.
    sodium_memzero(demasque.data(), demasque.size());
    sodium_memzero(partage.data(), partage.size());
    return cle;
}

}  // namespace bv
