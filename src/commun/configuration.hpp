#pragma once
// The program's configuration folder, where the window keeps its settings and
// the safe writer its key.

#include <filesystem>

namespace bv {

// XDG_CONFIG_HOME, else ".config" of the home folder, then "brenvik-migration";
// created when missing, each folder made given to the owner of the one it is
// made in (see `creer_dossiers`): run as the administrator with a person's
// HOME, the person's.
std::filesystem::path dossier_config();

}  // namespace bv
