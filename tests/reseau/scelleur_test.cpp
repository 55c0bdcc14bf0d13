/*
 * Seals and opens buffers in place with ScelleurParallele, checking each length against
 * libsodium's detached ChaCha20-Poly1305 IETF encryption with no additional data. For each length,
 * a random plaintext is encrypted once by libsodium as the reference and once by the sealer, and
 * the ciphertexts and 16-byte tags are compared. The sealed copy is then opened three ways: with a
 * flipped ciphertext bit, with a flipped tag bit, and intact.
 */
#include "reseau/scelleur.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

namespace bv {
namespace {

// Every length around the piece and block boundaries gives libsodium's own
// ciphertext and tag, and opens back; any altered byte is refused.
TEST(ScelleurParallele, IdentiqueALAeadDeLibsodium) {
    ScelleurParallele scelleur(3);
    CleAead cle{};
    NonceAead nonce{};
    // One random key and nonce serve every length, so each length is compared under the same
    // inputs as libsodium.
    randombytes_buf(cle.data(), cle.size());
    randombytes_buf(nonce.data(), nonce.size());
    constexpr std::size_t m = ScelleurParallele::taille_morceau;
    // 63, 64 and 65 straddle ChaCha20's 64-byte block. m-1, m and m+1 straddle a piece. 3m+17
    // spans several pieces with a partial tail.
    for (const std::size_t taille : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, m - 1, m, m + 1,
                                     3 * m + 17, std::size_t{1 << 20}, (std::size_t{1} << 20) + 1}) {
        SCOPED_TRACE(taille);
        std::vector<unsigned char> clair(taille);
        randombytes_buf(clair.data(), clair.size());

        std::vector<unsigned char> attendu(taille);
        unsigned char etiquette_attendue[16];
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(attendu.data(), etiquette_attendue, nullptr, clair.data(),
                                                           taille, nullptr, 0, nullptr, nonce.data(), cle.data());
        std::vector<unsigned char> donnees = clair;
        unsigned char etiquette[16];
        scelleur.sceller(donnees.data(), taille, etiquette, nonce, cle);
        ASSERT_EQ(donnees, attendu);
        ASSERT_EQ(std::vector<unsigned char>(etiquette, etiquette + 16),
                  std::vector<unsigned char>(etiquette_attendue, etiquette_attendue + 16));

        std::vector<unsigned char> altere = donnees;
        // For a length of 1, taille/2 is 0, so the only byte is flipped.
        altere[taille / 2] ^= 0x04;
        EXPECT_FALSE(scelleur.ouvrir(altere.data(), taille, etiquette, nonce, cle));
        // The ciphertext is restored at 438, so this refusal can come from the tag alone. The bit
        // is flipped back at 440 so the last open uses the true tag.
        etiquette[15] ^= 0x01;
        altere = donnees;
        EXPECT_FALSE(scelleur.ouvrir(altere.data(), taille, etiquette, nonce, cle));
        etiquette[15] ^= 0x01;
        // Opening decrypts in place, so donnees must become clair again.
        ASSERT_TRUE(scelleur.ouvrir(donnees.data(), taille, etiquette, nonce, cle));
        EXPECT_EQ(donnees, clair);
    }
}

}  // namespace
}  // namespace bv
