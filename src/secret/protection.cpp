/*
 * Derives a key from a short protection code with Argon2id and seals data with ChaCha20-Poly1305,
 * laying out each encrypted file as magic bytes, salt, nonce, then ciphertext and tag. Typed codes
 * go through normaliser_code before derivation, so dashes, spaces and letter case never change the
 * key. A fixed witness text, encrypted and base64-encoded by creer_temoin, lets verifier_code test
 * a code without touching real data. Every chiffrer or dechiffrer call runs one full key
 * derivation with a fresh or stored salt.
 */
#include "protection.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commun/progression.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// The 31 characters leave out I, L, O, 0 and 1; randombytes_uniform picks an index without modulo
// bias.
constexpr std::string_view alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// Known to capture and restoration alike; only its encryption is stored.
constexpr std::string_view texte_temoin = "QMX-TEMOIN-OK";
static_assert(texte_temoin.size() == 13);

// Capture and restoration must derive with these same values, or the same code yields a different
// key and every file fails to open; memory is 19456 KiB.
constexpr unsigned long long passes_argon2 = 2;
constexpr std::size_t memoire_argon2 = 19456 * 1024;

// These checks pin the header layout to what libsodium expects, so the offsets used below stay
// valid.
static_assert(taille_sel == crypto_pwhash_SALTBYTES);
static_assert(taille_nonce == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(taille_tag == crypto_aead_chacha20poly1305_ietf_ABYTES);
static_assert(sizeof(CleSecrete::octets) == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(taille_entete_chiffre == magie_fichier_chiffre.size() + taille_sel + taille_nonce);

// The characters the key is made of: ASCII letters (of either case) and digits.
bool compte_dans_la_cle(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

const unsigned char* octets(std::string_view t) { return reinterpret_cast<const unsigned char*>(t.data()); }
unsigned char* octets(std::string& t) { return reinterpret_cast<unsigned char*>(t.data()); }

}  // namespace

// Wipes the key bytes when the key leaves scope, including on early error returns.
CleSecrete::~CleSecrete() { sodium_memzero(octets.data(), octets.size()); }

CodeProtection generer_code() {
    CodeProtection code;
    // Builds codes such as "AB3K-7QPZ": eight drawn characters with a dash inserted before the
    // fifth.
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code.push_back('-');
        code.push_back(alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))]);
    }
    return code;
}

