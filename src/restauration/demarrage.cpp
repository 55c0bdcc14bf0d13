#include "restauration/demarrage.hpp"

#include <string>
#include <string_view>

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
// ...PowerShell, as it starts, the profile scripts at the top of these folders
// of the user's documents, the profile's own or those a OneDrive folder at its
// top keeps...
constexpr std::string_view powershell_windows[] = {"windowspowershell/", "powershell/"};
// ...a terminal the programs of this folder of the user's, which is on the
// user's PATH, when their name is typed; Excel, Word and PowerPoint what lies at
// the top of their startup folders...
struct HautWindows {
    std::string_view dossier;
    std::string_view programme;  // empty: a terminal
};
constexpr HautWindows hauts_windows[] = {{"appdata/local/microsoft/windowsapps/", ""},
                                         {"appdata/roaming/microsoft/excel/xlstart/", "Excel"},
                                         {"appdata/roaming/microsoft/word/startup/", "Word"},
                                         {"appdata/roaming/microsoft/powerpoint/startup/", "PowerPoint"}};
// ...and the SSH server lets in whoever holds one of the keys listed here.
constexpr std::string_view cles_ssh = ".ssh/authorized_keys";

bool commence_sans_casse(std::string_view texte, std::string_view debut) {
    return texte.size() >= debut.size() && egal_sans_casse_ascii(texte.substr(0, debut.size()), debut);
}

// The path as `normalise_sans_barre_finale` writes it (lexically normal, no final "/")
// when it is written so already: no empty, "." or ".." name, no final "/".
bool deja_normal(std::string_view texte) {
    if (texte.empty() || texte == "/") return true;
    std::size_t debut = texte.front() == '/' ? 1 : 0;
    for (;;) {
        const auto fin = texte.find('/', debut);
        const auto nom = texte.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        if (nom.empty() || nom == "." || nom == "..") return false;
        if (fin == std::string_view::npos) return true;
        debut = fin + 1;
    }
}

// The path in that form: its own text, or else the form built into `tampon`.
std::string_view normal(const fs::path& chemin, std::string& tampon) {
    if (deja_normal(chemin.native())) return chemin.native();
    tampon = normalise_sans_barre_finale(chemin).native();
    return tampon;
}

// The place below the target `base` that the file at `relatif` (below it, in
// normal form) would land in; nothing for any other file.
std::optional<LieuDeDemarrage> lieu_sous_cible(std::string_view base, std::string_view relatif,
                                               SystemeCible systeme) {
    // Every place of a session or a shell is a hidden name of the target.
    if (relatif.front() == '.') {
        for (const auto f : fichiers_demarrage)
            if (relatif == f) return LieuDeDemarrage{fs::path(base) / f};
        for (const auto d : dossiers_demarrage)
            if (relatif.size() > d.size() && relatif[d.size()] == '/' && relatif.starts_with(d))
                return LieuDeDemarrage{fs::path(base) / d};
        if (systeme == SystemeCible::Windows && egal_sans_casse_ascii(relatif, cles_ssh))
            return LieuDeDemarrage{fs::path(base) / relatif};
        return std::nullopt;
    }
    if (systeme != SystemeCible::Windows) return std::nullopt;
    std::string_view documents = relatif;
    if (commence_sans_casse(documents, "onedrive") && documents.find('/') != std::string_view::npos)
        documents.remove_prefix(documents.find('/') + 1);
    if (commence_sans_casse(documents, "documents/")) {
        const std::string_view dessous = documents.substr(std::string_view("documents/").size());
        for (const auto d : powershell_windows) {
            if (!commence_sans_casse(dessous, d)) continue;
            const std::string_view nom = dessous.substr(d.size());
            if (nom.find('/') != std::string_view::npos) return std::nullopt;
            if (egal_sans_casse_ascii(nom, "profile.ps1") ||
                (nom.size() > 12 && egal_sans_casse_ascii(nom.substr(nom.size() - 12), "_profile.ps1")))
                return LieuDeDemarrage{fs::path(base) / relatif, true};
            return std::nullopt;
        }
    }
    for (const auto& [d, programme] : hauts_windows)
        if (commence_sans_casse(relatif, d) && relatif.find('/', d.size()) == std::string_view::npos)
            return LieuDeDemarrage{fs::path(base) / relatif.substr(0, d.size() - 1), false, programme};
    return std::nullopt;
}

// The Startup folder the file at `chemin` (in normal form) lies below, anywhere.
std::optional<fs::path> sous_demarrage_windows(std::string_view chemin) {
    constexpr std::size_t n = std::size(demarrage_windows);
    std::string_view noms[n];
    std::size_t vus = 0;
    std::size_t debut = chemin.starts_with('/') ? 1 : 0;
    while (debut < chemin.size()) {
        const auto fin = chemin.find('/', debut);
        if (fin == std::string_view::npos) break;  // the last name is the file's own
        const std::string_view nom = chemin.substr(debut, fin - debut);
        // The names met last, the oldest dropped.
        if (vus == n) {
            for (std::size_t k = 1; k < n; ++k) noms[k - 1] = noms[k];
            --vus;
        }
        noms[vus++] = nom;
        bool trouve = vus == n;
        for (std::size_t k = 0; k < n && trouve; ++k) trouve = egal_sans_casse_ascii(noms[k], demarrage_windows[k]);
        if (trouve) return fs::path(chemin.substr(0, fin));
        debut = fin + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LieuDeDemarrage> lieu_de_demarrage(const fs::path& cible, const fs::path& fichier,
                                                 SystemeCible systeme) {
    // Both read in normal form, built only when not written so already: this
    // runs for every file restored.
    std::string tampon_fichier, tampon_cible;
    const std::string_view chemin = normal(fichier, tampon_fichier);
    if (!cible.empty()) {
        const std::string_view base = normal(cible, tampon_cible);
        std::string_view relatif;
        if (base == "/") {
            if (chemin.size() > 1 && chemin.front() == '/') relatif = chemin.substr(1);
        } else if (base == ".") {
            if (!chemin.starts_with('/') && chemin != "." && chemin != ".." && !chemin.starts_with("../"))
                relatif = chemin;
        } else if (chemin.size() > base.size() + 1 && chemin[base.size()] == '/' && chemin.starts_with(base)) {
            relatif = chemin.substr(base.size() + 1);
        }
        if (!relatif.empty())
            if (auto lieu = lieu_sous_cible(base, relatif, systeme)) return lieu;
    }
    if (systeme != SystemeCible::Windows) return std::nullopt;
    if (auto lieu = sous_demarrage_windows(chemin)) return LieuDeDemarrage{std::move(*lieu)};
    return std::nullopt;
}

}  // namespace bv
