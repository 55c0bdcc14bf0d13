#pragma once
// A migration folder as a build before the code check sealed it, under a text
// with no ASCII letter or digit ("éé-à", "--"): its key is made of nothing. The
// witness and every secret are sealed by the reference tools (libargon2 and
// python3-cryptography), not by the program.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bv::essai {

// The texts such a build was typed: each makes the key of the empty text.
inline constexpr const char* textes_sans_lettre_ni_chiffre[] = {"éé-à", "--", "?"};

// Writes into `dossier` a manifest whose witness is sealed that way, listing
// `elements` (ids) and the browser ids of `mots_de_passe`, and each of
// `secrets` (relative path -> clear content) sealed that way.
void sceller_comme_avant(const std::filesystem::path& dossier, const std::vector<std::string>& elements,
                         const std::vector<std::string>& mots_de_passe,
                         const std::map<std::string, std::string>& secrets);

}  // namespace bv::essai
