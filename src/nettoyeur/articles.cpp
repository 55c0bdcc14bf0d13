/*
 * Builds the catalogue of cleaning items for a Linux desktop and holds the checks that limit what
 * a cleaning may remove. `lire_bases` resolves the home folder and the XDG cache, data and config
 * folders, plus the Flatpak app folder. The system, application, Chromium-family and
 * Mozilla-family builders turn those folders into items, each listing file or folder paths, the
 * programs to watch and an availability flag taken from what exists now. `catalogue_nettoyage`
 * calls the builders in a fixed order, which is the order of the returned list.
 * `suppression_permise` and `identites_protegees` both use the protected set of the root and home
 * folders, resolved on first use.
 */
#include "nettoyeur/articles.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "commun/chemins.hpp"
#include "commun/identite.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// The folders an item may never empty, resolved once: later changes of HOME or
// of the current folder must not widen what a running cleaning may touch.
const std::set<fs::path>& chemins_proteges() {
    // A function-local static is initialised once, even when several threads call it first.
    // Canonical forms let a path reached through a link still match.
    static const std::set<fs::path> proteges = [] {
        std::set<fs::path> s;
        s.insert(chemin_canonique("/"));
        s.insert(chemin_canonique(dossier_maison()));
        return s;
    }();
    return proteges;
}

// An empty variable is treated like an unset one: `XDG_CACHE_HOME=""` gives `<home>/.cache`.
fs::path variable_ou(const char* nom, const fs::path& maison, std::string_view defaut) {
    const char* valeur = std::getenv(nom);
    if (valeur && *valeur) return fs::path(valeur);
    return joindre_chemin(maison, defaut);
}

struct Bases {
    fs::path maison, cache, donnees, config, flatpak;
};

Bases lire_bases() {
    Bases b;
    b.maison = dossier_maison();
    // The defaults are those of the XDG base directory specification.
    b.cache = variable_ou("XDG_CACHE_HOME", b.maison, ".cache");
    b.donnees = variable_ou("XDG_DATA_HOME", b.maison, ".local/share");
    b.config = variable_ou("XDG_CONFIG_HOME", b.maison, ".config");
    b.flatpak = joindre_chemin(b.maison, ".var/app");
    return b;
}

// The `error_code` overload turns an unreadable or missing path into false rather than an
// exception. Links are followed.
bool est_dossier(const fs::path& chemin) {
    std::error_code ec;
    return fs::is_directory(chemin, ec);
}

std::vector<CheminArticle> dossiers(const std::vector<fs::path>& chemins) {
    std::vector<CheminArticle> liste;
    for (const auto& c : chemins) liste.push_back(CheminArticle::dossier(c));
    return liste;
}

std::vector<fs::path> joindre_tous(const fs::path& base, const std::vector<std::string_view>& noms) {
    std::vector<fs::path> liste;
    for (auto nom : noms) liste.push_back(joindre_chemin(base, nom));
    return liste;
}

ArticleNettoyage article_systeme(std::string id, std::string groupe, std::string libelle, bool coche,
                                 std::vector<CheminArticle> chemins, std::string note = {}) {
    ArticleNettoyage a = nouvel_article(std::move(id), std::move(groupe), std::move(libelle), coche);
    a.chemins = std::move(chemins);
    a.note = std::move(note);
    return a;
}

// An unreadable `/proc/mounts` gives false, so `/tmp` then stays in the temporary-files item.
bool tmp_en_memoire() {
    std::ifstream f("/proc/mounts");
    if (!f) return false;
    std::stringstream tampon;
    tampon << f.rdbuf();
    return tmp_est_tmpfs(tampon.str());
}

constexpr std::string_view dossiers_paquets[] = {"/var/cache/pacman/pkg", "/var/cache/apt/archives",
                                                 "/var/cache/dnf", "/var/cache/zypp/packages",
                                                 "/var/cache/yum"};

