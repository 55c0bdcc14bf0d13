#pragma once
// The elements a headless test restoration applies: those that do not change this
// PC's own settings, unless QMX_TOUT asks for everything.

#include <string>
#include <vector>

#include "modele/manifeste.hpp"

namespace bv {

// The ids of a manifest's elements, in order, without the four that change this
// PC's own settings (Wi-Fi, printers, wallpaper, fonts) unless QMX_TOUT is set.
std::vector<std::string> filtrer_ids_elements(const std::vector<ManElement>& elements);

}  // namespace bv
