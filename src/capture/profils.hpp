#pragma once
// The profile folders of this PC that a capture can start from, and the browsers
// the restore must see closed before it writes into their profiles.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace bv {

// The home folder first, then the other user folders beside it (hidden and system
// ones left out), sorted on their lower-cased names.
std::vector<std::filesystem::path> lister_profils();

// The Firefox-family programs among `noms` ("firefox.exe"...) that are running,
// without ".exe", in list order. `en_cours` holds lower-cased program names.
std::vector<std::string> programmes_a_fermer(const std::vector<std::string>& noms,
                                             const std::set<std::string>& en_cours);

}  // namespace bv
