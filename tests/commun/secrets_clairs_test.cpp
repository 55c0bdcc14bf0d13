#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
    // A file of the folder that has another name is someone's: it keeps its bytes.
    essai::ecrire_fichier(wifi / "Wi-Fi-Bureau.xml", "<keyMaterial>à garder</keyMaterial>");
    fs::create_hard_link(wifi / "Wi-Fi-Bureau.xml", racine / "autre-nom.xml");
    // A link inside the folder is removed, not followed.
    essai::ecrire_fichier(racine / "dehors.txt", "intact");
    fs::create_symlink(racine / "dehors.txt", wifi / "lien");
    const essai::TemoinOuvert temoin(wifi / "Wi-Fi-Maison.xml");

    noter_dossier_secret(wifi);
    {
        GardeDossierSecret garde(oublie);
    }
    effacer_dossiers_secrets();
    EXPECT_FALSE(fs::exists(wifi));
    EXPECT_EQ(temoin.contenu(), std::string(33, '\0'));
    EXPECT_EQ(essai::lire_fichier(racine / "autre-nom.xml"), "<keyMaterial>à garder</keyMaterial>");
    EXPECT_EQ(essai::lire_fichier(racine / "dehors.txt"), "intact");
    EXPECT_TRUE(fs::exists(oublie / "garde.txt"));  // left the list with its guard
    effacer_dossiers_secrets();                      // nothing left to do
}

}  // namespace

namespace {

// The wipe through a descriptor the caller checked: its zeros reach that very
// file, and only while its name still leads to it; a file with other names is
// not written over (they are someone's files); another file put under the name,
// whenever that happens, stays as it is, and the result says what was done.
TEST(SecretsClairs, LEffacementParDescripteurNeDetruitQueLeFichierOuvert) {
    const std::string export_csv = "name,url,username,password\n";
    using Issue = Effacement::Issue;
    using Action = std::function<void(const fs::path&)>;
    // Another file takes the name, the export living on under another one (a sync tool's rename).
    const Action remplacer = [](const fs::path& r) {
        fs::rename(r / "export.csv", r / "export (1).csv");
        essai::ecrire_fichier(r / "export.csv", "à garder");
    };
    const Action second_nom = [](const fs::path& r) { fs::create_hard_link(r / "export.csv", r / "copie.csv"); };
    const struct {
        const char* nom;
        bool ecriture;  // the descriptor was opened for writing
        Action avant;   // after the open, before the call
        Action pendant; // at the moment the name is about to be taken
        Issue issue;
        std::uint64_t autres_noms;
        bool ecrase;     // zeros were written over the export
        const char* au_nom;  // what the name holds afterwards, none when it is gone
        std::vector<std::string> noms;  // the folder afterwards: no private name of the wipe is left
    } cas[] = {
        {"le même fichier", true, {}, {}, Issue::efface, 0, true, nullptr, {}},
        {"ouvert en lecture seule", false, {}, {}, Issue::non_efface, 0, false, "export", {"export.csv"}},
        {"un autre fichier sous le nom avant", true, remplacer, {}, Issue::non_efface, 0, false, "à garder",
         {"export (1).csv", "export.csv"}},
        {"un autre fichier sous le nom au retrait", true, {}, remplacer, Issue::non_efface, 0, false, "à garder",
         {"export (1).csv", "export.csv"}},
        {"un second nom", true, second_nom, {}, Issue::autres_noms, 1, false, nullptr, {"copie.csv"}},
        {"un second nom au retrait", true, {}, second_nom, Issue::autres_noms, 1, false, nullptr, {"copie.csv"}},
    };
    for (const auto& c : cas) {
        essai::DossierEssai racine("bv-secrets");
        essai::ecrire_fichier(racine / "export.csv", export_csv);
        const essai::TemoinOuvert temoin(racine / "export.csv");
        const Descripteur dossier(::open(racine.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Descripteur fichier(::open((racine / "export.csv").c_str(), (c.ecriture ? O_RDWR : O_RDONLY) | O_CLOEXEC));
        ASSERT_TRUE(dossier.valide() && fichier.valide()) << c.nom;
        if (c.avant) c.avant(racine.chemin());
        const Effacement r = effacer_fichier_secret_ouvert(dossier.fd(), "export.csv", fichier.fd(), [&] {
            if (c.pendant) c.pendant(racine.chemin());
        });
        EXPECT_EQ(r.issue, c.issue) << c.nom;
        EXPECT_EQ(r.autres_noms, c.autres_noms) << c.nom;
        EXPECT_EQ(temoin.contenu(), c.ecrase ? std::string(export_csv.size(), '\0') : export_csv) << c.nom;
        EXPECT_EQ(fs::exists(racine / "export.csv"), c.au_nom != nullptr) << c.nom;
        if (c.au_nom) {
            EXPECT_EQ(essai::lire_fichier(racine / "export.csv"), std::string(c.au_nom) == "export" ? export_csv : c.au_nom)
                << c.nom;
        }
        std::vector<std::string> noms;
        for (const auto& e : fs::directory_iterator(racine.chemin())) noms.push_back(e.path().filename().string());
        std::sort(noms.begin(), noms.end());
        EXPECT_EQ(noms, c.noms) << c.nom;
        for (const auto& nom : noms) {
            if (nom != "export.csv") { EXPECT_EQ(essai::lire_fichier(racine / nom), export_csv) << c.nom << " : " << nom; }
        }
    }
}

}  // namespace
