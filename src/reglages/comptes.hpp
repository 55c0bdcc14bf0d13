#pragma once
// The mail accounts to set up again: reglages/comptes-courriel.json.

#include <filesystem>
#include <string>
#include <vector>

#include "commun/json_strict.hpp"
#include "commun/resultat.hpp"
#include "reglages/generes.hpp"

namespace bv {

// Fields in file key order.
struct Compte {
    std::string profil;
    std::string nom;
    std::string courriel;
    std::string genre;
    std::string serveur;
    bool operator==(const Compte&) const = default;
};

Statut lire_strict(LecteurJson& l, Compte& c);

// Pretty JSON of the list, as stored.
std::string texte_comptes_courriel(const std::vector<Compte>& comptes);
// <dossier>/reglages/comptes-courriel.json; a missing or unreadable file gives none.
std::vector<Compte> lire_comptes_courriel(const std::filesystem::path& dossier);
// The capture step: no account is gathered, so the file holds "[]".
Resultat<FichiersGeneres> capturer_comptes_courriel(const std::filesystem::path& dossier_travail);

}  // namespace bv