std::vector<ArticleNettoyage> articles_systeme(const Bases& b) {
    std::vector<ArticleNettoyage> liste;

    // The trash's three folders are emptied, and its `directorysizes` index is removed as a single
    // file.
    auto corbeille = article_systeme("lin_trash", "Système", "Corbeille", true,
                                     dossiers(joindre_tous(b.donnees, {"Trash/files", "Trash/info", "Trash/expunged"})));
    corbeille.chemins.push_back(CheminArticle::fichier(joindre_chemin(b.donnees, "Trash/directorysizes")));
    liste.push_back(std::move(corbeille));

    liste.push_back(article_systeme("lin_thumbs", "Système", "Cache des miniatures", true,
                                    dossiers({joindre_chemin(b.cache, "thumbnails")})));

    std::vector<CheminArticle> temporaires;
    // `/tmp` is skipped when it is a tmpfs, since that lives in memory. `age_min` is 86400
    // seconds, the "plus de 24 h" of the note.
    for (std::string_view dossier : {"/tmp", "/var/tmp"}) {
        if (dossier == "/tmp" && tmp_en_memoire()) continue;
        CheminArticle::Dossier d;
        d.chemin = fs::path(dossier);
        d.age_min = 86400;
        d.seulement_miens = true;
        d.inclure_masques = false;
        temporaires.push_back({d});
    }
    liste.push_back(article_systeme("lin_tmp", "Système", "Fichiers temporaires", true, std::move(temporaires),
                                    "plus de 24 h"));

    liste.push_back(article_systeme(
        "lin_shaders", "Système", "Cache des shaders (carte graphique)", true,
        dossiers(joindre_tous(b.cache, {"mesa_shader_cache", "mesa_shader_cache_db", "nvidia/GLCache",
                                        "radv_builtin_shaders64"}))));

    auto flatpak = nouvel_article("lin_flatpak", "Système", "Flatpak : composants inutilisés", true);
    flatpak.genre = GenreArticle::FlatpakInutilises;
    flatpak.chemins_espace_libre = {b.maison, fs::path("/var/lib/flatpak")};
    // Available only when a regular file named `flatpak` is found on `PATH`.
    flatpak.disponible = commande_presente("flatpak");
    liste.push_back(std::move(flatpak));

    liste.push_back(article_systeme(
        "lin_dev", "Développement", "Caches pip, npm, yarn, Go, Cargo", false,
        dossiers({joindre_chemin(b.cache, "pip"), joindre_chemin(b.maison, ".npm/_cacache"),
                  joindre_chemin(b.cache, "yarn"), joindre_chemin(b.cache, "go-build"),
                  joindre_chemin(b.maison, ".cargo/registry/cache")})));

    liste.push_back(article_systeme("lin_recent", "Confidentialité", "Liste des fichiers récents", false,
                                    {CheminArticle::fichier(joindre_chemin(b.donnees, "recently-used.xbel"))}));

    const std::string admin = "Système (mot de passe admin)";
    auto paquets = nouvel_article("lin_pkg", admin, "Cache des paquets", true);
    paquets.genre = GenreArticle::CommandeAdmin;
    paquets.commande_admin = std::string(commande_cache_paquets);
    paquets.mesure_admin.genre = MesureAdmin::Genre::Chemins;
    paquets.disponible = false;
    // Every package cache folder is listed for measuring, present or not. The item is available as
    // soon as one of them exists.
    for (auto d : dossiers_paquets) {
        paquets.mesure_admin.chemins.emplace_back(d);
        if (est_dossier(fs::path(d))) paquets.disponible = true;
    }
    paquets.mesure_analyse.genre = MesureAnalyse::Genre::Paquets;
    paquets.note = "1 version gardée";
    liste.push_back(std::move(paquets));

    auto journal = nouvel_article("lin_journal", admin, "Journaux système", true);
    journal.genre = GenreArticle::CommandeAdmin;
    journal.commande_admin = std::string(commande_journal);
    journal.mesure_admin.genre = MesureAdmin::Genre::Journal;
    journal.mesure_analyse.genre = MesureAnalyse::Genre::Journal;
    journal.note = "garde 7 jours";
    journal.disponible = commande_presente("journalctl");
    liste.push_back(std::move(journal));

    auto vidages = nouvel_article("lin_coredump", admin, "Vidages de plantage (coredumps)", true);
    vidages.genre = GenreArticle::CommandeAdmin;
    vidages.commande_admin = std::string(commande_vidages);
    const std::vector<fs::path> dossiers_vidages = {"/var/lib/systemd/coredump", "/var/crash"};
    vidages.mesure_admin = {MesureAdmin::Genre::Chemins, dossiers_vidages};
    vidages.mesure_analyse = {MesureAnalyse::Genre::Chemins, dossiers_vidages};
    // Available when either coredump folder exists; both are listed for measuring either way.
    vidages.disponible = est_dossier(dossiers_vidages[0]) || est_dossier(dossiers_vidages[1]);
    liste.push_back(std::move(vidages));
    return liste;
}

