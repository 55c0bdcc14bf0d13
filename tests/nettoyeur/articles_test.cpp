/*
 * Tests the cleaning catalogue. Each fixture test starts in the sandbox, builds files under the
 * fake home where it needs them, then calls catalogue_nettoyage. The first test renders every item
 * as text with rendre and compares it to the golden table catalogue_attendu.txt; rendre shortens
 * paths under the sandbox home to "~" through chemin_lisible. The other tests check availability
 * when tools and folders are missing, cache paths taken from HOME and XDG_CACHE_HOME, Chromium
 * profile detection, tmpfs detection from a mount list, which paths may be deleted, PATH lookup
 * and the text helpers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "nettoyeur/interne.hpp"
#include "nettoyeur/nettoyeur.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::ecrire_fichier;
using essai::maison_bac;
using essai::VariableEnv;

// Replaces a leading sandbox home with "~", so "/tmp/maison/.cache" becomes "~/.cache". rfind from
// position 0 only matches a prefix; any other path is returned unchanged.
std::string chemin_lisible(const fs::path& chemin) {
    std::string texte = chemin.string();
    const std::string maison = maison_bac.string();
    if (texte.rfind(maison, 0) == 0) texte = "~" + texte.substr(maison.size());
    return texte;
}

// Gives each kind a fixed name for the golden table; "?" is returned only for a value outside the
// four enumerators.
std::string genre_texte(GenreArticle g) {
    switch (g) {
        case GenreArticle::Fichiers: return "Fichiers";
        case GenreArticle::Vide: return "Vide";
        case GenreArticle::FlatpakInutilises: return "FlatpakInutilises";
        case GenreArticle::CommandeAdmin: return "CommandeAdmin";
    }
    return "?";
}

// One block per item: its fields on one line, then one line per entry.
std::string rendre(const std::vector<ArticleNettoyage>& articles) {
    std::ostringstream s;
    for (const auto& a : articles) {
        // The golden table is compared byte for byte, so any change to this layout (the " | "
        // separators, "coché" or "-", "disponible" or "absent") requires catalogue_attendu.txt to
        // be regenerated.
        s << a.id << " | " << a.groupe << " | " << a.libelle << " | " << a.titre << " | " << a.nom_programme << " | "
          << (a.coche ? "coché" : "-") << " | " << genre_texte(a.genre) << " | "
          << (a.disponible ? "disponible" : "absent") << " | " << a.note << " |";
        for (const auto& p : a.programmes) s << " " << p;
        s << "\n";
        for (const auto& c : a.chemins) {
            // Each entry holds either a single file (an "F" line) or a folder (a "D" line followed
            // by its filters).
            if (const auto* f = std::get_if<CheminArticle::Fichier>(&c.valeur)) {
                s << "  F " << chemin_lisible(f->chemin) << "\n";
            } else {
                const auto& d = std::get<CheminArticle::Dossier>(c.valeur);
                s << "  D " << chemin_lisible(d.chemin);
                if (d.motif) s << " motif=" << *d.motif;
                // Optional filters are written only when set: an age of 0, no owner filter and
                // hidden entries included add nothing to the line.
                if (d.age_min) s << " age=" << d.age_min;
                if (d.seulement_miens) s << " miens";
                if (!d.inclure_masques) s << " sans-masques";
                s << "\n";
            }
        }
        for (const auto& p : a.chemins_espace_libre) s << "  libre " << chemin_lisible(p) << "\n";
        if (!a.commande_admin.empty()) s << "  admin " << a.commande_admin << "\n";
        // Measures are written only when their kind is not Aucune, and as the enum's integer
        // value, so reordering MesureAdmin::Genre or MesureAnalyse::Genre changes the table.
        if (a.mesure_admin.genre != MesureAdmin::Genre::Aucune) {
            s << "  mesure_admin " << static_cast<int>(a.mesure_admin.genre);
            for (const auto& p : a.mesure_admin.chemins) s << " " << p.string();
            s << "\n";
        }
        if (a.mesure_analyse.genre != MesureAnalyse::Genre::Aucune) {
            s << "  mesure_analyse " << static_cast<int>(a.mesure_analyse.genre);
            for (const auto& p : a.mesure_analyse.chemins) s << " " << p.string();
            s << "\n";
        }
    }
    return s.str();
}

void dossier(const fs::path& chemin) { fs::create_directories(chemin); }

// Chrome with two real profiles among other folders, Firefox native and from
// Flathub, Steam reached through ~/.steam/steam, Discord.
void fabriquer_maison() {
    const fs::path m = maison_bac;
    // "Profile" and "Crashpad" sit beside the two real profiles; ProfilsChromiumEtOpera expects
    // only Default and Profile 1 to be detected.
    for (auto nom : {"Default", "Profile 1", "Profile", "Crashpad"}) dossier(m / ".config/google-chrome" / nom);
    dossier(m / ".cache/google-chrome/Default/Cache");
    // Only abcd.default-release holds a prefs.js; sans-prefs has a cache folder too but no
    // prefs.js.
    ecrire_fichier(m / ".mozilla/firefox/abcd.default-release/prefs.js", "//");
    dossier(m / ".mozilla/firefox/sans-prefs");
    dossier(m / ".cache/mozilla/firefox/abcd.default-release/cache2");
    dossier(m / ".cache/mozilla/firefox/sans-prefs");
    ecrire_fichier(m / ".var/app/org.mozilla.firefox/.mozilla/firefox/wxyz.default/prefs.js", "//");
    dossier(m / ".local/share/Steam/config/htmlcache");
    dossier(m / ".steam");
    // Steam is reached through a link: ~/.steam/steam points to ~/.local/share/Steam.
    fs::create_directory_symlink(m / ".local/share/Steam", m / ".steam/steam");
    dossier(m / ".config/discord/Cache");
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { BV_BAC_A_SABLE(); }
};

TEST_F(Catalogue, MaisonFabriqueeDonneLaTableAttendue) {
    fabriquer_maison();
    essai::FauxProgrammes faux;
    faux.ajouter("flatpak");
    // The fake bin folder comes first so its flatpak is found; /usr/bin and /bin stay reachable
    // for the other tools.
    VariableEnv path("PATH", (faux.dossier() / "bin").string().append(":/usr/bin:/bin").c_str());

    const auto articles = catalogue_nettoyage();
    // The item count is checked first, so a changed count fails here before the long text
    // comparison.
    ASSERT_EQ(articles.size(), 44u);
    const std::string obtenu = rendre(articles);
    const std::string attendu = essai::lire_fichier(fs::path(BV_ESSAIS) / "catalogue_attendu.txt");
    // Outside the sandbox's tmpfs, so that it can be read after the test.
    const fs::path copie = fs::current_path() / "catalogue_obtenu.txt";
    // The copy is written only on a mismatch, and the failure message gives its path.
    if (obtenu != attendu) ecrire_fichier(copie, obtenu);
    EXPECT_EQ(obtenu, attendu) << "table obtenue : " << copie;
}

TEST_F(Catalogue, SansOutilsNiDossiersLesArticlesRestentPresentsMaisAbsents) {
    std::error_code ec;
    // These folders were created by the sandbox setup; removing them, together with an empty PATH
    // below, leaves nothing for the tool-based items to find.
    fs::remove_all("/var/cache/apt", ec);
    fs::remove_all("/var/lib/systemd/coredump", ec);
    fs::remove_all("/var/crash", ec);
    essai::DossierEssai vide;
    VariableEnv path("PATH", vide.chemin().c_str());
    const auto articles = catalogue_nettoyage();
    ASSERT_EQ(articles.size(), 44u);
    for (const auto& a : articles) {
        // Only these six ids stay available; every other item must be reported absent.
        if (a.id == "lin_trash" || a.id == "lin_thumbs" || a.id == "lin_tmp" || a.id == "lin_shaders" ||
            a.id == "lin_dev" || a.id == "lin_recent") {
            EXPECT_TRUE(a.disponible) << a.id;
        } else {
            EXPECT_FALSE(a.disponible) << a.id;
        }
    }
}

TEST_F(Catalogue, DossiersDeBaseEtVariablesVides) {
    // With XDG_CACHE_HOME empty the home's .cache is used, giving ~/.cache/thumbnails.
    VariableEnv cache("XDG_CACHE_HOME", "");
    auto miniatures = [] {
        const auto articles = catalogue_nettoyage();
        // Relies on item 1 being the thumbnails item with a folder as its first entry; std::get
        // throws if that entry is a file.
        return std::get<CheminArticle::Dossier>(articles[1].chemins[0].valeur).chemin;
    };
    EXPECT_EQ(miniatures(), maison_bac / ".cache/thumbnails");
    {
        VariableEnv maison("HOME", nullptr);
        // With HOME unset as well, the path becomes relative to the current folder.
        EXPECT_EQ(miniatures(), fs::path("./.cache/thumbnails"));
    }
    VariableEnv autre("XDG_CACHE_HOME", "/ailleurs/cache");
    EXPECT_EQ(miniatures(), fs::path("/ailleurs/cache/thumbnails"));
}

TEST_F(Catalogue, ProfilsChromiumEtOpera) {
    fabriquer_maison();
    const auto profils = profils_chromium(maison_bac / ".config/google-chrome", false);
    std::set<std::string> noms;
    for (const auto& p : profils) noms.insert(p.filename().string());
    EXPECT_EQ(noms, (std::set<std::string>{"Default", "Profile 1"}));

    dossier(maison_bac / ".config/opera/Default");
    const auto articles = catalogue_nettoyage();
    const auto opera = std::find_if(articles.begin(), articles.end(), [](auto& a) { return a.id == "opera_cache"; });
    ASSERT_NE(opera, articles.end());
    EXPECT_TRUE(opera->disponible);
    // Opera's folder is its own profile, so its first entry is Cache directly under
    // ~/.config/opera.
    ASSERT_EQ(opera->chemins.size(), 8u);  // the folder itself is the profile, and no shader folders
    EXPECT_EQ(std::get<CheminArticle::Dossier>(opera->chemins[0].valeur).chemin, maison_bac / ".config/opera/Cache");
}

TEST_F(Catalogue, TmpEnMemoire) {
    struct Cas {
        std::string montages;
        bool tmpfs;
    };
    // Only a line whose second field is exactly /tmp and whose type is tmpfs counts, and it may be
    // any line of the list; /tmp/x, a line cut short after the mount point and an empty list all
    // give false.
    const Cas cas[] = {
        {"tmpfs /tmp tmpfs rw 0 0\n", true},
        {"/dev/sda1 /tmp ext4 rw 0 0\n", false},
        {"/dev/sda1 / ext4 rw 0 0\ntmpfs /tmp tmpfs rw,nosuid 0 0\n", true},
        {"tmpfs /tmp/x tmpfs rw 0 0\n", false},
        {"tmpfs /tmp\n", false},
        {"", false},
    };
    for (const auto& c : cas) EXPECT_EQ(tmp_est_tmpfs(c.montages), c.tmpfs) << c.montages;
    // The sandbox has its own tmpfs on /tmp: only /var/tmp is listed.
    const auto articles = catalogue_nettoyage();
    // Relies on item 2 being the temporary-files item.
    ASSERT_EQ(articles[2].chemins.size(), 1u);
    EXPECT_EQ(std::get<CheminArticle::Dossier>(articles[2].chemins[0].valeur).chemin, fs::path("/var/tmp"));
}

TEST_F(Catalogue, SuppressionPermise) {
    dossier(maison_bac / ".cache/sous");
    ecrire_fichier(maison_bac / "fichier", "x");
    fs::create_directory_symlink(maison_bac / ".cache/sous", maison_bac / "lien");
    fs::create_directory_symlink("/", maison_bac / "racine");
    // Refused: the root, the home itself (including through "." or ".."), links, a plain file and
    // a missing path; only real folders below the home are allowed.
    const std::pair<fs::path, bool> cas[] = {
        {"/", false},
        {maison_bac, false},
        {maison_bac / ".", false},
        {maison_bac / ".cache/..", false},
        {maison_bac / "lien", false},
        {maison_bac / "racine", false},
        {maison_bac / "fichier", false},
        {maison_bac / "absent", false},
        {maison_bac / ".cache/sous", true},
        {maison_bac / ".cache", true},
    };
    for (const auto& [chemin, permise] : cas) EXPECT_EQ(suppression_permise(chemin), permise) << chemin;
}

// "/nulle/part" does not exist and is skipped; a folder named like the command does not count as
// the command.
TEST_F(Catalogue, CommandePresenteSuitPath) {
    essai::DossierEssai d;
    ecrire_fichier(d / "bin/outil", "");
    fs::create_directories(d / "bin/dossier-outil");
    {
        VariableEnv path("PATH", (std::string("/nulle/part:") + (d / "bin").string()).c_str());
        EXPECT_TRUE(commande_presente("outil"));
        EXPECT_FALSE(commande_presente("dossier-outil"));
        EXPECT_FALSE(commande_presente("autre"));
    }
    {
        // An empty element is the current folder.
        const auto ancien = fs::current_path();
        fs::current_path(d / "bin");
        VariableEnv path("PATH", "/nulle/part:");
        EXPECT_TRUE(commande_presente("outil"));
        fs::current_path(ancien);
    }
    // With PATH unset no folder is searched, so even sh is reported missing.
    VariableEnv path("PATH", nullptr);
    EXPECT_FALSE(commande_presente("sh"));
}

TEST(CatalogueTextes, ClesEtNomsDeProgramme) {
    // Keys are the label in lower case with spaces turned into underscores.
    EXPECT_EQ(cle_article("Google Chrome"), "google_chrome");
    EXPECT_EQ(cle_article("Cachy Browser"), "cachy_browser");
    // Backslashes become separators, doubled slashes collapse and the trailing slash is dropped.
    EXPECT_EQ(joindre_chemin("/a", "b\\c//d/"), fs::path("/a/b/c/d"));
    // The program name is the label cut before " (", and the title is the full label followed by "
    // — Cache"; the item starts unchecked.
    const auto steam = article_application("app_steam", "Steam (pages du magasin)", {"/x"}, {"steam"}, "");
    EXPECT_EQ(steam.nom_programme, "Steam");
    EXPECT_EQ(steam.titre, "Steam (pages du magasin) — Cache");
    EXPECT_FALSE(steam.coche);
    // A label without parentheses is kept whole as the program name.
    EXPECT_EQ(article_application("app_teams", "Microsoft Teams", {}, {}, "").nom_programme, "Microsoft Teams");
}

}  // namespace
}  // namespace bv
