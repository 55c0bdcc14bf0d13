#pragma once
// The restoration job on Windows: winget installs, then the restore driver.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "logiciels/inventaire.hpp"
#include "logiciels/plan.hpp"
#include "modele/manifeste.hpp"
#include "restauration/rapport.hpp"

namespace bv {

enum class StatutInstallation : std::uint8_t { Installe = 0, DejaPresent = 1, Echec = 2 };

struct InstallationWinget {
    std::string nom;
    std::string id;
    std::string version;
    std::string source;
    StatutInstallation statut = StatutInstallation::Echec;
    std::string message;  // empty on success
    bool operator==(const InstallationWinget&) const = default;
};

struct InstallationLinux {
    std::string nom;
    std::string paquet;        // the package name, or the Flathub application id
    std::string gestionnaire;  // "apt", "dnf", "pacman", "zypper", "?" or "flatpak"
    StatutInstallation statut = StatutInstallation::Echec;
    std::string message;  // empty on success
    bool operator==(const InstallationLinux&) const = default;
};

// What a finished restoration job hands to the window: the installs of its
// target system (winget on Windows, packages and Flatpaks on Linux).
struct FinRestauration {
    RapportRestauration rapport;
    std::vector<InstallationWinget> installations;
    std::vector<InstallationLinux> installations_linux;
};

// The job's result slot: filled once by the worker, taken by the window.
struct EmplacementRestauration {
    std::mutex verrou;
    std::optional<Resultat<FinRestauration>> valeur;
};

struct TravailRestauration {
    std::filesystem::path dossier;
    Manifeste manifeste;
    std::vector<std::string> cles;
    std::filesystem::path profil_cible;
    std::optional<std::string> code;
    std::shared_ptr<Progression> progression;
    std::shared_ptr<EmplacementRestauration> resultat;
    std::vector<Paquet> paquets_winget;
    bool session_courante = false;
    // Linux: the plan entries left checked, in plan order, and the plan shown.
    std::vector<EntreePlan> natifs_choisis;
    std::vector<EntreePlan> flatpaks_choisis;
    PlanLinux plan;
};

inline constexpr const char* texte_restauration_annulee =
    "Restauration annulée (les éléments déjà copiés restent en place).";

// The winget command line for one package.
std::vector<std::string> commande_winget(const std::filesystem::path& winget, const Paquet& paquet);

// Installs one package, showing winget's lines in the detail; a raised cancel flag
// kills winget (and what it started) within a fraction of a second, even while it
// prints nothing.
InstallationWinget installer_paquet_winget(const Paquet& paquet, Progression& progression);

// The worker thread's body.
void fil_restauration_windows(TravailRestauration travail);

}  // namespace bv
