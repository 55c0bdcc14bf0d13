#include <gtest/gtest.h>

#include "commun/secrets_clairs.hpp"
#include "kit/dossier_essai.hpp"

namespace {

using namespace bv;
namespace fs = std::filesystem;

TEST(SecretsClairs, LesDossiersNotesSontEcrasesPuisSupprimes) {
    essai::DossierEssai racine("bv-secrets");
    const fs::path wifi = racine / "wifi";
    const fs::path oublie = racine / "oublie";
    essai::ecrire_fichier(wifi / "Wi-Fi-Maison.xml", "<keyMaterial>secret</keyMaterial>");
    essai::ecrire_fichier(oublie / "garde.txt", "x");
    // Another name for the file shows what was written over it; a link inside
    // the folder is removed, not followed.
    fs::create_hard_link(wifi / "Wi-Fi-Maison.xml", racine / "temoin");
    essai::ecrire_fichier(racine / "dehors.txt", "intact");
    fs::create_symlink(racine / "dehors.txt", wifi / "lien");

    noter_dossier_secret(wifi);
    {
        GardeDossierSecret garde(oublie);
    }
    effacer_dossiers_secrets();
    EXPECT_FALSE(fs::exists(wifi));
    EXPECT_EQ(essai::lire_fichier(racine / "temoin"), std::string(33, '\0'));
    EXPECT_EQ(essai::lire_fichier(racine / "dehors.txt"), "intact");
    EXPECT_TRUE(fs::exists(oublie / "garde.txt"));  // left the list with its guard
    effacer_dossiers_secrets();                      // nothing left to do
}

}  // namespace
