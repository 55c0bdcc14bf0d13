// The profile lists of Firefox and Thunderbird restored on Linux name only the
// profile folders restored with them: on texts, through the driver, and as the
// real programs read them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "commun/systeme.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/mozilla_reel.hpp"
#include "kit/reseau_prive.hpp"
#include "restauration/migration_essai.hpp"
#include "vers_linux/bureau.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::en_utf16;
using essai::lire_fichier;
using essai::MigrationEssai;

// One table row: quoi labels a failure, restaures lists root-relative folders to create, ini is
// the list as found, and attendu is the exact text the list must hold afterwards.
struct CasProfils {
    std::string quoi;
    std::vector<std::string> restaures;  // folders of the root, each holding a file
    // Raw list text. It may hold lone carriage returns, Install sections and paths in any form, as
    // the table rows show.
    std::string ini;
    std::string attendu;
};

// Each case builds a fresh home whose .thunderbird root holds the listed folders and the given
// list, adapts it, and compares the exact text written back. In the first case, the section
// leading out of the root is dropped and the kept section is renumbered Profile0. Default=1 moves
// onto it, and the trailing blank line goes. In the absolute-path case, the only entry kept comes
// from the UNC path ending in a folder named a, which matches the restored Profiles/a. It is
// written back with IsRelative=1.
TEST(ProfilsIniLinux, NeNommentQueDesDossiersRestauresDeLaRacine) {
    const std::vector<CasProfils> cas = {
        {"un chemin relatif qui remonte vers un dossier d'autrui",
         {"Profiles/tb.default"},
         "[Profile0]\nName=partage\nIsRelative=1\nPath=../../../tmp/partage\nDefault=1\n\n"
         "[Profile1]\nName=tb\nIsRelative=1\nPath=Profiles/tb.default\n",
         "[Profile0]\nName=tb\nIsRelative=1\nPath=Profiles/tb.default\nDefault=1\n"},
        {"un dossier caché, même restauré",
         {"Profiles/.ssh", "Profiles/a"},
         "[Profile0]\nIsRelative=1\nPath=../../.ssh\nDefault=1\n[Profile1]\nIsRelative=1\nPath=Profiles/.ssh\n"
         "[Profile2]\nIsRelative=1\nPath=Profiles/a\n",
         "[Profile0]\nIsRelative=1\nPath=Profiles/a\nDefault=1\n"},
        {"des chemins absolus vers des profils non restaurés",
         {"Profiles/a"},
         "[Profile0]\nIsRelative=0\nPath=C:\\Users\\Bob\\AppData\\Roaming\\Thunderbird\\Profiles\\b.default\n"
         "[Profile1]\nIsRelative=0\nPath=/home/bob/.thunderbird/b.default\n"
         "[Profile2]\nIsRelative=0\nPath=\\\\serveur\\partage\\a\\\n",
         "[Profile0]\nIsRelative=1\nPath=Profiles/a\n"},
        {"le défaut de l'installation sur un profil retiré passe à un profil restauré",
         {"Profiles/a", "Profiles/b"},
         "[Install4F96D1932A9F858E]\nDefault=../../.ssh\nLocked=1\n\n[Profile0]\nIsRelative=1\nPath=../../.ssh\n\n"
         "[Profile1]\nIsRelative=1\nPath=Profiles/a\n\n[Profile2]\nIsRelative=1\nPath=Profiles/b\nDefault=1\n",
         "[Profile0]\nIsRelative=1\nPath=Profiles/a\n\n[Profile1]\nIsRelative=1\nPath=Profiles/b\nDefault=1\n"},
        {"un dossier directement dans la racine, à la manière de Linux",
         {"x.default"},
         "[Profile0]\nPath=x.default\nIsRelative=1\nDefault=1\n",
         "[Profile0]\nPath=x.default\nIsRelative=1\nDefault=1\n"},
        {"un chemin vide (la racine elle-même) et un fichier ne sont pas des profils",
         {"Profiles/a"},
         "[Profile0]\nIsRelative=1\nPath=\n[Profile1]\nIsRelative=1\nPath=profiles.ini\n"
         "[Profile2]\nIsRelative=1\nPath=Profiles/a\n",
         "[Profile0]\nIsRelative=1\nPath=Profiles/a\n"},
        {"le dossier qui tient les profils n'en est pas un",
         {"Profiles/a"},
         "[Profile0]\nIsRelative=1\nPath=Profiles\nDefault=1\n[Profile1]\nIsRelative=1\nPath=Profiles/a\n",
         "[Profile0]\nIsRelative=1\nPath=Profiles/a\nDefault=1\n"},
        {"une ligne cachée derrière un retour de chariot seul",
         {"Profiles/a"},
         "[Profile0]\nName=a\rPath=../../.ssh\nIsRelative=1\n[Profile1]\nPath=Profiles/a\nIsRelative=1\n",
         "[Profile0]\nPath=Profiles/a\nIsRelative=1\n"},
    };
    // A new DossierEssai per case, so no folder or list from an earlier case can match a profile
    // here.
    for (const auto& c : cas) {
        DossierEssai maison("bv-maison");
        const fs::path racine = maison / ".thunderbird";
        // An empty prefs.js in each folder is what makes the folder exist. Case six shows a path
        // naming a file, profiles.ini, is not taken as a profile; only these folders are meant to
        // count.
        for (const auto& d : c.restaures) ecrire_fichier(racine / d / "prefs.js", "");
        ecrire_fichier(racine / "profiles.ini", c.ini);
        // Adapts in place: the list is read from the root and rewritten there, so the test reads
        // the same path back.
        adapter_profil_mozilla(maison.chemin(), racine);
        // The case label is streamed so a failing row names itself.
        EXPECT_EQ(lire_fichier(racine / "profiles.ini"), c.attendu) << c.quoi;
    }
}