std::vector<ArticleNettoyage> articles_applications(const Bases& b) {
    std::vector<ArticleNettoyage> liste;
    liste.push_back(article_application(
        "app_teams", "Microsoft Teams",
        caches_electron({joindre_chemin(b.config, "teams-for-linux"),
                         joindre_chemin(b.flatpak, "com.github.IsmaelMartinez.teams_for_linux/config/teams-for-linux")}),
        {"teams-for-linux"}, ""));
    liste.push_back(article_application(
        "app_discord", "Discord",
        caches_electron({joindre_chemin(b.config, "discord"),
                         joindre_chemin(b.flatpak, "com.discordapp.Discord/config/discord")}),
        {"discord", "discord.bin"}, ""));
    liste.push_back(article_application(
        "app_spotify", "Spotify",
        {joindre_chemin(b.cache, "spotify/Data"), joindre_chemin(b.cache, "spotify/Browser"),
         joindre_chemin(b.flatpak, "com.spotify.Client/cache/spotify/Data")},
        {"spotify"}, "titres téléchargés gardés"));

    // The same Steam folder is often reached through ~/.steam/steam as well.
    std::vector<fs::path> steam;
    // Keyed by canonical path so `~/.steam/steam`, often a link to the data folder, is not listed
    // twice. The first spelling met is kept. A missing folder is left unresolved by
    // `chemin_canonique` and therefore deduplicates only on identical text.
    std::set<fs::path> vus;
    for (const auto& candidat :
         {joindre_chemin(b.donnees, "Steam/config/htmlcache"), joindre_chemin(b.maison, ".steam/steam/config/htmlcache"),
          joindre_chemin(b.flatpak, "com.valvesoftware.Steam/.local/share/Steam/config/htmlcache")}) {
        if (vus.insert(chemin_canonique(candidat)).second) steam.push_back(candidat);
    }
    liste.push_back(article_application("app_steam", "Steam (pages du magasin)", steam, {"steam", "steamwebhelper"}, ""));
    return liste;
}

// `profil_unique` marks a browser whose config folder is itself the one profile, as set for Opera.
struct NavigateurChromium {
    std::vector<std::pair<fs::path, fs::path>> paires;  // (configuration, cache)
    std::string nom;
    std::vector<std::string> programmes;
    bool profil_unique = false;
};

