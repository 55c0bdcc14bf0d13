// A migration folder prepared to make the restore read or write elsewhere.

#include <gtest/gtest.h>

#include <map>

#include "migration_essai.hpp"
#include "restauration/windows.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::etat;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::VariableEnv;

TEST(MigrationHostile, RienNEstEcritHorsDeLaCibleEtChaqueRefusEstDit) {
    DossierEssai racine("bv-hostile");
    const fs::path m = racine / "migration", cible = racine / "cible", dehors = racine / "dehors";
    ecrire_fichier(dehors / "secret.txt", "secret");
    ecrire_fichier(dehors / "Default/Bookmarks", "favoris d'un autre");
    ecrire_fichier(m / "fichiers/Documents/ok.txt", "ok");
    fs::create_symlink(dehors / "secret.txt", m / "fichiers/Documents/lien.txt");
    fs::create_directories(m / "navigateurs");
    fs::create_directory_symlink(dehors, m / "navigateurs/chrome");
    fs::create_directory_symlink(dehors, m / "courriel");
    ecrire_fichier(m / "navigateurs/edge/Default/Bookmarks", "favoris");
    ecrire_fichier(m / "dehors.csv.chiffre", *chiffrer("ABCD-EFGH", "csv"));
    fs::create_directories(m / "secrets/motsdepasse");
    fs::create_symlink(m / "dehors.csv.chiffre", m / "secrets/motsdepasse/edge.csv.chiffre");
    ecrire_fichier(m / "controle.json",
                   "{\"../x\": \"00\", \"fichiers/Documents/ok.txt\": \"" + blake3_hex("ok") + "\"}");

    const auto el = [](std::string id, std::vector<std::string> prefixes = {}) {
        return ManElement{.id = id, .nom = id, .prefixes = std::move(prefixes)};
    };
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    manifeste.elements = {
        el("fichiers.Documents", {"fichiers/Documents", "../dehors", "/etc"}),
        el("fichiers.../../evil"),
        el("fichiers.a/b"),
        el("nav.chrome"),
        el("nav.edge", {"navigateurs/edge/../../../dehors"}),
        el("courriel.signatures"),
        el("appdata.R.../evil"),
        el("appdata.L.x", {"appdata/local/x"}),
        el("autre.0123456789", {"autres/../../dehors"}),
        el("autre.abcdefabcd", {"fichiers/Documents"}),
    };
    manifeste.elements[7].registre = {{"HKCU\\X", "../../dehors/x.reg"}};
    manifeste.elements[9].origine = "C:\\Users\\Jean\\..\\..\\Windows\\System32";
    manifeste.mots_de_passe = {"../../dehors/secret", "a/b", "edge"};

    std::vector<std::string> cles;
    for (const auto& e : manifeste.elements) cles.push_back(e.id);
    const auto avant = etat(racine.chemin());
    DossierEssai runtime("bv-runtime");
    VariableEnv xdg("XDG_RUNTIME_DIR", runtime.chemin().c_str());
    Progression p;
    const auto r = restaurer_sur_windows(m, manifeste, cles, cible, true, "ABCD-EFGH", p);
    ASSERT_TRUE(r);

    // Outside the target, nothing changed.
    auto apres = etat(racine.chemin());
    std::erase_if(apres, [](const auto& f) { return f.first.rfind("cible/", 0) == 0; });
    EXPECT_EQ(apres, avant);
    EXPECT_TRUE(fs::is_empty(runtime.chemin()) || etat(runtime.chemin()).empty());
    // The linked file inside a stored folder is not followed either.
    EXPECT_EQ(etat(cible), (std::map<std::string, std::string>{
                               {"Documents/Dossiers migrés/Documents/ok.txt", "ok"},
                               {"Documents/ok.txt", "ok"},
                           }));

    std::vector<std::string> refus;
    for (const auto& l : r->lignes)
        if (l.texte.find("refusé") != std::string::npos) refus.push_back(l.libelle + " | " + l.texte);
    EXPECT_EQ(refus, (std::vector<std::string>{
                         "fichiers.Documents | Chemin refusé : ../dehors",
                         "fichiers.Documents | Chemin refusé : /etc",
                         "fichiers.../../evil | Chemin refusé : ../../evil",
                         "fichiers.a/b | Chemin refusé : a/b",
                         "nav.chrome | Lien symbolique refusé : navigateurs/chrome",
                         "nav.edge | Chemin refusé : navigateurs/edge/../../../dehors",
                         "courriel.signatures | Lien symbolique refusé : courriel/signatures",
                         "autre.0123456789 | Chemin refusé : autres/../../dehors",
                         "appdata.R.../evil | Chemin refusé : ../evil",
                         "appdata.L.x | Chemin refusé : ../../dehors/x.reg",
                     }));
    const auto journal = r->journal;
    for (const std::string ligne :
         {"Mots de passe ../../dehors/secret : Chemin refusé : ../../dehors/secret",
          "Mots de passe a/b : Chemin refusé : a/b",
          "Mots de passe edge : Lien symbolique refusé : secrets/motsdepasse/edge.csv.chiffre"})
        EXPECT_NE(std::find(journal.begin(), journal.end(), ligne), journal.end()) << ligne;
    EXPECT_TRUE(r->fichiers_mots_de_passe.empty());
    EXPECT_TRUE(r->non_intacts.empty());
}

}  // namespace
}  // namespace bv