// A list in another encoding is read in it and written back as the programs
// here read it; one that reads as no text is removed, and said so, rather than
// left naming whatever a program would find in it.
TEST(ProfilsIniLinux, UneListeEnUtf16EstLueDansSonEncodageOuRetiree) {
    // The default profile leads out of the root, so a correct read must drop it and move the
    // default onto Profiles/a.
    const std::string ini =
        "[Profile0]\nIsRelative=1\nPath=../../.ssh\nDefault=1\n[Profile1]\nIsRelative=1\nPath=Profiles/a\n";
    // Expected in plain 8-bit text with LF and no byte-order mark, whatever encoding the input
    // used. Every readable row compares against this one string.
    const std::string attendu = "[Profile0]\nIsRelative=1\nPath=Profiles/a\nDefault=1\n";
    // lisible tells whether the bytes must be read and rewritten, or the list removed.
    const struct {
        std::string quoi;
        std::string octets;
        bool lisible;
    } cas[] = {
        {"UTF-16 petit-boutiste avec sa marque", "\xFF\xFE" + en_utf16(ini, false), true},
        {"UTF-16 petit-boutiste sans marque", en_utf16(ini, false), true},
        {"UTF-16 gros-boutiste avec sa marque", "\xFE\xFF" + en_utf16(ini, true), true},
        {"UTF-16 gros-boutiste sans marque", en_utf16(ini, true), true},
        {"UTF-8 avec sa marque", "\xEF\xBB\xBF" + ini, true},
        {"UTF-16 d'un nombre impair d'octets", "\xFF\xFE" + en_utf16(ini, false) + "x", false},
        {"UTF-16 avec une moitié de paire", "\xFF\xFE" + en_utf16(ini, false) + std::string("\x00\xD8", 2), false},
        {"UTF-32", std::string("\xFF\xFE\0\0", 4) + en_utf16(en_utf16(ini, false), false), false},
    };
    // Each row gets its own home and root, so a list removed by one row cannot hide a fault in the
    // next.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        DossierEssai maison("bv-maison");
        const fs::path racine = maison / ".thunderbird";
        // Profiles/a must exist for the expected text to keep its section.
        ecrire_fichier(racine / "Profiles/a/prefs.js", "");
        ecrire_fichier(racine / "profiles.ini", c.octets);
        // The return value reports whether the list was written, and names any list it could not
        // read.
        const auto adapte = adapter_profil_mozilla(maison.chemin(), racine);
        // Readable rows, with or without a mark and in either byte order, must give exactly
        // attendu and report nothing unreadable.
        if (c.lisible) {
            EXPECT_EQ(lire_fichier(racine / "profiles.ini"), attendu);
            EXPECT_TRUE(adapte.illisibles.empty());
            continue;
        }
        // An unreadable list is removed, not left in place. Odd byte counts, a lone surrogate half
        // and UTF-32 all land here.
        EXPECT_FALSE(fs::exists(racine / "profiles.ini"));
        EXPECT_FALSE(adapte.ecrit);
        // lignes_profils_retires turns the result into report lines under the given display
        // prefix. One line is expected, naming the removed file.
        EXPECT_EQ(lignes_profils_retires(adapte, "~/.thunderbird"),
                  std::vector<std::string>{"~/.thunderbird/profiles.ini retiré, car son texte n'a pas pu être lu"});
    }
}

