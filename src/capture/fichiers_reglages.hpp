#pragma once
// The files a settings element produces on the old PC (software inventory, audit,
// printers, Wi-Fi profiles, wallpaper...), which the engine then stores like any
// copied file.

#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "commun/resultat.hpp"
#include "elements/element.hpp"

namespace bv {

struct FichierGenere {
    // Where the step wrote it, inside the work folder.
    std::filesystem::path chemin;
    // Where it goes in the migration folder.
    std::string relatif;
};

// The generated files of `element`, written into `travail`, in the order they are
// to be stored; an error text drops them all (the engine logs it and still copies
// the element's own sources).
Resultat<std::vector<FichierGenere>> produire_fichiers_reglages(const Element& element,
                                                                const std::filesystem::path& travail,
                                                                const OptionsCapture& options);

}  // namespace bv