std::vector<NavigateurChromium> navigateurs_chromium(const Bases& b) {
    // A native install keeps config and cache under the XDG folders with the same relative name.
    auto natif = [&](std::string_view n) {
        return std::pair{joindre_chemin(b.config, n), joindre_chemin(b.cache, n)};
    };
    std::vector<NavigateurChromium> liste;
    liste.push_back({{natif("google-chrome"), natif("google-chrome-beta"), natif("google-chrome-unstable"),
                      ajouter_config_cache("com.google.Chrome", "google-chrome"),
                      ajouter_config_cache("com.google.ChromeDev", "google-chrome-unstable")},
                     "Google Chrome", {"chrome", "google-chrome"}, false});
    liste.push_back({{natif("chromium"), ajouter_config_cache("org.chromium.Chromium", "chromium"),
                      ajouter_config_cache("io.github.ungoogled_software.ungoogled_chromium", "chromium"),
                      {joindre_chemin(b.maison, "snap/chromium/common/chromium"),
                       joindre_chemin(b.maison, "snap/chromium/common/.cache/chromium")}},
                     "Chromium", {"chromium", "chromium-browser"}, false});
    liste.push_back({{natif("BraveSoftware/Brave-Browser"),
                      ajouter_config_cache("com.brave.Browser", "BraveSoftware/Brave-Browser")},
                     "Brave", {"brave", "brave-browser"}, false});
    liste.push_back({{natif("microsoft-edge"), natif("microsoft-edge-beta"), natif("microsoft-edge-dev"),
                      ajouter_config_cache("com.microsoft.Edge", "microsoft-edge")},
                     "Microsoft Edge", {"msedge", "microsoft-edge"}, false});
    liste.push_back({{natif("vivaldi"), ajouter_config_cache("com.vivaldi.Vivaldi", "vivaldi")},
                     "Vivaldi", {"vivaldi-bin", "vivaldi"}, false});
    liste.push_back({{natif("opera"), ajouter_config_cache("com.opera.Opera", "opera")}, "Opera", {"opera"}, true});
    return liste;
}

// Profiles are looked for only in the config folders, and only they decide availability. The cache
// folders are searched too, when distinct, for caches of the same profile names.
std::vector<ArticleNettoyage> articles_chromium(const NavigateurChromium& n) {
    std::vector<fs::path> profils;
    for (const auto& paire : n.paires) {
        for (auto& p : profils_chromium(paire.first, n.profil_unique)) profils.push_back(std::move(p));
    }
    std::vector<CheminArticle> caches;
    for (const auto& [config, cache] : n.paires) {
        std::vector<fs::path> bases{config};
        if (!cache.empty() && cache != config) bases.push_back(cache);
        // For example, a config folder holding `Default` and `Profile 1`, with a cache folder
        // holding `Default`, gives 3 × 8 profile caches plus 2 × 3 root shader caches, 30 paths in
        // all.
        for (const auto& base : bases) {
            for (const auto& profil : profils_chromium(base, n.profil_unique)) {
                for (auto nom : {"Cache", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache",
                                 "Service Worker/CacheStorage", "Service Worker/ScriptCache"}) {
                    caches.push_back(CheminArticle::dossier(joindre_chemin(profil, nom)));
                }
            }
            // Root-level shader caches exist beside the profile folders, so they are added only
            // for multi-profile browsers.
            if (!n.profil_unique) {
                for (auto nom : {"ShaderCache", "GrShaderCache", "GraphiteDawnCache"}) {
                    caches.push_back(CheminArticle::dossier(joindre_chemin(base, nom)));
                }
            }
        }
    }
    // The browser name gives the id stem. Each item id is that stem plus a suffix, and each title
    // is the name plus a label, for example "Brave — Cache".
    const std::string cle = cle_article(n.nom);
    auto article = [&](std::string suffixe, std::string libelle, bool coche, std::vector<CheminArticle> chemins,
                       std::string_view titre) {
        ArticleNettoyage a = nouvel_article(cle + suffixe, n.nom, std::move(libelle), coche);
        a.chemins = std::move(chemins);
        a.titre = n.nom + " — " + std::string(titre);
        // All three items share one flag: available as soon as one profile was found, even if a
        // given path list is empty.
        a.disponible = !profils.empty();
        return avec_processus(std::move(a), n.programmes);
    };
    std::vector<ArticleNettoyage> liste;
    liste.push_back(article("_cache", "Cache", true, std::move(caches), "Cache"));
    liste.push_back(article("_cookies", "Cookies (vous déconnecte des sites)", false,
                            fichiers_profils(profils, {"Network/Cookies", "Network/Cookies-journal", "Cookies",
                                                       "Cookies-journal"}),
                            "Cookies"));
    liste.push_back(article("_history", "Historique de navigation", false,
                            fichiers_profils(profils, {"History", "History-journal", "Visited Links", "Top Sites",
                                                       "Top Sites-journal"}),
                            "Historique"));
    return liste;
}

