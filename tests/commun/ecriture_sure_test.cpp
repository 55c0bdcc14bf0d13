#include "commun/ecriture_sure.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/noms_contrefaits.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;

std::set<std::string> noms_sous(const fs::path& dossier) {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier)) noms.insert(e.path().filename().string());
    return noms;
}

TEST(NomTemporaire, UnNomDuProgrammeQuAucunFichierDUnArbreNePorte) {
    const std::string long_nom(250, 'n');
    // 84 two-byte characters: a cut must fall between two of them.
    std::string long_accents;
    for (int i = 0; i < 84; ++i) long_accents += "é";
    for (const std::string& nom : {std::string("x"), std::string("x.qmxpart"), std::string(".profile"),
                                   std::string("Budget 2024.xlsx"), long_nom, long_accents}) {
        const std::string t = nom_temporaire(nom);
        EXPECT_TRUE(t.starts_with(".")) << t;
        EXPECT_TRUE(t.ends_with(".qmxpart")) << t;
        EXPECT_LE(t.size(), static_cast<std::size_t>(NAME_MAX)) << nom;
        EXPECT_EQ(utf8_avec_remplacement(t), t) << nom;
        EXPECT_TRUE(est_temporaire(t)) << t;
        EXPECT_NE(nom_temporaire(nom), t) << "a new name each time";
        if (nom.size() < 200) {
            EXPECT_EQ(t.substr(1, nom.size() + 1), nom + ".");
        }
    }

    const std::string vrai = nom_temporaire("x");
    std::string altere = vrai;
    altere[3] = altere[3] == 'a' ? 'b' : 'a';
    std::string majuscules = vrai;
    for (auto& c : majuscules)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    // What a user's tree may hold, however close to the program's own names:
    // forged as the public code of earlier builds checks them, or made by another
    // installation of the program.
    CleTemporaires autre{};
    autre.fill(7);
    for (const std::string& nom :
         {std::string("x.qmxpart"), std::string(".x.qmxpart"), std::string("x"), std::string(""),
          std::string(".qmxpart"), std::string(".x.0123456789abcdef0123456789abcdef.qmxpart"),
          std::string("y") + vrai.substr(1), vrai.substr(1), altere, majuscules, vrai + ".qmxpart",
          essai::nom_contrefait("x"), essai::nom_contrefait("thèse.docx", vrai.substr(3, 16)),
          essai::nom_d_une_autre_installation("x", autre)})
        EXPECT_FALSE(est_temporaire(nom)) << nom;
}

mode_t mode_de(const fs::path& chemin) {
    struct stat st {};
    EXPECT_EQ(::lstat(chemin.c_str(), &st), 0) << chemin;
    return st.st_mode;
}

// The key of an installation: made once, whole, for its owner alone, and the
// same for every process that reads it, even when they start together.
TEST(CleTemporaires, TireeUneFoisEntiereEtPourSonSeulProprietaire) {
    DossierEssai d;
    const fs::path config = d / "config";
    fs::create_directories(config);
    const auto masque = ::umask(0);
    std::vector<std::optional<CleTemporaires>> lues(8);
    {
        std::vector<std::jthread> fils;
        for (auto& lue : lues) fils.emplace_back([&] { lue = cle_temporaires(config); });
    }
    ::umask(masque);
    ASSERT_TRUE(lues[0]);
    for (const auto& lue : lues) EXPECT_EQ(lue, lues[0]);
    EXPECT_NE(*lues[0], CleTemporaires{});
    EXPECT_EQ(noms_sous(config), std::set<std::string>{"cle-temporaires"});
    EXPECT_EQ(mode_de(config / "cle-temporaires") & 07777, 0600u);
    EXPECT_EQ(fs::file_size(config / "cle-temporaires"), 32u);
    EXPECT_EQ(cle_temporaires(config), lues[0]);
    // Another folder, another installation.
    fs::create_directories(d / "autre");
    const auto autre = cle_temporaires(d / "autre");
    ASSERT_TRUE(autre);
    EXPECT_NE(autre, lues[0]);
}

