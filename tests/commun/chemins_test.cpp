/*
 * Tests shared helpers for text and paths: size and slug formatting, path keys and containment,
 * joining, file times and sizes, folder creation, display of dates and HTML, language texts,
 * lookups on PATH, the configuration folder and the computer name, and random hex. The
 * configuration tests show how dossier_config and ouvrir_dossier_config choose their folder from
 * XDG_CONFIG_HOME and HOME, and which symbolic links on the way they will follow.
 */
#include "commun/chemins.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "commun/affichage.hpp"
#include "commun/configuration.hpp"
#include "commun/systeme.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::VariableEnv;

TEST(TailleEnTexte, Table) {
    // Units go up by 1024 with one decimal and a comma: 1048575 / 1024 = 1023.999 rounds to
    // "1024,0 Ko" because the unit only changes at 1048576. The largest value, 2^64 - 1, gives
    // 16777216 To, since To is the last unit.
    const std::pair<std::uint64_t, const char*> cas[] = {
        {0, "0 o"},
        {1023, "1023 o"},
        {1024, "1,0 Ko"},
        {1280, "1,2 Ko"},  // 1,25: ties to even
        {1536, "1,5 Ko"},
        {1048575, "1024,0 Ko"},
        {1048576, "1,0 Mo"},
        {5767168, "5,5 Mo"},
        {1073741824, "1,0 Go"},
        {3500000000, "3,3 Go"},
        {1099511627776, "1,0 To"},
        {18446744073709551615ULL, "16777216,0 To"},
    };
    for (const auto& [octets, texte] : cas) EXPECT_EQ(taille_en_texte(octets), texte) << octets;
}

TEST(Slugifier, Table) {
    // Each run of characters that are neither letters, digits, "_" nor "-" becomes one hyphen,
    // leading and trailing runs are dropped, and letters or numerals outside ASCII are kept.
    const std::pair<const char*, const char*> cas[] = {
        {"Mes Documents (2)", "Mes-Documents-2"},
        {"Été_2023!!", "Été_2023"},
        {"***", ""},
        {"Migration_PC-ATELIER_Ana_2024-05-01", "Migration_PC-ATELIER_Ana_2024-05-01"},
        {"  ½ Ⅻ ٣ x ", "½-Ⅻ-٣-x"},
    };
    for (const auto& [entree, sortie] : cas) EXPECT_EQ(slugifier(entree), sortie) << entree;
}

TEST(Chemins, Cles) {
    // Trailing separators of either kind are stripped, "/" gives an empty key, and case is kept,
    // so /home/ana and /home/Ana differ.
    EXPECT_EQ(cle_chemin("C:\\Users\\Ana\\"), "C:\\Users\\Ana");
    EXPECT_TRUE(meme_chemin("C:\\Users\\Ana\\", "C:\\Users\\Ana"));
    EXPECT_EQ(cle_chemin("/"), "");
    EXPECT_EQ(cle_chemin("/a/\\/"), "/a");
    EXPECT_FALSE(meme_chemin("/home/ana", "/home/Ana"));
}

// What decides a place reads a path of this system name by name: "\\" is a
// character of a name, "." and ".." are resolved as written.
TEST(Chemins, SousCheminNomParNom) {
    // /data/ab is not under /data/a because the match is by whole names; a relative path is never
    // under an absolute folder.
    const struct {
        const char* chemin;
        const char* dossier;
        bool dessous;
    } cas[] = {
        {"/data/a/b", "/data/a/", true},   {"/data/a", "/data/a", true},     {"/data/a/./b/", "/data/a", true},
        {"/data/a\\b", "/data/a", false}, {"/data/ab", "/data/a", false},   {"/data/a/../b", "/data/a", false},
        {"/data", "/data/a", false},       {"data/a/b", "/data/a", false},   {"/x", "/", true},
    };
    for (const auto& c : cas) EXPECT_EQ(sous_chemin(c.chemin, c.dossier), c.dessous) << c.chemin << " sous " << c.dossier;
}

