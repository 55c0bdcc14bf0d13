#pragma once
// The program's configuration folder, where the window keeps its settings and
// the safe writer its key.

#include <filesystem>
#include <optional>

#include "descripteur.hpp"

namespace bv {

// XDG_CONFIG_HOME, else ".config" of the home folder, then "brenvik-migration";
// created when missing as `ouvrir_dossier_config` does.
std::filesystem::path dossier_config();

// The configuration folder, open, made when missing with its missing parents,
// each folder made given to the owner of the one it is made in (see
// `creer_dossiers`): run as the administrator with a person's HOME, the
// person's. Run as the administrator, a link met on the way that someone else
// may have put there (in the person's home, in /tmp) serves only when it leads
// to a folder of the person's (the owner of HOME, else the administrator's
// own), as a dotfile manager's do: where one leads to a folder of the system
// or of someone else, nothing is read or made. The system's own links are
// followed. Nothing when the folder cannot be opened or made, or is refused.
std::optional<Descripteur> ouvrir_dossier_config();

}  // namespace bv
