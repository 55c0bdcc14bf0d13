/*
 * Tests the software inventory of a Windows PC: the winget package list parsed from console
 * output, the uninstall registry entries read from a PowerShell script's marked JSON output, the
 * programs left to reinstall by hand, and the logiciels.json file that carries the three lists.
 * External programs are replaced by FauxProgrammes, which answer with fixed output and record each
 * call with its arguments. VariableEnv swaps an environment variable for the rest of a test's
 * scope. The file has a lenient reader that gives an empty inventory on any damage, and a checked
 * loader that reports the damage as an error.
 */
#include "logiciels/inventaire.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/faux_windows.hpp"
#include "logiciels/equivalences.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::VariableEnv;
namespace fs = std::filesystem;

// Covers the current object form, an older bare array of registry entries, and files rejected as a
// whole.
TEST(InventaireLogiciels, FormeActuelleAncienneFormeEtFichierIllisible) {
    const LogicielRegistre vieux{"Vieux logiciel", "1.2", "Éditeur", false};
    // A winget item may be an object or a positional array, and a short array leaves the missing
    // fields empty; the unknown key "autre" is ignored.
    const std::pair<std::string_view, Inventaire> cas[] = {
        {R"({"winget":[{"nom":"Firefox","id":"Mozilla.Firefox","version":"128","source":"winget"},["","X.Y"]],)"
         R"("manuels":[["Vieux logiciel","1.2","Éditeur",false]],"autre":1})",
         {{{"Firefox", "Mozilla.Firefox", "128", "winget"}, {"", "X.Y", "", ""}}, {}, {vieux}}},
        {R"([{"nom":"Vieux logiciel","version":"1.2","editeur":"Éditeur","bruit":true},{"nom":""},{"nom":3},5])",
         {{},
          {{"Vieux logiciel", "1.2", "Éditeur", true}, {"", "", "", false}},
          {{"Vieux logiciel", "1.2", "Éditeur", true}}}},
        {R"({"registre":[],"registre":[]})", {}},
        {R"({"winget":[["a","b","c","d","e"]]})", {}},
        {"pas du json", {}},
    };
    for (const auto& [texte, attendu] : cas) {
        DossierEssai dossier;
        ecrire_fichier(dossier / "reglages/logiciels.json", texte);
        EXPECT_EQ(lire_inventaire_logiciels(dossier.chemin()), attendu) << texte;
    }
    DossierEssai vide;
    // With no logiciels.json at all, the result is the empty inventory too.
    EXPECT_EQ(lire_inventaire_logiciels(vide.chemin()), Inventaire{});
}

// PATH is searched in order with ":" between entries; the directory named winget.exe under `a` is
// passed over, so the file under `b` is found.
TEST(TrouverWinget, DansLePathPuisSousLocalAppData) {
    DossierEssai d;
    ecrire_fichier(d / "b/winget.exe", "");
    fs::create_directories(d / "a/winget.exe");
    VariableEnv path("PATH", ((d / "a").string() + ":" + (d / "b").string()).c_str());
    VariableEnv local("LOCALAPPDATA", (d / "local").c_str());
    EXPECT_EQ(trouver_winget(), d / "b/winget.exe");

    // With `b` gone from PATH, nothing is found until the WindowsApps path under LOCALAPPDATA
    // exists, which is then returned.
    VariableEnv sans("PATH", (d / "a").c_str());
    EXPECT_EQ(trouver_winget(), std::nullopt);
    fs::create_directories(d / "local/Microsoft/WindowsApps/winget.exe");
    EXPECT_EQ(trouver_winget(), d / "local/Microsoft/WindowsApps/winget.exe");
}

}  // namespace
}  // namespace bv

