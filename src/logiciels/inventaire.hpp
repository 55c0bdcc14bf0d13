#pragma once
// The software of the old Windows PC: what winget and the Uninstall registry keys
// list, the programs winget does not know (to reinstall by hand), the file
// reglages/logiciels.json that carries them to the new PC, and the PC profile of
// the companion program.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/emplacement.hpp"
#include "commun/json_strict.hpp"
#include "commun/resultat.hpp"

namespace bv {

// One winget package. Fields in file key order.
struct Paquet {
    std::string nom;
    std::string id;
    std::string version;
    std::string source;  // "winget" or "msstore"
    bool operator==(const Paquet&) const = default;
};

// One program of the Windows Uninstall registry keys. Fields in file key order.
struct LogicielRegistre {
    std::string nom;
    std::string version;
    std::string editeur;
    bool bruit = false;
    bool operator==(const LogicielRegistre&) const = default;
};

struct Inventaire {
    std::vector<Paquet> winget;
    std::vector<LogicielRegistre> registre;
    // The registry programs that winget does not know: to reinstall by hand.
    std::vector<LogicielRegistre> manuels;
    bool operator==(const Inventaire&) const = default;
};

Statut lire_strict(LecteurJson& l, Paquet& p);
Statut lire_strict(LecteurJson& l, LogicielRegistre& r);
Statut lire_strict(LecteurJson& l, Inventaire& i);

// <dossier>/reglages/logiciels.json: an object of the current form, or the older
// array of registry programs. Anything unreadable gives an empty inventory.
Inventaire lire_inventaire_logiciels(const std::filesystem::path& dossier);
// The same, but a file that is there and cannot be read gives
// "logiciels.json illisible : {}" instead of an empty inventory, for the places
// that show the plan; a missing file is an empty inventory.
Resultat<Inventaire> charger_inventaire_logiciels(const std::filesystem::path& dossier);

// The text of logiciels.json (pretty, two-space indent).
std::string ecrire_inventaire_logiciels(const Inventaire& inventaire);
nlohmann::ordered_json ecrire_logiciels_registre(const std::vector<LogicielRegistre>& liste);

// Program names for the matcher: registry names without noise, then winget
// names, blank ones skipped, each as stored.
std::vector<std::string> noms_logiciels(const Inventaire& inventaire);

// The PC profile of the companion program (reglages/profil-ostaro.json).
nlohmann::json profil_logiciels(std::string_view nom, const std::vector<Paquet>& paquets);
nlohmann::json paquet_profil(const Paquet& paquet);

// winget.exe in a folder of PATH, else under LOCALAPPDATA\Microsoft\WindowsApps.
std::optional<std::filesystem::path> trouver_winget();
// A winget package id as it may reach winget's command line: letters, digits and
// "+-._", not empty, not starting with "-" (ids come from a migration folder).
bool id_winget_valide(std::string_view id);
// "winget --version" (20 s) answers with a text beginning with "v".
bool winget_utilisable();

// Absent when winget cannot be used here; otherwise its packages, maybe none.
using ResultatListeWinget = std::optional<std::vector<Paquet>>;
ResultatListeWinget lister_winget();
// One line of winget's output as the console last showed it (after the last
// carriage return, right-trimmed); empty for blank and spinner lines.
std::string nettoyer_ligne_winget(std::string_view ligne);
// The packages of a "winget list" text (standard output, a line feed, error
// output), "\r\n" counting as a line end.
std::vector<Paquet> lire_liste_winget(std::string_view texte);

// The PowerShell script that lists the Uninstall registry keys.
std::string_view script_registre();
std::vector<LogicielRegistre> lister_logiciels_registre();
// The programs of the script's output: names with white space collapsed, first
// spelling of a repeated name kept, noise flagged, sorted by lower-cased name.
std::vector<LogicielRegistre> lire_logiciels_registre(std::string_view sortie);

// The registry programs that are not noise and that no winget key (normalised
// winget name) matches, equal or, past 4 bytes, as a prefix either way.
std::vector<LogicielRegistre> installations_manuelles(const std::vector<LogicielRegistre>& registre,
                                                      const std::vector<std::string>& cles_winget);
// winget, then the registry, then the manual installs.
Inventaire inventorier_logiciels();

// The software check of the restoration screens: the worker stores the listing
// in the slot, replacing what was there.
using EmplacementListeWinget = EmplacementResultat<ResultatListeWinget>;
void fil_liste_winget(std::shared_ptr<EmplacementListeWinget> emplacement);

}  // namespace bv
