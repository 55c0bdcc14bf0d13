#pragma once
// What the new PC's pages decide without drawing: the address shown while
// waiting for the old PC, the checks of "Restaurer", the line under each element
// of the plan, and the files the report page writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/ecriture_sure.hpp"
#include "commun/resultat.hpp"
#include "modele/manifeste.hpp"

namespace bv {

// Reception page

// The local IPv4 address the system would use to reach a private network,
// found without sending anything; "127.0.0.1" when there is none.
std::string adresse_ip_locale();
// "<base>/Reception_<date>", or with "_2", "_3"... when that folder exists or
// was already given to an earlier reception of this run: two receptions started
// within one minute never share a folder.
std::filesystem::path dossier_reception_libre(const std::filesystem::path& base, std::string_view date);
// Gives the folder to a reception that has started; one that failed to start keeps no name.
void retenir_dossier_reception(const std::filesystem::path& dossier);
// "123456" shown as "123  456".
std::string code_en_deux_groupes(std::string_view code);

// Restore choice page

// "Sauvegarde|Vodezevur de « user » sur PC, du date".
std::string sous_titre_choix_restauration(const Manifeste& manifeste);
bool contient_minuscule(const std::set<std::string>& noms, std::string_view texte);
// The programs to close before restoring `ids`, given the running program names
// (lower case): on Windows every listed program that runs; on Linux the running
// Firefox-family browsers and Thunderbird whose profile gets replaced. Sorted,
// without repeats.
std::vector<std::string> programmes_ouverts(const std::vector<std::string>& ids,
                                            const std::set<std::string>& en_cours, bool sur_linux);
// Existing folders, outside the target profile, that a Windows restoration of
// the selected "autre." elements would add files to: the original folders a
// migration folder names. A crafted folder could aim anywhere, so the user sees
// them first.
std::vector<std::filesystem::path> dossiers_hors_profil_existants(const Manifeste& manifeste,
                                                                  const std::vector<std::string>& ids,
                                                                  const std::filesystem::path& cible);

// Plan panel

bool restaurable_sur_cible(std::string_view id, bool sur_linux);
// The line under an element's row; empty for none.
std::string ligne_explicative(const ManElement& element, bool sur_linux);
// "tout / rien" of the category of element `index`: ticks every restorable
// element of the category when one is unticked, else unticks them all.
void basculer_categorie_restauration(const std::vector<ManElement>& elements, std::vector<bool>& coches, std::size_t index,
                        bool sur_linux);

// Report page

std::string nom_affiche_navigateur(std::string_view id);
// The browser an export came from, as this Linux has it: its program (the first
// of the names its packages give it that is on PATH) and the address of its
// password page; none when it is not installed (Opera GX has no Linux version).
struct ImportLinux {
    std::string programme;
    std::string adresse;
};
std::optional<ImportLinux> import_linux(std::string_view id);
// "Rapport-migration_<client or user>_<date>.html".
std::string nom_fichier_rapport(std::string_view client, std::string_view utilisateur, std::string_view date);
// "Vodezevur <pc> <client>" with every character but letters, digits and "_" as a space.
std::string nom_profil_ostaro(std::string_view pc, std::string_view client);
// Whether the migration folder holds reglages/profil-ostaro.json, a file reached
// without a link.
bool profil_ostaro_present(const std::filesystem::path& migration);
// The profile read from reglages/profil-ostaro.json of the migration folder,
// its "name" set, written as "<nom>.json" into `dossier` (never through a link
// standing at that name). Nothing (no error) when the profile cannot be read,
// a link below the migration folder included.
Resultat<std::optional<std::filesystem::path>> exporter_profil_ostaro(const std::filesystem::path& migration,
                                                                      const std::filesystem::path& dossier,
                                                                      std::string_view nom);
// Writes the report as "Rapports de migration/<nom>" of the documents folder,
// which is created when missing and followed as the user laid it out; below it
// no link is followed. A report already there under that name is kept: this
// one takes the first free "<nom> (2)", "(3)"... (see `ecrire_sans_remplacer`). What it makes is given to `proprietaire` (see
// `proprietaire_a_donner`). Returns the file's path; the error is the system's
// text or "Lien symbolique refusé : {}".
Resultat<std::filesystem::path> enregistrer_rapport_html(const std::filesystem::path& documents,
                                                         std::string_view nom, std::string_view html,
                                                         const std::optional<Proprietaire>& proprietaire = {});

}  // namespace bv