void ajouter_mozilla(std::vector<ArticleNettoyage>& liste, const Bases& b) {
    const fs::path firefox = joindre_chemin(b.flatpak, "org.mozilla.firefox");
    const fs::path snap = joindre_chemin(b.maison, "snap/firefox/common");
    const fs::path librewolf = joindre_chemin(b.flatpak, "io.gitlab.librewolf-community");
    struct Ligne {
        std::string nom;
        std::vector<std::string> programmes;
        std::vector<fs::path> profils, caches;
    };
    // Each row lists profile roots and cache roots for native, Flatpak and, where present, snap
    // installs.
    const std::vector<Ligne> lignes = {
        {"Firefox",
         {"firefox", "firefox-bin", "firefox-esr"},
         {joindre_chemin(b.maison, ".mozilla/firefox"), joindre_chemin(b.config, "mozilla/firefox"),
          joindre_chemin(firefox, ".mozilla/firefox"), joindre_chemin(firefox, "config/mozilla/firefox"),
          joindre_chemin(snap, ".mozilla/firefox")},
         {joindre_chemin(b.cache, "mozilla/firefox"), joindre_chemin(firefox, "cache/mozilla/firefox"),
          joindre_chemin(snap, ".cache/mozilla/firefox")}},
        {"LibreWolf",
         {"librewolf"},
         {joindre_chemin(b.maison, ".librewolf"), joindre_chemin(b.config, "librewolf"),
          joindre_chemin(librewolf, ".librewolf"), joindre_chemin(librewolf, "config/librewolf")},
         {joindre_chemin(b.cache, "librewolf"), joindre_chemin(librewolf, "cache/librewolf")}},
        {"Waterfox",
         {"waterfox", "waterfox-bin"},
         {joindre_chemin(b.maison, ".waterfox"), joindre_chemin(b.flatpak, "net.waterfox.waterfox/.waterfox")},
         {joindre_chemin(b.cache, "waterfox"), joindre_chemin(b.flatpak, "net.waterfox.waterfox/cache/waterfox")}},
        {"Zen",
         {"zen", "zen-bin"},
         {joindre_chemin(b.maison, ".zen"), joindre_chemin(b.config, "zen"),
          joindre_chemin(b.flatpak, "app.zen_browser.zen/.zen")},
         {joindre_chemin(b.cache, "zen"), joindre_chemin(b.flatpak, "app.zen_browser.zen/cache/zen")}},
        {"Cachy Browser", {"cachy-browser"}, {joindre_chemin(b.maison, ".cachy")}, {joindre_chemin(b.cache, "cachy")}},
        {"Floorp",
         {"floorp"},
         {joindre_chemin(b.maison, ".floorp"), joindre_chemin(b.flatpak, "one.ablaze.floorp/.floorp")},
         {joindre_chemin(b.cache, "floorp"), joindre_chemin(b.flatpak, "one.ablaze.floorp/cache/floorp")}},
    };
    // Each row adds a cache item and a cookie item, in row order.
    for (const auto& l : lignes) {
        for (auto& a : articles_mozilla(l.nom, l.profils, l.caches, l.programmes)) liste.push_back(std::move(a));
    }
}

}  // namespace

// A file path carries only the path. A folder path gets `Dossier`'s default options with only its
// path set.
CheminArticle CheminArticle::fichier(std::filesystem::path chemin) { return {Fichier{std::move(chemin)}}; }

