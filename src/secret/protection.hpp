#pragma once
// The protection code of a capture and the encrypted form of its secret files.
//
// File layout: "QMXSEC1", 16-byte salt, 12-byte nonce, then the ChaCha20-Poly1305
// (IETF) sealing of the content with empty associated data: ciphertext and
// 16-byte tag. The key is Argon2id (19456 KiB, 2 passes, 1 lane, 32 bytes) of the
// normalised code with the file's salt. Every call derives its key anew.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/resultat.hpp"

namespace bv {

class Progression;

// Two groups of four characters of "ABCDEFGHJKMNPQRSTUVWXYZ23456789" joined by "-".
using CodeProtection = std::string;
// The bytes of an encrypted file.
using FichierChiffre = std::string;

inline constexpr std::string_view magie_fichier_chiffre = "QMXSEC1";
inline constexpr std::size_t taille_sel = 16;
inline constexpr std::size_t taille_nonce = 12;
inline constexpr std::size_t taille_entete_chiffre = 35;
inline constexpr std::size_t taille_tag = 16;

using Sel = std::array<unsigned char, taille_sel>;

// Key material, wiped when it goes away.
struct CleSecrete {
    std::array<unsigned char, 32> octets{};
    CleSecrete() = default;
    CleSecrete(const CleSecrete&) = default;
    CleSecrete& operator=(const CleSecrete&) = default;
    ~CleSecrete();
};

CodeProtection generer_code();
// ASCII letters and digits only, letters in capitals: what the user typed, as
// the key sees it.
std::string normaliser_code(std::string_view code);
// Whether `code` is a code at all: only what `normaliser_code` keeps makes the
// key, so a text with no ASCII letter or digit in it ("--", "éé-à", blanks)
// would lock the secrets under the one key every such text opens. Wherever a
// code comes from (a field, an option, a command line), such a text is no code.
bool est_un_code(std::string_view code);
// `code` when it is one, none otherwise: what a capture seals under.
std::optional<std::string> code_ou_rien(const std::optional<std::string>& code);
// What a restore tries the secrets with: `code` when anything but blanks was
// typed. An earlier build sealed under a text with no letter or digit (a key
// made of nothing); such a folder opens again with such a text, and a person
// who typed something is never told that no code was given.
std::optional<std::string> code_a_essayer(const std::optional<std::string>& code);
// What the key is made of (`normaliser_code`), when that is not simply what was
// typed without its dashes and blanks: accents, signs and the case of letters
// do not count, so a code may be weaker than it looks ("Été-à1" counts "T1").
std::optional<std::string> compte_autrement(std::string_view code);
Resultat<CleSecrete> cle_depuis_code(std::string_view code, const Sel& sel);

// Fails with "chiffrement impossible" (or the key derivation's own error).
Resultat<FichierChiffre> chiffrer(std::string_view code, std::string_view clair);
// Fails with "fichier chiffré invalide" or "code de protection incorrect".
Resultat<std::string> dechiffrer(std::string_view code, std::string_view fichier);

// A secret file of a migration folder as it was read (or why it could not be),
// decrypted under `code` when one is given: its clear content, or none once the
// line that `ligne` makes of the reason is in the job's log.
std::optional<std::string> dechiffrer_ou_journaliser(Resultat<std::string> lu, const std::optional<std::string>& code,
                                                     Progression& progression,
                                                     const std::function<std::string(const std::string&)>& ligne);

// The `temoin` of a manifest: base64 of the witness text encrypted under the code.
Resultat<std::string> creer_temoin(std::string_view code);
bool verifier_code(std::string_view code, std::string_view temoin);

}  // namespace bv
