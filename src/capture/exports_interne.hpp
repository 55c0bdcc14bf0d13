#pragma once
// The site-password exports attached to a capture, known by their file: the
// walk and the storing leave them out of the elements' files, whatever name
// they are met under, and the password step seals them.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "capture/destination.hpp"
#include "commun/identite.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "elements/export_mots_de_passe.hpp"

namespace bv::capture {

inline constexpr std::string_view texte_export_clair = texte_export_non_copie;

// One site-password export attached to the capture, as the capture found it at
// its start: `identite` is set when it is to be sealed, otherwise `refus` says why not.
struct ExportJoint {
    std::string navigateur;
    // How the texts name the browser.
    std::string libelle;
    std::filesystem::path fichier;
    std::optional<IdentiteFichier> identite;
    std::string refus;
};

// The site-password exports of the capture, known by their file rather than by
// a name: met under a second name, or through a link named as an element's
// source, it is the same file. They reach the migration folder only encrypted,
// by the password step, never among an element's files. A file that is no
// longer the one the user attached, or no export, is none of them: the walk
// judges it like any other file. A file is sealed for one browser only, the
// first it was attached to: a second seal would find it wiped.
class ExportsClairs {
public:
    explicit ExportsClairs(const OptionsCapture& options);
    bool contient(IdentiteFichier identite) const {
        return std::any_of(joints_.begin(), joints_.end(), [&](const ExportJoint& j) { return j.identite == identite; });
    }
    const std::vector<ExportJoint>& joints() const { return joints_; }

    // The password step, once every element is stored: each export sealed
    // under the capture's code into the destination, then wiped when the
    // options ask it. The browsers sealed go to `ids`, what became of each
    // export to `bilan`; an encryption or destination failure ends the run.
    Statut sceller(Destination& destination, Progression& progression, CopiesEnCours& en_cours,
                   std::vector<std::string>& ids, BilanExports& bilan) const;

private:
    std::vector<ExportJoint> joints_;
    std::optional<std::string> code_;
    bool effacer_;
    std::filesystem::path profil_;
};

}  // namespace bv::capture
