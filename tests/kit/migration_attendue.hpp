#pragma once
// Checks a migration folder written from the fabricated Windows profile, and
// adds to one what a capture of other folders would have put there.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/profil_windows.hpp"
#include "modele/manifeste.hpp"

namespace bv::essai {

// Differences between the migration folder `dossier` and what a capture of the
// storage paths `stockages` of `profil` must hold: each expected file with its
// content and modification time, its controle.json hash equal to what b3sum
// gives, no other file and no other hash, and no ".qmxpart" left. The wallpaper
// is expected when the folder's manifest lists "reglages.fond". Empty when they
// agree.
std::vector<std::string> ecarts_migration(const fs::path& dossier, const ProfilWindows& profil,
                                          const std::set<std::string>& stockages);

// controle.json of the migration folder `dossier` as the restore reads it
// (`lire_controle`), as a table; empty when it cannot be read.
Controle controle_stocke(const fs::path& dossier);

// The manifest of a migration of the elements `ids` (category "Fichiers", each
// named by its id) for the client "Client" by the technician "Tech".
Manifeste manifeste_de(std::vector<std::string> ids);

// Adds to the migration folder `dossier` a folder of the old PC that stood at
// `origine`: the element "autre.0000000001" ("Archives", category "Autres") in
// its manifest, and its one file releve.txt ("relevé") with its hash.
void ajouter_dossier_autre(const fs::path& dossier, const fs::path& origine);

// The files under `dossier` (links not followed), as "/"-separated relative
// paths, that hold some run of `longueur` bytes of `secret`: a secret that may
// reach a migration folder only encrypted leaves none.
std::vector<std::string> fichiers_avec_extrait(const fs::path& dossier, std::string_view secret,
                                               std::size_t longueur = 16);

// The BLAKE3 hash of a file as the b3sum program computes it.
std::string b3sum(const fs::path& fichier);

}  // namespace bv::essai