std::string normaliser_code(std::string_view code) {
    std::string normal;
    for (const char c : code) {
        if (!compte_dans_la_cle(c)) continue;
        // Keeps only ASCII letters and digits and upper-cases them, so "ab-3k" becomes "AB3K";
        // accented or other characters are dropped.
        normal.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return normal;
}

// True as soon as one letter or digit appears, so "- -" is not a code.
bool est_un_code(std::string_view code) { return std::any_of(code.begin(), code.end(), compte_dans_la_cle); }

// Stricter than code_a_essayer: a code made only of separators passes there but is rejected here.
std::optional<std::string> code_ou_rien(const std::optional<std::string>& code) {
    if (code && est_un_code(*code)) return code;
    return std::nullopt;
}

std::optional<std::string> code_a_essayer(const std::optional<std::string>& code) {
    if (code && !sans_blancs(*code).empty()) return code;
    return std::nullopt;
}

// Returns the counted form only when it differs from the typed text minus dashes, spaces and tabs:
// "ab12" gives "AB12", while "AB12" gives nothing.
std::optional<std::string> compte_autrement(std::string_view code) {
    std::string tape;
    for (const char c : code)
        if (c != '-' && c != ' ' && c != '\t') tape.push_back(c);
    std::string compte = normaliser_code(code);
    if (compte == tape) return std::nullopt;
    return compte;
}

Resultat<CleSecrete> cle_depuis_code(std::string_view code, const Sel& sel) {
    std::string mot = normaliser_code(code);
    CleSecrete cle;
    const int r = crypto_pwhash(cle.octets.data(), cle.octets.size(), mot.data(), mot.size(), sel.data(),
                                passes_argon2, memoire_argon2, crypto_pwhash_ALG_ARGON2ID13);
    // Saved first so that wiping the password cannot alter errno before it is reported.
    const int erreur = errno;
    sodium_memzero(mot.data(), mot.size());
    if (r != 0) return echec(texte_errno(erreur));
    return cle;
}

Resultat<FichierChiffre> chiffrer(std::string_view code, std::string_view clair) {
    // Sized up front for header, ciphertext of the same length as the input, and the tag.
    FichierChiffre fichier(taille_entete_chiffre + clair.size() + taille_tag, '\0');
    fichier.replace(0, magie_fichier_chiffre.size(), magie_fichier_chiffre);
    Sel sel;
    randombytes_buf(sel.data(), sel.size());
    std::memcpy(fichier.data() + magie_fichier_chiffre.size(), sel.data(), sel.size());
    unsigned char* nonce = octets(fichier) + magie_fichier_chiffre.size() + taille_sel;
    randombytes_buf(nonce, taille_nonce);
    auto cle = cle_depuis_code(code, sel);
    if (!cle) return echec(cle.erreur());
    unsigned long long longueur = 0;
    // Ciphertext is written right after the header; a length other than input plus tag is treated
    // as failure.
    if (crypto_aead_chacha20poly1305_ietf_encrypt(octets(fichier) + taille_entete_chiffre, &longueur, octets(clair),
                                                  clair.size(), nullptr, 0, nullptr, nonce, cle->octets.data()) != 0 ||
        longueur != clair.size() + taille_tag)
        return echec("chiffrement impossible");
    return fichier;
}

Resultat<std::string> dechiffrer(std::string_view code, std::string_view fichier) {
    if (fichier.size() < taille_entete_chiffre || !fichier.starts_with(magie_fichier_chiffre))
        return echec("fichier chiffré invalide");
    const std::string_view scelle = fichier.substr(taille_entete_chiffre);
    // Nothing can open without a whole tag: spare the key derivation.
    if (scelle.size() < taille_tag) return echec("code de protection incorrect");
    Sel sel;
    std::memcpy(sel.data(), fichier.data() + magie_fichier_chiffre.size(), sel.size());
    auto cle = cle_depuis_code(code, sel);
    if (!cle) return echec(cle.erreur());
    const unsigned char* nonce = octets(fichier) + magie_fichier_chiffre.size() + taille_sel;
    // A wrong code and altered data both fail authentication here and are reported the same way.
    std::string clair(scelle.size() - taille_tag, '\0');
    unsigned long long longueur = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(octets(clair), &longueur, nullptr, octets(scelle), scelle.size(),
                                                  nullptr, 0, nonce, cle->octets.data()) != 0)
        return echec("code de protection incorrect");
    clair.resize(longueur);
    return clair;
}

Resultat<std::string> creer_temoin(std::string_view code) {
    auto fichier = chiffrer(code, texte_temoin);
    if (!fichier) return echec(fichier.erreur());
    constexpr int variante = sodium_base64_VARIANT_ORIGINAL;
    std::string base64(sodium_base64_ENCODED_LEN(fichier->size(), variante), '\0');
    sodium_bin2base64(base64.data(), base64.size(), octets(*fichier), fichier->size(), variante);
    // ENCODED_LEN counts a trailing NUL, which must not end up in the returned text.
    base64.pop_back();  // the terminating NUL
    return base64;
}

bool verifier_code(std::string_view code, std::string_view temoin) {
    // Four base64 characters decode to at most three bytes; the extra three bytes cover a partial
    // final group.
    std::string fichier(temoin.size() / 4 * 3 + 3, '\0');
    std::size_t longueur = 0;
    // Strict decoding: padding, trailing bits and every character must be canonical.
    if (sodium_base642bin(octets(fichier), fichier.size(), temoin.data(), temoin.size(), nullptr, &longueur, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    fichier.resize(longueur);
    auto clair = dechiffrer(code, fichier);
    // Succeeds only when decryption authenticates and yields exactly the witness text.
    return clair && *clair == texte_temoin;
}

std::optional<std::string> dechiffrer_ou_journaliser(Resultat<std::string> lu, const std::optional<std::string>& code,
                                                     Progression& progression,
                                                     const std::function<std::string(const std::string&)>& ligne) {
    // Without a code the read content is returned as is; a read error or failed decryption is
    // logged through ligne.
    if (lu && code) lu = dechiffrer(*code, *lu);
    if (!lu) {
        progression.journaliser(ligne(lu.erreur()));
        return std::nullopt;
    }
    return std::move(*lu);
}

}  // namespace bv
