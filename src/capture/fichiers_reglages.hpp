#pragma once
// The files a settings element produces on the old PC (software inventory, audit,
// printers, Wi-Fi profiles, wallpaper...), which the engine then stores like any
// copied file.

#include <filesystem>

#include "capture/capture.hpp"
#include "commun/resultat.hpp"
#include "elements/element.hpp"
#include "reglages/generes.hpp"

namespace bv {

// The generated files of `element`, written into `travail`, in the order they are
// to be stored; an error text drops them all (the engine logs it and still copies
// the element's own sources). An element that is none of the settings steps
// produces nothing.
Resultat<FichiersGeneres> produire_fichiers_reglages(const Element& element, const std::filesystem::path& travail,
                                                     const OptionsCapture& options);

// The wallpaper Windows shows (TranscodedWallpaper of the profile), when there is one.
Resultat<FichiersGeneres> capturer_fond_ecran(const std::filesystem::path& profil,
                                              const std::filesystem::path& travail);
// reglages/logiciels.json and the companion program's reglages/profil-ostaro.json.
Resultat<FichiersGeneres> capturer_logiciels(const std::filesystem::path& travail);

}  // namespace bv
