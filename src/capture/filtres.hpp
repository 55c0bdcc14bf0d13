#pragma once
// Small services of the capture screens and the test restorations.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commun/manifeste.hpp"

namespace bv {

// The profile folders a capture can start from: the home folder first, then the
// other user folders beside it (hidden and system ones left out), sorted on their
// lower-cased names.
std::vector<std::filesystem::path> lister_profils();

// The Firefox-family programs among `noms` ("firefox.exe"...) that are running,
// without ".exe", in list order. `en_cours` holds lower-cased program names.
std::vector<std::string> programmes_a_fermer(const std::vector<std::string>& noms,
                                             const std::set<std::string>& en_cours);

// (browser id, CSV path) for each site-password row (CSV path if chosen, browser
// id) whose file was chosen, in row order.
std::vector<std::pair<std::string, std::string>> iterer_paires_textes(
    const std::vector<std::pair<std::optional<std::filesystem::path>, std::string>>& lignes);

// The ids of a manifest's elements, in order, without the four that change this
// PC's own settings (Wi-Fi, printers, wallpaper, fonts) unless QMX_TOUT is set.
std::vector<std::string> filtrer_ids_elements(const std::vector<ManElement>& elements);
inline std::vector<std::string> ids_essai_restauration(const std::vector<ManElement>& elements) {
    return filtrer_ids_elements(elements);
}

}  // namespace bv
