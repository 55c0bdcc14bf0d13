#include "configuration.hpp"

#include <cstdlib>

#include "ecriture_sure.hpp"

namespace bv {

namespace fs = std::filesystem;

fs::path dossier_config() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* maison = std::getenv("HOME");
    if (xdg && *xdg)
        base = xdg;
    else if (maison && *maison)
        base = fs::path(maison) / ".config";
    else
        base = fs::path(".") / ".config";
    const fs::path dossier = base / "brenvik-migration";
    (void)creer_dossiers(dossier);
    return dossier;
}

}  // namespace bv
