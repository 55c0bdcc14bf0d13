#pragma once
// The one gate for relative paths that come from outside the program (a
// migration folder's files, the network): what passes can only name something
// under the folder it is joined to.

#include <filesystem>
#include <string_view>

#include "resultat.hpp"

namespace bv {

// Refuses, with "Chemin refusé : {}": the empty path, an absolute path, a
// backslash, a NUL or other control character, a ":" (drive prefixes, alternate
// streams) and any "." or ".." segment. Segments are separated by "/".
Statut verifier_relatif(std::string_view relatif);

// A relative path as sent over the network, in the form it is stored under: "/"
// and "\" both separate segments, empty and "." segments are dropped, then the
// result must pass `verifier_relatif` (a path with no segment left is refused).
// The refusal names the path as it was given when that one is refused too. The
// sender applies the same test, so that a path the receiver would refuse is never sent.
Resultat<std::string> normaliser_chemin_recu(std::string_view relatif);

// `base` joined with a path that `verifier_relatif` accepts, checked again after
// lexical normalisation to lie strictly under `base`. Lexical only: links inside
// `base` are not resolved.
Resultat<std::filesystem::path> joindre_sous(const std::filesystem::path& base, std::string_view relatif);

}  // namespace bv
