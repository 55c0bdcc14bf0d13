#pragma once
// Restoring a migration folder onto a Windows user profile.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/progression.hpp"
#include "modele/manifeste.hpp"
#include "restauration/rapport.hpp"

namespace bv {

// 0 for most elements, 1 for "reglages.", 2 for "appdata.": files first, then
// settings, then program settings once the programs are back.
int ordre_restauration(std::string_view id);

// Restores the selected elements into `profil_cible`; nothing when the user
// cancelled (what was copied before stays in place).
std::optional<RapportRestauration> restaurer_sur_windows(const std::filesystem::path& dossier,
                                                         const Manifeste& manifeste,
                                                         const std::vector<std::string>& cles,
                                                         const std::filesystem::path& profil_cible,
                                                         bool session_courante, const std::optional<std::string>& code,
                                                         Progression& progression);

// Where an "autre." element (with at least one storage path) goes: its place
// relative to the old profile when it lay inside it, its original folder when that
// is an absolute path whose parent exists here, else Documents\Dossiers migrés.
std::filesystem::path destination_autre(const ManElement& element, std::string_view profil,
                                        const std::filesystem::path& profil_cible,
                                        const std::filesystem::path& documents);

}  // namespace bv