// What a hostile old PC would store: profiles that lead out of the restored
// folder, made the default.
struct ProfilsHostiles : ::testing::Test {
    // One temporary folder holds both maison and dehors as siblings, so ../../dehors from a root
    // under maison reaches a real folder outside the home.
    DossierEssai racine{"bv-profils"};
    MigrationEssai m;
    // The Windows user profile path, against which absolute paths in the stored lists such as
    // C:\Users\Ana\... are matched.
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    fs::path maison() const { return racine / "maison"; }
    fs::path dehors() const { return racine / "dehors"; }

    // Builds folders that look like profiles outside the restored roots, then stores lists that
    // name them as defaults, next to one real profile per program.
    void SetUp() override {
        // Another user's profile, and the user's own keys.
        ecrire_fichier(dehors() / "partage/compatibility.ini", "[Compatibility]\n");
        // A compatibility.ini sits in .ssh and in dehors/partage as it would in a profile. A list
        // left naming them would therefore point at folders that look like profiles.
        ecrire_fichier(maison() / ".ssh/authorized_keys", "ssh-ed25519 AAAA");
        ecrire_fichier(maison() / ".ssh/compatibility.ini", "[Compatibility]\n");
        // The Thunderbird list uses CRLF. Its default section leads out of the home, and its real
        // profile is named only by an absolute Windows path under the manifest's user profile.
        m.poser("courriel/thunderbird/profiles.ini",
                "[InstallD78BF5DD33499EC2]\r\nDefault=../../dehors/partage\r\nLocked=1\r\n\r\n"
                "[Profile0]\r\nName=partage\r\nIsRelative=1\r\nPath=../../dehors/partage\r\nDefault=1\r\n\r\n"
                "[Profile1]\r\nName=default\r\nIsRelative=0\r\n"
                "Path=C:\\Users\\Ana\\AppData\\Roaming\\Thunderbird\\Profiles\\tb.default\r\n\r\n"
                "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
        m.poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=../../dehors/partage\r\n");
        m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail.marque\", 1);\n");
        m.poser("navigateurs/firefox/profiles.ini",
                "[Install308046B0AF4A39CB]\r\nDefault=../../.ssh\r\nLocked=1\r\n\r\n"
                "[Profile0]\r\nName=cles\r\nIsRelative=1\r\nPath=../../.ssh\r\nDefault=1\r\n\r\n"
                "[Profile1]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n\r\n"
                "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
        m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
        // The control file is written after all stored files are placed. The UTF-16 test writes it
        // again after changing stored lists.
        m.ecrire_controle();
        manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                              ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"}};
        m.ecrire_manifeste(manifeste);
    }

    // A new Progression per call, so a cancel flag set in one run is not carried into the next.
    // Both elements are always restored.
    std::optional<RapportRestauration> restaurer() {
        Progression p;
        return restaurer_sur_linux(m.chemin(), manifeste, {"nav.firefox", "courriel.thunderbird"}, maison(),
                                   std::nullopt, p);
    }

    // The real programs, each with the profile it must open once restored.
    std::vector<std::pair<std::string, fs::path>> programmes() const {
        // Firefox's expected profile is under .mozilla/firefox, and the program checked for it is
        // firefox-esr.
        return {{"thunderbird", maison() / ".thunderbird/Profiles/tb.default"},
                {"firefox-esr", maison() / ".mozilla/firefox/Profiles/abcd.default-release"}};
    }
    // Once restored, each opens its restored profile, not a new empty one nor
    // the folder the old PC named.
    void ouvrent_le_profil_restaure() {
        ASSERT_TRUE(restaurer());
        // Each program must open exactly one profile: the restored one.
        for (const auto& [programme, attendu] : programmes())
            EXPECT_EQ(essai::profils_ouverts(programme, maison(), {dehors()}), std::vector<fs::path>{attendu})
                << programme;
    }
};

TEST_F(ProfilsHostiles, LesProfilsQuiSortentSontRetiresAvecUneLigne) {
    // Firefox counts 2 files (the list and prefs.js) and Thunderbird 3 (the list, installs.ini and
    // prefs.js). Each dropped profile adds one line quoting its Path as stored.
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes,
              (std::vector<LigneRapport>{
                  {"Mozilla Firefox", "2 fichier(s) dans ~/.mozilla/firefox"},
                  {"Mozilla Firefox",
                   "profil « ../../.ssh » retiré, car ce n'est pas un profil restauré dans ~/.mozilla/firefox"},
                  {"Thunderbird", "3 fichier(s) dans ~/.thunderbird"},
                  {"Thunderbird", "profil « ../../dehors/partage » retiré, car ce n'est pas un profil restauré dans "
                                  "~/.thunderbird"},
              }));
    // The Install section and the ../../.ssh profile are gone. The kept profile becomes Profile0
    // and takes Default=1. [General] stays as it was, and CRLF becomes LF.
    EXPECT_EQ(lire_fichier(maison() / ".mozilla/firefox/profiles.ini"),
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abcd.default-release\nDefault=1\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    // The absolute C:\Users\Ana\...\Profiles\tb.default path is rewritten relative to the root as
    // Profiles/tb.default, and it becomes the default once Profile0 is dropped.
    EXPECT_EQ(lire_fichier(maison() / ".thunderbird/profiles.ini"),
              "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/tb.default\nDefault=1\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    EXPECT_FALSE(fs::exists(maison() / ".thunderbird/installs.ini"));
    // The keys the dropped Firefox default named are left as they were.
    EXPECT_EQ(lire_fichier(maison() / ".ssh/authorized_keys"), "ssh-ed25519 AAAA");
}

// A restore the user cancels during the copy of a profile root, once its list
// is in place, still leaves the list naming only what was restored.
TEST_F(ProfilsHostiles, UneCopieAnnuleeLaisseLaListeReecrite) {
    // The list whose presence triggers the cancel.
    const fs::path liste = maison() / ".thunderbird/profiles.ini";
    Progression p;
    // The hook waits until the rewritten list exists, then cancels the run. This passes only if
    // the list is in place before the Thunderbird profile's prefs.js is opened.
    essai::AvantOuverture pendant(m / "courriel/thunderbird/Profiles/tb.default/prefs.js", [&] {
        essai::attendre_que([&] { return fs::exists(liste); });
        p.annuler = true;
    });
    // When the hook cannot be set up here, the test is reported as impossible, not failed.
    if (pendant.erreur) BV_IMPOSSIBLE_ICI(*pendant.erreur);
    // A cancelled restore returns no report.
    EXPECT_FALSE(restaurer_sur_linux(m.chemin(), manifeste, {"nav.firefox", "courriel.thunderbird"}, maison(),
                                     std::nullopt, p));
    // Checks that the hook ran, so the cancel really came during the copy.
    EXPECT_TRUE(pendant.vu());
    // Same text as the uncancelled restore gives, so cancelling does not put the stored list back.
    EXPECT_EQ(lire_fichier(liste), "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/tb.default\nDefault=1\n\n"
                                   "[General]\nStartWithLastProfile=1\nVersion=2\n");
}

// Names in `dossier` of what a restore set aside.
std::vector<std::string> mis_de_cote(const fs::path& dossier) {
    // Looks only at the direct entries of dossier, not inside subfolders. A name counts when it
    // contains ".avant-migration-" anywhere.
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.path().filename().string().find(".avant-migration-") != std::string::npos)
            noms.push_back(e.path().filename().string());
    return noms;
}

// The same migration folder restored a second time finds the profiles the
// first restore made, as the person has used them since: nothing is set aside
// nor written there, the lists the first restore rewrote included, whatever
// changed inside, and the line says so. Only a restore cut before it rewrote
// them has them rewritten now.
TEST_F(ProfilsHostiles, UneSecondeRestaurationLaisseLesProfilsCommeLaPersonneLesUtilise) {
    // Each case removes both roots, restores once, changes the roots, then restores again. The
    // state after the second run must equal the state after the change, or, for the cut case, the
    // state after the first run.
    const fs::path firefox = maison() / ".mozilla/firefox", thunderbird = maison() / ".thunderbird";
    const fs::path profil = firefox / "Profiles/abcd.default-release";
    const std::string deja = " ; déjà restauré auparavant, laissé tel quel";
    // Copies the stored file over the restored one and sets its modification time to
    // essai::date_fixe. The roots then hold the lists exactly as stored, before any rewrite.
    const auto stocke_remis = [&](const std::string& stocke, const fs::path& vers) {
        fs::copy_file(m / stocke, vers, fs::copy_options::overwrite_existing);
        fixer_date_modif(vers, essai::date_fixe);
    };
    const struct {
        std::string quoi;
        std::function<void()> entre_les_deux;
        // Also selects which state the second run must leave: the first run's when true, the
        // changed one when false.
        bool ecrit;  // the second restore writes into the roots
    } cas[] = {
        {"un fichier ajouté à chaque profil",
         [&] {
             ecrire_fichier(profil / "notes.txt", "à moi");
             ecrire_fichier(thunderbird / "Profiles/tb.default/filtres.dat", "à moi aussi");
         },
         false},
        {"les listes réécrites par le programme à son lancement",
         [&] {
             // Appends an Install section to the rewritten list, which would not match the text
             // the first run wrote.
             ecrire_fichier(firefox / "profiles.ini", lire_fichier(firefox / "profiles.ini") +
                                                          "\n[Install3B6073811A6ABF12]\n"
                                                          "Default=Profiles/abcd.default-release\nLocked=1\n");
             ecrire_fichier(firefox / "installs.ini",
                            "[3B6073811A6ABF12]\nDefault=Profiles/abcd.default-release\nLocked=1\n");
             // A compatibility.ini written into the profile after the first run; the second run
             // must not touch it either.
             ecrire_fichier(profil / "compatibility.ini",
                            "[Compatibility]\nLastVersion=115.0\nLastPlatformDir=/usr/lib/firefox-esr\n");
         },
         false},
        {"une restauration coupée avant de réécrire les listes",
         [&] {
             // Puts the stored, unadapted lists back, so the roots look like a restore cut before
             // it rewrote them.
             stocke_remis("navigateurs/firefox/profiles.ini", firefox / "profiles.ini");
             stocke_remis("courriel/thunderbird/profiles.ini", thunderbird / "profiles.ini");
             stocke_remis("courriel/thunderbird/installs.ini", thunderbird / "installs.ini");
         },
         true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        fs::remove_all(maison() / ".mozilla");
        fs::remove_all(thunderbird);
        ASSERT_TRUE(restaurer());
        // Snapshot after the first restore; the rewriting case must end equal to it.
        const auto premiere = essai::etat(maison());
        c.entre_les_deux();
        // Snapshot after the change; the other cases must end equal to it.
        const auto avant = essai::etat(maison());
        const auto r = restaurer();
        ASSERT_TRUE(r);
        // A second run copies 0 files per program, and each count line carries the suffix saying
        // the root was already restored.
        std::vector<LigneRapport> attendues = {{"Mozilla Firefox", "0 fichier(s) dans ~/.mozilla/firefox" + deja},
                                               {"Thunderbird", "0 fichier(s) dans ~/.thunderbird" + deja}};
        if (c.ecrit) {
            // The lists are rewritten as the first restore rewrote them, and said so again.
            attendues.insert(attendues.begin() + 1,
                             {"Mozilla Firefox",
                              "profil « ../../.ssh » retiré, car ce n'est pas un profil restauré dans "
                              "~/.mozilla/firefox"});
            attendues.push_back({"Thunderbird", "profil « ../../dehors/partage » retiré, car ce n'est pas un "
                                                "profil restauré dans ~/.thunderbird"});
            // Rewriting the stored lists again yields exactly what the first run left.
            EXPECT_EQ(essai::etat(maison()), premiere);
        } else {
            EXPECT_EQ(essai::etat(maison()), avant);
        }
        EXPECT_EQ(r->lignes, attendues);
        // Nothing renamed aside in .mozilla or in the home itself, in any case.
        EXPECT_TRUE(mis_de_cote(maison() / ".mozilla").empty());
        EXPECT_TRUE(mis_de_cote(maison()).empty());
    }

    // A restored file the person changed since (Firefox rewrites prefs.js at
    // every start) is theirs all the same: nothing is set aside nor written.
    ecrire_fichier(profil / "prefs.js", "user_pref(\"changé\", 1);\n");
    // The snapshot the third run must leave untouched.
    const auto avant = essai::etat(maison());
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Mozilla Firefox", "0 fichier(s) dans ~/.mozilla/firefox" + deja},
                                                    {"Thunderbird", "0 fichier(s) dans ~/.thunderbird" + deja}}));
    EXPECT_EQ(essai::etat(maison()), avant);
    EXPECT_TRUE(mis_de_cote(maison() / ".mozilla").empty());
}

