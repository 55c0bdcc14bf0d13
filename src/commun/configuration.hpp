#pragma once
// The program's configuration folder, where the window keeps its settings and
// the safe writer its key.

#include <filesystem>

namespace bv {

// XDG_CONFIG_HOME, else ".config" of the home folder, then "brenvik-migration";
// created when missing.
std::filesystem::path dossier_config();

}  // namespace bv
