#pragma once
// The program's configuration folder and the interface settings kept there
// (interface.json).

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace bv {

// XDG_CONFIG_HOME, else ".config" of the home folder, then "brenvik-migration";
// created when missing.
std::filesystem::path dossier_config();

using ReglagesInterface = nlohmann::json;
ReglagesInterface charger_interface();
// Pretty JSON, keys in byte order; a write failure is ignored.
void enregistrer_interface(const ReglagesInterface& reglages);
// The theme at start: "auto", "clair" or "sombre".
std::string theme_enregistre(const ReglagesInterface& reglages);

}  // namespace bv