// With nothing stored for the program, the profiles the user has now are not
// touched, wherever they keep them.
TEST(ProfilsLinuxEnPlace, SansRienDeStockeLesProfilsDeLUtilisateurRestentTelsQuels) {
    // The control file is written with nothing stored, so no file exists for either element.
    MigrationEssai m;
    m.ecrire_controle();
    DossierEssai maison("bv-maison");
    // An absolute path to no restored folder, which the adapting rows above would drop. Its
    // survival shows the lists were not adapted at all.
    const std::string ini = "[Profile0]\nName=ailleurs\nIsRelative=0\nPath=/srv/profils/ana\nDefault=1\n";
    ecrire_fichier(maison / ".mozilla/firefox/profiles.ini", ini);
    // installs.ini is present too, and kept, unlike in the hostile case where it is removed.
    ecrire_fichier(maison / ".mozilla/firefox/installs.ini", "[3B6073811A6ABF12]\nDefault=/srv/profils/ana\n");
    ecrire_fichier(maison / ".thunderbird/profiles.ini", ini);
    Manifeste manifeste;
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                          ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"}};
    // The whole home must come out identical, lists and installs.ini included.
    const auto avant = essai::etat(maison.chemin());
    Progression p;
    ASSERT_TRUE(restaurer_sur_linux(m.chemin(), manifeste, {"nav.firefox", "courriel.thunderbird"}, maison.chemin(),
                                    std::nullopt, p));
    EXPECT_EQ(essai::etat(maison.chemin()), avant);
}

