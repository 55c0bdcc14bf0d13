#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/tailles.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/noms_contrefaits.hpp"
#include "kit/profil_windows.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::sortie_de;

std::string cite(const fs::path& chemin) { return "'" + chemin.string() + "'"; }

std::string lancer(const std::string& arguments, int* code) {
    return sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + arguments + " 2>&1", code);
}

TEST(EssaiCapture, CaptureLesElementsCochesDuProfilEtLesDecrit) {
    essai::ProfilWindows profil;
    DossierEssai destination;
    const fs::path migration = destination / "nouveau/Migration";
    int code = -1;
    const std::string sortie = lancer(cite(profil.chemin()) + " " + cite(migration), &code);
    EXPECT_EQ(code, 0);

    std::string attendu;
    std::set<std::string> stockages;
    std::uint64_t total = 0;
    std::size_t nombre = 0;
    for (const auto& e : catalogue_elements(profil.chemin(), false)) {
        if (!e.coche) continue;
        const auto octets = mesurer_selection(e).octets;
        attendu += remplir("  [{}] {} — {}\n", {e.cat, e.nom, taille_en_texte(octets)});
        total += octets;
        ++nombre;
        for (const auto& s : e.sources) stockages.insert(s.stockage);
    }
    attendu += remplir("  {} / {} — 0 erreur(s)\n", {taille_en_texte(total), taille_en_texte(total)});
    attendu += remplir("Capture terminée : {} élément(s)\n", {std::to_string(nombre)});
    EXPECT_EQ(sortie, attendu);

    EXPECT_EQ(essai::ecarts_migration(migration, profil, stockages), std::vector<std::string>{});
    const auto manifeste = lire_manifeste(migration);
    ASSERT_TRUE(manifeste.ok()) << manifeste.erreur();
    EXPECT_EQ(manifeste->client, "Essai");
    EXPECT_EQ(manifeste->tech, "Essai");
    EXPECT_EQ(manifeste->mode, "migration");
    EXPECT_EQ(manifeste->nettoyage, 0);
    EXPECT_FALSE(manifeste->temoin.has_value());
}

// What the progress line shows done never passes its total: the wallpaper,
// which the capture copies itself, counts in both. A profile folder that does
// not exist is no capture of nothing: it fails, naming the folder, and makes
// no destination.
TEST(EssaiCapture, LAvancementNePassePasSonTotalEtUnProfilAbsentEchoue) {
    DossierEssai racine;
    const fs::path profil = racine / "Users/Jo";
    ecrire_fichier(profil / "Documents/a.txt", std::string(1000, 'a'));
    const std::string fond = "\xFF\xD8\xFF\xE0" + std::string(200'000, 'f');
    ecrire_fichier(profil / "AppData/Roaming/Microsoft/Windows/Themes/TranscodedWallpaper", fond);
    int code = -1;
    const std::string sortie = lancer(cite(profil) + " " + cite(racine / "migration"), &code);
    EXPECT_EQ(code, 0);
    const std::string tout = taille_en_texte(1000 + fond.size());
    EXPECT_NE(sortie.find("\n  " + tout + " / " + tout + " — 0 erreur(s)\nCapture terminée"), std::string::npos)
        << sortie;

    const fs::path absent = racine / "Users/Personne";
    const std::string echec = lancer(cite(absent) + " " + cite(racine / "autre"), &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(echec, "Échec : Impossible de lire le dossier de profil " + texte_chemin(absent) +
                         " : Aucun fichier ou dossier de ce nom\n");
    EXPECT_FALSE(fs::exists(racine / "autre"));
}

// A text without an ASCII letter or digit is no code: all such texts make the
// same key, so there is no witness (and no secret) under it.
TEST(EssaiCapture, LeTroisiemeArgumentDonneLeCodeSaufSansLettreNiChiffre) {
    DossierEssai racine;
    const fs::path profil = racine / "Users/Jo";
    ecrire_fichier(profil / "Documents/a.txt", "a");
    const std::pair<std::string, bool> cas[] = {{"ABCD-EFGH", true}, {"", false},     {" \t ", false},
                                                {"--", false},        {"éé-à", false}, {"\u200B", false}};
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& [code, temoin] = cas[i];
        const fs::path migration = racine / ("m" + std::to_string(i));
        int statut = -1;
        lancer(cite(profil) + " " + cite(migration) + " " + cite(code), &statut);
        EXPECT_EQ(statut, 0);
        const auto manifeste = lire_manifeste(migration);
        ASSERT_TRUE(manifeste.ok()) << code;
        ASSERT_EQ(manifeste->temoin.has_value(), temoin) << litteral_debug(code);
        if (temoin) {
            EXPECT_TRUE(verifier_code(code, *manifeste->temoin)) << code;
        }
    }
}

TEST(EssaiCapture, UneDestinationImpossibleACreerSortEn1SansRienEcrire) {
    DossierEssai racine;
    ecrire_fichier(racine / "occupe", "un fichier");
    for (const std::string& destination : {cite(racine / "occupe/Migration"), std::string()}) {
        int code = -1;
        EXPECT_EQ(lancer(cite(racine.chemin()) + " " + destination, &code), "");
        EXPECT_EQ(code, 1) << destination;
    }
}

TEST(EssaiCapture, UnDisquePleinArreteLaCaptureAvecLeTexteDeLEcriture) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("monter un tmpfs demande root");
    essai::ProfilWindows profil;
    DossierEssai destination;
    // A 1 MiB file system in a mount namespace of the command's own: the 2.5 MiB
    // video cannot fit, the small files before it can.
    const std::string commande =
        "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=1m tmpfs " + destination.chemin().string() +
        " && " + BV_PROGRAMME + " --essai-capture \"$0\" \"$1\"; echo statut $?; ls \"$1\"' " +
        cite(profil.chemin()) + " " + cite(destination.chemin());
    const std::string sortie = sortie_de(commande + " 2>&1");
    EXPECT_NE(sortie.find("\nÉchec : Écriture impossible (fichiers/Vidéos/film.mp4) : Plus d'espace libre sur le disque\n"
                          "statut 1\n"),
              std::string::npos)
        << sortie;
    EXPECT_EQ(sortie.find("manifest.json"), std::string::npos) << sortie;
    EXPECT_EQ(sortie.find("controle.json"), std::string::npos) << sortie;
}