// Run as the administrator in a person's configuration folder, the key made
// there is the person's, private to them, and read again as the key; one of a
// third account there is not. And each folder made on the way to a folder is
// given to the owner of the one it is made in.
TEST(CleTemporaires, DansLeDossierDAutruiLaCleEstALaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    DossierEssai d;
    const fs::path maison = d / "ana";
    fs::create_directories(maison);
    ASSERT_EQ(::chown(maison.c_str(), 4242, 4343), 0);
    const auto faits = creer_dossiers(maison / ".config/brenvik-migration");
    ASSERT_TRUE(faits.ok()) << faits.erreur();
    const fs::path config = maison / ".config/brenvik-migration";
    const auto cle = cle_temporaires(config);
    ASSERT_TRUE(cle);
    EXPECT_EQ(cle_temporaires(config), cle);
    for (const fs::path& p : {maison / ".config", config, config / "cle-temporaires"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_uid, 4242u) << p;
        EXPECT_EQ(st.st_gid, 4343u) << p;
    }
    EXPECT_EQ(mode_de(config / "cle-temporaires") & 07777, 0600u);
    ASSERT_EQ(::chown((config / "cle-temporaires").c_str(), 4444, 4444), 0);
    EXPECT_EQ(cle_temporaires(config), std::nullopt);
}