TEST(Chemins, NomDeFichier) {
    // A trailing slash is ignored, while "/" and a path ending in ".." come back whole.
    const std::pair<const char*, const char*> cas[] = {
        {"/home/ana/Documents", "Documents"}, {"/home/ana/", "ana"}, {"", ""},
        {"/", "/"}, {"/a/..", "/a/.."}, {"rapport.html", "rapport.html"},
    };
    for (const auto& [chemin, nom] : cas) EXPECT_EQ(nom_de_fichier(chemin), nom) << chemin;
}

TEST(Chemins, Jointures) {
    const fs::path base = "/base";
    // Leading and repeated slashes in the relative part collapse, so the result stays under the
    // base.
    EXPECT_EQ(joindre_relatif(base, "a/b"), "/base/a/b");
    EXPECT_EQ(joindre_relatif(base, "a//b"), "/base/a/b");
    EXPECT_EQ(joindre_relatif(base, "/a/b"), "/base/a/b");
    // The Windows form splits on both separators and drops empty parts, and an empty one gives the
    // base.
    EXPECT_EQ(joindre_chemin_windows(base, "Documents\\Factures\\"), "/base/Documents/Factures");
    EXPECT_EQ(joindre_chemin_windows(base, ""), "/base");
    EXPECT_EQ(joindre_chemin_windows(base, "AppData/Roaming\\\\Mozilla"), "/base/AppData/Roaming/Mozilla");
}

TEST(Chemins, DatesEtTailles) {
    DossierEssai d;
    const auto f = d / "f.txt";
    essai::ecrire_fichier(f, "12345");
    fixer_date_modif(f, 1700000000.25);
    const auto [taille, date] = taille_et_date_modif(f);
    EXPECT_EQ(taille, 5u);
    EXPECT_DOUBLE_EQ(date, 1700000000.25);
    // A file counts as unchanged with the same size and a time less than 2 s off: 1.999 passes,
    // 2.0 does not.
    EXPECT_TRUE(fichier_inchange(f, 5, 1700000000.25 + 1.999));
    EXPECT_FALSE(fichier_inchange(f, 5, 1700000000.25 + 2.0));
    EXPECT_FALSE(fichier_inchange(f, 6, 1700000000.25));
    EXPECT_FALSE(fichier_inchange(d / "absent", 0, 0));
    // A missing file gives size 0 and time 0.0 instead of an error.
    EXPECT_EQ(taille_et_date_modif(d / "absent"), std::make_pair(std::uint64_t{0}, 0.0));
    // Values that cannot be a file time leave the file alone.
    for (double mauvais : {0.0, -5.0, 1e300, std::nan("")}) fixer_date_modif(f, mauvais);
    EXPECT_DOUBLE_EQ(taille_et_date_modif(f).second, 1700000000.25);
}

TEST(Chemins, CreerDossier) {
    DossierEssai d;
    const auto r = creer_dossier(d / "a/b/c");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(fs::is_directory(d / "a/b/c"));
    // Making a folder that already exists succeeds.
    EXPECT_TRUE(creer_dossier(d / "a/b/c").ok());
    essai::ecrire_fichier(d / "fichier", "x");
    const auto refuse = creer_dossier(d / "fichier/sous");
    ASSERT_FALSE(refuse.ok());
    EXPECT_EQ(refuse.erreur().rfind("Impossible de créer " + (d / "fichier/sous").string() + " : ", 0), 0u)
        << refuse.erreur();
}

