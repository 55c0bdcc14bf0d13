// A migration folder prepared to make the restore read or write elsewhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "migration_essai.hpp"
#include "commun/ouverture_sure.hpp"
#include "restauration/copie.hpp"
#include "restauration/rapport.hpp"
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
    // The stored Documents folder holds a link to a file outside the migration; the expected
    // target contents show that only ok.txt is copied and the link is not followed.
    fs::create_symlink(dehors / "secret.txt", m / "fichiers/Documents/lien.txt");
    fs::create_directories(m / "navigateurs");
    // Whole folders of the migration are replaced by links to the outside folder, which holds a
    // decoy Bookmarks file at the spot a browser restore would read.
    fs::create_directory_symlink(dehors, m / "navigateurs/chrome");
    fs::create_directory_symlink(dehors, m / "courriel");
    ecrire_fichier(m / "navigateurs/edge/Default/Bookmarks", "favoris");
    // The ciphertext sits outside the secrets folder and is reached only through the link made
    // next, so the Edge password file can only be refused as a link, not for a bad key.
    ecrire_fichier(m / "dehors.csv.chiffre", *chiffrer("ABCD-EFGH", "csv"));
    fs::create_directories(m / "secrets/motsdepasse");
    fs::create_symlink(m / "dehors.csv.chiffre", m / "secrets/motsdepasse/edge.csv.chiffre");
    // The control file lists an escaping path with a dummy hash next to ok.txt's real hash; the
    // final check expects non_intacts to stay empty despite it.
    ecrire_fichier(m / "controle.json",
                   "{\"../x\": \"00\", \"fichiers/Documents/ok.txt\": \"" + blake3_hex("ok") + "\"}");

    // Builds a manifest element whose display name equals its id, so each refusal line below can
    // be matched by id alone.
    const auto el = [](std::string id, std::vector<std::string> prefixes = {}) {
        return ManElement{.id = id, .nom = id, .prefixes = std::move(prefixes)};
    };
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    // Elements without prefixes end up at paths derived from their ids, as the expected refusals
    // show: nav.chrome goes to navigateurs/chrome, and fichiers.../../evil goes to ../../evil.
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
    // Element 7 is appdata.L.x; its registry file path climbs out of the migration, and the
    // refusal is reported under that element.
    manifeste.elements[7].registre = {{"HKCU\\X", "../../dehors/x.reg"}};
    // Element 9 is autre.abcdefabcd, whose origin climbs to System32; the expected target shows
    // its files land under Documents/Dossiers migrés/System32 rather than at that origin.
    manifeste.elements[9].origine = "C:\\Users\\Jean\\..\\..\\Windows\\System32";
    // The name edge is shown as Microsoft Edge in the journal and resolves to the linked file made
    // above.
    manifeste.mots_de_passe = {"../../dehors/secret", "a/b", "edge"};

    std::vector<std::string> cles;
    for (const auto& e : manifeste.elements) cles.push_back(e.id);
    // Snapshot of the whole test tree, compared after the restore with the target excluded.
    const auto avant = etat(racine.chemin());
    DossierEssai runtime("bv-runtime");
    // Points the runtime directory at a fresh empty folder so anything the restore leaves there is
    // caught by the check further down.
    VariableEnv xdg("XDG_RUNTIME_DIR", runtime.chemin().c_str());
    Progression p;
    // The passphrase is the one used to encrypt dehors.csv.chiffre above.
    const auto r = restaurer_sur_windows(m, manifeste, cles, cible, true, "ABCD-EFGH", p);
    ASSERT_TRUE(r);

    // Outside the target, nothing changed.
    auto apres = etat(racine.chemin());
    // rfind with position 0 is a prefix test, so every entry under cible/ is dropped because the
    // target is the one place allowed to change.
    std::erase_if(apres, [](const auto& f) { return f.first.rfind("cible/", 0) == 0; });
    EXPECT_EQ(apres, avant);
    EXPECT_TRUE(fs::is_empty(runtime.chemin()) || etat(runtime.chemin()).empty());
    // The linked file inside a stored folder is not followed either.
    EXPECT_EQ(etat(cible), (std::map<std::string, std::string>{
                               {"Documents/Dossiers migrés/System32/ok.txt", "ok"},
                               {"Documents/ok.txt", "ok"},
                           }));

    // Keeps only report lines that mention a refusal, formatted as label then text, so the
    // order-sensitive comparison below checks both which element refused and why.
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
    // Password refusals are looked up in the journal rather than in the report lines, each one on
    // its own with no order required.
    const auto journal = r->journal;
    for (const std::string ligne :
         {"Mots de passe ../../dehors/secret : Chemin refusé : ../../dehors/secret",
          "Mots de passe a/b : Chemin refusé : a/b",
          "Mots de passe Microsoft Edge : Lien symbolique refusé : secrets/motsdepasse/edge.csv.chiffre"})
        EXPECT_NE(std::find(journal.begin(), journal.end(), ligne), journal.end()) << ligne;
    EXPECT_TRUE(r->fichiers_mots_de_passe.empty());
    EXPECT_TRUE(r->non_intacts.empty());
}


