#pragma once
// A folder of our own for secrets that must exist in clear for a moment (site
// passwords for the user to import, Wi-Fi profiles handed to netsh).
//
// It is created exclusively with mode 0700 under XDG_RUNTIME_DIR when set, else
// under the temporary folder, and each file in it exclusively with mode 0600,
// always through the folder's own descriptor and never through a link: nothing
// someone else prepared beforehand can receive a secret. Every file that leaves
// it goes through the wipe, and the folder stays held by this program (see
// dossiers_prives.hpp) until it is wiped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/dossiers_prives.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/resultat.hpp"

namespace bv {

class DossierPrive {
public:
    // A name already taken is drawn again. Failure: "{} : {}" (the base folder,
    // the system's text).
    static Resultat<DossierPrive> creer(ModeleDossierPrive modele);

    DossierPrive(DossierPrive&&) noexcept = default;
    DossierPrive& operator=(DossierPrive&&) noexcept = default;

    const std::filesystem::path& chemin() const { return chemin_; }

    // Writes the file `nom` (one segment), replacing a file of that name made
    // earlier in this folder. Failure: the system's text.
    Resultat<std::filesystem::path> ecrire(std::string_view nom, std::string_view contenu);
    // Wipes the file `nom`.
    void supprimer(std::string_view nom);
    // Wipes every file of the folder, then removes the folder.
    void effacer();
    // When the folder lies on a file system that keeps earlier copies of what the
    // wipe overwrites (see secrets_clairs.hpp), the to-do that says so: `sujet`
    // begins it ("Mots de passe des sites"), `secrets` names what may stay ("des
    // mots de passe"). Nothing otherwise.
    std::optional<std::string> a_faire_copies_anterieures(std::string_view sujet, std::string_view secrets) const;

private:
    DossierPrive(std::filesystem::path chemin, Descripteur fd) : chemin_(std::move(chemin)), fd_(std::move(fd)) {}
    std::filesystem::path chemin_;
    Descripteur fd_;
};

}  // namespace bv
