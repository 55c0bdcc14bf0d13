#pragma once
// The cleaner's items: what may be emptied on this Linux PC (caches, trash,
// temporary files, logs, browser data) and the rules that keep a cleaning inside
// the folders an item names. Building the list only reads folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bv {

// How the engine treats an item.
enum class GenreArticle : std::uint8_t {
    Fichiers = 0,           // delete the collected files, then the empty sub-folders
    Vide = 1,               // nothing to do
    FlatpakInutilises = 2,  // flatpak uninstall --unused
    CommandeAdmin = 3       // joins the single administrator batch
};

// One entry of an item: a single file, or a folder whose content is emptied.
struct CheminArticle {
    struct Fichier {
        std::filesystem::path chemin;
    };
    struct Dossier {
        std::filesystem::path chemin;
        // "*" and "?" wildcards, compared lower-cased; absent: every file.
        std::optional<std::string> motif;
        // Seconds; 0 means no limit.
        std::uint64_t age_min = 0;
        // Only the user's own files and folders, unless run as root.
        bool seulement_miens = false;
        // False: names beginning with "." directly inside the folder are skipped.
        bool inclure_masques = true;
    };
    std::variant<Fichier, Dossier> valeur;

    static CheminArticle fichier(std::filesystem::path chemin);
    static CheminArticle dossier(std::filesystem::path chemin);
};

// How the size left by an administrator item is measured around the batch.
struct MesureAdmin {
    enum class Genre : std::uint8_t { Aucune, Chemins, Journal };
    Genre genre = Genre::Aucune;
    std::vector<std::filesystem::path> chemins;  // for Chemins
};

// How the analysis estimates an administrator item.
struct MesureAnalyse {
    enum class Genre : std::uint8_t { Aucune, Chemins, Paquets, Journal };
    Genre genre = Genre::Aucune;
    std::vector<std::filesystem::path> chemins;  // for Chemins
};

struct ArticleNettoyage {
    std::string id;
    std::string groupe;
    std::string libelle;
    std::string titre;
    std::vector<CheminArticle> chemins;
    // While one of these runs, the item is skipped.
    std::vector<std::string> programmes;
    std::string nom_programme;
    std::string note;
    std::string commande_admin;
    std::vector<std::filesystem::path> chemins_espace_libre;
    MesureAdmin mesure_admin;
    MesureAnalyse mesure_analyse;
    bool coche = false;
    bool disponible = true;
    GenreArticle genre = GenreArticle::Fichiers;
};

// The only shell commands the administrator batch ever runs. Each ends with
// the status of the tools it ran, so that its item is judged by them: a package
// tool that is not installed is no failure, one that fails is.
inline constexpr std::string_view commande_cache_paquets =
    "s=0; if command -v paccache >/dev/null 2>&1; then paccache -rk1 || s=1; paccache -ruk0 || s=1; elif command "
    "-v pacman >/dev/null 2>&1; then pacman -Sc --noconfirm || s=1; fi; if command -v apt-get >/dev/null 2>&1; then "
    "apt-get clean || s=1; fi; if command -v dnf >/dev/null 2>&1; then dnf clean packages || s=1; fi; if command -v "
    "zypper >/dev/null 2>&1; then zypper --non-interactive clean || s=1; fi; [ $s = 0 ]";
inline constexpr std::string_view commande_journal = "journalctl --vacuum-time=7d";
inline constexpr std::string_view commande_vidages = "rm -rf /var/lib/systemd/coredump/* /var/crash/* 2>/dev/null";
bool commande_admin_connue(std::string_view commande);

// The whole list for the current user, always the same 44 items in the same
// order; `disponible` tells which apply to this PC. Never fails.
std::vector<ArticleNettoyage> catalogue_nettoyage();

// The copy a worker thread owns.
ArticleNettoyage copier_article_nettoyage(const ArticleNettoyage& article);

// A folder (links followed) that is not itself a link and is neither "/" nor the
// home folder once resolved. Any failure to read the path gives false.
bool suppression_permise(const std::filesystem::path& dossier);

// A regular file of that name in one of the folders of PATH (an empty element is
// the current folder); false when PATH is unset.
bool commande_presente(std::string_view nom);

// The fully resolved path, or the path unchanged when it cannot be resolved.
std::filesystem::path chemin_canonique(const std::filesystem::path& chemin);

// Building blocks of the catalogue.
ArticleNettoyage nouvel_article(std::string id, std::string groupe, std::string libelle, bool coche);
ArticleNettoyage avec_processus(ArticleNettoyage article, const std::vector<std::string>& programmes);
ArticleNettoyage article_application(std::string id, std::string nom,
                                     const std::vector<std::filesystem::path>& dossiers,
                                     const std::vector<std::string>& programmes, std::string note);
std::vector<ArticleNettoyage> articles_mozilla(const std::string& nom,
                                               const std::vector<std::filesystem::path>& racines_profils,
                                               const std::vector<std::filesystem::path>& racines_caches,
                                               const std::vector<std::string>& programmes);
// Entries that are folders, not links to one, in listing order; empty when unreadable.
std::vector<std::filesystem::path> sous_dossiers(const std::filesystem::path& dossier);
std::vector<std::filesystem::path> profils_chromium(const std::filesystem::path& dossier, bool profil_unique);
std::vector<std::filesystem::path> profils_mozilla(const std::vector<std::filesystem::path>& racines);
std::vector<std::filesystem::path> caches_electron(const std::vector<std::filesystem::path>& bases);
std::vector<CheminArticle> fichiers_profils(const std::vector<std::filesystem::path>& profils,
                                            const std::vector<std::string_view>& noms);
// (FLATPAK/<id>/config/<dossier>, FLATPAK/<id>/cache/<dossier>)
std::pair<std::filesystem::path, std::filesystem::path> ajouter_config_cache(std::string_view id_flatpak,
                                                                             std::string_view dossier);
// "Google Chrome" gives "google_chrome".
std::string cle_article(std::string_view nom);
// `base` with each non-empty segment of `relatif`, cut at "/" and "\".
std::filesystem::path joindre_chemin(const std::filesystem::path& base, std::string_view relatif);
// /tmp is a tmpfs according to this text of /proc/mounts.
bool tmp_est_tmpfs(std::string_view montages);

}  // namespace bv
