#include "logiciels/inventaire.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::VariableEnv;
namespace fs = std::filesystem;

TEST(InventaireLogiciels, FormeActuelleAncienneFormeEtFichierIllisible) {
    const LogicielRegistre vieux{"Vieux logiciel", "1.2", "Éditeur", false};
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
    EXPECT_EQ(lire_inventaire_logiciels(vide.chemin()), Inventaire{});
}

TEST(TrouverWinget, DansLePathPuisSousLocalAppData) {
    DossierEssai d;
    ecrire_fichier(d / "b/winget.exe", "");
    fs::create_directories(d / "a/winget.exe");
    VariableEnv path("PATH", ((d / "a").string() + ":" + (d / "b").string()).c_str());
    VariableEnv local("LOCALAPPDATA", (d / "local").c_str());
    EXPECT_EQ(trouver_winget(), d / "b/winget.exe");

    VariableEnv sans("PATH", (d / "a").c_str());
    EXPECT_EQ(trouver_winget(), std::nullopt);
    fs::create_directories(d / "local/Microsoft/WindowsApps/winget.exe");
    EXPECT_EQ(trouver_winget(), d / "local/Microsoft/WindowsApps/winget.exe");
}

}  // namespace
}  // namespace bv
