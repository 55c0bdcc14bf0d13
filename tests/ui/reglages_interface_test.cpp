#include "ui/reglages_interface.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "ui/selecteur.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::VariableEnv;
namespace fs = std::filesystem;

TEST(ReglagesInterface, LuEtReecritSansPerdreLesAutresCles) {
    DossierEssai d;
    VariableEnv xdg("XDG_CONFIG_HOME", (d / "xdg").c_str());
    EXPECT_EQ(theme_enregistre(charger_interface()), "auto");

    essai::ecrire_fichier(d / "xdg/brenvik-migration/interface.json", "[1,2]");
    auto reglages = charger_interface();
    EXPECT_TRUE(reglages.is_object() && reglages.empty());
    essai::ecrire_fichier(d / "xdg/brenvik-migration/interface.json", "{pas du json");
    EXPECT_TRUE(charger_interface().empty());

    // A text opening with a byte-order mark is not JSON: the defaults, as for any unreadable file.
    essai::ecrire_fichier(d / "xdg/brenvik-migration/interface.json", "\xEF\xBB\xBF{\"theme\": \"sombre\"}");
    EXPECT_TRUE(charger_interface().empty());

    essai::ecrire_fichier(d / "xdg/brenvik-migration/interface.json", R"({"zeta": 1, "theme": "sombre"})");
    reglages = charger_interface();
    EXPECT_EQ(theme_enregistre(reglages), "sombre");
    reglages["theme"] = "auto";
    enregistrer_interface(reglages);
    EXPECT_EQ(essai::lire_fichier(d / "xdg/brenvik-migration/interface.json"),
              "{\n  \"theme\": \"auto\",\n  \"zeta\": 1\n}");
}

// Run as the administrator with a person's HOME (`sudo -E`), in a home without
// ~/.config: the window's settings, and a folder made in the drawn chooser, are
// the person's, as their own run would make them.
TEST(ReglagesInterface, DansLaMaisonDAutruiToutEstALaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    DossierEssai d;
    const fs::path maison = d / "ana";
    fs::create_directory(maison);
    ASSERT_EQ(::chown(maison.c_str(), 4242, 4343), 0);
    const essai::SessionEssai session(maison);
    const mode_t avant = ::umask(022);
    enregistrer_interface({{"theme", "sombre"}});
    const auto fait = creer_dossier_nomme(maison, "Migrations");
    ::umask(avant);
    ASSERT_TRUE(fait.ok()) << fait.erreur();
    EXPECT_EQ(theme_enregistre(charger_interface()), "sombre");
    const struct {
        const char* relatif;
        mode_t mode;
    } attendus[] = {
        {".config", 0755},
        {".config/brenvik-migration", 0755},
        {".config/brenvik-migration/interface.json", 0644},
        {"Migrations", 0755},
    };
    for (const auto& a : attendus) {
        struct stat st {};
        ASSERT_EQ(::lstat((maison / a.relatif).c_str(), &st), 0) << a.relatif;
        EXPECT_EQ(st.st_uid, 4242u) << a.relatif;
        EXPECT_EQ(st.st_gid, 4343u) << a.relatif;
        EXPECT_EQ(st.st_mode & 07777, a.mode) << a.relatif;
    }
}

}  // namespace
}  // namespace bv
