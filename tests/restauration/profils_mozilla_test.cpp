// The profile lists of Firefox and Thunderbird restored onto a Windows profile
// name only the profile folders restored with them, by relative paths.

#include <gtest/gtest.h>

#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::lire_fichier;
using essai::MigrationEssai;

struct ProfilsWindows : ::testing::Test {
    MigrationEssai m;
    DossierEssai cible{"bv-cible"};
    DossierEssai execution{"bv-execution"};
    essai::VariableEnv runtime{"XDG_RUNTIME_DIR", execution.chemin().c_str()};
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    const fs::path firefox = cible / "AppData/Roaming/Mozilla/Firefox";
    const fs::path thunderbird = cible / "AppData/Roaming/Thunderbird";

    void firefox_et_thunderbird() {
        manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"},
                              ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"}};
    }

    std::optional<RapportRestauration> restaurer() {
        std::vector<std::string> cles;
        for (const auto& e : manifeste.elements) cles.push_back(e.id);
        m.ecrire_controle();
        m.ecrire_manifeste(manifeste);
        Progression p;
        return restaurer_sur_windows(m.chemin(), manifeste, cles, cible.chemin(), false, std::nullopt, p);
    }
};

TEST_F(ProfilsWindows, CheminsVersDAutresProfilsRetiresEtDefautSurUnProfilRestaure) {
    const std::string bob = "C:\\Users\\Bob\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\zz.default";
    m.poser("navigateurs/firefox/profiles.ini",
            "[Install308046B0AF4A39CB]\r\nDefault=" + bob + "\r\nLocked=1\r\n\r\n"
            "[Profile1]\r\nName=bob\r\nIsRelative=0\r\nPath=" + bob + "\r\nDefault=1\r\n\r\n"
            "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\n"
            "Path=C:\\Users\\Jean\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abcd.default-release\r\n\r\n"
            "[Profile2]\r\nName=remonte\r\nIsRelative=1\r\nPath=../../../../Public/x\r\n"
            "[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
    m.poser("navigateurs/firefox/installs.ini", "[308046B0AF4A39CB]\r\nDefault=" + bob + "\r\nLocked=1\r\n");
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
    m.poser("courriel/thunderbird/profiles.ini",
            "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\nDefault=1\r\n\r\n"
            "[Profile1]\r\nName=partage\r\nIsRelative=0\r\nPath=\\\\serveur\\partage\\tb\r\n");
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail.marque\", 1);\n");
    firefox_et_thunderbird();

    const auto r = restaurer();
    ASSERT_TRUE(r);
    const auto retire = [](const std::string& v, const fs::path& racine) {
        return "profil « " + v + " » retiré, car ce n'est pas un profil restauré dans " + racine.string();
    };
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Mozilla Firefox", "3 fichier(s) restauré(s)"},
                             {"Mozilla Firefox", retire(bob, firefox)},
                             {"Mozilla Firefox", retire("../../../../Public/x", firefox)},
                             {"Thunderbird", "2 fichier(s) restauré(s)"},
                             {"Thunderbird", retire("\\\\serveur\\partage\\tb", thunderbird)},
                         }));
    EXPECT_EQ(lire_fichier(firefox / "profiles.ini"),
              "[Install308046B0AF4A39CB]\nDefault=Profiles/abcd.default-release\nLocked=1\n\n"
              "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abcd.default-release\nDefault=1\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    EXPECT_EQ(lire_fichier(firefox / "installs.ini"),
              "[308046B0AF4A39CB]\nDefault=Profiles/abcd.default-release\nLocked=1\n");
    EXPECT_EQ(lire_fichier(thunderbird / "profiles.ini"),
              "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/tb.default\nDefault=1\n\n");
}

// With no profile folder restored, nothing is left for the lists to name: the
// installations go too, and the program makes a profile of its own.
TEST_F(ProfilsWindows, SansProfilRestaureLesListesNeNommentRien) {
    m.poser("navigateurs/firefox/profiles.ini",
            "[Install308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\nLocked=1\r\n\r\n"
            "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n"
            "Default=1\r\n\r\n[General]\r\nStartWithLastProfile=1\r\n");
    m.poser("navigateurs/firefox/installs.ini", "[308046B0AF4A39CB]\r\nDefault=Profiles/abcd.default-release\r\n");
    // No profiles.ini at all: the profile an installation names is none of the list.
    m.poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=Profiles/tb.default\r\n");
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "");
    firefox_et_thunderbird();
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(lire_fichier(firefox / "profiles.ini"), "[General]\nStartWithLastProfile=1\n");
    EXPECT_FALSE(fs::exists(firefox / "installs.ini"));
    EXPECT_FALSE(fs::exists(thunderbird / "installs.ini"));
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Mozilla Firefox", "2 fichier(s) restauré(s)"},
                             {"Mozilla Firefox", "profil « Profiles/abcd.default-release » retiré, car ce n'est pas "
                                                 "un profil restauré dans " + firefox.string()},
                             {"Thunderbird", "2 fichier(s) restauré(s)"},
                             {"Thunderbird", "profil « Profiles/tb.default » retiré, car ce n'est pas un profil "
                                             "restauré dans " + thunderbird.string()},
                         }));
}

}  // namespace
}  // namespace bv
