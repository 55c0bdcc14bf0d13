#include "ui/reglages_interface.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::VariableEnv;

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

}  // namespace
}  // namespace bv
