#pragma once
// What both restore drivers share: the report of a run, the selection helpers and
// byte totals, and the step that decrypts the exported site passwords.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/progression.hpp"
#include "logiciels/plan.hpp"
#include "modele/manifeste.hpp"
#include "reglages/comptes.hpp"
#include "restauration/copie.hpp"

namespace bv {

struct LigneRapport {
    std::string libelle;
    std::string texte;
    bool operator==(const LigneRapport&) const = default;
};

struct FichierMotsDePasse {
    std::string navigateur;        // the browser id of the manifest's `mots_de_passe`
    std::filesystem::path chemin;  // the clear CSV file written
    bool operator==(const FichierMotsDePasse&) const = default;
};

struct RapportRestauration {
    std::vector<LigneRapport> lignes;
    std::vector<std::string> a_faire;
    // Control keys of the files whose content did not match controle.json.
    std::vector<std::string> non_intacts;
    // Control keys of the files that could not be put in place.
    std::vector<std::string> non_copies;
    std::vector<FichierMotsDePasse> fichiers_mots_de_passe;
    std::vector<Compte> comptes;
    std::vector<std::string> journal;
    // After a Linux restoration: the software plan that was shown.
    std::optional<PlanLinux> plan;
};

// Elements a Linux target never restores.
bool propre_a_windows(std::string_view id);
std::vector<std::string> cles_restaurables_linux(const std::vector<std::string>& cles);
std::vector<const ManElement*> elements_restaurables_linux(const std::vector<ManElement>& elements,
                                                           const std::vector<std::string>& cles);
std::vector<std::string_view> elements_propres_windows(const std::vector<ManElement>& elements,
                                                       const std::vector<std::string>& cles);

// Bytes a restoration of the selected elements will copy: each storage path
// measured in the folder (refused paths and links count nothing), the recorded
// size of an element that lists none.
std::uint64_t taille_a_restaurer(const std::filesystem::path& dossier, const std::vector<ManElement>& elements,
                                 const std::vector<std::string>& cles);
std::uint64_t taille_a_restaurer_linux(const std::filesystem::path& dossier, const std::vector<ManElement>& elements,
                                       const std::vector<std::string>& cles);

// The to-do that asks to import the decrypted site-password files, by target:
// it no longer holds once those files are wiped.
inline constexpr std::string_view a_faire_import_windows =
    "Mots de passe des sites : les importer dans chaque navigateur (boutons de la fin de la migration), puis effacer "
    "les fichiers.";
inline constexpr std::string_view a_faire_import_linux =
    "Mots de passe des sites : les importer dans le navigateur (Firefox : about:logins > ⋯ > Importer depuis un "
    "fichier ; Chrome : Gestionnaire de mots de passe > Paramètres > Importer), puis effacer les fichiers.";

// Decrypts secrets/motsdepasse/<id>.csv.chiffre of each listed browser into
// "Mots de passe <browser>.csv" of a private folder (see DossierPrive).
void dechiffrer_mots_de_passe(const std::filesystem::path& dossier, const std::vector<std::string>& mots_de_passe,
                              const std::optional<std::string>& code, SystemeCible cible, Progression& progression,
                              RapportRestauration& rapport);

// Wipes each decrypted file and then its folder, once empty (never one reached
// through a link); what cannot be wiped is left as it is.
void effacer_mots_de_passe_clairs(const std::vector<FichierMotsDePasse>& fichiers);

// Once every copy is done: clears what a cut earlier run left being written,
// moves the copy's lists into the report, says when nothing could be checked, and
// copies the job's log; every text of the report is then kept on one line
// (`controles_visibles`).
void terminer_rapport(RapportRestauration& rapport, ContexteCopie& contexte, const Progression& progression);

}  // namespace bv