CheminArticle CheminArticle::dossier(std::filesystem::path chemin) {
    Dossier d;
    d.chemin = std::move(chemin);
    return {std::move(d)};
}

ArticleNettoyage copier_article_nettoyage(const ArticleNettoyage& article) { return article; }

// Accepts exactly the three command constants the catalogue assigns to its admin items, and
// nothing else.
bool commande_admin_connue(std::string_view commande) {
    return commande == commande_cache_paquets || commande == commande_journal || commande == commande_vidages;
}

// A failure such as a missing path or a missing permission returns the path unchanged instead of
// throwing.
fs::path chemin_canonique(const fs::path& chemin) {
    std::error_code ec;
    fs::path resolu = fs::canonical(chemin, ec);
    return ec ? chemin : resolu;
}

// `lstat` refuses a link before anything resolves it, and `stat` then requires a folder. The
// canonical form is compared with the protected set, so a path such as `<home>/.` that resolves to
// the home folder is refused too.
bool suppression_permise(const fs::path& dossier) {
    struct stat lien {};
    struct stat cible {};
    if (::lstat(dossier.c_str(), &lien) != 0 || S_ISLNK(lien.st_mode)) return false;
    if (::stat(dossier.c_str(), &cible) != 0 || !S_ISDIR(cible.st_mode)) return false;
    std::error_code ec;
    const fs::path resolu = fs::canonical(dossier, ec);
    if (ec) return false;
    return !chemins_proteges().contains(resolu);
}

namespace nettoyage {

// A protected path that `stat` cannot read is left out of the list.
std::vector<IdentiteFichier> identites_protegees() {
    std::vector<IdentiteFichier> identites;
    for (const auto& chemin : chemins_proteges()) {
        struct stat s {};
        if (::stat(chemin.c_str(), &s) == 0) identites.push_back(identite_de(s));
    }
    return identites;
}

}  // namespace nettoyage

// Each `PATH` entry is tried in turn, and an empty entry means the current folder. For example,
// `/usr/bin::/bin` is tried as `/usr/bin`, `.`, `/bin`. An unset `PATH` gives false. Any regular
// file found through `stat`, with links followed, counts.
bool commande_presente(std::string_view nom) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view reste(path);
    for (;;) {
        const auto deux_points = reste.find(':');
        const std::string_view entree = reste.substr(0, deux_points);
        const fs::path dossier = entree.empty() ? fs::path(".") : fs::path(std::string(entree));
        struct stat s {};
        if (::stat((dossier / std::string(nom)).c_str(), &s) == 0 && S_ISREG(s.st_mode)) return true;
        if (deux_points == std::string_view::npos) return false;
        reste.remove_prefix(deux_points + 1);
    }
}

// Default values that builders override: the title is the label, the program name is the group,
// the item is available, and its kind is `Fichiers`.
ArticleNettoyage nouvel_article(std::string id, std::string groupe, std::string libelle, bool coche) {
    ArticleNettoyage a;
    a.id = std::move(id);
    a.groupe = std::move(groupe);
    a.libelle = std::move(libelle);
    a.titre = a.libelle;
    a.nom_programme = a.groupe;
    a.coche = coche;
    a.disponible = true;
    a.genre = GenreArticle::Fichiers;
    return a;
}

ArticleNettoyage avec_processus(ArticleNettoyage article, const std::vector<std::string>& programmes) {
    article.programmes = programmes;
    return article;
}