// The programs themselves open the restored profile, not a new empty one nor
// the folder the old PC named.
TEST_F(ProfilsHostiles, LesVraisProgrammesOuvrentLeProfilRestaure) {
    BV_RESEAU_PRIVE();
    for (const auto& [programme, attendu] : programmes())
        if (!programme_present(programme)) BV_IMPOSSIBLE_ICI(programme + " n'est pas installé");
    ouvrent_le_profil_restaure();
}

// Lists a Windows program wrote in UTF-16 with its mark, which the programs here
// read too: once restored, they open the restored profile all the same.
TEST_F(ProfilsHostiles, DesListesEnUtf16OuvrentAussiLeProfilRestaure) {
    BV_RESEAU_PRIVE();
    for (const auto& [programme, attendu] : programmes())
        if (!programme_present(programme)) BV_IMPOSSIBLE_ICI(programme + " n'est pas installé");
    // Reads each stored list back from the migration folder and stores it again as little-endian
    // UTF-16 with its mark.
    for (const std::string liste : {"courriel/thunderbird/profiles.ini", "courriel/thunderbird/installs.ini",
                                    "navigateurs/firefox/profiles.ini"})
        m.poser(liste, "\xFF\xFE" + en_utf16(lire_fichier(m / liste), false));
    // Written again because the stored lists changed since SetUp wrote it.
    m.ecrire_controle();
    ouvrent_le_profil_restaure();
}

