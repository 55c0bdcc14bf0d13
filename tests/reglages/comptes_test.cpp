#include "reglages/comptes.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;

TEST(ComptesCourriel, LectureSelonLaFormeDuFichier) {
    const std::pair<std::string_view, std::vector<Compte>> cas[] = {
        {R"([{"nom":"Perso","courriel":"a@b.ca","genre":"IMAP","serveur":"imap.b.ca","profil":"Outlook","x":[1]}])",
         {{"Outlook", "Perso", "a@b.ca", "IMAP", "imap.b.ca"}}},
        {R"([["Outlook","Travail"]])", {{"Outlook", "Travail", "", "", ""}}},
        {"[]", {}},
        {R"([{"nom":"A","nom":"B"}])", {}},
        {R"([{"nom":3}])", {}},
        {R"([["a","b","c","d","e","f"]])", {}},
        {R"({"nom":"pas une liste"})", {}},
        {"[] en trop", {}},
    };
    for (const auto& [texte, attendu] : cas) {
        DossierEssai dossier;
        ecrire_fichier(dossier / "reglages/comptes-courriel.json", texte);
        EXPECT_EQ(lire_comptes_courriel(dossier.chemin()), attendu) << texte;
    }
    DossierEssai vide;
    EXPECT_TRUE(lire_comptes_courriel(vide.chemin()).empty());
}

TEST(ComptesCourriel, EcritureRelueEtCaptureVide) {
    const std::vector<Compte> comptes = {{"Outlook", "Perso « ici »", "a@b.ca", "POP", ""}};
    EXPECT_EQ(texte_comptes_courriel(comptes),
              "[\n  {\n    \"profil\": \"Outlook\",\n    \"nom\": \"Perso « ici »\",\n    \"courriel\": \"a@b.ca\",\n"
              "    \"genre\": \"POP\",\n    \"serveur\": \"\"\n  }\n]");
    DossierEssai dossier;
    ecrire_fichier(dossier / "reglages/comptes-courriel.json", texte_comptes_courriel(comptes));
    EXPECT_EQ(lire_comptes_courriel(dossier.chemin()), comptes);

    auto fichiers = capturer_comptes_courriel(dossier.chemin());
    ASSERT_TRUE(fichiers);
    EXPECT_EQ(*fichiers, (FichiersGeneres{{dossier / "comptes-courriel.json", "reglages/comptes-courriel.json"}}));
    EXPECT_EQ(essai::lire_fichier(dossier / "comptes-courriel.json"), "[]");
}

}  // namespace
}  // namespace bv
