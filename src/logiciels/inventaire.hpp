#pragma once
// The software inventory of the old PC (reglages/logiciels.json) and where winget is.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/json_strict.hpp"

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

// winget.exe in a folder of PATH, else under LOCALAPPDATA\Microsoft\WindowsApps.
std::optional<std::filesystem::path> trouver_winget();

}  // namespace bv
