#pragma once
// Stand-ins for the cleaner's process list and free-space query and for the
// capture sheet, until those modules are merged; removed then.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/manifeste.hpp"

namespace bv {

inline std::set<std::string> processus_en_cours() { return {}; }
inline std::uint64_t espace_libre(const std::vector<std::filesystem::path>&) { return 0; }
inline std::string fiche_capture(const Manifeste&, std::string_view, const std::optional<std::string>&) {
    return "<!doctype html><title>Fiche de capture</title>";
}

}  // namespace bv
