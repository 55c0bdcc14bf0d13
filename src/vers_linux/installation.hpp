#pragma once
// The restoration job on Linux: the chosen distribution packages in one
// administrator run, the chosen Flathub applications for the user, then the
// restore driver.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/processus.hpp"
#include "logiciels/plan.hpp"
#include "restauration/travail.hpp"

namespace bv {

inline constexpr unsigned delai_pkexec = 3600;
inline constexpr const char* chemin_pkexec = "/usr/bin/pkexec";
inline constexpr const char* depot_flathub = "https://dl.flathub.org/repo/flathub.flatpakrepo";

struct GestionnairePaquets {
    std::string_view rafraichir;
    std::string_view installer;
    std::string_view nom;        // "apt", "dnf", "pacman", "zypper"
    std::string_view programme;  // the program the script runs: "apt-get", "dnf"...
};
// The commands of a distribution family; nothing for an unknown family.
const GestionnairePaquets* gestionnaire_pour(std::string_view famille);

// The line the script run as administrator prints first: pkexec has let it run.
inline constexpr std::string_view marque_autorise = "@@DEBUT";

// The script run as administrator: its first line, then one refresh, then each
// package installed in turn with one marker line "@@OK <name>" or "@@ECHEC
// <name>"; for a refused package, the package manager's error output follows on
// the error output, each line after "@@ERREUR <name> ". Once authorised, the run
// cannot be killed by the program, so the script bounds itself to `limite` seconds.
std::string script_installation(const GestionnairePaquets& g, const std::vector<std::string>& paquets,
                                unsigned limite = delai_pkexec - 60);

// The result of each package from the run's status and outputs, said in French
// (pkexec missing, the password dialog closed, the account not an
// administrator, the package refused or the package database held by another
// install, the script stopped or failed with its status), then after " — " the
// line of the package manager or of the run that best says why.
std::vector<InstallationLinux> resultats_paquets(const std::vector<EntreePlan>& paquets, std::string_view gestionnaire,
                                                 const SortieCommande& sortie);
// The result of one Flathub install from its run, its reason followed the same
// way by flatpak's last line.
InstallationLinux resultat_flatpak(const EntreePlan& application, const SortieCommande& sortie);
// Whether Flathub has exactly that application, from the answer of
// "flatpak remote-info --show-ref" (its matched ref, "app/<id>/<arch>/<branch>").
bool flathub_a_exactement(std::string_view id, const SortieCommande& reponse);

// Why the distribution packages of a plan of that family cannot be installed
// on this PC, for the restore page to say before anything is asked: its package
// manager or pkexec missing. Nothing when they can be, or when the family is
// unknown (the plan says that on its own).
std::optional<std::string> obstacle_paquets(std::string_view famille, const std::string& pkexec = chemin_pkexec);

// The packages and applications of the job, installed in that order.
// `pkexec` is the program asked for administrator rights (its full path).
std::vector<InstallationLinux> installer_logiciels_linux(const std::vector<EntreePlan>& natifs,
                                                         const std::vector<EntreePlan>& flatpaks,
                                                         std::string_view famille, Progression& progression,
                                                         const std::string& pkexec = chemin_pkexec);

// From the software to the files: while `mesurer` measures the migration
// folder, after software was installed (`apres_logiciels`), the step says so and
// the counters still count software, every item handled; then they count the
// bytes to restore.
void passer_aux_fichiers(Progression& progression, bool apres_logiciels, const std::function<std::uint64_t()>& mesurer);

// A package's reason when the person closed the password dialog (pkexec's 126).
inline constexpr std::string_view texte_demande_fermee =
    "mot de passe administrateur non fourni (demande fermée) : relancer la restauration avec ces logiciels, voir "
    "« À faire »";
// A package's reason when "Annuler" withdrew the password request.
inline constexpr std::string_view texte_demande_retiree =
    "installation annulée : la demande de mot de passe administrateur a été retirée";
// The to-do line of the software that could not be installed, none when all
// were; after a closed password dialog it says what to start again, and from
// which migration folder.
std::optional<std::string> a_faire_logiciels(const std::vector<InstallationLinux>& installations,
                                             const std::filesystem::path& dossier);

// The worker thread's body.
void fil_restauration_linux(TravailRestauration travail);

}  // namespace bv