TEST(EssaiCapture, UnFichierIllisibleEstJournaliseEtLeRestePasse) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer d'utilisateur demande root");
    // The caller's temporary folder may be private to it: the test's folders
    // are in a fresh /tmp that the other user can reach.
    BV_BAC_A_SABLE();
    DossierEssai racine;
    const fs::path profil = racine / "Users/Jo";
    ecrire_fichier(profil / "Documents/a.txt", "lisible");
    ecrire_fichier(profil / "Documents/secret.txt", "illisible");
    fs::permissions(racine.chemin(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(profil / "Documents/secret.txt", fs::perms::none);
    const fs::path migration = racine / "migration";
    fs::create_directory(migration);
    fs::permissions(migration, fs::perms::all);

    int code = -1;
    const fs::path programme = essai::programme_pour_autrui(BV_PROGRAMME, racine / "programme");
    const std::string sortie = sortie_de("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                             programme.string() + " --essai-capture " + cite(profil) + " " +
                                             cite(migration) + " 2>&1",
                                         &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sortie,
              "  [Fichiers] Documents — 16 o\n"
              "  7 o / 16 o — 1 erreur(s)\n"
              "Capture terminée : 1 élément(s)\n");
    const auto manifeste = lire_manifeste(migration);
    ASSERT_TRUE(manifeste.ok()) << manifeste.erreur();
    EXPECT_EQ(manifeste->erreurs, std::vector<std::string>{"fichiers/Documents/secret.txt : Permission refusée"});
    EXPECT_EQ(essai::controle_stocke(migration).size(), 1u);
    EXPECT_EQ(essai::lire_fichier(migration / "fichiers/Documents/a.txt"), "lisible");
}

// Only this installation's key makes a name the capture leaves out as a file the
// program was writing: names forged as anyone could, or made by another
// installation, are the user's files and captured; without a key of its own the
// program takes nothing standing in the profile for one of its temporaries.
TEST(EssaiCapture, SeulsLesNomsDeCetteInstallationSontPrisPourSesTemporaires) {
    DossierEssai racine;
    const fs::path profil = racine / "Users/Jo";
    CleTemporaires autre{};
    autre.fill(7);
    const std::map<std::string, std::string> de_l_utilisateur = {
        {"these.docx", "thèse"},
        {essai::nom_contrefait("these.docx"), "nommée par n'importe qui"},
        {essai::nom_d_une_autre_installation("these.docx", autre), "nommée ailleurs"},
    };
    for (const auto& [nom, contenu] : de_l_utilisateur) ecrire_fichier(profil / "Documents" / nom, contenu);
    // Named by this test program, whose configuration folder the program shares.
    const std::string propre = nom_temporaire("brouillon.txt");
    ecrire_fichier(profil / "Documents" / propre, "moitié");
    ecrire_fichier(racine / "fichier", "");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const struct {
        fs::path config;
        bool propre_capture;
    } cas[] = {
        {config, false},
        {racine / "autre", true},
        {racine / "fichier", true},  // no configuration folder can be made
    };
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const fs::path migration = racine / ("m" + std::to_string(i));
        int code = -1;
        sortie_de("XDG_CONFIG_HOME=" + cite(cas[i].config) + " " + BV_PROGRAMME + " --essai-capture " + cite(profil) +
                      " " + cite(migration) + " 2>&1",
                  &code);
        EXPECT_EQ(code, 0);
        std::set<std::string> attendus;
        for (const auto& [nom, contenu] : de_l_utilisateur) attendus.insert("fichiers/Documents/" + nom);
        if (cas[i].propre_capture) attendus.insert("fichiers/Documents/" + propre);
        std::set<std::string> listes;
        for (const auto& [cle, empreinte] : essai::controle_stocke(migration)) listes.insert(cle);
        EXPECT_EQ(listes, attendus) << cas[i].config;
    }
    // The other installation drew its key in its own folder, for its owner alone.
    struct stat st {};
    ASSERT_EQ(::lstat((racine / "autre/brenvik-migration/cle-temporaires").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace bv
