/*
 * Checks the symmetric SPAKE2 exchange against the python-spake2 package. The symmetric element
 * must match the package's S. Fixed entropy must reproduce the package's messages and keys.
 * terminer must refuse malformed or hostile peer messages. A message is the side byte followed by
 * a 32-byte point, which is why the length cases are 32 and 34 bytes and the forged points are
 * prefixed with cote_symetrique.
 */
#include "reseau/spake2.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <numeric>

#include "aide_reseau.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::depuis_hex;
using essai::hex;

// 64 consecutive byte values from premier: 0 gives 0..63, 64 gives 64..127, so the two sides never
// share entropy.
std::array<std::uint8_t, 64> alea_depuis(std::uint8_t premier) {
    std::array<std::uint8_t, 64> alea{};
    std::iota(alea.begin(), alea.end(), premier);
    return alea;
}

// Needs a system python3 with the spake2 package. print adds a newline, hence the "\n" added to
// our hex.
TEST(Spake2, ElementSymetriqueEstCeluiDuPaquetPython) {
    int code = -1;
    const std::string attendu = essai::sortie_de(
        "/usr/bin/python3 -c 'from spake2.parameters.ed25519 import ParamsEd25519 as P; print(P.S.to_bytes().hex())'",
        &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(hex(element_symetrique) + "\n", attendu);
    EXPECT_TRUE(crypto_core_ed25519_is_valid_point(element_symetrique.data()));
}

// Vectors made with python-spake2's SPAKE2_Symmetric, its entropy function
// returning the same 64 bytes, identity "qmx-migration-3".
TEST(Spake2, VecteursAEntropieFixe) {
    const auto alea_a = alea_depuis(0);
    const auto alea_b = alea_depuis(64);
    const Spake2Symetrique a("123456", "qmx-migration-3", alea_a);
    const Spake2Symetrique b("123456", "qmx-migration-3", alea_b);
    // c has b's entropy but another password, so only the password separates its message from b's.
    const Spake2Symetrique c("654321", "qmx-migration-3", alea_b);
    EXPECT_EQ(hex(a.message()), "53f2c794a0c97063eef23046ce3c0a40f26ee15bddddb8077318c04150bcc61ea4");
    EXPECT_EQ(hex(b.message()), "53ce521d76af96b3b0993d78503e1aff43955a7101bb17e80775775c6a40af138b");
    EXPECT_EQ(hex(c.message()), "53a508adcb1dea2e243199247766882e68eca9b1489928333392f8385e6491626d");

    const auto cle_a = a.terminer(b.message());
    const auto cle_b = b.terminer(a.message());
    ASSERT_TRUE(cle_a && cle_b);
    EXPECT_EQ(hex(*cle_a), "4a2398223a1d394259d5c0609d7936db99d84f2b60bd7f7ce9a70ec0e53d1438");
    EXPECT_EQ(*cle_a, *cle_b);

    // Another password: the exchange completes with a key the other side does not have.
    const auto cle_mauvaise = a.terminer(c.message());
    // A wrong password is not detected here: terminer still returns a key, just one the other side
    // cannot match.
    ASSERT_TRUE(cle_mauvaise);
    EXPECT_EQ(hex(*cle_mauvaise), "41a21c68777a7a5239f0d1506bff6e35372f8335482a85e36b1a6b1ff3442ada");
}

TEST(Spake2, MessagesRefuses) {
    const Spake2Symetrique nous("123456", "qmx-migration-3");
    const Spake2Symetrique pair("123456", "qmx-migration-3");
    const std::vector<std::uint8_t> valide(pair.message().begin(), pair.message().end());

    const auto avec_element = [](std::string_view element_hex) {
        auto message = depuis_hex(element_hex);
        message.insert(message.begin(), cote_symetrique);
        return message;
    };
    // The base point plus the point of order 2: on the curve, outside the prime-order group.
    std::vector<std::uint8_t> hors_sous_groupe(33, 0);
    hors_sous_groupe[0] = cote_symetrique;
    std::array<std::uint8_t, 32> base{};
    std::array<std::uint8_t, 32> un{1};
    // The noclamp variant uses the scalar 1 as is, giving the base point itself. Clamping would
    // change the scalar.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(base.data(), un.data()), 0);
    const auto ordre_deux = depuis_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    ASSERT_EQ(crypto_core_ed25519_add(hors_sous_groupe.data() + 1, base.data(), ordre_deux.data()), 0);

    struct Cas {
        const char* nom;
        std::vector<std::uint8_t> message;
    };
    // Wrong lengths, a wrong side byte, the neutral element, small-order points, a non-canonical
    // encoding, a point outside the subgroup and a reflected copy of our own message.
    std::vector<Cas> cas = {
        {"vide", {}},
        {"32 octets", {valide.begin() + 1, valide.end()}},
        {"34 octets", [&] { auto m = valide; m.push_back(0); return m; }()},
        {"côté A", [&] { auto m = valide; m[0] = 'A'; return m; }()},
        {"élément neutre", avec_element("0100000000000000000000000000000000000000000000000000000000000000")},
        {"ordre 2", avec_element("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
        {"ordre 8", avec_element("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")},
        {"y non canonique", avec_element("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
        {"hors du sous-groupe", hors_sous_groupe},
        {"notre propre message", {nous.message().begin(), nous.message().end()}},
    };
    // Each refusal is an empty result. terminer is called on the same const object, and the valid
    // message still succeeds afterwards.
    for (const auto& c : cas) EXPECT_FALSE(nous.terminer(c.message)) << c.nom;
    EXPECT_TRUE(nous.terminer(valide));
}

}  // namespace
}  // namespace bv
