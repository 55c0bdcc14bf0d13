// The profile lists of Firefox and Thunderbird restored onto a Windows profile
// name only the profile folders restored with them, by relative paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "commun/systeme.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::en_utf16;
using essai::lire_fichier;
using essai::MigrationEssai;

// The fixture holds a migration folder, a target Windows profile folder and a folder for
// `XDG_RUNTIME_DIR`. The manifest profile `C:\Users\Jean` is the root against which absolute paths
// in the stored lists are matched.
struct ProfilsWindows : ::testing::Test {
    MigrationEssai m;
    DossierEssai cible{"bv-cible"};
    DossierEssai execution{"bv-execution"};
    // Points `XDG_RUNTIME_DIR` at a folder of this test while the fixture lives.
    essai::VariableEnv runtime{"XDG_RUNTIME_DIR", execution.chemin().c_str()};
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    // These paths depend on `cible` being declared and built before them. They are where the
    // restore writes each program's profiles.ini and installs.ini.
    const fs::path firefox = cible / "AppData/Roaming/Mozilla/Firefox";
    const fs::path thunderbird = cible / "AppData/Roaming/Thunderbird";

    // This sets both programs as elements with no prefixes of their own.
    void firefox_et_thunderbird() {
        manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                              ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"}};
    }

    // This must run after every `poser`, because controle.json records only the files stored
    // before it is written. It restores every element of the manifest onto `cible`.
    std::optional<RapportRestauration> restaurer() {
        std::vector<std::string> cles;
        for (const auto& e : manifeste.elements) cles.push_back(e.id);
        m.ecrire_controle();
        m.ecrire_manifeste(manifeste);
        Progression p;
        return restaurer_sur_windows(m.chemin(), manifeste, cles, cible.chemin(), false, std::nullopt, p);
    }
};

// The stored Firefox list names four profiles: Bob's, absolute; Jean's, absolute under his old
// profile; one relative path climbing out of the root; and, in Thunderbird, a UNC share. Only
// Jean's profile folder is stored.
TEST_F(ProfilsWindows, CheminsVersDAutresProfilsRetiresEtDefautSurUnProfilRestaure) {
    // Bob's profile is the one the install section and `Profile1` mark as default, so the default
    // must move to Jean's.
    const std::string bob = "C:\\Users\\Bob\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\zz.default";
    m.poser("navigateurs/firefox/profiles.ini",
            "[Install308046B0AF4A39CB]\r\nDefault=" + bob + "\r\nLocked=1\r\n\r\n"
            "[Profile1]\r\nName=bob\r\nIsRelative=0\r\nPath=" + bob + "\r\nDefault=1\r\n\r\n"
            "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\n"
            "Path=C:\\Users\\Jean\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abcd.default-release\r\n\r\n"
            "[Profile2]\r\nName=remonte\r\nIsRelative=1\r\nPath=../../../../Public/x\r\n"
            "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
    // installs.ini names Bob's profile; after the restore it must name Jean's, as the install
    // section of profiles.ini does.
    m.poser("navigateurs/firefox/installs.ini", "[308046B0AF4A39CB]\r\nDefault=" + bob + "\r\nLocked=1\r\n");
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
    m.poser("courriel/thunderbird/profiles.ini",
            "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\nDefault=1\r\n\r\n"
            "[Profile1]\r\nName=partage\r\nIsRelative=0\r\nPath=\\\\serveur\\partage\\tb\r\n");
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail.marque\", 1);\n");
    firefox_et_thunderbird();

    const auto r = restaurer();
    ASSERT_TRUE(r);
    // Builds the removal line for path `v` in the list under `racine`.
    const auto retire = [](const std::string& v, const fs::path& racine) {
        return "profil « " + v + " » retiré, car ce n'est pas un profil restauré dans " + racine.string();
    };
    // Firefox restores 3 files (both lists and prefs.js) and Thunderbird 2. Removal lines follow
    // each count in the order of the entries in the file.
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Mozilla Firefox", "3 fichier(s) restauré(s)"},
                             {"Mozilla Firefox", retire(bob, firefox)},
                             {"Mozilla Firefox", retire("../../../../Public/x", firefox)},
                             {"Thunderbird", "2 fichier(s) restauré(s)"},
                             {"Thunderbird", retire("\\\\serveur\\partage\\tb", thunderbird)},
                         }));
    // Jean's entry becomes relative (`IsRelative=1`, `Profiles/...`) and takes `Default=1`. The
    // other sections vanish whole, and CRLF and the `[General]` section are kept.
    EXPECT_EQ(lire_fichier(firefox / "profiles.ini"),
              "[Install308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\nLocked=1\r\n\r\n"
              "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n"
              "Default=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
    EXPECT_EQ(lire_fichier(firefox / "installs.ini"),
              "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\nLocked=1\r\n");
    // Thunderbird's relative profile is kept unchanged; only the UNC section and its blank line
    // before it are gone.
    EXPECT_EQ(lire_fichier(thunderbird / "profiles.ini"),
              "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\nDefault=1\r\n\r\n");
}

