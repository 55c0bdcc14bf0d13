#pragma once
// Files that must not outlive the run: the printable sheet that carries the
// protection code is written apart from the capture, in a private folder of its
// own (see reglages/dossier_prive.hpp: open to its owner only, held while the
// program runs, wiped on the way out, on a signal that ends it, and at the next
// start when a killed run left it). A task may create them while the window
// removes them.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "commun/resultat.hpp"
#include "reglages/dossier_prive.hpp"

namespace bv {

class FichiersPrives {
public:
    FichiersPrives() = default;
    FichiersPrives(const FichiersPrives&) = delete;
    FichiersPrives& operator=(const FichiersPrives&) = delete;
    ~FichiersPrives() { effacer(); }

    // A new file "<prefixe>-<random><extension>", mode 0600, in the private
    // folder, which is made at the first file.
    Resultat<std::filesystem::path> creer(std::string_view prefixe, std::string_view extension,
                                          std::string_view contenu);
    // Wipes every file created so far and the folder; safe to call again.
    void effacer();
    std::vector<std::filesystem::path> chemins() const;

private:
    mutable std::mutex verrou_;
    std::optional<DossierPrive> dossier_;
    std::vector<std::filesystem::path> chemins_;
};

}  // namespace bv
