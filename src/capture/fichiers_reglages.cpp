#include "capture/fichiers_reglages.hpp"

namespace bv {

// The settings steps are not part of this version yet: every settings element is
// listed in the manifest with no generated file.
Resultat<std::vector<FichierGenere>> produire_fichiers_reglages(const Element&, const std::filesystem::path&,
                                                                const OptionsCapture&) {
    return std::vector<FichierGenere>{};
}

}  // namespace bv