// Run as root, a file made in a folder goes to that folder's owner, read once
// when the folder is opened: the root's, a folder made on the way (given to
// the root's owner), a folder of a third person's, the administrator's own
// (nothing given), each met again.
TEST(DossierEcriture, CeQuiEstFaitVaAuProprietaireDeSonDossier) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    DossierEssai d;
    const fs::path racine = d / "ana";
    fs::create_directories(racine / "tiers");
    fs::create_directories(racine / "admin");
    ASSERT_EQ(::chown(racine.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chown((racine / "tiers").c_str(), 5151, 5252), 0);
    ASSERT_EQ(::chown((racine / "admin").c_str(), 0, 0), 0);
    struct Cas {
        std::string parent;
        uid_t uid;
        gid_t gid;
    };
    const Cas cas[] = {{"", 4242, 4343}, {"fait/dessous", 4242, 4343}, {"tiers", 5151, 5252}, {"admin", 0, 0},
                       {"tiers", 5151, 5252}, {"", 4242, 4343}};
    auto ouvert = DossierEcriture::ouvrir(racine);
    ASSERT_TRUE(ouvert) << ouvert.erreur();
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        auto dossier = ouvert->dossier(c.parent);
        ASSERT_TRUE(dossier) << c.parent << " : " << dossier.erreur();
        const std::string nom = "f" + std::to_string(i);
        FichierTemporaire f(*dossier, nom, 0600, ouvert->a_donner());
        ASSERT_TRUE(f.ouvert()) << texte_errno(f.erreur());
        ASSERT_EQ(f.renommer(nom, false), 0);
        struct stat st {};
        ASSERT_EQ(::fstatat(*dossier, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_EQ(st.st_uid, c.uid) << c.parent;
        EXPECT_EQ(st.st_gid, c.gid) << c.parent;
    }
}

// What stands under the key's name and is not a key only its owner could read
// is neither used, followed, replaced nor removed.
TEST(CleTemporaires, CeQuiNEstPasUneClePriveeEstRefuseEtLaisseTel) {
    DossierEssai d;
    const std::string cle_valide(32, 'k');
    ecrire_fichier(d / "ailleurs/cle", cle_valide);
    fs::permissions(d / "ailleurs/cle", fs::perms(0600));
    const struct Cas {
        std::string nom;
        std::function<void(const fs::path&)> poser;
    } cas[] = {
        {"lien", [&](const fs::path& c) { fs::create_symlink(d / "ailleurs/cle", c); }},
        {"lisible par tous",
         [&](const fs::path& c) {
             ecrire_fichier(c, cle_valide);
             fs::permissions(c, fs::perms(0644));
         }},
        {"trop courte",
         [&](const fs::path& c) {
             ecrire_fichier(c, cle_valide.substr(1));
             fs::permissions(c, fs::perms(0600));
         }},
        {"dossier", [&](const fs::path& c) { fs::create_directories(c); }},
        {"tube", [&](const fs::path& c) { ASSERT_EQ(::mkfifo(c.c_str(), 0600), 0); }},
    };
    for (const auto& [nom, poser] : cas) {
        const fs::path config = d / nom;
        fs::create_directories(config);
        poser(config / "cle-temporaires");
        const auto avant = mode_de(config / "cle-temporaires");
        EXPECT_EQ(cle_temporaires(config), std::nullopt) << nom;
        EXPECT_EQ(noms_sous(config), std::set<std::string>{"cle-temporaires"}) << nom;
        EXPECT_EQ(mode_de(config / "cle-temporaires"), avant) << nom;
    }
    EXPECT_EQ(lire_fichier(d / "ailleurs/cle"), cle_valide);
    EXPECT_EQ(mode_de(d / "ailleurs/cle") & 07777, 0600u);
    // A configuration folder that cannot be made.
    ecrire_fichier(d / "fichier", "");
    EXPECT_EQ(cle_temporaires(d / "fichier"), std::nullopt);
}

TEST(FichierTemporaire, NOuvreNiNeRemplaceNiNeSupprimeCeQuiEstDejaLa) {
    DossierEssai d;
    ecrire_fichier(d / "x.qmxpart", "à l'utilisateur");
    ecrire_fichier(d / ".x.qmxpart", "à l'utilisateur aussi");
    const Descripteur dossier(::open(d.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        FichierTemporaire f(dossier.fd(), "x");
        ASSERT_TRUE(f.ouvert());
        EXPECT_TRUE(est_temporaire(f.nom_temporaire()));
        ASSERT_TRUE(ecrire_tout(f.fd(), "neuf", 4));
        EXPECT_EQ(f.renommer("x", true), 0);
    }
    {
        // Given up: only what it wrote goes.
        FichierTemporaire f(dossier.fd(), "x.qmxpart");
        ASSERT_TRUE(f.ouvert());
        ASSERT_TRUE(ecrire_tout(f.fd(), "abandonné", 10));
    }
    EXPECT_EQ(noms_sous(d.chemin()), (std::set<std::string>{"x", "x.qmxpart", ".x.qmxpart"}));
    EXPECT_EQ(lire_fichier(d / "x"), "neuf");
    EXPECT_EQ(lire_fichier(d / "x.qmxpart"), "à l'utilisateur");
    EXPECT_EQ(lire_fichier(d / ".x.qmxpart"), "à l'utilisateur aussi");
}

TEST(CreerDossierPrive, LeDossierSeulEstPriveEtCeQuiExisteResteTel) {
    DossierEssai d;
    const auto masque = ::umask(022);
    ASSERT_TRUE(creer_dossier_prive(d / "parent/Migration"));
    ::umask(masque);
    struct stat st {};
    ASSERT_EQ(::stat((d / "parent/Migration").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((d / "parent").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    fs::create_directories(d / "existant");
    fs::permissions(d / "existant", fs::perms(0755));
    EXPECT_TRUE(creer_dossier_prive(d / "existant/"));
    ASSERT_EQ(::stat((d / "existant").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    ecrire_fichier(d / "fichier", "x");
    EXPECT_EQ(creer_dossier_prive(d / "fichier").erreur(), "N'est pas un dossier");
}

TEST(DossiersRencontres, SeulsLesRestesDUnePasseCoupeeSontRetires) {
    DossierEssai d;
    fs::create_directories(d / "deja");
    // Left by a run cut before this one began.
    const std::string reste = nom_temporaire("gros.bin");
    ecrire_fichier(d / "deja" / reste, "moitié");
    fixer_date_modif(d / "deja" / reste, 1600000000);
    // The user's own files, however they are named or dated.
    const std::string sosie = ".gros.bin.0123456789abcdef0123456789abcdef.qmxpart";
    const std::string contrefait = essai::nom_contrefait("gros.bin");
    for (const std::string& nom : {std::string("gros.bin.qmxpart"), sosie, contrefait}) {
        ecrire_fichier(d / "deja" / nom, "à garder");
        fixer_date_modif(d / "deja" / nom, 1600000000);
    }
    // A folder this run makes holds only what this run writes.
    const std::string dans_nouveau = nom_temporaire("a");

    DossiersRencontres rencontres;
    auto racine = DossierEcriture::ouvrir(d.chemin());
    ASSERT_TRUE(racine);
    racine->noter_dans(&rencontres);
    auto deja = racine->dossier("deja");
    ASSERT_TRUE(deja);
    // Written by a run still going (this one, or another one meanwhile).
    const std::string en_cours = nom_temporaire("film.mkv");
    ecrire_fichier(d / "deja" / en_cours, "en cours");
    auto nouveau = racine->dossier("nouveau/sous");
    ASSERT_TRUE(nouveau);
    ecrire_fichier(d / "nouveau/sous" / dans_nouveau, "x");
    fixer_date_modif(d / "nouveau/sous" / dans_nouveau, 1600000000);

    rencontres.retirer_restes(*racine);
    EXPECT_EQ(noms_sous(d / "deja"), (std::set<std::string>{"gros.bin.qmxpart", sosie, contrefait, en_cours}));
    EXPECT_EQ(noms_sous(d / "nouveau/sous"), std::set<std::string>{dans_nouveau});
}

// A path deeper than the descriptors the process may hold is made with a few of
// them, and so are the next ones: a folder of the same chain is reached again up
// through ".." from the deepest one still open, or down from the root, and one
// moved elsewhere meanwhile is never taken for the one above it.
TEST(DossierEcriture, UnCheminTresProfondSeFaitAvecPeuDeDescripteurs) {
    DossierEssai d;
    const auto chaine = [](int niveaux) {
        std::string texte = "d";
        for (int i = 1; i < niveaux; ++i) texte += "/d";
        return texte;
    };
    auto racine = DossierEcriture::ouvrir(d.chemin());
    ASSERT_TRUE(racine);
    const std::pair<std::string, std::string> fichiers[] = {
        {chaine(3000), "fond"},            // down to the bottom
        {chaine(2990) + "/cote", "bas"},    // up a little, then down
        {chaine(10) + "/cote", "haut"},     // far up
        {chaine(3000), "fond2"},            // down again
        {chaine(2980) + "/cote", "apres"},  // up, past a folder moved meanwhile
    };
    {
        essai::PeuDeDescripteurs limite(64);
        for (const auto& [parent, nom] : fichiers) {
            if (nom == "apres") {
                // Level 2990 and all below it go elsewhere under the root.
                auto au_dessus = ouvrir_sous_fd(racine->racine(), chaine(2989), Ouverture::Dossier);
                ASSERT_TRUE(au_dessus) << au_dessus.erreur();
                ASSERT_EQ(::renameat(au_dessus->fd(), "d", racine->racine(), "ailleurs"), 0);
            }
            auto dossier = racine->dossier(parent);
            ASSERT_TRUE(dossier) << nom << " : " << dossier.erreur();
            ASSERT_TRUE(ecrire_dans(*dossier, nom, nom)) << nom;
        }
    }
    const std::pair<std::string, std::string> attendus[] = {
        {"ailleurs/" + chaine(10), "fond"},
        {"ailleurs/" + chaine(10), "fond2"},
        {"ailleurs/cote", "bas"},
        {chaine(10) + "/cote", "haut"},
        {chaine(2980) + "/cote", "apres"},
    };
    for (const auto& [parent, nom] : attendus) {
        auto lu = lire_fichier_sous(d.chemin(), parent + "/" + nom);
        ASSERT_TRUE(lu) << nom << " : " << lu.erreur();
        EXPECT_EQ(*lu, nom);
    }
    EXPECT_EQ(noms_sous(d.chemin()), (std::set<std::string>{"ailleurs", "d"}));
}

}  // namespace
}  // namespace bv
