#pragma once
// The restoration job on Windows: winget installs, then the restore driver.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/manifeste.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "logiciels/inventaire.hpp"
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

// What a finished restoration job hands to the window.
struct FinRestauration {
    RapportRestauration rapport;
    std::vector<InstallationWinget> installations;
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