// The default profile the old PC kept on a data disk (D:\), which the restore
// puts under "~/Vodezevur Windows": the list keeps naming it where it now is,
// still the default, whichever element came first; Thunderbird itself opens it.
struct ProfilHorsRacineLinux : ::testing::Test {
    // maison is a subfolder of this temporary folder.
    DossierEssai racine{"bv-profils"};
    MigrationEssai m;
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    fs::path maison() const { return racine / "maison"; }
    // Where the element restoring the D: folder puts it under the home, as the expected report
    // line shows.
    fs::path courriel() const { return maison() / "Vodezevur Windows/courriel.tb"; }

    void SetUp() override {
        // The default is an absolute D: path outside the user profile; a second profile lives in
        // the root.
        m.poser("courriel/thunderbird/profiles.ini",
                "[InstallD78BF5DD33499EC2]\r\nDefault=D:\\ProfilsMozilla\\courriel.tb\r\nLocked=1\r\n\r\n"
                "[Profile0]\r\nName=courriel\r\nIsRelative=0\r\nPath=D:\\ProfilsMozilla\\courriel.tb\r\nDefault=1\r\n"
                "\r\n[Profile1]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n\r\n"
                "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
        m.poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=D:\\ProfilsMozilla\\courriel.tb\r\n");
        m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail.marque\", 1);\n");
        // The D: profile is stored as a separate element under its own prefix, with a
        // compatibility.ini naming a Windows installation.
        m.poser("autres/0123456789_courriel-tb/prefs.js", "user_pref(\"mail.courriel\", 1);\n");
        m.poser("autres/0123456789_courriel-tb/compatibility.ini",
                "[Compatibility]\r\nLastVersion=115.3.1_20230919000000/20230919000000\r\n"
                "LastOSABI=WINNT_x86_64-msvc\r\nLastPlatformDir=C:\\Program Files\\Mozilla Thunderbird\r\n");
        m.ecrire_controle();
        // The mail program's element first: the folder it names is put back later in the run.
        manifeste.elements = {ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"},
                              ManElement{.id = "autre.0123456789", .nom = "courriel.tb",
                                         .origine = "D:\\ProfilsMozilla\\courriel.tb",
                                         .prefixes = {"autres/0123456789_courriel-tb"}}};
        m.ecrire_manifeste(manifeste);
    }

