#pragma once
// The window's settings, kept in interface.json of the configuration folder:
// the chosen look, and any other key found there kept as it is.

#include <nlohmann/json.hpp>

#include <string>

namespace bv {

using ReglagesInterface = nlohmann::json;
ReglagesInterface charger_interface();
// Pretty JSON, keys in byte order; a write failure is ignored.
void enregistrer_interface(const ReglagesInterface& reglages);
// The theme at start: "auto", "clair" or "sombre".
std::string theme_enregistre(const ReglagesInterface& reglages);

}  // namespace bv
