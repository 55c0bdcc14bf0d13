#pragma once
// The site-password exports the user attached on the capture screen: as the
// capture's options carry them, how one is recognised and where it lies.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/export_mots_de_passe.hpp"
#include "commun/resultat.hpp"

namespace bv {

// (browser id, CSV path) for each site-password row (CSV path if chosen, browser
// id) whose file was chosen, in row order.
std::vector<std::pair<std::string, std::string>> iterer_paires_textes(
    const std::vector<std::pair<std::optional<std::filesystem::path>, std::string>>& lignes);

inline constexpr std::string_view texte_pas_un_export = "n'est pas un export de mots de passe";

// A site-password export as it was found: the file the path led to (links
// resolved) and that file's identity.
struct ExportExamine {
    std::filesystem::path fichier;
    IdentiteFichier identite;
};

// The file `chemin` leads to, when it is a regular file whose first line is a
// browser's password-export header; otherwise why not: the system's text,
// "n'est pas un fichier", or `texte_pas_un_export`.
Resultat<ExportExamine> examiner_export(const std::filesystem::path& chemin);

// Whether the file `fichier` (links not followed) is still the file `identite`:
// an export said to stay on this PC must be found there.
bool export_encore_la(const std::filesystem::path& fichier, IdentiteFichier identite);

// How the sentences about an export name the folder it lies in, after "effacé":
// "de Téléchargements" when it is the Downloads folder of `profil` (the same
// folder, whatever path leads to it), else "du dossier " and its path.
std::string lieu_export(const std::filesystem::path& profil, const std::filesystem::path& dossier);

}  // namespace bv