    // Restores both elements in the manifest's order.
    std::optional<RapportRestauration> restaurer() {
        Progression p;
        return restaurer_sur_linux(m.chemin(), manifeste, {"courriel.thunderbird", "autre.0123456789"}, maison(),
                                   std::nullopt, p);
    }
};

TEST_F(ProfilHorsRacineLinux, LeProfilParDefautMisDeCoteResteNommeEtParDefaut) {
    // Thunderbird counts 3 files in its root, and the folder element counts 2.
    const auto r = restaurer();
    ASSERT_TRUE(r);
    // The D: profile's own prefs.js is in place at its new location.
    EXPECT_EQ(lire_fichier(courriel() / "prefs.js"), "user_pref(\"mail.courriel\", 1);\n");
    // The D: path becomes the absolute path of its new location, kept with IsRelative=0 and still
    // the default. The Install section is dropped, and the relative profile stays second.
    EXPECT_EQ(lire_fichier(maison() / ".thunderbird/profiles.ini"),
              "[Profile0]\nName=courriel\nIsRelative=0\nPath=" + courriel().string() + "\nDefault=1\n\n"
              "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/tb.default\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    // Usable by this machine's installation, as the profile restored in the root would be.
    EXPECT_EQ(lire_fichier(courriel() / "compatibility.ini"), "[Compatibility]\n");
    // No dropped-profile line: both profiles still exist after the run.
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Thunderbird", "3 fichier(s) dans ~/.thunderbird"},
                             {"Dossier — courriel.tb", "2 fichier(s) dans ~/Vodezevur Windows/courriel.tb"},
                         }));
}

TEST_F(ProfilHorsRacineLinux, ThunderbirdOuvreLeProfilParDefautLaOuIlEst) {
    BV_RESEAU_PRIVE();
    if (!programme_present("thunderbird")) BV_IMPOSSIBLE_ICI("thunderbird n'est pas installé");
    ASSERT_TRUE(restaurer());
    // Thunderbird itself opens the folder under the home, and only that one.
    EXPECT_EQ(essai::profils_ouverts("thunderbird", maison()), std::vector<fs::path>{courriel()});
}

