#pragma once
// Restoring a Windows capture into a Linux home folder: each element where it is
// of use on Linux (XDG folders, Mozilla profiles, bookmarks as HTML, mail as
// mbox, fonts, wallpaper, Wi-Fi, printers), the rest under ~/Vodezevur Windows
// with a to-do, and Windows-only elements only named.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/progression.hpp"
#include "modele/manifeste.hpp"
#include "restauration/rapport.hpp"

namespace bv {

// Nothing when the user cancelled (what was copied before stays in place).
std::optional<RapportRestauration> restaurer_sur_linux(const std::filesystem::path& dossier, const Manifeste& manifeste,
                                                       const std::vector<std::string>& cles,
                                                       const std::filesystem::path& maison,
                                                       const std::optional<std::string>& code,
                                                       Progression& progression);

}  // namespace bv