// The person's own profiles keep being named: one whose folder Windows opens
// under another letter case, one kept in a folder of theirs that the same
// restore put back in place (restored after the list), each list keeping its
// CRLF; the folder that holds the profiles is none of them.
TEST_F(ProfilsWindows, UneEntreeQuiNommeUnDossierRestaureLeNommeEncore) {
    // This Thunderbird profile lives in Documents and is also stored as a folder element with this
    // origin, so on the target it sits at `en_place`.
    const std::string archives = "C:\\Users\\Jean\\Documents\\Courriel\\archives.tb";
    // `Profile0` is written in upper case while the stored folder is lower case. `Profile1` is the
    // profile root itself. `Profile3` lies on E:, in a folder never stored, even though its path
    // contains archives.tb.
    m.poser("courriel/thunderbird/profiles.ini",
            "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/Q3W9E7RT.default\r\n\r\n"
            "[Profile1]\r\nName=conteneur\r\nIsRelative=1\r\nPath=Profiles\r\n\r\n"
            "[Profile2]\r\nName=archives\r\nIsRelative=0\r\nPath=" + archives + "\r\nDefault=1\r\n\r\n"
            "[Profile3]\r\nName=absent\r\nIsRelative=0\r\nPath=E:\\Ailleurs\\archives.tb\\perso\r\n\r\n"
            "[General]\r\nStartWithLastProfile=1\r\n");
    m.poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=" + archives + "\r\nLocked=1\r\n");
    // This is the lower-case form of the folder that `Profile0` names in upper case.
    m.poser("courriel/thunderbird/Profiles/q3w9e7rt.default/prefs.js", "user_pref(\"mail.marque\", 1);\n");
    // Stored under the element's prefix, this file is restored to
    // `Documents/Courriel/archives.tb`, the origin taken relative to the manifest profile.
    m.poser("autres/0123456789_archives-tb/prefs.js", "user_pref(\"mail.archives\", 1);\n");
    manifeste.elements = {ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"},
                          ManElement{.id = "autre.0123456789", .nom = "archives.tb", .origine = archives,
                                     .prefixes = {"autres/0123456789_archives-tb"}}};

    const auto r = restaurer();
    ASSERT_TRUE(r);
    const fs::path en_place = cible / "Documents/Courriel/archives.tb";
    EXPECT_EQ(lire_fichier(en_place / "prefs.js"), "user_pref(\"mail.archives\", 1);\n");
    // `Profile0` keeps its upper-case path. The archives entry becomes `Profile1` after the old
    // `Profile1` is removed, and its absolute path now points into the target.
    EXPECT_EQ(lire_fichier(thunderbird / "profiles.ini"),
              "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/Q3W9E7RT.default\r\n\r\n"
              "[Profile1]\r\nName=archives\r\nIsRelative=0\r\nPath=" + en_place.string() + "\r\nDefault=1\r\n\r\n"
              "[General]\r\nStartWithLastProfile=1\r\n");
    // The installation's default follows the archives profile to its new place.
    EXPECT_EQ(lire_fichier(thunderbird / "installs.ini"),
              "[D78BF5DD33499EC2]\r\nDefault=" + en_place.string() + "\r\nLocked=1\r\n");
    const auto retire = [&](const std::string& v) {
        return LigneRapport{"Thunderbird", "profil « " + v + " » retiré, car ce n'est pas un profil restauré dans " +
                                               thunderbird.string()};
    };
    // Thunderbird's 3 files are profiles.ini, installs.ini and prefs.js. The folder element's line
    // comes after Thunderbird's lines.
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Thunderbird", "3 fichier(s) restauré(s)"},
                             retire("Profiles"),
                             retire("E:\\Ailleurs\\archives.tb\\perso"),
                             {"Dossier — archives.tb", "1 fichier(s) dans " + en_place.string()},
                         }));
}

