/*
 * Tests the cleaner's measuring and deleting helpers. Table tests cover size parsing from tool
 * output and name patterns. Sandboxed tests build files under the fake home and cover free space
 * per file system, file collection (hidden entries, links, patterns, age, owner), what a non-root
 * user can never delete, files reached twice through nesting or hard links, the journal's size,
 * removal of empty folders, and a 30,000-level tree walked on a small stack. Two helpers run code
 * as another uid, or on a thread with a small stack.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/programme_nomme.hpp"
#include "nettoyeur/interne.hpp"
#include "nettoyeur/nettoyeur.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::ecrire_fichier;
using essai::maison_bac;

// Paths are made relative to `base` so results compare as plain names such as "ordinaire/.y.deb".
std::set<std::string> noms(const std::vector<FichierCollecte>& fichiers, const fs::path& base) {
    std::set<std::string> s;
    for (const auto& f : fichiers) s.insert(fs::relative(f.chemin, base).string());
    return s;
}

// Moves both access and modification times `secondes` into the past; AT_SYMLINK_NOFOLLOW changes a
// link's own times. The status-change time becomes now.
void vieillir(const fs::path& chemin, std::int64_t secondes) {
    const struct timespec t[2] = {{std::time(nullptr) - secondes, 0}, {std::time(nullptr) - secondes, 0}};
    ::utimensat(AT_FDCWD, chemin.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// Runs `corps` on a thread of its own whose user ids alone are `uid` (the raw
// system call changes the calling thread only, unlike the C library's).
void sous_autre_utilisateur(uid_t uid, const std::function<void()>& corps) {
    // Only this thread's uid changes, and the thread ends at join, so the test's own thread stays
    // root. If setresuid fails, `corps` is skipped and a failure is recorded.
    std::thread fil([&] {
        if (::syscall(SYS_setresuid, uid, uid, uid) != 0) {
            ADD_FAILURE() << "setresuid : " << std::strerror(errno);
            return;
        }
        corps();
    });
    fil.join();
}

// Runs `corps` on a thread whose stack holds `octets`.
void sur_petite_pile(std::size_t octets, const std::function<void()>& corps) {
    pthread_attr_t attributs;
    ::pthread_attr_init(&attributs);
    ::pthread_attr_setstacksize(&attributs, octets);
    pthread_t fil;
    // The start routine only takes a void*, so the function is copied to the heap and freed by the
    // unique_ptr inside the thread.
    auto* copie = new std::function<void()>(corps);
    ASSERT_EQ(::pthread_create(
                  &fil, &attributs,
                  [](void* p) -> void* {
                      std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
                      (*f)();
                      return nullptr;
                  },
                  copie),
              0);
    ::pthread_join(fil, nullptr);
    ::pthread_attr_destroy(&attributs);
}

TEST(TailleApresMarqueur, Table) {
    struct Cas {
        std::string texte, marqueur;
        std::optional<std::uint64_t> attendu;
    };
    // 12,5 MiB reads the comma as a decimal point: 12.5 × 1048576 = 13107200. "3.9 G" gives 3.9 ×
    // 2^30 truncated to 4187593113, but a unit stuck to the number ("3.9G") gives 0. A marker
    // followed by nothing but white space gives nullopt. Negative and nan give 0, 1e30 T saturates
    // at the largest uint64, and units ignore case.
    const Cas cas[] = {
        {"==> finished: 3 packages removed (disk space saved: 12,5 MiB)", "disk space saved:", 13107200},
        {"Archived and active journals take up 3.9G in the file system.", "take up", 0},
        {"Archived and active journals take up 3.9 G in the file system.", "take up", 4187593113},
        {"rien ici", "disk space saved:", std::nullopt},
        {"take up", "take up", std::nullopt},
        {"take up   \n ", "take up", std::nullopt},
        {"take up 512", "take up", 512},
        {"take up 2 octets", "take up", 2},
        {"take up 1 KiB", "take up", 1024},
        {"take up 1 tb", "take up", 1099511627776},
        {"take up -3 M", "take up", 0},
        {"take up +3 K", "take up", 3072},
        {"take up 1e30 T", "take up", 18446744073709551615u},
        {"take up nan M", "take up", 0},
        {"take up\u00a07\u2003M", "take up", 7340032},  // no-break and em spaces are white space
        {"take up 1.5 Mo)", "take up", 1},  // "MO" is no unit of ours
    };
    for (const auto& c : cas) EXPECT_EQ(taille_apres_marqueur(c.texte, c.marqueur), c.attendu) << c.texte;
}

TEST(MotifCorrespond, Table) {
    struct Cas {
        std::string motif, nom;
        bool correspond;
    };
    // "*" matches any run, even an empty one and a leading dot, while "?" needs exactly one
    // character, a whole "é" included. An empty pattern matches only an empty name, and brackets
    // are plain characters.
    const Cas cas[] = {
        {"*.deb", "paquet.deb", true}, {"*.deb", ".deb", true},     {"*.deb", "paquet.deb.1", false},
        {"?.rpm", "a.rpm", true},      {"?.rpm", ".rpm", false},    {"*", "", true},
        {"", "", true},                {"", "a", false},            {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},    {"?é", "xé", true},          {"é?", "éé", true},
        {"**", "abc", true},           {"*a", "bbbba", true},       {"[a]", "a", false},
    };
    for (const auto& c : cas) EXPECT_EQ(motif_correspond(c.motif, c.nom), c.correspond) << c.motif << " / " << c.nom;
}

class Mesure : public ::testing::Test {
protected:
    void SetUp() override { BV_BAC_A_SABLE(); }
};

TEST_F(Mesure, EspaceLibreCompteChaqueSystemeUneFois) {
    const auto seul = espace_libre({maison_bac});
    EXPECT_GT(seul, 0u);
    // The same tmpfs twice, plus a path that does not exist.
    const auto deux = espace_libre({maison_bac, "/tmp", "/tmp/absent"});
    // maison_bac and /tmp are the same tmpfs and the missing path adds nothing, so the sum stays
    // well below one and a half times the single value.
    EXPECT_LT(deux, seul + seul / 2);
    EXPECT_GT(espace_libre({maison_bac, "/var"}), deux);  // /var is another tmpfs
    EXPECT_EQ(espace_libre({}), 0u);
}

TEST_F(Mesure, CollecteMasquesLiensEtMotif) {
    const fs::path d = maison_bac / "cache";
    ecrire_fichier(d / "a.deb", "12345");
    ecrire_fichier(d / "B.DEB", "12");
    ecrire_fichier(d / "c.txt", "1");
    ecrire_fichier(d / ".cache-cache/x.deb", "1");
    ecrire_fichier(d / "ordinaire/.y.deb", "123");
    ecrire_fichier(maison_bac / "dehors/z.deb", "1");
    fs::create_directory_symlink(maison_bac / "dehors", d / "lien-dossier");
    fs::create_symlink(maison_bac / "dehors/z.deb", d / "lien.deb");
    ::mkfifo((d / "tube.deb").c_str(), 0600);

    const std::optional<std::string> deb = "*.DEB";
    // The pattern ignores case and takes a.deb and B.DEB. With hidden entries left out,
    // .cache-cache/x.deb is skipped, yet the hidden file ordinaire/.y.deb in a plain folder is
    // kept. The links and the fifo tube.deb are never collected.
    EXPECT_EQ(noms(collecter_fichiers(d, 0, deb, false, false), d),
              (std::set<std::string>{"a.deb", "B.DEB", "ordinaire/.y.deb"}));
    EXPECT_EQ(noms(collecter_fichiers(d, 0, std::nullopt, false, true), d),
              (std::set<std::string>{"a.deb", "B.DEB", "c.txt", ".cache-cache/x.deb", "ordinaire/.y.deb"}));
    // A link given as the folder itself is not walked.
    EXPECT_TRUE(collecter_fichiers(d / "lien-dossier", 0, std::nullopt, false, true).empty());
    // A link given as a single file is not collected either.
    EXPECT_TRUE(fichiers_a_supprimer({CheminArticle::fichier(d / "lien.deb")}).empty());
}

TEST_F(Mesure, AgeEtProprietaire) {
    const fs::path d = maison_bac / "tmp";
    ecrire_fichier(d / "vieux", "vieux");
    // Everyone's, as a temporary folder is: each user may delete their own files.
    fs::permissions(d, static_cast<fs::perms>(01777));
    ecrire_fichier(d / "recent", "recent");
    ecrire_fichier(d / "autrui", "autrui");
    ASSERT_EQ(::chown((d / "autrui").c_str(), 4242, 4242), 0);
    vieillir(d / "vieux", 3 * 86400);
    vieillir(d / "autrui", 3 * 86400);
    // The status-change time is now for every file here: the later time counts.
    EXPECT_TRUE(collecter_fichiers(d, 86400, std::nullopt, false, true).empty());
    EXPECT_EQ(collecter_fichiers(d, 0, std::nullopt, false, true).size(), 3u);
    // Only mine: run as root, every owner's files are taken.
    EXPECT_EQ(noms(collecter_fichiers(d, 0, std::nullopt, true, true), d),
              (std::set<std::string>{"vieux", "recent", "autrui"}));
    // Run as another user, only that user's own.
    std::set<std::string> vus_par_autrui;
    // As uid 4242 with the owner filter on, only the file chowned to 4242 is collected.
    sous_autre_utilisateur(4242, [&] { vus_par_autrui = noms(collecter_fichiers(d, 0, std::nullopt, true, true), d); });
    EXPECT_EQ(vus_par_autrui, std::set<std::string>{"autrui"});
}

// A user's cache may hold what an administrator's run left there: a folder of
// root's, whose files the user can never delete, whoever owns them; in a sticky
// folder, another user's files. Neither is counted, nor refused at cleaning.
TEST_F(Mesure, CeQueLUtilisateurNePeutJamaisSupprimerNeComptePas) {
    const uid_t moi = 4242;
    const fs::path d = maison_bac / "cache-pip";
    const std::pair<fs::path, uid_t> fichiers[] = {
        {d / "mien.bin", moi},                  // 1 byte, its own
        {d / "de-root.bin", 0},                 // 20: in its own folder, root's file goes too
        {d / "racine/fige.bin", 0},             // 300: root's folder
        {d / "racine/mien-aussi.bin", moi},     // 4000: root's folder, its file all the same
        {d / "racine/seul.bin", 0},             // 7: a single-file entry in root's folder
        {d / "collant/autrui.bin", 4343},       // 50000: another's, in a sticky folder
        {d / "collant/mien.bin", moi},          // 600000: its own, in a sticky folder
    };
    const std::size_t tailles[] = {1, 20, 300, 4000, 7, 50000, 600000};
    for (std::size_t i = 0; i < std::size(fichiers); ++i) {
        ecrire_fichier(fichiers[i].first, std::string(tailles[i], 'x'));
        ASSERT_EQ(::chown(fichiers[i].first.c_str(), fichiers[i].second, fichiers[i].second), 0);
    }
    // d belongs to the user, so de-root.bin in it can be deleted; racine stays root's, so nothing
    // inside it can be.
    ASSERT_EQ(::chown(d.c_str(), moi, moi), 0);
    fs::permissions(d / "collant", static_cast<fs::perms>(01777));
    auto article = nouvel_article("cache", "Essai", "Cache", true);
    article.chemins = {CheminArticle::dossier(d), CheminArticle::fichier(d / "racine/seul.bin")};
    nettoyage::Environnement env;
    // Keeps the last Resultat event; with no such event, the result is a default ResultatArticle.
    const auto executer = [&](bool vider) {
        std::optional<ResultatArticle> r;
        nettoyage::executer(
            vider, {article},
            [&](EvenementNettoyage e) {
                if (auto* res = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) r = res->resultat;
            },
            false, nullptr, env);
        return r.value_or(ResultatArticle{});
    };

    ResultatArticle analyse, vidage;
    sous_autre_utilisateur(moi, [&] {
        analyse = executer(false);
        vidage = executer(true);
    });
    EXPECT_EQ(analyse.texte, "À nettoyer");
    EXPECT_EQ(analyse.fichiers, 3u);
    // Worked sum: mien.bin 1 + de-root.bin 20 + collant/mien.bin 600000 = 600021 over 3 files;
    // racine's files and collant/autrui.bin are left out.
    EXPECT_EQ(analyse.octets, 600021u);
    EXPECT_EQ(vidage.texte, "Nettoyé");
    EXPECT_EQ(vidage.etat, EtatArticle::Fait);
    EXPECT_EQ(vidage.fichiers, 3u);
    EXPECT_EQ(vidage.octets, 600021u);
    for (const auto& [chemin, proprietaire] : fichiers) {
        // Files in racine and the other user's file in the sticky folder must survive the clean.
        const bool garde = chemin.parent_path() == d / "racine" || chemin.filename() == "autrui.bin";
        EXPECT_EQ(fs::exists(chemin), garde) << chemin;
    }
    // Root may delete them: they count for its run.
    env.root = true;
    const auto en_root = executer(false);
    EXPECT_EQ(en_root.fichiers, 4u);
    // After the clean, only the four kept files remain, and root may delete them all: 300 + 4000 +
    // 7 + 50000 = 54307.
    EXPECT_EQ(en_root.octets, 54307u);
}

TEST_F(Mesure, UnFichierAtteintDeuxFoisCompteUneFois) {
    const fs::path d = maison_bac / "cache";
    ecrire_fichier(d / "sous/f", std::string(1000, 'x'));
    ecrire_fichier(d / "g", std::string(10, 'x'));
    fs::create_hard_link(d / "g", d / "sous/g-bis");
    // d/sous nests in d and d/g is also reached through d, so duplicate paths collapse to g,
    // sous/f and sous/g-bis. g and g-bis share an inode, so their 10 bytes count once: 1000 + 10 =
    // 1010.
    const auto fichiers = fichiers_a_supprimer({CheminArticle::dossier(d), CheminArticle::dossier(d / "sous"),
                                                CheminArticle::fichier(d / "g")});
    EXPECT_EQ(fichiers.size(), 3u);
    std::uint64_t total = 0;
    for (const auto& f : fichiers) total += f.taille;
    EXPECT_EQ(total, 1010u);
    // The analysis counts the same, with entries that nest or not.
    ecrire_fichier(maison_bac / "ailleurs/h", "");
    const std::vector<CheminArticle> separees = {CheminArticle::dossier(d / "sous"),
                                                 CheminArticle::fichier(d / "g"),
                                                 CheminArticle::dossier(maison_bac / "ailleurs")};
    // Names are counted (sous/f, sous/g-bis, g and the empty ailleurs/h make 4), but the shared
    // inode's bytes count once.
    EXPECT_EQ(nettoyage::mesurer_fichiers(separees), (nettoyage::Mesure{4, 1010, 0}));
    EXPECT_EQ(fichiers_a_supprimer(separees).size(), 4u);
    EXPECT_EQ(nettoyage::mesurer_fichiers({CheminArticle::dossier(d), CheminArticle::dossier(d / "sous"),
                                           CheminArticle::fichier(d / "g")}),
              (nettoyage::Mesure{3, 1010, 0}));
    // A nested folder counts again, but a file with two names still once.
    EXPECT_EQ(taille_chemins({d, d / "sous", d / "absent", d / "g"}), 2010u);
    EXPECT_EQ(taille_chemins({d}), 1010u);
}

TEST_F(Mesure, TailleJournalPrendLaPlusGrande) {
    ecrire_fichier("/var/log/journal/abc/system.journal", std::string(4096, 'j'));
    essai::FauxProgrammes faux;
    faux.ajouter("journalctl", {.sortie = "Archived and active journals take up 3.9G in the file system.\n"});
    // The journal's on-disk 4096 bytes beat the reported "3.9G", which parses to 0; the next
    // report of 8.0 M is larger and wins.
    EXPECT_EQ(taille_journal(), 4096u);
    faux.ajouter("journalctl", {.sortie = "Archived and active journals take up 8.0 M in the file system.\n"});
    EXPECT_EQ(taille_journal(), 8u * 1048576u);
    EXPECT_EQ(faux.appels("journalctl").back().arguments, (std::vector<std::string>{"--disk-usage"}));
}

TEST_F(Mesure, DossiersVidesAgeEtProprietaire) {
    const fs::path d = maison_bac / "d";
    fs::create_directories(d / "vide/plus-vide");
    fs::create_directories(d / "neuf");
    fs::create_directories(d / "plein");
    ecrire_fichier(d / "plein/f", "x");
    fs::create_directories(d / "autrui");
    ASSERT_EQ(::chown((d / "autrui").c_str(), 4242, 4242), 0);
    fs::create_directories(maison_bac / "dehors/vide");
    fs::create_directory_symlink(maison_bac / "dehors", d / "lien");
    for (auto n : {"vide", "vide/plus-vide", "plein", "autrui"}) vieillir(d / n, 7200);
    const std::int64_t maintenant = std::time(nullptr);

    // Arguments: minimum age 3600 s, only folders owned by the given uid, and the current time.
    // vide and plus-vide are 2 h old and go; neuf is too new, plein holds a file, autrui is
    // 4242's, and the link is not followed.
    supprimer_dossiers_vides(d, 3600, true, ::getuid(), maintenant);
    // The folder given as the starting point is kept even when it ends up empty.
    EXPECT_TRUE(fs::exists(d));
    // Its child was removed just now, but its age was read before.
    EXPECT_FALSE(fs::exists(d / "vide"));
    EXPECT_TRUE(fs::exists(d / "neuf"));
    EXPECT_TRUE(fs::exists(d / "plein/f"));
    EXPECT_TRUE(fs::exists(d / "autrui"));
    EXPECT_TRUE(fs::exists(maison_bac / "dehors/vide"));
    EXPECT_TRUE(fs::is_symlink(d / "lien"));

    // With no minimum age and no owner filter, neuf and autrui go too; plein and the link's target
    // stay.
    supprimer_dossiers_vides(d, 0, false, ::getuid(), maintenant);
    EXPECT_FALSE(fs::exists(d / "neuf"));
    EXPECT_FALSE(fs::exists(d / "autrui"));
    EXPECT_TRUE(fs::exists(d / "plein/f"));
    EXPECT_TRUE(fs::exists(maison_bac / "dehors/vide"));
}

TEST_F(Mesure, ArbreDeTrenteMilleNiveauxSurUnePetitePile) {
    const fs::path d = maison_bac / ".cache/thumbnails";
    fs::create_directories(d);
    // The 30,000 nested folders, the 256 KiB stack and the descriptor limit of 200 below together
    // check that the walk and the delete get through such depth within those bounds.
    const std::string fond = essai::arbre_profond(d, 30000, "fond");
    ArticleNettoyage article = nouvel_article("miniatures", "Essai", "Miniatures", true);
    article.chemins = {CheminArticle::dossier(d)};
    std::optional<ResultatArticle> resultat;
    {
        essai::PeuDeDescripteurs limite(200);
        sur_petite_pile(256 * 1024, [&] {
            const auto trouves = collecter_fichiers(d, 0, std::nullopt, false, true);
            ASSERT_EQ(trouves.size(), 1u);
            EXPECT_EQ(trouves[0].relatif, fond);
            // The single file at the bottom holds 4 bytes.
            EXPECT_EQ(taille_chemins({d}), 4u);
            // The file, then its 30,000 folders left empty.
            nettoyage::executer(
                true, {article},
                [&](EvenementNettoyage e) {
                    if (auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) resultat = r->resultat;
                },
                false, nullptr, nettoyage::Environnement::reels());
        });
    }
    ASSERT_TRUE(resultat);
    EXPECT_EQ(resultat->texte, "Nettoyé");
    EXPECT_EQ(resultat->fichiers, 1u);
    EXPECT_EQ(resultat->octets, 4u);
    EXPECT_TRUE(fs::is_directory(d));
    // After cleaning, the thumbnails folder remains but has no entries left.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace bv