namespace bv {

// Found by the test library next to Paquet, so that a failed comparison shows the packages.
void PrintTo(const Paquet& p, std::ostream* os) { *os << p.nom << " | " << p.id << " | " << p.version << " | " << p.source; }

namespace {

using essai::ajouter_faux_powershell;
using essai::ajouter_faux_winget;
using essai::FauxProgrammes;

// The expected parse of the French console listing; one name is cut short as the console column
// cuts it, and the store entry keeps its store id and "msstore" source.
const std::vector<Paquet> paquets_francais = {
    {"Mozilla Firefox (x64 fr)", "Mozilla.Firefox", "128.0.3", "winget"},
    {"7-Zip 23.01 (x64)", "7zip.7zip", "23.01", "winget"},
    {"Microsoft Edge", "Microsoft.Edge", "127.0.2651.74", "winget"},
    {"Microsoft Visual C++ 2015-2022 Redistr", "Microsoft.VCRedist.2015+.x64", "14.38.33130.0", "winget"},
    {"Notepad++ (64-bit x64)", "Notepad++.Notepad++", "8.6.2", "winget"},
    {"Éditeur PDF-XChange", "TrackerSoftware.PDF-XChangeEditor", "10.2.1", "winget"},
    {"VLC media player", "VideoLAN.VLC", "3.0.20", "winget"},
    {"Microsoft Teams", "XP8BT8DW290MPQ", "24124.2311", "msstore"},
};

TEST(ListeWinget, ConsolesFrancaiseEtAnglaise) {
    EXPECT_EQ(lire_liste_winget(essai::liste_winget_francaise()), paquets_francais);
    // Without the "Available" column the version runs up to "Source".
    EXPECT_EQ(lire_liste_winget(essai::liste_winget_anglaise()),
              (std::vector<Paquet>{{"Mozilla Firefox (x64 en-US)", "Mozilla.Firefox", "128.0.3", "winget"},
                                   {"Spotify", "Spotify.Spotify", "1.2.31.1205", "winget"},
                                   {"Steam", "Valve.Steam", "2.10.91.91", "winget"},
                                   {"Zoom", "Zoom.Zoom", "5.17.5", "winget"}}));
}

TEST(ListeWinget, EntetesEtLignes) {
    // A row whose last word is not a source, "xwinget" here, is dropped, while row B takes
    // "msstore" from its last word although its Source column starts at "--".
    const std::pair<std::string_view, std::vector<Paquet>> cas[] = {
        // Only "Nom"/"Name" exactly, then "id" in any case.
        {"NOM  ID  Version  Source\nA    a.b 1.0      winget\n", {}},
        {"Name ID  Version  Source\nA    a.b 1.0      winget\n", {{"A", "a.b", "1.0", "winget"}}},
        {"Nom  ID  Source\nA    a.b winget\n", {}},
        // The last word gives the source even where the column is cut otherwise.
        {"Nom  ID  Version Source\nA    a.b 1.0     xwinget\nB    b.c 2.0     --  msstore\n",
         {{"B", "b.c", "2.0", "msstore"}}},
        // Ids with a space, empty ids and ARP ids in any case are left out.
        {"Nom  ID      Version Source\nA    a b     1.0     winget\nB            2.0     winget\n"
         "C    arp\\x   3.0     winget\n",
         {}},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_liste_winget(texte), attendu) << texte;

    // Only the text after the last carriage return is kept, a line holding just spinner or
    // progress-bar characters becomes empty, and trailing blanks are cut while leading ones stay:
    // "a\r" gives "".
    const std::pair<std::string_view, std::string_view> lignes[] = {
        {"   - \r   \\ \rNom  ID", "Nom  ID"},
        {"  ███▒▒▒░░  \t", ""},
        {" -\\|/ ", ""},
        {"  A  b  ", "  A  b"},
        {"a\r", ""},
    };
    for (const auto& [brute, nette] : lignes) EXPECT_EQ(nettoyer_ligne_winget(brute), nette) << brute;
}

TEST(ListeWinget, ParLeProgrammeEtSonAbsence) {
    FauxProgrammes faux;
    // With no fake winget and LOCALAPPDATA empty, winget cannot be found, and the listing gives
    // nullopt rather than an empty list, so "no winget" differs from "no packages".
    VariableEnv local("LOCALAPPDATA", "");
    EXPECT_EQ(lister_winget(), std::nullopt);
    EXPECT_FALSE(winget_utilisable());

    ajouter_faux_winget(faux, essai::liste_winget_francaise());
    EXPECT_TRUE(winget_utilisable());
    EXPECT_EQ(lister_winget(), paquets_francais);
    const auto appels = faux.appels("winget.exe");
    // Three calls: one "--version" from winget_utilisable, then lister_winget's own "--version"
    // before its "list".
    ASSERT_EQ(appels.size(), 3u);
    EXPECT_EQ(appels[0].arguments, std::vector<std::string>{"--version"});
    EXPECT_EQ(appels[2].arguments,
              (std::vector<std::string>{"list", "--accept-source-agreements", "--disable-interactivity"}));

    // The empty list deposited first is replaced by the thread function's result, so prendre
    // returns the later deposit.
    auto emplacement = std::make_shared<EmplacementListeWinget>();
    emplacement->deposer(std::vector<Paquet>{});
    fil_liste_winget(emplacement);
    EXPECT_EQ(emplacement->prendre(), std::optional<ResultatListeWinget>(paquets_francais));

    // An answer that is not a version means winget cannot be used.
    faux.ajouter("winget.exe", {.sortie = "1.7.11261\n"});
    EXPECT_EQ(lister_winget(), std::nullopt);
    // A "v"-prefixed version with exit code 1 is rejected too, so both the text and a zero exit
    // are needed.
    faux.ajouter("winget.exe", {.sortie = "v1.7\n", .code = 1});
    EXPECT_FALSE(winget_utilisable());
}

// Ordered by name, with "bruit" set on the two entries that the noise patterns match.
const std::vector<LogicielRegistre> registre_attendu = {
    {"7-Zip 23.01 (x64)", "23.01", "Igor Pavlov", false},
    {"Adobe Photoshop 2023", "24.7", "Adobe Inc.", false},
    {"Intel(R) Management Engine Components", "2310.5.1.0", "Intel Corporation", true},
    {"Logitech Options", "10.10", "Logitech", false},
    {"Microsoft Edge", "127.0.2651.74", "Microsoft Corporation", false},
    {"Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130", "14.38.33130.0", "Microsoft Corporation",
     true},
    {"Mozilla Firefox (x64 fr)", "128.0.3", "Mozilla", false},
    {"Notepad++ (64-bit x64)", "8.6.2", "Notepad++ Team", false},
    {"Outil Très Spécial Édition Pro", "3.2", "Éditeur", false},
    {"Sage 100c Comptabilité", "8.10", "Sage", false},
};

TEST(Registre, SortieDuScript) {
    // The length and the leading newline pin the embedded PowerShell script; any edit to the
    // script changes 584.
    EXPECT_EQ(script_registre().size(), 584u);
    EXPECT_EQ(script_registre().front(), '\n');
    EXPECT_EQ(lire_logiciels_registre(essai::sortie_registre_powershell()), registre_attendu);
    // Only JSON between "<<<J" and "J>>>" counts: a lone object gives one entry with empty fields,
    // a closing marker before the opening one is skipped, and bad JSON or a missing closing marker
    // gives nothing.
    const std::pair<std::string_view, std::vector<LogicielRegistre>> cas[] = {
        {"<<<J {\"nom\":\"Seul\"} J>>>", {{"Seul", "", "", false}}},
        {"J>>> <<<J [] J>>>", {}},
        {"<<<J pas du json J>>>", {}},
        {"<<<J [{\"nom\":\"A\"}]", {}},
        {"", {}},
    };
    for (const auto& [sortie, attendu] : cas) EXPECT_EQ(lire_logiciels_registre(sortie), attendu) << sortie;

    FauxProgrammes faux;
    VariableEnv racine("SystemRoot", "/nulle-part");
    ajouter_faux_powershell(faux, {{"CurrentVersion\\Uninstall", essai::sortie_registre_powershell()}});
    EXPECT_EQ(lister_logiciels_registre(), registre_attendu);
    ASSERT_EQ(faux.appels("powershell").size(), 1u);
    // The script reaches PowerShell through a file whose content holds script_registre()
    // unchanged.
    EXPECT_NE(faux.appels("powershell")[0].fichier.find(script_registre()), std::string::npos);
}

TEST(Registre, InstallationsManuelles) {
    // `r` builds a registry entry holding only a name and the noise flag.
    const auto r = [](std::string nom, bool bruit = false) { return LogicielRegistre{nom, "", "", bruit}; };
    const auto cles = [](std::vector<std::string> noms) {
        for (auto& n : noms) n = normaliser_nom(n);
        return noms;
    };
    const std::vector<LogicielRegistre> registre = {
        r("Mozilla Firefox 128.0 (x64 fr)"), r("Adobe Acrobat Reader DC"), r("Zoom"), r("Zoom Outlook Plugin"),
        r("Pilote bruyant", true), r("Logiciel maison")};
    // The noise entry always drops; here the entries covered by the three winget keys drop as
    // well, while "Zoom Outlook Plugin" and the unlisted program stay.
    EXPECT_EQ(installations_manuelles(registre, cles({"Mozilla Firefox (x64 fr)", "Adobe Acrobat", "Zoom"})),
              (std::vector<LogicielRegistre>{r("Zoom Outlook Plugin"), r("Logiciel maison")}));
    // With no winget keys, only the noise entry is removed and the order is kept.
    EXPECT_EQ(installations_manuelles(registre, {}),
              (std::vector<LogicielRegistre>{r("Mozilla Firefox 128.0 (x64 fr)"), r("Adobe Acrobat Reader DC"),
                                             r("Zoom"), r("Zoom Outlook Plugin"), r("Logiciel maison")}));
}

TEST(Inventaire, DeCePcVersLeFichierEtRetour) {
    FauxProgrammes faux;
    VariableEnv racine("SystemRoot", "/nulle-part");
    ajouter_faux_winget(faux, essai::liste_winget_francaise());
    ajouter_faux_powershell(faux, {{"CurrentVersion\\Uninstall", essai::sortie_registre_powershell()}});
    // inventorier_logiciels runs both listings through the fakes and derives manuels from them.
    const Inventaire inventaire = inventorier_logiciels();
    EXPECT_EQ(inventaire.winget, paquets_francais);
    EXPECT_EQ(inventaire.registre, registre_attendu);
    // The truncated winget id was not kept, so that program stays to reinstall by hand.
    std::vector<std::string> manuels;
    for (const auto& m : inventaire.manuels) manuels.push_back(m.nom);
    EXPECT_EQ(manuels, (std::vector<std::string>{"Adobe Photoshop 2023", "Logitech Options",
                                                 "Outil Très Spécial Édition Pro", "Sage 100c Comptabilité"}));

    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/logiciels.json", ecrire_inventaire_logiciels(inventaire));
    // Writing then reading the file gives back the same inventory.
    EXPECT_EQ(lire_inventaire_logiciels(dossier.chemin()), inventaire);

    const Inventaire petit{{{"Firefox", "Mozilla.Firefox", "1", "winget"}}, {}, {{"Été", "2", "É", true}}};
    // The file is indented by two spaces, keeps the fields in declaration order (nom, id, version,
    // source), writes accented text unescaped, and writes an empty list as "[]".
    EXPECT_EQ(ecrire_inventaire_logiciels(petit), R"({
  "winget": [
    {
      "nom": "Firefox",
      "id": "Mozilla.Firefox",
      "version": "1",
      "source": "winget"
    }
  ],
  "registre": [],
  "manuels": [
    {
      "nom": "Été",
      "version": "2",
      "editeur": "É",
      "bruit": true
    }
  ]
})");
    // Names come from winget and the registry only: empty or blank names and noise entries are
    // skipped, manuels are ignored, and sorting puts " Reg " (leading space) before "Winget".
    EXPECT_EQ(noms_logiciels({{{"", "a", "", ""}, {"Winget", "b", "", ""}},
                              {{"Bruit", "", "", true}, {" ", "", "", false}, {" Reg ", "", "", false}},
                              {{"Manuel", "", "", false}}}),
              (std::vector<std::string>{" Reg ", "Winget"}));
}

TEST(Inventaire, FichierEndommageSignale) {
    DossierEssai absent;
    // A missing file is not damage: the checked loader succeeds with an empty inventory.
    auto vide = charger_inventaire_logiciels(absent.chemin());
    ASSERT_TRUE(vide);
    EXPECT_EQ(*vide, Inventaire{});
    // A duplicate key, text that is not JSON, a bare number and the invalid UTF-8 byte 0xFF are
    // each reported, while the lenient reader still gives an empty inventory.
    for (const std::string_view texte : {R"({"registre":[],"registre":[]})", "pas du json", "5", "\xFF"}) {
        DossierEssai d;
        ecrire_fichier(d / "reglages/logiciels.json", texte);
        const auto r = charger_inventaire_logiciels(d.chemin());
        ASSERT_FALSE(r) << texte;
        EXPECT_TRUE(r.erreur().starts_with("logiciels.json illisible : ")) << r.erreur();
        EXPECT_EQ(lire_inventaire_logiciels(d.chemin()), Inventaire{});
    }
    DossierEssai d;
    ecrire_fichier(d / "reglages/logiciels.json", R"({"registre":[],"registre":[]})");
    // The message names the duplicated key.
    EXPECT_NE(charger_inventaire_logiciels(d.chemin()).erreur().find("duplicate field `registre`"), std::string::npos);
}

TEST(Inventaire, ProfilDuProgrammeCompagnon) {
    // A package with no name takes its id as name, the source "WinGet" and the empty source both
    // become "winget", and the "msstore" package is left out.
    const auto profil = profil_logiciels("PC de Marie", {{"", "A.B", "1", ""},
                                                         {"Firefox", "Mozilla.Firefox", "2", "WinGet"},
                                                         {"Teams", "XP8", "3", "msstore"}});
    // The keys come out in alphabetical order, and "installers" and "settings" are written empty.
    EXPECT_EQ(profil.dump(),
              R"({"installers":[],"name":"PC de Marie","packages":[{"id":"A.B","name":"A.B","source":"winget"},)"
              R"({"id":"Mozilla.Firefox","name":"Firefox","source":"winget"}],"settings":{}})");
}

}  // namespace
}  // namespace bv
