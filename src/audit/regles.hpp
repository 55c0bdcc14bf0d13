#pragma once
// The embedded rules document of the audit: graphics vendors, NVIDIA generations,
// Wi-Fi chips, storage-controller traps, distributions and processor families.

#include <nlohmann/json.hpp>

#include <string_view>

namespace bv {

// The document as embedded, byte for byte.
std::string_view texte_regles();
// Parsed once per process (JSON null when it does not parse), then read-only.
const nlohmann::json& tables_regles();
// True when a pattern listed under `cle` matches `texte` (letters without regard
// to case, anywhere in the text).
bool famille_correspond(std::string_view texte, std::string_view cle);

}  // namespace bv
