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

// `base` joined with a path that `verifier_relatif` accepts, checked again after
// lexical normalisation to lie strictly under `base`. Lexical only: links inside
// `base` are not resolved.
Resultat<std::filesystem::path> joindre_sous(const std::filesystem::path& base, std::string_view relatif);

}  // namespace bv