// A profile the person keeps outside the profile root, in a folder the same
// restore puts back (the folder itself, one below it, in its place or aside in
// Documents\Dossiers migrés), keeps its entry, named by where it is on the
// target; the list rewritten by a second restore (the installation's list,
// already right, stays as stored) names it the same way.
TEST(ProfilsWindowsAilleurs, UnProfilRestaureAilleursResteNommeEtLaReecritureNeChangeRien) {
    // There are three origins: the stored folder is the profile itself, the profile is one level
    // below a folder of Jean's, or it sits below a folder on D:. A folder on D: is outside the
    // manifest profile, so it goes under Documents/Dossiers migrés.
    const struct {
        std::string quoi, chemin, origine, dessous;
        std::string place;  // of the profile below the target
    } cas[] = {
        {"le dossier remis en place", "C:\\Users\\Jean\\FirefoxProfiles", "C:\\Users\\Jean\\FirefoxProfiles", "",
         "FirefoxProfiles"},
        {"un profil du dossier remis en place", "C:\\Users\\Jean\\FirefoxProfiles\\xyz.donnees",
         "C:\\Users\\Jean\\FirefoxProfiles", "xyz.donnees/", "FirefoxProfiles/xyz.donnees"},
        {"un profil du dossier mis à part", "D:\\FirefoxProfiles\\xyz.donnees", "D:\\FirefoxProfiles",
         "xyz.donnees/", "Documents/Dossiers migrés/FirefoxProfiles/xyz.donnees"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        MigrationEssai m;
        DossierEssai cible("bv-cible");
        const fs::path firefox = cible / "AppData/Roaming/Mozilla/Firefox";
        m.poser("navigateurs/firefox/profiles.ini",
                "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n\r\n"
                "[Profile1]\r\nName=donnees\r\nIsRelative=0\r\nPath=" + c.chemin + "\r\nDefault=1\r\n");
        m.poser("navigateurs/firefox/installs.ini", "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\n");
        m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "");
        // An empty `dessous` puts prefs.js at the element's root, which is the profile folder
        // itself.
        m.poser("autres/0123456789_FirefoxProfiles/" + c.dessous + "prefs.js", "user_pref(\"donnees\", 1);\n");
        m.ecrire_controle();
        Manifeste manifeste{.profil = "C:\\Users\\Jean"};
        manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                              ManElement{.id = "autre.0123456789", .nom = "FirefoxProfiles", .origine = c.origine,
                                         .prefixes = {"autres/0123456789_FirefoxProfiles"}}};
        const std::vector<std::string> cles = {"nav.firefox", "autre.0123456789"};
        // Only `Profile1`'s path changes, to its absolute place on the target; `IsRelative=0`,
        // `Default=1` and CRLF stay.
        const std::string attendu =
            "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n\r\n"
            "[Profile1]\r\nName=donnees\r\nIsRelative=0\r\nPath=" + (cible / c.place).string() + "\r\nDefault=1\r\n";
        // The same migration is restored twice onto the same target. The second pass meets the
        // files of the first and must end with the same list and profile.
        for (const char* passage : {"première restauration", "seconde restauration"}) {
            SCOPED_TRACE(passage);
            Progression p;
            const auto r = restaurer_sur_windows(m.chemin(), manifeste, cles, cible.chemin(), false, std::nullopt, p);
            ASSERT_TRUE(r);
            EXPECT_EQ(lire_fichier(firefox / "profiles.ini"), attendu);
            EXPECT_EQ(lire_fichier(cible / c.place / "prefs.js"), "user_pref(\"donnees\", 1);\n");
            // In neither pass is any entry removed.
            for (const auto& l : r->lignes) EXPECT_EQ(l.texte.find("retiré"), std::string::npos) << l.texte;
        }
    }
}

