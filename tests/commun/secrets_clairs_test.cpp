#include <fcntl.h>
#include <gtest/gtest.h>

#include "commun/descripteur.hpp"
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

namespace {

// The wipe through a descriptor the caller checked: its zeros reach that very
// file; its name goes only while it still names it, and only once zeroed.
TEST(SecretsClairs, LEffacementParDescripteurNeRetireQueLeFichierOuvert) {
    const struct {
        const char* nom;
        bool remplace;   // another file was put under the name after the open
        bool ecriture;   // the descriptor was opened for writing
        bool efface;
    } cas[] = {
        {"le même fichier", false, true, true},
        {"un autre fichier sous le nom", true, true, false},
        {"ouvert en lecture seule", false, false, false},
    };
    for (const auto& c : cas) {
        essai::DossierEssai racine("bv-secrets");
        essai::ecrire_fichier(racine / "export.csv", "name,url,username,password\n");
        fs::create_hard_link(racine / "export.csv", racine / "temoin");
        const Descripteur dossier(::open(racine.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Descripteur fichier(::open((racine / "export.csv").c_str(), (c.ecriture ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        ASSERT_TRUE(dossier.valide() && fichier.valide()) << c.nom;
        if (c.remplace) {
            essai::ecrire_fichier(racine / "autre", "garde");
            fs::rename(racine / "autre", racine / "export.csv");
        }
        EXPECT_EQ(effacer_fichier_secret_ouvert(dossier.fd(), "export.csv", fichier.fd()), c.efface) << c.nom;
        EXPECT_EQ(essai::lire_fichier(racine / "temoin"),
                  c.ecriture ? std::string(27, '\0') : std::string("name,url,username,password\n"))
            << c.nom;
        EXPECT_EQ(fs::exists(racine / "export.csv"), !c.efface) << c.nom;
        if (c.remplace) {
            EXPECT_EQ(essai::lire_fichier(racine / "export.csv"), "garde") << c.nom;
        }
    }
}

}  // namespace