// The target profile itself is hostile: its Documents folder and a folder under Pictures are links
// to directories outside the target.
TEST(MigrationHostile, UnProfilCibleDontLesDossiersSontDesLiensNeFaitRienEcrireAilleurs) {
    DossierEssai racine("bv-hostile");
    const fs::path cible = racine / "cible", dehors = racine / "dehors";
    essai::MigrationEssai m;
    m.poser("fichiers/Documents/d.txt", "d");
    m.poser("fichiers/Documents/sous/e.txt", "e");
    m.poser("fichiers/Images/i.png", "i");
    m.ecrire_controle();
    fs::create_directories(dehors / "documents");
    fs::create_directories(dehors / "images");
    fs::create_directories(cible / "Pictures");
    fs::create_directory_symlink(dehors / "documents", cible / "Documents");
    // Deeper down: a folder the restore would create is already a link.
    fs::create_directory_symlink(dehors / "images", cible / "Pictures/lien");
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    manifeste.elements = {ManElement{.id = "fichiers.Documents", .nom = "Documents", .prefixes = {"fichiers/Documents"}},
                          ManElement{.id = "autre.0123456789", .nom = "Images",
                                     .origine = "C:\\Users\\Jean\\Pictures\\lien", .prefixes = {"fichiers/Images"}}};
    Progression p;
    const auto r = restaurer_sur_windows(m.chemin(), manifeste, {"fichiers.Documents", "autre.0123456789"}, cible,
                                         false, std::nullopt, p);
    ASSERT_TRUE(r);
    // No file may appear in either outside folder, whichever link the restore met.
    EXPECT_TRUE(etat(dehors).empty());
    auto non_copies = r->non_copies;
    // Sorted so the check does not depend on the order in which files were given up.
    std::sort(non_copies.begin(), non_copies.end());
    EXPECT_EQ(non_copies, (std::vector<std::string>{"fichiers/Documents/d.txt", "fichiers/Documents/sous/e.txt",
                                                    "fichiers/Images/i.png"}));
    const auto& journal = r->journal;
    // Journal entries for a target-side link carry the full target path before the relative one.
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        (cible / "Documents").string() + " : Lien symbolique refusé : Documents"),
              journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        (cible / "Pictures/lien").string() + " : Lien symbolique refusé : Pictures/lien"),
              journal.end());
}

// Covers a 60-level tree, a 252-byte name and listed files that are absent, using the copy context
// directly without the Windows restore.
TEST(MigrationHostile, ArbreProfondNomsLongsEtFichiersListesManquants) {
    essai::MigrationEssai m;
    DossierEssai cible("bv-cible");
    const fs::path docs = cible / "Documents";
    fs::create_directories(m / "fichiers/Documents");
    const std::string profond = essai::arbre_profond(m / "fichiers/Documents", 60, "au fond");
    m.controle["fichiers/Documents/" + profond] = blake3_hex("au fond");
    const std::string long_nom = std::string(248, 'l') + ".txt";
    m.poser("fichiers/Documents/" + long_nom, "long");
    // The conflict copy needs a suffix: 242 letters plus " (migré)" (9 bytes in UTF-8, since é
    // takes two) plus ".txt" gives 255 bytes, where 248 letters would give 261.
    m.poser("fichiers/Documents/conflit/" + long_nom, "nouveau");
    // Already there and different: its conflict name is cut short to fit the limit.
    ecrire_fichier(docs / "conflit" / long_nom, "ancien");
    // Only the absent file under fichiers/Documents lies inside the restored entry, so the count
    // checked below is 1, not 2.
    m.controle["fichiers/Documents/absent.txt"] = blake3_hex("absent");
    m.controle["fichiers/Autre/absent.txt"] = blake3_hex("absent");
    m.ecrire_controle();

    Progression p;
    ContexteCopie contexte(m.chemin(), p);
    const auto issue = restaurer_entree(contexte, "fichiers/Documents", docs, false);
    EXPECT_FALSE(issue.interrompu);
    // Three files copied: the deep one, the long-named one and the renamed conflict copy.
    EXPECT_EQ(issue.nombre, 3u);
    auto restaure = lire_fichier_sous(docs, profond);
    ASSERT_TRUE(restaure.ok()) << restaure.erreur();
    EXPECT_EQ(*restaure, "au fond");
    EXPECT_EQ(lire_fichier(docs / long_nom), "long");
    EXPECT_EQ(lire_fichier(docs / "conflit" / long_nom), "ancien");
    EXPECT_EQ(lire_fichier(docs / "conflit" / (std::string(242, 'l') + " (migré).txt")), "nouveau");
    EXPECT_TRUE(contexte.non_copies.empty());
    // A listed file that is missing is counted in manquants instead of being written to the
    // journal.
    EXPECT_TRUE(p.journal().empty()) << ::testing::PrintToString(p.journal());
    // No partial .qmxpart file may be left beside the conflict copies.
    for (const auto& e : fs::recursive_directory_iterator(docs / "conflit"))
        EXPECT_FALSE(e.path().native().ends_with(".qmxpart")) << e.path();
    EXPECT_EQ(contexte.manquants, 1u);

    RapportRestauration rapport;
    // Turns the missing-file count into the single report line checked below.
    terminer_rapport(rapport, contexte, p);
    ASSERT_EQ(rapport.lignes.size(), 1u);
    EXPECT_EQ(rapport.lignes[0].texte, "1 fichier(s) listé(s) dans controle.json absent(s) du dossier de migration");
}

}  // namespace
}  // namespace bv
