/*
 * Builds the catalogue of elements a migration can copy from one user profile: known folders,
 * OneDrive copies, other profile folders, browsers, mail, Office files, Windows settings and
 * application settings. Each element carries its source paths, its storage path in the migration
 * folder, a note and a default tick. catalogue_elements builds candidates in a fixed order from
 * the tables at the top and from folder listings read with POSIX calls. It keeps only those whose
 * source exists (or that are settings) and passes each through a Registre so ids and storage paths
 * stay distinct. The tables also answer lookups by element id, browser id and folder label.
 */
#include "elements/catalogue.hpp"

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "elements/listes_mozilla.hpp"
#include "elements/logiciel.hpp"
#include "modele/empreinte.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>

namespace bv {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- tables

constexpr std::string_view programme_chrome[] = {"Google\\Chrome\\Application\\chrome.exe"};
// A browser's program path below a Windows base folder, in backslash form; trouver_navigateur
// joins each one to ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA, in that order.
constexpr std::string_view programme_edge[] = {"Microsoft\\Edge\\Application\\msedge.exe"};
constexpr std::string_view programme_brave[] = {"BraveSoftware\\Brave-Browser\\Application\\brave.exe"};
constexpr std::string_view programme_vivaldi[] = {"Vivaldi\\Application\\vivaldi.exe"};
constexpr std::string_view programme_chromium[] = {"Chromium\\Application\\chrome.exe"};
constexpr std::string_view programme_opera[] = {"Programs\\Opera\\opera.exe"};
constexpr std::string_view programme_operagx[] = {"Programs\\Opera GX\\opera.exe"};

// Shared by rows: Chrome and Chromium open the same password page, and so do both Opera rows.
constexpr std::string_view mdp_chrome = "chrome://password-manager/passwords";
constexpr std::string_view mdp_opera = "opera://settings/passwords";

// One row per browser. Its id gives the element id "nav.<id>" and the storage "navigateurs/<id>",
// and its executable is the program to close. The Firefox-family rows have no password page and no
// program paths, and both flags false; a false `mdp_lies` also makes the catalogue read the row's
// profiles.ini for profiles kept elsewhere.
constexpr Navigateur navigateurs[] = {
    {"chrome", "Google Chrome", "Google\\Chrome\\User Data", "chrome.exe", mdp_chrome, programme_chrome, true, true},
    {"edge", "Microsoft Edge", "Microsoft\\Edge\\User Data", "msedge.exe", "edge://settings/passwords",
     programme_edge, true, true},
    {"brave", "Brave", "BraveSoftware\\Brave-Browser\\User Data", "brave.exe",
     "brave://password-manager/passwords", programme_brave, true, true},
    {"vivaldi", "Vivaldi", "Vivaldi\\User Data", "vivaldi.exe", "vivaldi://password-manager/passwords",
     programme_vivaldi, true, true},
    {"chromium", "Chromium", "Chromium\\User Data", "chrome.exe", mdp_chrome, programme_chromium, true, true},
    {"opera", "Opera", "Opera Software\\Opera Stable", "opera.exe", mdp_opera, programme_opera, false, true},
    {"operagx", "Opera GX", "Opera Software\\Opera GX Stable", "opera.exe", mdp_opera, programme_operagx, false,
     true},
    {"firefox", "Mozilla Firefox", "Mozilla\\Firefox", "firefox.exe", "", {}, false, false},
    {"librewolf", "LibreWolf", "librewolf", "librewolf.exe", "", {}, false, false},
    {"waterfox", "Waterfox", "Waterfox", "waterfox.exe", "", {}, false, false},
    {"zen", "Zen", "zen", "zen.exe", "", {}, false, false},
    {"floorp", "Floorp", "Floorp", "floorp.exe", "", {}, false, false},
};

// The programs that hold an element's files open, by element id; a browser's is
// its row's `executable`. The capture closes them before the copy and the restore
// before it writes, so both read them here.
constexpr std::string_view outlook[] = {"outlook.exe"};
// Dictionary files need both Word and Outlook closed, hence a two-name list; a lookup stops at the
// first row whose element id matches exactly.
constexpr std::string_view thunderbird[] = {"thunderbird.exe"};
constexpr std::string_view pense_betes[] = {"Microsoft.Notes.exe"};
constexpr std::string_view word[] = {"winword.exe"};
constexpr std::string_view word_et_outlook[] = {"winword.exe", "outlook.exe"};
constexpr std::pair<std::string_view, std::span<const std::string_view>> programmes_par_element[] = {
    {"courriel.outlook", outlook},      {"courriel.ost", outlook},    {"courriel.thunderbird", thunderbird},
    {"office.pensebetes", pense_betes}, {"office.modeles", word},     {"office.dictionnaire", word_et_outlook},
    {"office.blocs", word},             {"office.autocomplete", outlook},
};

// A label, which becomes part of an element id and storage path, and the name of the folder as it
// sits in the profile.
struct DossierConnu {
    const char* libelle;
    const char* nom_windows;
};
// The order here is the order of the known-folder elements in the catalogue.
constexpr DossierConnu dossiers_utilisateur[] = {
    {"Bureau", "Desktop"},    {"Documents", "Documents"},     {"Images", "Pictures"}, {"Musique", "Music"},
    {"Vidéos", "Videos"},     {"Téléchargements", "Downloads"}, {"Favoris", "Favorites"},
};

// Environment variables that may name a OneDrive root; racines_onedrive keeps a value only when it
// lies under the profile.
constexpr const char* variables_onedrive[] = {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"};
// Two folder names share the label "Bureau" and two share "Images". Both then produce the id
// "fichiers.od.Bureau" and storage "fichiers/Bureau (OneDrive)", and the Registre turns the second
// into "fichiers.od.od.Bureau" stored in "fichiers/Bureau (OneDrive) (2)".
constexpr DossierConnu sous_dossiers_onedrive[] = {
    {"Bureau", "Desktop"}, {"Bureau", "Bureau"}, {"Documents", "Documents"}, {"Images", "Pictures"}, {"Images", "Images"},
};

// Left out of the known-folder elements through avec_exclusions.
const std::vector<std::string> noms_parasites = {
    "desktop.ini", "thumbs.db", "My Music", "My Pictures", "My Videos", "Ma musique", "Mes images", "Mes vidéos",
};

// Left out of browser and Thunderbird elements; entries with a '/' name a path below the element's
// folder rather than a single name.
const std::vector<std::string> noms_caches = {
    "Cache", "Code Cache", "GPUCache", "ShaderCache", "GrShaderCache", "DawnCache", "DawnGraphiteCache",
    "DawnWebGPUCache", "Crashpad", "Service Worker/CacheStorage", "Service Worker/ScriptCache",
    "component_crx_cache", "extensions_crx_cache", "Safe Browsing", "optimization_guide_model_store",
    "BrowserMetrics", "OnDeviceHeadSuggestModel", "cache2", "startupCache", "thumbnails", "crashes", "minidumps",
    "Crash Reports", "Pending Pings", "saved-telemetry-pings", "datareporting",
};

// Left out of every application-settings element.
const std::vector<std::string> noms_exclus_appdata = {
    "Cache", "cache", "Caches", "Code Cache", "GPUCache", "ShaderCache", "GrShaderCache", "DawnCache", "Crashpad",
    "CrashDumps", "Crash Reports", "logs", "Logs", "log", "Temp", "temp", "tmp", "Service Worker/CacheStorage",
    "Service Worker/ScriptCache", "blob_storage", "Cache_Data",
};

// Compared with the lower-cased name of each profile entry, so every entry here is lower case; the
// transparent comparator allows lookups without building a std::string.
const std::set<std::string, std::less<>> noms_profil_ignores = {
    "appdata", "application data", "cookies", "local settings", "my documents", "nethood", "printhood", "recent",
    "sendto", "start menu", "templates", "mes documents", "menu démarrer", "modèles", "voisinage réseau",
    "voisinage d'impression", "desktop", "documents", "pictures", "music", "videos", "downloads", "favorites",
    "links", "searches", "contacts", "3d objects", "intelgraphicsprofiles", "microsoftedgebackups", "ansel",
    "tracing", "snap", "bureau", "images", "musique", "vidéos", "téléchargements", "favoris", "public",
};

// Folders of AppData that get no element of their own: system and driver data, caches, and the
// browsers and Thunderbird, which have their own elements.
const std::set<std::string, std::less<>> noms_appdata_ignores = {
    "microsoft", "packages", "temp", "crashdumps", "d3dscache", "nvidia", "nvidia corporation", "amd", "ati",
    "intel", "realtek", "google", "bravesoftware", "vivaldi", "chromium", "mozilla", "opera software", "librewolf",
    "waterfox", "floorp", "zen", "thunderbird", "programs", "packagemanagement", "pip", "npm-cache", "comms",
    "connecteddevicesplatform", "placeholdertilelogofolder", "publishers", "virtualstore", "application data",
    "history", "temporary internet files", "squirreltemp", "elevateddiagnostics", "diagnostics", "iconcache.db",
    "microsoft help", "macromedia", "sun", "adobe", "apple", "apple computer", "package cache", "dbg",
    "downloaded installations", "speech", "fontconfig", "cache", "caches", "gamedvr", "microsoftedge", "winget",
    "windows", "identities", "locallow", "brenviknettoyeur", "brenvikmigration",
};

// Fixed notes given to elements below.
constexpr std::string_view note_dans_onedrive =
    "Dans OneDrive : se resynchronisera en connectant le même compte sur le nouveau PC.";
constexpr std::string_view note_copie_onedrive =
    "Copie locale OneDrive : peut contenir des fichiers « en ligne seulement ».";
constexpr std::string_view note_programme = "Contient un logiciel : à réinstaller plutôt qu'à copier.";
constexpr std::string_view note_autre = "Restauré au même endroit (ou dans Documents si ce disque n'existe pas).";
constexpr std::string_view note_appdata =
    "Réglages du logiciel. Les licences liées au PC (Office, Adobe, antivirus) ne suivent pas.";

// ---------------------------------------------------------------- disk

struct EntreeListe {
    std::string nom;   // raw bytes
    fs::path chemin;
    bool dossier = false;  // a folder itself, links not followed
};

// The readable entries of a folder in the order the system gives them; none when
// the folder cannot be listed.
std::optional<std::vector<EntreeListe>> collecter_entrees_dossier(const fs::path& dossier) {
    // `fd` is used again by fstatat below, so each entry is examined by name inside this same open
    // folder rather than through a rebuilt path.
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto liste = lister_dossier(Descripteur(fd));
    // A folder that cannot be opened or listed gives no value, which callers tell apart from an
    // empty list.
    if (!liste.valide()) return std::nullopt;
    std::vector<EntreeListe> entrees;
    while (const dirent* e = liste.suivante()) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link to a folder is not counted as a folder; an entry that
        // cannot be examined (removed meanwhile, no access) is left out.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entrees.push_back({e->d_name, dossier / e->d_name, S_ISDIR(st.st_mode)});
    }
    return entrees;
}

// The stable sort keeps the system's order between names that precede_sans_casse ranks equal.
void trier_sans_casse(std::vector<EntreeListe>& entrees) {
    std::stable_sort(entrees.begin(), entrees.end(),
                     [](const EntreeListe& a, const EntreeListe& b) { return precede_sans_casse(a.nom, b.nom); });
}

// Unlike the listing above, stat follows links, so a link to a folder counts as a folder here.
bool est_dossier(const fs::path& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool est_fichier(const fs::path& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Any kind of entry counts; a dangling link does not, because stat follows it.
bool existe(const fs::path& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0;
}

// The defaults describe a folder that could not be listed.
struct Apercu {
    bool lisible = false;
    bool vide = true;
};

// Whether a folder can be listed and holds anything, from its first entry.
Apercu apercu_dossier(const fs::path& dossier) {
    Apercu a;
    // Reads only up to the first entry other than "." and ".."; nothing is examined with stat.
    auto liste = lister_dossier(Descripteur(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!liste.valide()) return a;
    a.lisible = true;
    while (const dirent* e = liste.suivante()) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        a.vide = false;
        break;
    }
    return a;
}

// By the restore's rule, within what the catalogue reads: the folder's listing
// and that of its "bin" folder, never the trees it offers (false when it cannot
// be listed).
bool contient_programme(const fs::path& dossier, Portee portee) {
    const Descripteur fd(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valide()) return false;
    // A missing answer from contient_logiciel counts as no program.
    const auto r = contient_logiciel(fd.fd(), portee, Sortes::Programmes);
    return r && *r;
}

// The profiles that the list (profiles.ini) of the Mozilla program kept in
// `racine` names by a full path and that are no folder of it, as a restore
// finds a list's profiles there (by their last name, in it or in its
// "Profiles", as Windows compares names): kept on another drive or in another
// folder, they are copied with none of the program's files. As the list writes
// them, each once; none when there is no list, or none that reads as text.
std::vector<std::string> profils_hors_racine(const fs::path& racine) {
    // A list is a few lines; one larger than this is no list of a program's.
    constexpr off_t taille_max = 1 << 20;
    // No folder, no list file, an oversize file or unreadable bytes all give an empty result.
    const Descripteur dossier(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) return {};
    struct stat st {};
    // The file is opened relative to the open folder and its size is checked from `st` before any
    // byte is read; the limit is 1 << 20 = 1048576 bytes.
    auto fichier = ouvrir_sous_fd(dossier.fd(), "profiles.ini", Ouverture::Fichier, &st);
    if (!fichier || st.st_size > taille_max) return {};
    const auto octets = lire_descripteur(fichier->fd());
    const auto liste = octets ? decoder_liste(*octets) : std::nullopt;
    if (!liste) return {};
    // The folders of the root and of its "Profiles", by the names Windows gives them.
    std::set<std::vector<std::string>> dossiers;
    // A root entry whose noms_windows form equals this one-name vector is the "Profiles" folder;
    // its subfolders are collected instead of it, one level deep only.
    const std::vector<std::string> conteneur = {"profiles"};
    // The folder that holds the profiles is none of them.
    if (const auto entrees = collecter_entrees_dossier(racine)) {
        for (const auto& e : *entrees) {
            if (!e.dossier) continue;
            auto noms = noms_windows(e.nom);
            if (noms != conteneur) {
                dossiers.insert(std::move(noms));
            } else if (const auto profils = collecter_entrees_dossier(e.chemin)) {
                for (const auto& p : *profils)
                    if (p.dossier) dossiers.insert(noms_windows(p.nom));
            }
        }
    }
    std::vector<std::string> ailleurs;
    // Only "Path" keys of profile sections are read, and only absolute ones. For example,
    // Path=D:\Moz\abc.default is listed unless the root or its "Profiles" has a folder whose last
    // name matches "abc.default" by noms_windows.
    for (const auto& section : lire_sections(liste->texte)) {
        if (!section.profil()) continue;
        for (const auto& l : section.lignes) {
            if (l.cle != "Path" || !est_chemin_absolu(l.valeur) || dossiers.contains(noms_windows(nom_final(l.valeur))))
                continue;
            // Duplicates are dropped by exact bytes, keeping the first occurrence and the list's
            // order.
            if (std::find(ailleurs.begin(), ailleurs.end(), l.valeur) == ailleurs.end()) ailleurs.push_back(l.valeur);
        }
    }
    return ailleurs;
}

// What the note of the Mozilla program `libelle`'s element adds for the
// profiles its list keeps elsewhere (see `profils_hors_racine`); nothing when none.
std::string note_profils_ailleurs(const std::vector<std::string>& ailleurs, std::string_view libelle) {
    // An empty text leaves the note untouched once it reaches avec_suite.
    if (ailleurs.empty()) return "";
    std::string liste;
    // Two paths give « A », « B »; the path bytes pass through utf8_avec_remplacement because the
    // list may hold bytes that are not UTF-8.
    for (const auto& p : ailleurs) liste += (liste.empty() ? "« " : ", « ") + utf8_avec_remplacement(p) + " »";
    return remplir("Profil(s) de {} rangé(s) hors de son dossier, non copié(s) avec cet élément : {} ; pour en "
                   "garder un, ajouter son dossier avec « Ajouter un dossier… ».",
                   {libelle, liste});
}

// The note `note` followed by `suite`, a space between them when both are there.
std::string avec_suite(std::string_view note, const std::string& suite) {
    // "A" with "B" gives "A B", "" with "B" gives "B", and "A" with "" gives "A".
    if (suite.empty()) return std::string(note);
    if (note.empty()) return suite;
    return std::string(note) + " " + suite;
}

// ---------------------------------------------------------------- building

fs::path sous(const fs::path& base, std::string_view relatif_windows) {
    return joindre_chemin_windows(base, relatif_windows);
}

// The programs to close are looked up with the id given here, before any renaming by the Registre.
Element element_simple(std::string id, std::string_view cat, std::string nom, std::vector<SourceElement> sources,
                       std::string_view note, bool coche) {
    Element e = nouvel_element(std::move(id), std::string(cat), std::move(nom));
    e.sources = std::move(sources);
    e.note = note;
    e.coche = coche;
    auto programmes = programmes_de_l_element(e.id);
    return avec_programmes(std::move(e), programmes);
}

// `special` lets a settings element stay in the catalogue without any source on disk.
Element element_reglage(std::string id, std::string nom, std::string_view note, bool coche) {
    Element e = element_simple(std::move(id), cat_reglages, std::move(nom), {}, note, coche);
    e.special = true;
    return e;
}

// Roots come from the OneDrive variables (only values under the profile) and then from profile
// folders whose lower-cased name starts with "onedrive". After the sort, duplicates are dropped by
// meme_chemin against the previous kept root only.
std::vector<fs::path> racines_onedrive(const fs::path& profil, const std::optional<std::vector<EntreeListe>>& liste) {
    std::vector<fs::path> racines;
    for (const char* variable : variables_onedrive) {
        const char* valeur = std::getenv(variable);
        if (valeur && *valeur && sous_chemin(valeur, profil)) racines.emplace_back(valeur);
    }
    if (liste) {
        for (const auto& e : *liste)
            if (en_minuscules(utf8_avec_remplacement(e.nom)).starts_with("onedrive") && est_dossier(e.chemin))
                racines.push_back(e.chemin);
    }
    std::stable_sort(racines.begin(), racines.end());
    std::vector<fs::path> uniques;
    for (auto& r : racines)
        if (uniques.empty() || !meme_chemin(uniques.back(), r)) uniques.push_back(std::move(r));
    return uniques;
}

// The same key also feeds the hash, so a trailing slash never changes an element's id.
std::string texte_cle_autre(const fs::path& dossier) {
    // "/data/Projets/" and "/data/Projets" are the same folder.
    return std::string(sans_barres_fin(texte_chemin(dossier)));
}

// The first 10 hexadecimal digits of the BLAKE3 digest, i.e. 40 bits.
std::string hachage_autre(std::string_view cle) { return blake3_hex(cle).substr(0, 10); }

// With hash "0123abcd45" and name "Projets", the id becomes "autre.0123abcd45" and the first
// source's storage "autres/0123abcd45_" followed by slugifier's form of the name.
void fixer_hachage_autre(Element& e, const std::string& hachage) {
    e.id = "autre." + hachage;
    if (!e.sources.empty()) e.sources.front().stockage = remplir("autres/{}_{}", {hachage, slugifier(e.nom)});
}

// ---------------------------------------------------------------- keeping elements apart

// Ids compare exactly. Storage paths compare after lower-casing, because the
// migration folder often sits on a disk that ignores case (exFAT, NTFS) and a
// Windows restore ignores it too; a path inside or around a used one would mix
// two elements' files just the same.
class Registre {
public:
    // Built from a list, it holds every id and storage path already used there.
    explicit Registre(const std::vector<Element>& elements = {}) {
        for (const auto& e : elements) retenir(e);
    }

    void retenir(const Element& e) {
        ids_.insert(e.id);
        for (const auto& s : e.sources) stockages_.insert(en_minuscules(s.stockage));
    }

    bool id_libre(const std::string& id) const { return !ids_.contains(id); }

    // A path is taken if it is used itself, lies inside a used path, or contains one. With
    // "fichiers/bureau" used, "fichiers/bureau/x" fails the prefix loop and "fichiers" fails the
    // lower_bound test, while "fichiers/bureau2" stays free.
    bool stockage_libre(const std::string& stockage) const {
        const std::string min = en_minuscules(stockage);
        if (stockages_.contains(min)) return false;
        for (auto barre = min.find('/'); barre != std::string::npos; barre = min.find('/', barre + 1))
            if (stockages_.contains(min.substr(0, barre))) return false;
        const auto suivant = stockages_.lower_bound(min + "/");
        // Every used path starting with min + "/" sorts right after that key, so checking the
        // lower_bound entry alone is enough.
        return suivant == stockages_.end() || !std::string_view(*suivant).starts_with(min + "/");
    }

    // Also false when two sources of the same element have storage paths equal once lower-cased.
    bool sources_libres(const Element& e) const {
        std::set<std::string> propres;
        for (const auto& s : e.sources)
            if (!stockage_libre(s.stockage) || !propres.insert(en_minuscules(s.stockage)).second) return false;
        return true;
    }

    // The id is settled first, then each storage path is made distinct and recorded at once, so a
    // later source of the same element cannot take it.
    void distinguer(Element& e) {
        if (e.id.starts_with("autre.") && e.origine && !e.sources.empty())
            distinguer_autre(e);
        else
            distinguer_id(e);
        for (auto& s : e.sources) {
            s.stockage = stockage_distinct(s);
            stockages_.insert(en_minuscules(s.stockage));
        }
        ids_.insert(e.id);
    }

private:
    // Another hash keeps the "autre." + 10 hex digits form the restorations expect:
    // first the hash of the path with its case kept (two folders whose paths differ
    // only by case), then of the path with a counter.
    void distinguer_autre(Element& e) {
        // The first storage was already set by fixer_hachage_autre; when id and storages are all
        // free nothing changes.
        if (id_libre(e.id) && sources_libres(e)) return;
        const std::string cle = texte_cle_autre(e.sources.front().chemin);
        // This time the key keeps its case, while element_autre_dossier hashed it lower-cased;
        // then come "key\n2", "key\n3" and so on until id and storages are free.
        fixer_hachage_autre(e, hachage_autre(cle));
        for (int n = 2; !id_libre(e.id) || !sources_libres(e); ++n)
            fixer_hachage_autre(e, hachage_autre(remplir("{}\n{}", {cle, std::to_string(n)})));
    }

    // A repeated "od." keeps the label the restorations read after every leading
    // "od."; any other id gets a counter.
    void distinguer_id(Element& e) {
        if (id_libre(e.id)) return;
        // "fichiers.od.Bureau" becomes "fichiers.od.od.Bureau", then "fichiers.od.od.od.Bureau";
        // the insertion point is just after "fichiers.".
        if (e.id.starts_with("fichiers.od.")) {
            while (!id_libre(e.id)) e.id.insert(std::string_view("fichiers.").size(), "od.");
            return;
        }
        const std::string base = e.id;
        // Each try is built from the original id: "x (2)", then "x (3)", never "x (2) (3)".
        for (int n = 2; !id_libre(e.id); ++n) e.id = remplir("{} ({})", {base, std::to_string(n)});
    }

    // "Archives.pst" becomes "Archives (2).pst"; a folder gets the counter at the
    // end; a path inside a used folder gets it on that folder's segment.
    std::string stockage_distinct(const SourceElement& s) const {
        const std::string& chemin = s.stockage;
        if (stockage_libre(chemin)) return chemin;
        std::size_t fin_segment = chemin.size();
        // The shortest used prefix wins: with "appdata/roaming/foo" used,
        // "appdata/roaming/Foo/bar" becomes "appdata/roaming/Foo (2)/bar".
        for (auto barre = chemin.find('/'); barre != std::string::npos; barre = chemin.find('/', barre + 1)) {
            if (stockages_.contains(en_minuscules(chemin.substr(0, barre)))) {
                fin_segment = barre;
                break;
            }
        }
        // When no prefix is used, the counter goes before the extension only for a regular file
        // (stat follows the source) whose name has a dot after its first character. ".config" and
        // a folder "a.b" get the counter at the end: ".config (2)", "a.b (2)".
        if (fin_segment == chemin.size()) {
            const auto debut_nom = chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1;
            const auto point = chemin.rfind('.');
            if (point != std::string::npos && point > debut_nom && est_fichier(s.chemin)) fin_segment = point;
        }
        const std::string avant = chemin.substr(0, fin_segment);
        const std::string apres = chemin.substr(fin_segment);
        // The counter keeps growing until stockage_libre accepts the candidate.
        for (int n = 2;; ++n) {
            std::string candidat = remplir("{} ({}){}", {avant, std::to_string(n), apres});
            if (stockage_libre(candidat)) return candidat;
        }
    }

    // Ids are kept as given; storage paths are kept lower-cased.
    std::set<std::string> ids_;
    std::set<std::string> stockages_;
};

}  // namespace

std::span<const Navigateur> navigateurs_connus() { return navigateurs; }

// A linear search by exact id; the pointer refers to the static table, and null means an unknown
// id.
const Navigateur* navigateur_par_id(std::string_view id) {
    for (const auto& n : navigateurs)
        if (n.id == id) return &n;
    return nullptr;
}

// "nav.chrome" gives {"chrome.exe"}, an unknown "nav." id gives nothing, and any other id takes
// the first matching row of programmes_par_element.
std::vector<std::string> programmes_de_l_element(std::string_view id) {
    if (id.starts_with("nav.")) {
        if (const Navigateur* n = navigateur_par_id(id.substr(4))) return {std::string(n->executable)};
        return {};
    }
    for (const auto& [element, programmes] : programmes_par_element)
        if (element == id) return {programmes.begin(), programmes.end()};
    return {};
}

// Names are deduplicated after lower-casing, keeping the first spelling: element rows first, then
// browsers, so "chrome.exe" and "opera.exe" appear once. The views point into the static tables.
std::vector<std::string_view> programmes_du_catalogue() {
    std::vector<std::string_view> tous;
    std::set<std::string> vus;
    const auto ajouter = [&](std::string_view nom) {
        if (vus.insert(en_minuscules(nom)).second) tous.push_back(nom);
    };
    for (const auto& [element, programmes] : programmes_par_element)
        for (const auto nom : programmes) ajouter(nom);
    for (const auto& n : navigateurs) ajouter(n.executable);
    return tous;
}

// An unknown id is shown as it is, its invalid UTF-8 bytes replaced.
std::string libelle_navigateur(std::string_view id) {
    if (const Navigateur* n = navigateur_par_id(id)) return std::string(n->libelle);
    return utf8_avec_remplacement(id);
}

std::vector<std::pair<std::string, fs::path>> dossiers_connus(const fs::path& profil) {
    std::vector<std::pair<std::string, fs::path>> dossiers;
    for (const auto& d : dossiers_utilisateur) dossiers.emplace_back(d.libelle, profil / d.nom_windows);
    return dossiers;
}

// A label not in the table is used as a folder name under the profile as it stands.
fs::path dossier_connu(const fs::path& profil, std::string_view libelle) {
    for (const auto& d : dossiers_utilisateur)
        if (libelle == d.libelle) return profil / d.nom_windows;
    return profil / std::string(libelle);
}

// Matches only when noms_windows yields exactly one name equal to a known label lower-cased; the
// table's own spelling is returned.
std::optional<std::string_view> libelle_connu(std::string_view libelle) {
    const auto noms = noms_windows(libelle);
    for (const auto& d : dossiers_utilisateur)
        if (noms.size() == 1 && noms.front() == en_minuscules(d.libelle)) return d.libelle;
    return std::nullopt;
}

// Both '/' and '\' separate names, and runs of them count as one. Each name of `dossier` must
// equal the next name of `chemin` by noms_windows, which must be a single name and not "..".
// "C:\Users\x\Documents\a" under "C:/Users/x" gives "Documents\a", and `chemin` equal to `dossier`
// gives "".
std::optional<std::string_view> reste_sous_windows(std::string_view chemin, std::string_view dossier) {
    const auto separateur = [](char c) { return c == '/' || c == '\\'; };
    // The next name of `texte` from `i`, `i` then just after it.
    const auto suivant = [&](std::string_view texte, std::size_t& i) -> std::optional<std::string_view> {
        while (i < texte.size() && separateur(texte[i])) ++i;
        if (i == texte.size()) return std::nullopt;
        const std::size_t debut = i;
        while (i < texte.size() && !separateur(texte[i])) ++i;
        return texte.substr(debut, i - debut);
    };
    std::size_t i = 0, j = 0;
    while (const auto attendu = suivant(dossier, j)) {
        const auto nom = suivant(chemin, i);
        if (!nom) return std::nullopt;
        const auto a = noms_windows(*nom), b = noms_windows(*attendu);
        // Only the name read from `chemin` is held to a single name other than ".."; the expected
        // name counts only through equality.
        if (a.size() != 1 || a.front() == ".." || a != b) return std::nullopt;
    }
    while (i < chemin.size() && separateur(chemin[i])) ++i;
    return chemin.substr(i);
}

// One name that does not start with '.', holds no ':' and is not in the ignore set.
bool appdata_propose(std::string_view nom) {
    const auto noms = noms_windows(nom);
    return noms.size() == 1 && !noms.front().starts_with(".") && noms.front().find(':') == std::string::npos &&
           !noms_appdata_ignores.contains(noms.front());
}

// The order of the tests sets the answer. An empty path is the profile, ".." or ':' anywhere wins
// over a hidden name, so ".cache/../x" is HorsProfil, and only after that does a first name
// "appdata" give AppData.
PlaceAutre place_autre(std::string_view relatif) {
    const auto noms = noms_windows(relatif);
    if (noms.empty()) return PlaceAutre::Profil;
    for (const auto& n : noms)
        if (n == ".." || n.find(':') != std::string::npos) return PlaceAutre::HorsProfil;
    for (const auto& n : noms)
        if (n.starts_with(".")) return PlaceAutre::Cachee;
    if (noms.front() == "appdata") return PlaceAutre::AppData;
    return PlaceAutre::Proposee;
}

// Bases are tried in this order, each with every program path; unset or empty variables are
// skipped and the first regular file wins.
std::optional<fs::path> trouver_navigateur(std::span<const std::string_view> chemins_programme) {
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
        const char* base = std::getenv(variable);
        if (!base || !*base) continue;
        for (const auto chemin : chemins_programme) {
            fs::path candidat = joindre_chemin_windows(base, chemin);
            if (est_fichier(candidat)) return candidat;
        }
    }
    return std::nullopt;
}

// Only the folder's own listing counts, whereas profile folders in the catalogue are also checked
// through their "bin".
bool est_dossier_programme(const fs::path& dossier) { return contient_programme(dossier, Portee::Dossier); }

Element element_autre_dossier(const fs::path& dossier, std::string_view note, bool coche) {
    const std::string nom = nom_de_fichier(dossier);
    const std::string cle = texte_cle_autre(dossier);
    // Hashing the lower-cased key gives paths that differ only by case the same first id; the
    // Registre then re-hashes them with their case kept.
    const std::string hachage = hachage_autre(en_minuscules(cle));

    const fs::path sans_barre(cle);
    const fs::path parent = sans_barre.parent_path();
    // "/data/Projets" gives "/data" for the note "Dans /data"; a path with no parent of its own
    // gives an empty text.
    const std::string texte_parent = parent.empty() || parent == sans_barre ? "" : texte_chemin(parent);

    Element e = nouvel_element("", std::string(cat_autres), nom);
    // The empty storage is filled by fixer_hachage_autre; `origine` being set is what sends the
    // element through distinguer_autre.
    e.sources.push_back({dossier, ""});
    fixer_hachage_autre(e, hachage);
    e.note = note.empty() ? remplir("Dans {}", {texte_parent}) : remplir("Dans {} — {}", {texte_parent, note});
    e.origine = texte_chemin(dossier);
    e.coche = coche;
    return e;
}

void ajouter_element(std::vector<Element>& liste, Element element) {
    // The Registre is rebuilt from the whole list on each call, so the new element is kept apart
    // from every element already there.
    Registre registre(liste);
    registre.distinguer(element);
    liste.push_back(std::move(element));
}

std::vector<Element> catalogue_elements(const fs::path& profil, bool profil_propre) {
    const fs::path roaming = profil / "AppData" / "Roaming";
    const fs::path local = profil / "AppData" / "Local";
    const fs::path documents = dossier_connu(profil, "Documents");
    std::vector<Element> candidats;

    // When the profile cannot be listed, OneDrive roots come only from the environment and no
    // other profile folder is offered.
    auto liste_profil = collecter_entrees_dossier(profil);
    const auto racines = racines_onedrive(profil, liste_profil);
    const auto dans_onedrive = [&](const fs::path& chemin) {
        return std::any_of(racines.begin(), racines.end(), [&](const fs::path& r) { return sous_chemin(chemin, r); });
    };

    // Known folders.
    const auto connus = dossiers_connus(profil);
    for (const auto& [libelle, chemin] : connus) {
        // A known folder inside OneDrive is offered unticked, with the note saying it will sync
        // again.
        const bool od = dans_onedrive(chemin);
        candidats.push_back(avec_exclusions(
            element_simple("fichiers." + libelle, cat_fichiers, libelle, {{chemin, "fichiers/" + libelle}},
                           od ? note_dans_onedrive : "", !od),
            noms_parasites));
    }

    // OneDrive copies of another user's profile. They get a storage folder of
    // their own, named like their label: sharing "fichiers/<label>" with the
    // known folder would let same-named files overwrite each other.
    if (!profil_propre) {
        for (const auto& racine : racines) {
            for (const auto& sd : sous_dossiers_onedrive) {
                const fs::path chemin = racine / sd.nom_windows;
                if (!est_dossier(chemin)) continue;
                const std::string nom = remplir("{} (OneDrive)", {sd.libelle});
                candidats.push_back(element_simple(std::string("fichiers.od.") + sd.libelle, cat_fichiers, nom,
                                                   {{chemin, "fichiers/" + nom}}, note_copie_onedrive, false));
            }
        }
    }

    // Other folders of the profile.
    if (liste_profil) {
        // Sorting keeps the order of these elements independent of the order the system lists
        // entries in.
        trier_sans_casse(*liste_profil);
        for (const auto& e : *liste_profil) {
            if (!e.dossier) continue;
            const std::string min = en_minuscules(utf8_avec_remplacement(e.nom));
            // Names starting with "$", "." or "onedrive", and the system or known-folder names,
            // are skipped; links were never marked as folders, so they are skipped too.
            if (min.starts_with("$") || min.starts_with(".") || min.starts_with("onedrive") ||
                noms_profil_ignores.contains(min))
                continue;
            // A folder holding a known folder or a OneDrive root is skipped, so the same files are
            // not offered twice.
            const bool contient_connu = std::any_of(connus.begin(), connus.end(), [&](const auto& c) {
                return sous_chemin(c.second, e.chemin);
            }) || std::any_of(racines.begin(), racines.end(), [&](const fs::path& r) { return sous_chemin(r, e.chemin); });
            if (contient_connu) continue;
            const Apercu a = apercu_dossier(e.chemin);
            // A folder that cannot be listed or holds nothing is not offered.
            if (!a.lisible || a.vide) continue;
            // A folder with a program in it or in its "bin" is offered unticked, with the advice
            // to reinstall.
            if (contient_programme(e.chemin, Portee::AvecBin))
                candidats.push_back(element_autre_dossier(e.chemin, note_programme, false));
            else
                candidats.push_back(element_autre_dossier(e.chemin, note_autre, true));
        }
    }

    // Browsers.
    for (const auto& n : navigateurs) {
        // Every browser row yields a candidate; those whose folder does not exist are dropped by
        // the presence test at the end.
        Element e = element_simple(
            "nav." + std::string(n.id), cat_navigateurs, remplir("{} (favoris, historique, extensions)", {n.libelle}),
            {{dossier_navigateur(profil, n), "navigateurs/" + std::string(n.id)}},
            n.mdp_lies ? "Favoris, historique, extensions. Mots de passe : voir « Mots de passe des sites » plus bas."
                       : "Favoris, historique, extensions et mots de passe.",
            true);
        // A profile of the Firefox family kept elsewhere is not lost without a word.
        if (!n.mdp_lies)
            e.note = avec_suite(e.note, note_profils_ailleurs(profils_hors_racine(dossier_navigateur(profil, n)),
                                                              n.libelle));
        candidats.push_back(avec_exclusions(std::move(e), noms_caches));
    }

    // Mail.
    std::vector<SourceElement> pst, ost;
    // A .pst file's storage is its bare name, so two "Outlook.pst" from different folders collide;
    // the Registre then stores the second as "courriel/outlook/Outlook (2).pst" when it is a
    // regular file.
    for (const fs::path& dossier : {sous(local, "Microsoft\\Outlook"), sous(roaming, "Microsoft\\Outlook"),
                                    documents / "Outlook Files", documents / "Fichiers Outlook"}) {
        const auto liste = collecter_entrees_dossier(dossier);
        if (!liste) continue;
        for (const auto& e : *liste) {
            const std::string nom = utf8_avec_remplacement(e.nom);
            const std::string min = en_minuscules(nom);
            if (min.ends_with(".pst")) pst.push_back({e.chemin, "courriel/outlook/" + nom});
            if (min.ends_with(".ost")) ost.push_back({e.chemin, "courriel/ost/" + nom});
        }
    }
    // With no file found the source list is empty, and the presence test drops the element.
    candidats.push_back(element_simple(
        "courriel.outlook", cat_courriel, "Outlook — fichiers de données (.pst)", std::move(pst),
        "Archives et comptes POP. Les comptes IMAP / Exchange / Microsoft 365 se resynchronisent seuls.", true));
    candidats.push_back(element_simple(
        "courriel.ost", cat_courriel, "Outlook — cache des boîtes (.ost), copie de secours", std::move(ost),
        "Ne s'ouvre pas sur un autre PC (se recrée en reconnectant le compte). Utile seulement si des "
        "courriels n'existent plus sur le serveur.",
        false));
    candidats.push_back(element_simple("courriel.signatures", cat_courriel, "Outlook — signatures",
                                       {{sous(roaming, "Microsoft\\Signatures"), "courriel/signatures"}}, "", true));
    candidats.push_back(avec_exclusions(
        element_simple("courriel.thunderbird", cat_courriel, "Thunderbird (comptes et courriels)",
                       {{roaming / "Thunderbird", "courriel/thunderbird"}},
                       note_profils_ailleurs(profils_hors_racine(roaming / "Thunderbird"), "Thunderbird"), true),
        noms_caches));

    // Office and Sticky Notes.
    candidats.push_back(element_simple(
        "office.pensebetes", cat_office, "Pense-bêtes (Sticky Notes)",
        {{sous(local, "Packages\\Microsoft.MicrosoftStickyNotes_8wekyb3d8bbwe\\LocalState"), "office/pensebetes"}},
        "Aussi synchronisés si l'utilisateur se connecte à son compte Microsoft.", true));
    candidats.push_back(element_simple("office.modeles", cat_office, "Modèles Word et Office (Normal.dotm…)",
                                       {{sous(roaming, "Microsoft\\Templates"), "office/modeles"}}, "", true));
    candidats.push_back(element_simple(
        "office.dictionnaire", cat_office, "Dictionnaire personnel et corrections automatiques",
        {{sous(roaming, "Microsoft\\UProof"), "office/uproof"}, {sous(roaming, "Microsoft\\Proof"), "office/proof"}},
        "", true));
    candidats.push_back(element_simple("office.blocs", cat_office, "Blocs de construction Word (QuickParts)",
                                       {{sous(roaming, "Microsoft\\Document Building Blocks"), "office/blocs"}}, "",
                                       true));
    std::vector<SourceElement> autocompletion;
    // Only entries whose lower-cased name starts with "stream_autocomplete" are taken.
    if (const auto liste = collecter_entrees_dossier(sous(local, "Microsoft\\Outlook\\RoamCache"))) {
        for (const auto& e : *liste) {
            const std::string nom = utf8_avec_remplacement(e.nom);
            if (en_minuscules(nom).starts_with("stream_autocomplete"))
                autocompletion.push_back({e.chemin, "office/autocomplete/" + nom});
        }
    }
    candidats.push_back(
        element_simple("office.autocomplete", cat_office, "Outlook — saisie semi-automatique des adresses",
                       std::move(autocompletion),
                       "Copiée dans Documents\\Fichiers Outlook ; marche à suivre dans le rapport.", true));
    candidats.push_back(element_simple("office.polices", cat_office, "Polices installées par l'utilisateur",
                                       {{sous(local, "Microsoft\\Windows\\Fonts"), "office/polices"}}, "", true));

    // Windows settings. Those read from the running Windows (netsh, PowerShell,
    // winget) describe this PC, so they are offered only for its own profile.
    if (existe(sous(roaming, "Microsoft\\Windows\\Themes\\TranscodedWallpaper")))
        candidats.push_back(element_reglage("reglages.fond", "Fond d'écran", "", true));
    if (profil_propre) {
        candidats.push_back(element_reglage("reglages.wifi", "Réseaux Wi-Fi et leurs mots de passe",
                                            "Chiffrés avec le code de protection.", true));
        candidats.push_back(element_reglage("reglages.imprimantes", "Imprimantes",
                                            "Liste des imprimantes ; les pilotes se réinstallent sur le nouveau PC.",
                                            true));
        candidats.push_back(element_reglage("reglages.logiciels", "Liste des logiciels installés",
                                            "Sert à proposer les logiciels à réinstaller sur le nouveau PC.", true));
        candidats.push_back(element_reglage("reglages.auditlinux", "Audit de passage à Linux",
                                            "Équivalents Linux des logiciels de ce PC, avec sa fiche.", false));
    }

    // Application settings, Roaming then Local.
    for (const auto& [zone, lettre, dossier] :
         {std::tuple{"Roaming", "R", roaming}, std::tuple{"Local", "L", local}}) {
        auto liste = collecter_entrees_dossier(dossier);
        if (!liste) continue;
        trier_sans_casse(*liste);
        const std::string zone_min = en_minuscules(zone);
        for (const auto& e : *liste) {
            const std::string nom = utf8_avec_remplacement(e.nom);
            // The name is lower-cased here and looked up directly, whereas appdata_propose looks
            // it up in noms_windows form.
            if (!e.dossier || nom.starts_with(".") || noms_appdata_ignores.contains(en_minuscules(nom))) continue;
            candidats.push_back(avec_exclusions(
                element_simple(remplir("appdata.{}.{}", {lettre, nom}), cat_appdata, remplir("{}  ({})", {nom, zone}),
                               {{e.chemin, remplir("appdata/{}/{}", {zone_min, nom})}}, note_appdata, false),
                noms_exclus_appdata));
        }
    }

    std::vector<Element> elements;
    Registre registre;
    for (auto& e : candidats) {
        // A source counts when stat finds it, following links; settings elements are kept without
        // one.
        const bool present = e.special || std::any_of(e.sources.begin(), e.sources.end(),
                                                       [](const SourceElement& s) { return existe(s.chemin); });
        if (!present) continue;
        // Elements are made distinct in catalogue order, so earlier ones keep their ids and
        // storage paths and later ones receive counters or new hashes.
        registre.distinguer(e);
        elements.push_back(std::move(e));
    }
    return elements;
}

}  // namespace bv
