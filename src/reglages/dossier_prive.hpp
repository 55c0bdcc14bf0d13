#pragma once
// A folder of our own for secrets that must exist in clear for a moment (site
// passwords for the user to import, Wi-Fi profiles handed to netsh).
//
// It is created exclusively with mode 0700 under XDG_RUNTIME_DIR when set, else
// under the temporary folder, and each file in it exclusively with mode 0600,
// always through the folder's own descriptor and never through a link: nothing
// someone else prepared beforehand can receive a secret.

#include <filesystem>
#include <string>
#include <string_view>

#include "commun/ouverture_sure.hpp"
#include "commun/resultat.hpp"

namespace bv {

class DossierPrive {
public:
    // "<prefixe><2 x octets_hasard hex digits>"; a name already taken is drawn again.
    static Resultat<DossierPrive> creer(std::string_view prefixe, std::size_t octets_hasard);

    DossierPrive(DossierPrive&&) noexcept = default;
    DossierPrive& operator=(DossierPrive&&) noexcept = default;

    const std::filesystem::path& chemin() const { return chemin_; }

    // Writes the file `nom` (one segment), replacing a file of that name made
    // earlier in this folder. Failure: the system's text.
    Resultat<std::filesystem::path> ecrire(std::string_view nom, std::string_view contenu);
    void supprimer(std::string_view nom);
    // Removes every file of the folder, then the folder.
    void effacer();

private:
    DossierPrive(std::filesystem::path chemin, Descripteur fd) : chemin_(std::move(chemin)), fd_(std::move(fd)) {}
    std::filesystem::path chemin_;
    Descripteur fd_;
};

// XDG_RUNTIME_DIR when set and not empty, else the temporary folder.
std::filesystem::path base_dossier_prive();

}  // namespace bv