// Empty paths are skipped, and the item is available only when one listed folder exists. The
// program name is cut before " (", so "Steam (pages du magasin)" gives "Steam".
ArticleNettoyage article_application(std::string id, std::string nom, const std::vector<fs::path>& dossiers_app,
                                     const std::vector<std::string>& programmes, std::string note) {
    ArticleNettoyage a = nouvel_article(std::move(id), "Applications", nom, false);
    a.disponible = false;
    for (const auto& d : dossiers_app) {
        if (d.empty()) continue;
        a.chemins.push_back(CheminArticle::dossier(d));
        if (est_dossier(d)) a.disponible = true;
    }
    a.programmes = programmes;
    a.note = std::move(note);
    a.titre = nom + " — Cache";
    const auto parenthese = nom.find(" (");
    a.nom_programme = parenthese == std::string::npos ? nom : nom.substr(0, parenthese);
    return a;
}

// Empty roots are dropped before searching. Caches are taken from every subfolder of each cache
// root and from every profile, three names each.
std::vector<ArticleNettoyage> articles_mozilla(const std::string& nom, const std::vector<fs::path>& racines_profils,
                                               const std::vector<fs::path>& racines_caches,
                                               const std::vector<std::string>& programmes) {
    std::vector<fs::path> profils_racines, caches_racines;
    for (const auto& r : racines_profils) if (!r.empty()) profils_racines.push_back(r);
    for (const auto& r : racines_caches) if (!r.empty()) caches_racines.push_back(r);

    const auto profils = profils_mozilla(profils_racines);
    std::vector<CheminArticle> caches;
    auto trois = [&](const fs::path& dossier) {
        for (auto n : {"cache2", "startupCache", "thumbnails"}) caches.push_back(CheminArticle::dossier(dossier / n));
    };
    for (const auto& racine : caches_racines) {
        for (const auto& sous : sous_dossiers(racine)) trois(sous);
    }
    for (const auto& profil : profils) trois(profil);

    // Three cookie files per profile: the SQLite database and its write-ahead-log and
    // shared-memory companions.
    std::vector<CheminArticle> cookies;
    for (const auto& profil : profils) {
        for (auto n : {"cookies.sqlite", "cookies.sqlite-wal", "cookies.sqlite-shm"}) {
            cookies.push_back(CheminArticle::fichier(profil / n));
        }
    }
    const std::string cle = cle_article(nom);
    auto article = [&](std::string suffixe, std::string libelle, bool coche, std::vector<CheminArticle> chemins,
                       std::string_view titre) {
        ArticleNettoyage a = nouvel_article(cle + suffixe, nom, std::move(libelle), coche);
        a.chemins = std::move(chemins);
        a.titre = nom + " — " + std::string(titre);
        // Both items are available only when some profile with a `prefs.js` was found.
        a.disponible = !profils.empty();
        return avec_processus(std::move(a), programmes);
    };
    std::vector<ArticleNettoyage> liste;
    liste.push_back(article("_cache", "Cache", true, std::move(caches), "Cache"));
    liste.push_back(article("_cookies", "Cookies (vous déconnecte des sites)", false, std::move(cookies), "Cookies"));
    return liste;
}

// A listing error stops the scan and keeps what was gathered so far. `symlink_status` does not
// follow links, and an entry whose type cannot be read is skipped.
std::vector<fs::path> sous_dossiers(const fs::path& dossier) {
    std::vector<fs::path> liste;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec);
    if (ec) return liste;
    for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
        if (ec) break;
        // A link is not a profile nor a cache of this place: it may lead to the
        // person's documents, or to a profile kept on another disk.
        std::error_code ec_type;
        if (it->symlink_status(ec_type).type() == fs::file_type::directory) liste.push_back(it->path());
    }
    return liste;
}

// `est_dossier` follows links, so a single-profile folder is checked again for being a link
// itself. In multi-profile mode only `Default`, `System Profile`, `Guest Profile` and `Profile …`
// subfolders count.
std::vector<fs::path> profils_chromium(const fs::path& dossier, bool profil_unique) {
    if (!est_dossier(dossier)) return {};
    if (profil_unique) {
        std::error_code ec;
        if (fs::is_symlink(dossier, ec)) return {};
        return {dossier};
    }
    std::vector<fs::path> profils;
    for (auto& sous : sous_dossiers(dossier)) {
        const std::string nom = sous.filename().string();
        if (nom == "Default" || nom == "System Profile" || nom == "Guest Profile" || nom.starts_with("Profile ")) {
            profils.push_back(std::move(sous));
        }
    }
    return profils;
}

