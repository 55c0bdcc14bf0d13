#pragma once
// The printers of the old PC: reglages/imprimantes.json, its capture and its
// restoration on Windows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "reglages/generes.hpp"

namespace bv {

struct Imprimante {
    std::string nom;
    std::string type;  // "Local" or "Connection"
    std::string pilote;
    std::string port;
    std::optional<std::string> ip;
    std::optional<std::string> partage;
    std::optional<std::string> serveur;
    bool defaut = false;
    bool operator==(const Imprimante&) const = default;
};

// The list in the text, read leniently as PowerShell writes it: a single object
// is a list of one, a value of another kind reads as empty; anything unreadable
// gives no printers.
std::vector<Imprimante> lire_imprimantes(std::string_view texte);

// The capture script, and its step: reglages/imprimantes.json from its payload
// ("[]" when there is none).
extern const std::string_view script_capture_imprimantes;
Resultat<FichiersGeneres> capturer_imprimantes(const std::filesystem::path& dossier_travail);

// The scripts of the restoration, each value as a PowerShell literal. Names are
// compared with -eq, never as wildcard patterns.
std::string script_imprimante_partagee(std::string_view nom);
std::string script_imprimante_reseau(std::string_view nom, std::string_view pilote, std::string_view port,
                                     std::string_view ip);
std::string script_imprimante_defaut(std::string_view nom);

// Installs the printers of <dossier>/reglages/imprimantes.json; adds to-do lines
// to `a_faire`; returns "{} sur {} installée(s){}".
std::string restaurer_imprimantes_windows(const std::filesystem::path& dossier, Progression& progression,
                                          std::vector<std::string>& a_faire);

}  // namespace bv