// With no profile folder restored, nothing is left for the lists to name: the
// installations go too, and the program makes a profile of its own.
TEST_F(ProfilsWindows, SansProfilRestaureLesListesNeNommentRien) {
    // The list names abcd.default-release, but no file of that profile is stored, so its folder is
    // never restored.
    m.poser("navigateurs/firefox/profiles.ini",
            "[Install308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\nLocked=1\r\n\r\n"
            "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n"
            "Default=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\n");
    m.poser("navigateurs/firefox/installs.ini", "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\n");
    // No profiles.ini at all: the profile an installation names is none of the list.
    m.poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=Profiles/tb.default\r\n");
    // Thunderbird's profile folder is restored, yet no list names it, so its installation has
    // nothing left to point to.
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "");
    firefox_et_thunderbird();
    const auto r = restaurer();
    ASSERT_TRUE(r);
    // Of Firefox's list only `[General]` remains: both the install section and `Profile0` are
    // dropped.
    EXPECT_EQ(lire_fichier(firefox / "profiles.ini"), "[General]\r\nStartWithLastProfile=1\r\n");
    EXPECT_FALSE(fs::exists(firefox / "installs.ini"));
    EXPECT_FALSE(fs::exists(thunderbird / "installs.ini"));
    // Firefox's 2 files are its two lists, and Thunderbird's are installs.ini and prefs.js.
    // Thunderbird's removal line names the installation's default.
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Mozilla Firefox", "2 fichier(s) restauré(s)"},
                             {"Mozilla Firefox", "profil « Profiles/abcd.default-release » retiré, car ce n'est pas "
                                                 "un profil restauré dans " + firefox.string()},
                             {"Thunderbird", "2 fichier(s) restauré(s)"},
                             {"Thunderbird", "profil « Profiles/tb.default » retiré, car ce n'est pas un profil "
                                             "restauré dans " + thunderbird.string()},
                         }));
}

// A list the Windows program wrote in UTF-16 is read in it and written back in
// it, CRLF kept; one that reads as no text is removed, and said so.
TEST_F(ProfilsWindows, UneListeEnUtf16EstReecriteDansSonEncodageOuRetiree) {
    // The file starts with the UTF-16 little-endian byte order mark. `Profile0` climbs out towards
    // .ssh and carries `Default=1`; `Profile1` is the one profile stored.
    m.poser("navigateurs/firefox/profiles.ini",
            "\xFF\xFE" + en_utf16("[Profile0]\r\nIsRelative=1\r\nPath=../../../../../.ssh\r\nDefault=1\r\n"
                                     "[Profile1]\r\nIsRelative=1\r\nPath=Profiles/a.default\r\n"));
    m.poser("navigateurs/firefox/Profiles/a.default/prefs.js", "");
    // A lone high surrogate (0xD800, written low byte first) at the end leaves the UTF-16 text
    // undecodable.
    m.poser("courriel/thunderbird/profiles.ini",
            "\xFF\xFE" + en_utf16("[Profile0]\r\nPath=Profiles/tb.default\r\n") + std::string("\x00\xD8", 2));
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "");
    firefox_et_thunderbird();
    const auto r = restaurer();
    ASSERT_TRUE(r);
    // The result keeps the byte order mark, the UTF-16 encoding and CRLF. The kept profile is
    // renumbered `Profile0` and takes `Default=1`.
    EXPECT_EQ(lire_fichier(firefox / "profiles.ini"),
              "\xFF\xFE" + en_utf16("[Profile0]\r\nIsRelative=1\r\nPath=Profiles/a.default\r\nDefault=1\r\n"));
    // The undecodable list is removed from the target instead of being left as restored.
    EXPECT_FALSE(fs::exists(thunderbird / "profiles.ini"));
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Mozilla Firefox", "2 fichier(s) restauré(s)"},
                             {"Mozilla Firefox", "profil « ../../../../../.ssh » retiré, car ce n'est pas un profil "
                                                 "restauré dans " + firefox.string()},
                             {"Thunderbird", "2 fichier(s) restauré(s)"},
                             {"Thunderbird", (thunderbird / "profiles.ini").string() +
                                                 " retiré, car son texte n'a pas pu être lu"},
                         }));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

using essai::AvantOuverture;

