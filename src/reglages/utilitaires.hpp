#pragma once
// Small helpers of the settings steps, shared with the restoration.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/resultat.hpp"

namespace bv {

// Creates or replaces the file, without following a link; made here, it goes to
// the owner of its folder (see `proprietaire_a_donner`), one already there keeps
// its own. Failure: the system's text.
Statut ecrire_fichier_entier(const std::filesystem::path& chemin, std::string_view contenu, mode_t mode = 0666);

// The first `max` texts joined by ", ".
std::string joindre_premiers(const std::vector<std::string>& textes, std::size_t max);
// Overwrites a secret held in memory before it goes away.
void effacer_secret(std::string& texte);

}  // namespace bv
