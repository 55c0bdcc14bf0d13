#include "restauration/demarrage.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

namespace fs = std::filesystem;

// Below the target folder: folders whose every file a session or a service
// manager runs or reads into its environment at login...
constexpr std::string_view dossiers_demarrage[] = {
    ".config/autostart",    ".config/autostart-scripts",    ".config/systemd/user", ".local/share/systemd/user",
    ".config/environment.d", ".config/plasma-workspace/env", ".kde/Autostart",       ".config/fish/conf.d",
};
// ...and the files a shell or a session runs as it starts.
constexpr std::string_view fichiers_demarrage[] = {
    ".bashrc",  ".bash_profile", ".bash_login", ".bash_logout", ".profile",    ".zshrc",
    ".zshenv",  ".zprofile",     ".zlogin",     ".zlogout",     ".xprofile",   ".xinitrc",
    ".xsession", ".xsessionrc",  ".pam_environment", ".config/fish/config.fish",
};
// Windows runs what lies in any user's (or every user's) Startup folder...
constexpr std::string_view demarrage_windows[] = {"start menu", "programs", "startup"};
// ...and PowerShell, as it starts, the profiles of the user's documents, and
// their modules as soon as a command of theirs is typed.
constexpr std::string_view powershell_windows[] = {"documents/windowspowershell", "documents/powershell"};

}  // namespace

std::optional<fs::path> lieu_de_demarrage(const fs::path& cible, const fs::path& fichier, SystemeCible systeme) {
    const auto dessous = [](std::string_view texte, std::string_view dossier) {
        return texte.starts_with(dossier) && texte.size() > dossier.size() && texte[dossier.size()] == '/';
    };
    const fs::path chemin = sans_barre_finale(fichier);
    if (!cible.empty()) {
        const fs::path base = sans_barre_finale(cible);
        const fs::path relatif = chemin.lexically_relative(base);
        if (!relatif.empty() && relatif != "." && *relatif.begin() != "..") {
            const std::string texte = relatif.generic_string();
            for (const auto f : fichiers_demarrage)
                if (texte == f) return base / f;
            for (const auto d : dossiers_demarrage)
                if (dessous(texte, d)) return base / d;
            if (systeme == SystemeCible::Windows) {
                const std::string minuscules = minuscules_ascii(texte);
                for (const auto d : powershell_windows)
                    if (dessous(minuscules, d)) return base / texte.substr(0, d.size());
            }
        }
    }
    if (systeme != SystemeCible::Windows) return std::nullopt;
    const std::vector<fs::path> segments(chemin.begin(), chemin.end());
    const std::size_t n = std::size(demarrage_windows);
    // A file below the Startup folder, not the folder itself.
    for (std::size_t i = 0; i + n < segments.size(); ++i) {
        bool trouve = true;
        for (std::size_t k = 0; k < n && trouve; ++k)
            trouve = minuscules_ascii(segments[i + k].native()) == demarrage_windows[k];
        if (!trouve) continue;
        fs::path lieu;
        for (std::size_t k = 0; k < i + n; ++k) lieu /= segments[k];
        return lieu;
    }
    return std::nullopt;
}

}  // namespace bv