// A disk that fills while the lists are rewritten leaves them as they were
// restored, and says so on the element's lines and as a to-do; the next run,
// with room again, rewrites them: the profile restored is still the one the
// program opens, and its installation still names it.
TEST_F(ProfilsWindows, UnDisquePleinALaReecritureLaisseLesListesTellesQuelles) {
    // The old absolute path of the profile that is restored, so a successful rewrite would make it
    // relative.
    const std::string ancien = "C:\\Users\\Jean\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abcd.default-release";
    const std::string profils = "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\nPath=" + ancien +
                                "\r\nDefault=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\n";
    const std::string installs = "[308046B0AF4A39CB]\r\nDefault=" + ancien + "\r\nLocked=1\r\n";
    m.poser("navigateurs/firefox/profiles.ini", profils);
    m.poser("navigateurs/firefox/installs.ini", installs);
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
    // Stored after the profile root: the disk fills when it is copied.
    m.poser("autres/0123456789_x/a.txt", "a");
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                          ManElement{.id = "autre.0123456789", .nom = "x", .origine = "C:\\Users\\Jean\\x",
                                     .prefixes = {"autres/0123456789_x"}}};
    // These are filled inside the lambda and checked after it returns.
    std::optional<RapportRestauration> plein, reprise;
    std::string profils_plein, installs_plein, profils_apres, installs_apres;
    std::optional<std::string> impossible;
    // Runs the lambda with the target on a small disk of 1 << 20 bytes.
    const auto raison = essai::sur_petit_disque(cible.chemin(), 1 << 20, [&] {
        // Fills the disk when a.txt is reached, after the Firefox files are restored, so only the
        // later rewrite of the lists meets ENOSPC.
        AvantOuverture pendant(m / "autres/0123456789_x/a.txt", [&] { essai::remplir_petit_disque(cible.chemin()); });
        // If the hook cannot be set, this is recorded as impossible here instead of failing the
        // test.
        if (pendant.erreur) {
            impossible = pendant.erreur;
            return;
        }
        plein = restaurer();
        profils_plein = lire_fichier(firefox / "profiles.ini");
        installs_plein = lire_fichier(firefox / "installs.ini");
        // Deleting the filler frees the disk, so the second restore can rewrite the lists.
        fs::remove(cible / "remplissage");
        reprise = restaurer();
        profils_apres = lire_fichier(firefox / "profiles.ini");
        installs_apres = lire_fichier(firefox / "installs.ini");
    });
    // Without a small disk or the hook, the test reports why it cannot run on this machine.
    if (raison || impossible) BV_IMPOSSIBLE_ICI(raison ? *raison : *impossible);
    ASSERT_TRUE(plein);
    // On the full disk both lists stay byte for byte as stored, old absolute paths included.
    EXPECT_EQ(profils_plein, profils);
    EXPECT_EQ(installs_plein, installs);
    // The reason shared by the report line and the to-do: the file name and the system's ENOSPC
    // text.
    const std::string pourquoi = "profiles.ini : " + texte_errno(ENOSPC);
    // Only Firefox's lines are compared, so lines of the other element do not matter here.
    std::vector<LigneRapport> firefox_plein;
    for (const auto& l : plein->lignes)
        if (l.libelle == "Mozilla Firefox") firefox_plein.push_back(l);
    EXPECT_EQ(firefox_plein,
              (std::vector<LigneRapport>{{"Mozilla Firefox", "3 fichier(s) restauré(s)"},
                                         {"Mozilla Firefox", "listes de profils de " + firefox.string() +
                                                                 " non réécrites (" + pourquoi +
                                                                 ") : laissées telles qu'elles ont été restaurées"}}));
    // The to-do is searched for among all to-dos. It asks to rerun this element's restore before
    // opening Firefox.
    EXPECT_NE(std::find(plein->a_faire.begin(), plein->a_faire.end(),
                        "Mozilla Firefox : les listes de profils de " + firefox.string() +
                            " n'ont pas pu être réécrites (" + pourquoi +
                            ") ; régler la cause, puis relancer la restauration de cet élément avant d'ouvrir "
                            "Mozilla Firefox."),
              plein->a_faire.end())
        << ::testing::PrintToString(plein->a_faire);
    ASSERT_TRUE(reprise);
    // With room again, the path becomes relative with `IsRelative=1`, and installs.ini follows it.
    EXPECT_EQ(profils_apres,
              "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n"
              "Default=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\n");
    EXPECT_EQ(installs_apres, "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\nLocked=1\r\n");
    // "réécrite" also matches "réécrites", so the second report must hold no line about lists left
    // unrewritten.
    for (const auto& l : reprise->lignes) EXPECT_EQ(l.texte.find("réécrite"), std::string::npos) << l.texte;
}

}  // namespace
}  // namespace bv