// A disk that fills while the list is rewritten leaves it as it was restored,
// said on the element's lines and as a to-do, not as a list that is absent;
// the next run, with room again, rewrites it.
TEST(ProfilsLinuxDisquePlein, LaListeResteTelleQuelleEtLaReprisLaReecrit) {
    // The home is created before the small disk is set up on it.
    DossierEssai racine{"bv-profils"};
    MigrationEssai m;
    const fs::path maison = racine / "maison", firefox = maison / ".mozilla/firefox";
    fs::create_directories(maison);
    // One absolute Windows profile path, in CRLF.
    const std::string liste =
        "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\n"
        "Path=C:\\Users\\Ana\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abcd.default-release\r\n"
        "Default=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\n";
    m.poser("navigateurs/firefox/profiles.ini", liste);
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
    // Stored after the profile root: the disk fills when it is copied.
    m.poser("autres/0123456789_x/a.txt", "a");
    m.ecrire_controle();
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                          ManElement{.id = "autre.0123456789", .nom = "x", .origine = "C:\\Users\\Ana\\x",
                                     .prefixes = {"autres/0123456789_x"}}};
    m.ecrire_manifeste(manifeste);
    // A new Progression per call, as in the fixtures.
    const auto restaurer = [&] {
        Progression p;
        return restaurer_sur_linux(m.chemin(), manifeste, {"nav.firefox", "autre.0123456789"}, maison,
                                   std::nullopt, p);
    };
    std::optional<RapportRestauration> plein, reprise;
    std::string liste_pleine, liste_apres;
    std::optional<std::string> impossible;
    // A 1 << 20 = 1048576-byte disk is set up on the home. A returned reason means this machine
    // cannot run the test.
    const auto raison = essai::sur_petit_disque(maison, 1 << 20, [&] {
        essai::AvantOuverture pendant(m / "autres/0123456789_x/a.txt",
                                      [&] { essai::remplir_petit_disque(maison); });
        // The hook could not be set up; recorded, and reported as impossible below.
        if (pendant.erreur) {
            impossible = pendant.erreur;
            return;
        }
        // A full run on the full disk, then a second run once room is freed.
        plein = restaurer();
        liste_pleine = lire_fichier(firefox / "profiles.ini");
        // Frees the room the filler took, so the second run can write.
        fs::remove(maison / "remplissage");
        reprise = restaurer();
        liste_apres = lire_fichier(firefox / "profiles.ini");
    });
    // Impossible either way, not failed: the small disk or the hook could not be had.
    if (raison || impossible) BV_IMPOSSIBLE_ICI(raison ? *raison : *impossible);
    ASSERT_TRUE(plein);
    // Left byte for byte as stored, CRLF and the absolute path included; not removed.
    EXPECT_EQ(liste_pleine, liste);
    // The reason both texts must carry: the list's name and the system message for ENOSPC.
    const std::string pourquoi = "profiles.ini : " + texte_errno(ENOSPC);
    std::vector<LigneRapport> lignes;
    // Only Firefox's lines are compared.
    for (const auto& l : plein->lignes)
        if (l.libelle == "Mozilla Firefox") lignes.push_back(l);
    EXPECT_EQ(lignes, (std::vector<LigneRapport>{
                          {"Mozilla Firefox", "2 fichier(s) dans ~/.mozilla/firefox"},
                          {"Mozilla Firefox", "listes de profils de ~/.mozilla/firefox non réécrites (" + pourquoi +
                                                  ") : laissées telles qu'elles ont été restaurées"}}));
    // The to-do must be among the report's to-dos. The whole list is printed if it is missing.
    EXPECT_NE(std::find(plein->a_faire.begin(), plein->a_faire.end(),
                        "Mozilla Firefox : les listes de profils de ~/.mozilla/firefox n'ont pas pu être réécrites (" +
                            pourquoi +
                            ") ; régler la cause, puis relancer la restauration de cet élément avant d'ouvrir "
                            "Mozilla Firefox."),
              plein->a_faire.end())
        << ::testing::PrintToString(plein->a_faire);
    ASSERT_TRUE(reprise);
    // With room again, the rerun rewrites the list: the absolute C:\Users\Ana path becomes
    // Profiles/abcd.default-release with IsRelative=1, kept as default, in LF.
    EXPECT_EQ(liste_apres, "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abcd.default-release\n"
                           "Default=1\n\n[General]\nStartWithLastProfile=1\n");
}

}  // namespace
}  // namespace bv
