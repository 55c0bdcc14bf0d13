#pragma once
// On the new Linux PC: which distribution runs here, and the Linux software plan
// that replaces the old PC's Windows programs (distribution packages, Flatpaks,
// vendor downloads, what is already provided, Wine, web, nothing), checked
// against the package manager before the user sees it.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logiciels/equivalences.hpp"

namespace bv {

// "debian", "fedora", "arch", "suse", or empty when the distribution is not known.
using FamilleDistribution = std::string;

struct DistributionLinux {
    std::string nom;
    FamilleDistribution famille;
    bool flatpak = false;
    bool operator==(const DistributionLinux&) const = default;
};

// One proposed item of a plan list.
struct EntreePlan {
    std::string id;       // natif target name or Flatpak id; empty in `sans_equivalent`
    std::string paquet;   // distribution package name (`natifs`, `absents_depots`)
    std::string label;
    std::string windows;  // the Windows names behind it, joined by ", "
    std::string url;      // vendor page (`editeur`, `inclus`)
    std::string note;
    bool operator==(const EntreePlan&) const = default;
};

struct PlanLinux {
    DistributionLinux distribution;
    std::vector<EntreePlan> natifs;
    std::vector<EntreePlan> flatpaks;
    std::vector<EntreePlan> absents_depots;
    std::vector<EntreePlan> editeur;
    std::vector<EntreePlan> inclus;
    std::vector<EntreePlan> wine;
    std::vector<EntreePlan> web;
    std::vector<EntreePlan> sans_equivalent;
    std::vector<std::pair<std::string, std::string>> depots_a_activer;  // (target id, repository)
    std::vector<std::string> non_reconnus;
    bool operator==(const PlanLinux&) const = default;
};

// What the plan worker stores for the window.
struct ResultatPlanLinux {
    PlanLinux plan;
    std::vector<std::string> deja_installes;  // labels, natif entries first
    // Set when the folder's software list is there but cannot be read, so that the
    // screen says so instead of showing an empty plan as if nothing was installed.
    std::string avertissement;
    bool operator==(const ResultatPlanLinux&) const = default;
};

// The embedded table of package names per family, parsed once (null when broken).
const nlohmann::json& table_noms_paquets();
// The package names of a native target in a family, in the order they are tried
// (Debian and its derivatives do not always name a program alike): the table's
// name or list of names, else the target's own name.
std::vector<std::string> noms_paquets(std::string_view id, std::string_view famille);

// The (KEY, value) pairs of an os-release text, in line order.
std::vector<std::pair<std::string, std::string>> lire_os_release(std::string_view texte);
// One line: nothing for a blank line, a comment or a line without "=".
std::optional<std::pair<std::string, std::string>> ligne_cle_valeur(std::string_view ligne);
// The distribution an os-release text describes (`flatpak` left false).
DistributionLinux distribution_depuis_os_release(std::string_view texte);
// From /etc/os-release and PATH; never fails ("Linux", no family).
DistributionLinux detecter_distribution();

EntreePlan nouvelle_entree_plan(std::string windows, std::string id, std::string label);
// Appends, or adds the Windows name to the entry that has the same id.
void ajouter_entree_plan(std::vector<EntreePlan>& liste, EntreePlan entree);
std::vector<Cible> cibles_du_genre(const Correspondance& c, std::string_view genre);
// The plan before any package manager is asked (`absents_depots` empty).
PlanLinux construire_plan_linux(const std::vector<Correspondance>& correspondances,
                                const DistributionLinux& distribution);

// What a package name may be before it reaches a command line, by the rules of
// the four families' names: letters, digits and "+-._", starting with a letter
// or a digit, not ending with "-" or ".". The availability check then keeps
// only names the package manager knows exactly.
bool nom_paquet_valide(std::string_view nom);
// A Flathub application id: three or more dot-separated parts of letters, digits,
// "_" and "-" (only the last part may hold "-"), none starting with a digit.
bool id_flatpak_valide(std::string_view id);

// Whether the repositories of the family offer exactly that package.
bool paquet_offert(const std::string& famille, const std::string& paquet);

// Drops what is installed (returning the labels), keeps what the repositories
// offer, moves the rest to a Flatpak or to `absents_depots`; installed Flatpaks
// leave the plan too. A target with several names is installed under the first
// one installed here, else under the first one offered.
std::vector<std::string> verifier_disponibilite(PlanLinux& plan, const std::vector<Correspondance>& correspondances);

}  // namespace bv
