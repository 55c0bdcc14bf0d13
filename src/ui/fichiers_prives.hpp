#pragma once
// Files that must not outlive the run: the printable sheet that carries the
// protection code is written apart from the capture, readable by its owner only,
// and removed on the way out.

#include <filesystem>
#include <string_view>
#include <vector>

#include "commun/resultat.hpp"

namespace bv {

class FichiersPrives {
public:
    FichiersPrives() = default;
    FichiersPrives(const FichiersPrives&) = delete;
    FichiersPrives& operator=(const FichiersPrives&) = delete;
    ~FichiersPrives() { effacer(); }

    // A new file "<prefixe>-<random><extension>" in XDG_RUNTIME_DIR (else the
    // temporary folder), created exclusively with mode 0600.
    Resultat<std::filesystem::path> creer(std::string_view prefixe, std::string_view extension,
                                          std::string_view contenu);
    // Removes every file created so far; safe to call again.
    void effacer();
    const std::vector<std::filesystem::path>& chemins() const { return chemins_; }

private:
    std::vector<std::filesystem::path> chemins_;
};

}  // namespace bv
