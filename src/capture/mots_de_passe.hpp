#pragma once
// The site-password exports the user attached on the capture screen, as the
// capture's options carry them.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bv {

// (browser id, CSV path) for each site-password row (CSV path if chosen, browser
// id) whose file was chosen, in row order.
std::vector<std::pair<std::string, std::string>> iterer_paires_textes(
    const std::vector<std::pair<std::optional<std::filesystem::path>, std::string>>& lignes);

}  // namespace bv