TEST(Chemins, DateAfficheeEtHtml) {
    EXPECT_EQ(date_affichee("2024-05-01T14:32:10"), "2024-05-01 14:32");
    EXPECT_EQ(date_affichee(""), "");
    // Eighteen "é" come back as sixteen, so the cut counts characters, not bytes.
    EXPECT_EQ(date_affichee("éééééééééééééééééé"), "éééééééééééééééé");
    // &, <, > and " are escaped, the single quote is not.
    EXPECT_EQ(echapper_html("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    // A data text stays one line of a sheet.
    EXPECT_EQ(echapper_html("Salon\n<b>\x1b"), "Salon\\x0A&lt;b&gt;\\x1B");
}

TEST(Chemins, TexteLangue) {
    using nlohmann::json;
    EXPECT_EQ(texte_langue(json("Imprimante")), "Imprimante");
    // A value under "fr" that is not text gives an empty result even when "en" is usable.
    EXPECT_EQ(texte_langue(json{{"en", "Printer"}, {"fr", 3}}), "");
    EXPECT_EQ(texte_langue(json{{"en", "Printer"}}), "Printer");
    // "fr" is taken before "en"; a plain string is used as it is, a number gives empty.
    EXPECT_EQ(texte_langue(json{{"fr", "Imprimante"}, {"en", "Printer"}}), "Imprimante");
    EXPECT_EQ(texte_langue(json(3)), "");
}

TEST(Chemins, ProgrammePresent) {
    DossierEssai d;
    essai::ecrire_fichier(d / "bin/outil", "");
    fs::create_directories(d / "bin/dossier");
    // Empty PATH entries and a missing folder are skipped before bin is reached.
    VariableEnv path("PATH", (":" + (d / "vide").string() + "::" + (d / "bin").string()).c_str());
    EXPECT_TRUE(programme_present("outil"));  // the executable bits are not looked at
    // A folder with the name asked for does not count.
    EXPECT_FALSE(programme_present("dossier"));
    EXPECT_FALSE(programme_present("absent"));
    VariableEnv sans("PATH", nullptr);
    // With PATH unset nothing is found.
    EXPECT_FALSE(programme_present("outil"));
}

TEST(Configuration, Dossier) {
    DossierEssai d;
    {
        VariableEnv xdg("XDG_CONFIG_HOME", (d / "xdg").c_str());
        // The configuration folder is created under XDG_CONFIG_HOME when that is set.
        EXPECT_EQ(dossier_config(), d / "xdg/brenvik-migration");
        EXPECT_TRUE(fs::is_directory(d / "xdg/brenvik-migration"));
    }
    // An empty XDG_CONFIG_HOME counts as unset, and HOME/.config is used instead.
    VariableEnv xdg("XDG_CONFIG_HOME", "");
    VariableEnv maison("HOME", (d / "maison").c_str());
    EXPECT_EQ(dossier_config(), d / "maison/.config/brenvik-migration");
}

// Run as the administrator with a person's HOME, a link that someone else may
// have put on the way leads to the configuration folder only when it leads to
// a folder of the person's; the system's own links are followed wherever they
// lead. Where one is refused, nothing is made or opened.
TEST(Configuration, UnLienNeMeneQueChezLaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    // Two user ids for the person and for someone else, applied by chown below.
    constexpr uid_t ana = 4242, bob = 4343;
    const struct Cas {
        std::string nom;
        std::map<std::string, std::string> liens;  // link -> where it leads, both in the test's folder
        std::string xdg;                            // XDG_CONFIG_HOME, when set
        std::string config;                         // where the folder is made; empty: refused
    } cas[] = {
        {"sans lien", {}, "", "var/home/ana/.config/brenvik-migration"},
        {"la maison par un lien du système", {{"home", "var/home"}}, "", "var/home/ana/.config/brenvik-migration"},
        {"vers un dossier du système", {{"var/home/ana/.config", "etc/config"}}, "", ""},
        {"vers le ~/.config d'une autre personne", {{"var/home/ana/.config", "var/home/bob/.config"}}, "", ""},
        {"vers un dossier de la personne",
         {{"var/home/ana/.config", "var/home/ana/dotfiles/config"}},
         "",
         "var/home/ana/dotfiles/config/brenvik-migration"},
        {"le dossier lui-même vers le système",
         {{"var/home/ana/.config/brenvik-migration", "etc/config"}},
         "var/home/ana/.config",
         ""},
        {"posé dans un dossier partagé", {{"partage/config", "var/home/bob/.config"}}, "partage/config", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        DossierEssai d;
        ::chmod(d.chemin().c_str(), 0755);
        for (const char* dossier : {"etc/config", "var/home/ana/dotfiles/config", "var/home/bob/.config", "partage"})
            fs::create_directories(d / dossier);
        ::chmod((d / "partage").c_str(), 01777);
        for (const char* dossier : {"var/home/ana", "var/home/ana/dotfiles", "var/home/ana/dotfiles/config"})
            ASSERT_EQ(::chown((d / dossier).c_str(), ana, ana), 0);
        for (const char* dossier : {"var/home/bob", "var/home/bob/.config"})
            ASSERT_EQ(::chown((d / dossier).c_str(), bob, bob), 0);
        // When the final folder is itself the link, its .config parent has to exist and belong to
        // the person.
        if (c.liens.contains("var/home/ana/.config/brenvik-migration")) {
            fs::create_directories(d / "var/home/ana/.config");
            ASSERT_EQ(::chown((d / "var/home/ana/.config").c_str(), ana, ana), 0);
        }
        for (const auto& [lien, cible] : c.liens) fs::create_directory_symlink(d / cible, d / lien);
        VariableEnv xdg("XDG_CONFIG_HOME", c.xdg.empty() ? nullptr : (d / c.xdg).c_str());
        // In the case with the "home" link, HOME goes through that link of the system's.
        VariableEnv maison("HOME", (d / (c.liens.contains("home") ? "home/ana" : "var/home/ana")).c_str());

        const auto ouvert = ouvrir_dossier_config();
        EXPECT_EQ(ouvert.has_value(), !c.config.empty());
        if (!c.config.empty()) {
            struct stat st {}, attendu {};
            ASSERT_EQ(::fstat(ouvert->fd(), &st), 0);
            ASSERT_EQ(::lstat((d / c.config).c_str(), &attendu), 0);
            // The opened folder is the expected one, compared by inode, and it belongs to the
            // person.
            EXPECT_EQ(st.st_ino, attendu.st_ino);
            EXPECT_EQ(st.st_uid, ana);
        }
        // Refused or not, nothing was made in the system's folder or in the other person's.
        for (const char* dossier : {"etc/config", "var/home/bob/.config"}) EXPECT_TRUE(fs::is_empty(d / dossier)) << dossier;
    }
}

TEST(Configuration, NomOrdinateur) {
    {
        VariableEnv nom("COMPUTERNAME", "ATELIER-3");
        // COMPUTERNAME is used as it is, even when empty.
        EXPECT_EQ(nom_ordinateur(), "ATELIER-3");
    }
    {
        VariableEnv nom("COMPUTERNAME", "");
        EXPECT_EQ(nom_ordinateur(), "");
    }
    VariableEnv nom("COMPUTERNAME", nullptr);
    if (fs::exists("/etc/hostname")) {
        // Unset, the name comes from /etc/hostname with spaces, tabs, CR and LF removed; echo adds
        // the final newline, hence the "\n" added on the left.
        EXPECT_EQ(nom_ordinateur() + "\n", essai::sortie_de("tr -d ' \\t\\r\\n' < /etc/hostname; echo"));
    } else {
        // Without /etc/hostname the name falls back to "PC".
        EXPECT_EQ(nom_ordinateur(), "PC");
    }
}

TEST(HexAleatoire, LongueurEtAlphabet) {
    const auto h = hex_aleatoire(4);
    // n random bytes give 2n lowercase hex characters.
    EXPECT_EQ(h.size(), 8u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two 16-byte draws differ.
    EXPECT_NE(hex_aleatoire(16), hex_aleatoire(16));
}

}  // namespace
}  // namespace bv
