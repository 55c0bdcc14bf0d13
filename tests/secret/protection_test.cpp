/*
 * Exercises the protection-code helpers and the encrypted file format built on them. Generated
 * codes are checked for shape and alphabet. The normalising functions are checked against tables
 * of typed texts, including non-ASCII and invisible characters. Sealed files are opened under
 * every spelling of their code, each kind of damaged file is matched to its error message, and
 * files are exchanged both ways with a Python reference script run as a separate process. The
 * witness tests check that verifier_code accepts any spelling of the right code and refuses wrong
 * codes, malformed base64 and other sealed texts.
 */
#include "secret/protection.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <set>

#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::sortie_de;

// Command prefix for the reference implementation; each use appends a subcommand, dechiffrer or
// chiffrer, and its arguments.
const std::string reference = std::string("/usr/bin/python3 ") + BV_ESSAIS + "/chiffre_reference.py";

std::string base64(std::string_view octets) {
    // sodium_base64_ENCODED_LEN counts a terminating NUL, so the buffer is one byte longer than
    // the encoded text.
    std::string sortie(sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(sortie.data(), sortie.size(), reinterpret_cast<const unsigned char*>(octets.data()),
                      octets.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops the NUL that sodium_bin2base64 wrote into the last byte, leaving exactly the encoded
    // characters.
    sortie.pop_back();
    return sortie;
}

TEST(CodeProtection, FormeEtAlphabet) {
    // The 31 allowed characters; a code is four of them, a hyphen at index 4, then four more.
    const std::string_view alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::set<std::string> vus;
    std::set<char> caracteres;
    // Besides checking each code's shape, the set vus must end with 200 distinct codes.
    for (int i = 0; i < 200; ++i) {
        const auto code = generer_code();
        ASSERT_EQ(code.size(), 9u) << code;
        EXPECT_EQ(code[4], '-') << code;
        for (std::size_t k = 0; k < code.size(); ++k)
            if (k != 4) {
                EXPECT_NE(alphabet.find(code[k]), std::string_view::npos) << code;
                caracteres.insert(code[k]);
            }
        vus.insert(code);
    }
    EXPECT_EQ(vus.size(), 200u);
    EXPECT_EQ(caracteres.size(), alphabet.size());  // 1600 draws reach every character
}

// A text is a code exactly when something of it makes the key: letters outside
// ASCII (accented, full-width), other digits and invisible spaces count for nothing.
TEST(CodeProtection, Normalisation) {
    // Each pair is a typed text and its normal form, and an empty form means the text is not a
    // code. From the table, only ASCII letters (upper-cased) and ASCII digits survive: "ÉTÉ-é"
    // keeps just "T", and "abcd 2345" becomes "ABCD2345".
    const std::pair<const char*, const char*> cas[] = {
        {"ABCD-2345", "ABCD2345"}, {"abcd 2345", "ABCD2345"}, {" aBcD2345\n", "ABCD2345"},
        {"ÉTÉ-é", "T"},           {"---", ""},               {"z9", "Z9"},
        {"éé-à", ""},             {"\u200B", ""},            {"\uFF21\uFF22", ""},  // full-width A, B
        {"\u0663", ""},           {"?", ""},                 {"", ""},
    };
    for (const auto& [entree, sortie] : cas) {
        EXPECT_EQ(normaliser_code(entree), sortie) << entree;
        // est_un_code holds exactly when the normal form is non-empty, and code_ou_rien hands back
        // the text as typed, not its normal form, or nullopt.
        EXPECT_EQ(est_un_code(entree), *sortie != '\0') << entree;
        EXPECT_EQ(code_ou_rien(std::string(entree)), *sortie ? std::optional<std::string>(entree) : std::nullopt)
            << entree;
    }
    EXPECT_EQ(code_ou_rien(std::nullopt), std::nullopt);
}

// A restore tries whatever was typed, blanks aside: a text with no letter or
// digit makes the key an earlier build sealed under. And what the key is made
// of is told when it is not what was typed, separators aside.
TEST(CodeProtection, CeQueLaRestaurationEssaieEtCeQueLeCodeCompte) {
    const struct {
        const char* entree;
        bool essaye;
        std::optional<std::string> compte;
    } cas[] = {
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"\t\u00A0", false, ""},
        {"--", true, std::nullopt},
        {"?", true, ""},
        {"éé-à", true, ""},
        {"\u200B", true, ""},
        {"ABCD-2345", true, std::nullopt},
        {"ABCD 2345", true, std::nullopt},
        {"ABCD2345", true, std::nullopt},
        {"abcd-2345", true, "ABCD2345"},
        {"Été-à1", true, "T1"},
        {"K7QF\u20133MZD", true, "K7QF3MZD"},  // an en dash
        {"\uFF21\uFF22-12", true, "12"},      // full-width A, B
    };
    for (const auto& c : cas) {
        EXPECT_EQ(code_a_essayer(std::string(c.entree)),
                  c.essaye ? std::optional<std::string>(c.entree) : std::nullopt)
            << litteral_debug(c.entree);
        EXPECT_EQ(compte_autrement(c.entree), c.compte) << litteral_debug(c.entree);
    }
    EXPECT_EQ(code_a_essayer(std::nullopt), std::nullopt);
}

TEST(FichierChiffre, AllerRetourSousToutesLesFormesDuCode) {
    // The explicit length keeps the embedded NUL and the bytes after it, which the C-string
    // constructor would stop at.
    const std::string donnees = std::string("profil Wi-Fi\0clé=été", 22);
    auto fichier = chiffrer("ABCD-2345", donnees);
    ASSERT_TRUE(fichier) << fichier.erreur();
    // 51 bytes of overhead: the 7-byte "QMXSEC1" magic, a 16-byte salt at offset 7 and a 12-byte
    // nonce at offset 23, ending the header at 35. That leaves 16 bytes after the ciphertext, as
    // the damage cases below place them.
    EXPECT_EQ(fichier->size(), 51 + donnees.size());
    EXPECT_EQ(fichier->substr(0, 7), "QMXSEC1");
    // Every spelling normalises to ABCD2345, so each one opens the file.
    for (const char* code : {"ABCD-2345", "abcd-2345", "Abcd 2345", "ABCD2345"}) {
        auto clair = dechiffrer(code, *fichier);
        ASSERT_TRUE(clair) << code << " : " << clair.erreur();
        EXPECT_EQ(*clair, donnees);
    }
    auto autre = chiffrer("ABCD-2345", donnees);
    ASSERT_TRUE(autre);
    // Two seals of the same data under the same code must differ, and they do in bytes 7 to 35,
    // the salt and nonce.
    EXPECT_NE(*autre, *fichier);
    EXPECT_NE(autre->substr(7, 28), fichier->substr(7, 28));  // fresh salt and nonce

    auto vide = chiffrer("***", "");  // a code that normalises to nothing still works
    ASSERT_TRUE(vide);
    EXPECT_EQ(vide->size(), 51u);
    // The empty text normalises to the same empty form as "***", so it opens what "***" sealed.
    auto relu = dechiffrer("", *vide);
    ASSERT_TRUE(relu) << relu.erreur();
    EXPECT_EQ(*relu, "");
}

TEST(FichierChiffre, RefusAvecLeBonMessage) {
    const std::string invalide = "fichier chiffré invalide";
    const std::string incorrect = "code de protection incorrect";
    auto fichier = chiffrer("ABCD-2345", "mot de passe du site");
    ASSERT_TRUE(fichier);
    // Returns a copy of the file with the lowest bit of the byte at position flipped.
    const auto modifie = [&](std::size_t position) {
        std::string f = *fichier;
        f[position] = static_cast<char>(f[position] ^ 0x01);
        return f;
    };
    // The expected message splits on the 35-byte header: a shorter file or a wrong magic is
    // invalid. Anything that fails after a full header, including a lone header, is reported as a
    // wrong code, since a damaged sealed file and a wrong key both fail the same authentication.
    const struct {
        const char* cas;
        std::string code;
        std::string octets;
        std::string message;
    } cas[] = {
        {"mauvais code", "ABCD-2346", *fichier, incorrect},
        {"fichier vide", "ABCD-2345", "", invalide},
        {"34 octets", "ABCD-2345", fichier->substr(0, 34), invalide},
        {"en-tête seul", "ABCD-2345", fichier->substr(0, 35), incorrect},
        {"40 octets", "ABCD-2345", fichier->substr(0, 40), incorrect},
        {"tronqué d'un octet", "ABCD-2345", fichier->substr(0, fichier->size() - 1), incorrect},
        {"magie altérée", "ABCD-2345", modifie(0), invalide},
        {"sel altéré", "ABCD-2345", modifie(7), incorrect},
        {"nonce altéré", "ABCD-2345", modifie(23), incorrect},
        {"chiffré altéré", "ABCD-2345", modifie(35), incorrect},
        {"étiquette altérée", "ABCD-2345", modifie(fichier->size() - 1), incorrect},
        {"octet ajouté", "ABCD-2345", *fichier + "x", incorrect},
    };
    for (const auto& c : cas) {
        auto clair = dechiffrer(c.code, c.octets);
        ASSERT_FALSE(clair) << c.cas;
        EXPECT_EQ(clair.erreur(), c.message) << c.cas;
    }
}

TEST(FichierChiffre, LuParUneImplementationIndependante) {
    DossierEssai dossier;
    const std::string donnees = "<WLANProfile><keyMaterial>s3cr3t été</keyMaterial></WLANProfile>\n";
    // The reference gets the salt through argv, which cannot carry a NUL byte.
    std::string fichier;
    // Reseals with a fresh random salt until none of its 16 bytes is NUL; with each byte NUL one
    // time in 256, about 6% of tries are redone.
    do {
        auto f = chiffrer("wxyz-2345", donnees);
        ASSERT_TRUE(f);
        fichier = *f;
    } while (fichier.substr(7, 16).find('\0') != std::string::npos);
    ecrire_fichier(dossier / "profil.chiffre", fichier);
    int code = -1;
    // The reference is given the normal form of the code, so both sides must derive the same key
    // from it.
    EXPECT_EQ(sortie_de(reference + " dechiffrer " + (dossier / "profil.chiffre").string() + " WXYZ2345", &code),
              donnees);
    EXPECT_EQ(code, 0);

    ecrire_fichier(dossier / "clair.txt", donnees);
    // The other direction: the reference seals, and this code opens the result under the
    // hyphenated spelling.
    sortie_de(reference + " chiffrer WXYZ2345 " + (dossier / "clair.txt").string() + " " +
                  (dossier / "python.chiffre").string(),
              &code);
    ASSERT_EQ(code, 0);
    auto clair = dechiffrer("WXYZ-2345", lire_fichier(dossier / "python.chiffre"));
    ASSERT_TRUE(clair) << clair.erreur();
    EXPECT_EQ(*clair, donnees);

    // Sealed as an earlier build did under a text with no letter or digit: the
    // key of the empty text, which any such text makes.
    sortie_de(reference + " chiffrer '' " + (dossier / "clair.txt").string() + " " +
                  (dossier / "vide.chiffre").string(),
              &code);
    ASSERT_EQ(code, 0);
    // Each of these texts normalises to empty, so each opens a file the reference sealed under ''.
    for (const char* texte : {"éé-à", "--", ""}) {
        auto ouvert = dechiffrer(texte, lire_fichier(dossier / "vide.chiffre"));
        ASSERT_TRUE(ouvert) << texte << " : " << ouvert.erreur();
        EXPECT_EQ(*ouvert, donnees);
    }
}

TEST(Temoin, VerificationDuCode) {
    auto temoin = creer_temoin("ABCD-2345");
    ASSERT_TRUE(temoin) << temoin.erreur();
    EXPECT_EQ(temoin->size(), 88u);  // base64 of 51 + 13 bytes
    EXPECT_TRUE(verifier_code("abcd2345", *temoin));

    // Sealed under the right code with a 13-byte text, the same length as the witness payload, so
    // only its content differs from a real witness.
    auto autre_texte = chiffrer("ABCD-2345", "autre texte..");
    ASSERT_TRUE(autre_texte);
    // A 64-byte payload leaves one byte in the last base64 group, written as two characters plus
    // "==". The second of those characters carries four padding bits that must be zero, and
    // writing 'B' (value 1) there sets one.
    std::string bits_en_trop = *temoin;
    ASSERT_TRUE(temoin->ends_with("=="));
    bits_en_trop[bits_en_trop.size() - 3] = 'B';  // non-zero trailing bits before "=="
    const struct {
        const char* cas;
        const char* code;
        std::string temoin;
    } refus[] = {
        {"mauvais code", "ABCD-2346", *temoin},
        {"sans le = final", "ABCD-2345", temoin->substr(0, temoin->size() - 1)},
        {"bits de fin non nuls", "ABCD-2345", bits_en_trop},
        {"caractère hors base64", "ABCD-2345", "!" + temoin->substr(1)},
        {"vide", "ABCD-2345", ""},
        {"autre texte chiffré", "ABCD-2345", base64(*autre_texte)},
        {"pas un fichier chiffré", "ABCD-2345", base64("bonjour")},
    };
    // Every case must be refused, each for its own reason.
    for (const auto& c : refus) EXPECT_FALSE(verifier_code(c.code, c.temoin)) << c.cas;
}

}  // namespace
}  // namespace bv
