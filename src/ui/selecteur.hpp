#pragma once
// The desktop's file and folder chooser (XDG desktop portal, else zenity). The
// call waits for the user's answer on the interface thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// One file; `extension` without its dot filters what is offered. None when
// cancelled or when no chooser is available.
std::optional<std::filesystem::path> choisir_fichier(std::string_view titre, std::string_view nom_filtre,
                                                     std::string_view extension,
                                                     const std::filesystem::path& dossier_depart);
std::optional<std::filesystem::path> choisir_dossier(std::string_view titre,
                                                     const std::filesystem::path& dossier_depart);

// The local path of a "file://" address, percent escapes decoded; none for another scheme.
std::optional<std::filesystem::path> chemin_depuis_uri(std::string_view uri);

}  // namespace bv
