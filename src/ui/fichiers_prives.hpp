#pragma once
// Files that must not outlive the run: the printable sheet that carries the
// protection code is written apart from the capture, readable by its owner only,
// and wiped on the way out. A task may create them while the window removes
// them.

#include <filesystem>
#include <mutex>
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
    // Wipes every file created so far; safe to call again.
    void effacer();
    std::vector<std::filesystem::path> chemins() const;

private:
    mutable std::mutex verrou_;
    std::vector<std::filesystem::path> chemins_;
};

}  // namespace bv