// A subfolder counts as a profile only when it holds a regular `prefs.js`, which is followed if it
// is a link.
std::vector<fs::path> profils_mozilla(const std::vector<fs::path>& racines) {
    std::vector<fs::path> profils;
    for (const auto& racine : racines) {
        for (auto& sous : sous_dossiers(racine)) {
            std::error_code ec;
            if (fs::is_regular_file(sous / "prefs.js", ec)) profils.push_back(std::move(sous));
        }
    }
    return profils;
}

// Seven cache names per base, added without checking that they exist.
std::vector<fs::path> caches_electron(const std::vector<fs::path>& bases) {
    std::vector<fs::path> liste;
    for (const auto& base : bases) {
        for (auto nom : {"Cache", "Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache",
                         "Service Worker/CacheStorage", "Service Worker/ScriptCache"}) {
            liste.push_back(joindre_chemin(base, nom));
        }
    }
    return liste;
}

std::vector<CheminArticle> fichiers_profils(const std::vector<fs::path>& profils,
                                            const std::vector<std::string_view>& noms) {
    std::vector<CheminArticle> liste;
    for (const auto& profil : profils) {
        for (auto nom : noms) liste.push_back(CheminArticle::fichier(joindre_relatif(profil, nom)));
    }
    return liste;
}

// Reads the base folders again, so the Flatpak root here follows the home folder as resolved now.
std::pair<fs::path, fs::path> ajouter_config_cache(std::string_view id_flatpak, std::string_view dossier) {
    const fs::path flatpak = lire_bases().flatpak;
    const std::string id(id_flatpak), nom(dossier);
    return {joindre_chemin(flatpak, id + "/config/" + nom), joindre_chemin(flatpak, id + "/cache/" + nom)};
}

std::string cle_article(std::string_view nom) {
    // Each byte of the lower-case name that is not an ASCII letter or digit becomes '_', so the
    // space in "Cachy Browser" gives "cachy_browser".
    const std::string minuscules = en_minuscules(nom);
    std::string cle;
    // Non-ASCII letters never occur in the browser names; a byte that is not an
    // ASCII letter or digit is replaced on its own.
    for (unsigned char c : minuscules) cle += std::isalnum(c) ? static_cast<char>(c) : '_';
    return cle;
}

fs::path joindre_chemin(const fs::path& base, std::string_view relatif) {
    // The same cut at "/" and "\" as for Windows paths, empty segments dropped.
    return joindre_chemin_windows(base, relatif);
}

// Each line is split on whitespace into device, mount point and type. "tmpfs /tmp tmpfs rw 0 0"
// matches. A line with fewer than three fields fails extraction and is skipped.
bool tmp_est_tmpfs(std::string_view montages) {
    for (const auto ligne : lignes(montages, FinsDeLigne::Lf)) {
        std::istringstream champs{std::string(ligne)};
        std::string appareil, point, type;
        if (champs >> appareil >> point >> type && point == "/tmp" && type == "tmpfs") return true;
    }
    return false;
}

// System items come first, then applications, Chromium-family browsers and Mozilla-family
// browsers; the list keeps that order.
std::vector<ArticleNettoyage> catalogue_nettoyage() {
    const Bases b = lire_bases();
    std::vector<ArticleNettoyage> liste = articles_systeme(b);
    for (auto& a : articles_applications(b)) liste.push_back(std::move(a));
    for (const auto& n : navigateurs_chromium(b)) {
        for (auto& a : articles_chromium(n)) liste.push_back(std::move(a));
    }
    ajouter_mozilla(liste, b);
    return liste;
}

}  // namespace bv
