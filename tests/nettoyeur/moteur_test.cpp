/*
 * Tests the cleaning engine: `nettoyage::executer` and the thread entry points
 * `fil_analyse_nettoyage` and `fil_nettoyage`, run inside a sandbox where fake programs stand in
 * for package tools, journalctl, flatpak, timeout and pkexec. Each test builds items from the
 * catalogue or from plain folders and runs them in analysis mode (first argument false) or
 * cleaning mode (true). A `Journal` collects the emitted events, and the test then checks each
 * item's text, state, byte count and lines, the files left on disk, and the arguments each fake
 * recorded. Admin-batch tests give pkexec a script that runs its own arguments, so the generated
 * batch script really executes. Cancel tests raise the flag from another thread and bound the run
 * with `dans_la_borne`.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "commun/processus.hpp"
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
using nettoyage::Environnement;

// Records a run's events in the order they arrive. Any event that is not an `Avancement` is read
// as a `Resultat` through `std::get`, so the variant is assumed to hold only these two kinds.
struct Journal {
    std::vector<std::pair<std::string, float>> avancements;
    std::vector<ResultatArticle> resultats;
    // The callback captures `this`, so the `Journal` must outlive every call the run makes; tests
    // that run on another thread hold it in a `shared_ptr` for that reason.
    RappelNettoyage rappel() {
        return [this](EvenementNettoyage e) {
            if (auto* a = std::get_if<EvenementNettoyage::Avancement>(&e.valeur)) {
                avancements.emplace_back(a->texte, a->fraction);
            } else {
                resultats.push_back(std::get<EvenementNettoyage::Resultat>(e.valeur).resultat);
            }
        };
    }
    // Returns the first result with this id. Throwing when none exists turns a missing result into
    // a test failure instead of a read of nothing.
    const ResultatArticle& de(const std::string& id) const {
        for (const auto& r : resultats) {
            if (r.id == id) return r;
        }
        throw std::runtime_error("aucun résultat pour " + id);
    }
};

// A text quoted for the shell.
std::string cite(const std::string& texte) {
    std::string cite = "'";
    // Each single quote becomes `'\''`: close the quote, add an escaped quote, reopen. For
    // example, `it's` becomes `'it'\''s'`, which the shell reads back as `it's`.
    for (char c : texte) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return cite + "'";
}

// The default pkexec path does not exist. A run that needs pkexec without being given one
// therefore finds none, which is the "pkexec introuvable" case tested below.
Environnement env_test(bool root, fs::path pkexec = "/nulle/part/pkexec") {
    Environnement env;
    env.root = root;
    env.pkexec = std::move(pkexec);
    // Limits no quick command comes near: a test that checks a cut sets its own.
    env.delai_commande = 3600;
    env.delai_autorisation = 3600;
    return env;
}

// An item with one folder path per entry. An empty list gives an item with no paths, which reports
// "Déjà propre" with 0 bytes.
ArticleNettoyage article_dossiers(std::string id, std::vector<fs::path> dossiers) {
    ArticleNettoyage a = nouvel_article(id, "Essai", id, true);
    for (auto& d : dossiers) a.chemins.push_back(CheminArticle::dossier(std::move(d)));
    return a;
}

// Returns a copy, so a test may change its item without touching the catalogue. An unknown id
// throws, so a renamed catalogue entry fails the tests that use it.
ArticleNettoyage article_catalogue(const std::string& id) {
    for (auto& a : catalogue_nettoyage()) {
        if (a.id == id) return a;
    }
    throw std::runtime_error("pas dans le catalogue : " + id);
}

// The three admin items in a fixed order: lin_pkg, lin_journal, lin_coredump. Tests below index
// this list and their expected lines by that order.
std::vector<ArticleNettoyage> lot_admin() {
    return {article_catalogue("lin_pkg"), article_catalogue("lin_journal"), article_catalogue("lin_coredump")};
}

class Moteur : public ::testing::Test {
protected:
    // The sandbox is set up first; the fakes are created after it.
    void SetUp() override {
        BV_BAC_A_SABLE();
        faux.emplace();
        // The package tools that the package-cache command may find.
        for (auto nom : {"apt-get", "dnf", "zypper", "pacman", "paccache", "journalctl", "flatpak"}) faux->ajouter(nom);
    }
    // `std::optional` delays building the fakes until `SetUp` has run `BV_BAC_A_SABLE`, instead of
    // building them with the fixture.
    std::optional<essai::FauxProgrammes> faux;
};

// An empty list returns 0 bytes in both modes and emits no progress and no result.
TEST_F(Moteur, ListeVideSansEvenement) {
    for (bool mode : {false, true}) {
        Journal j;
        EXPECT_EQ(nettoyage::executer(mode, {}, j.rappel(), true, nullptr, env_test(false)), 0u);
        EXPECT_TRUE(j.avancements.empty());
        EXPECT_TRUE(j.resultats.empty());
    }
}

// Two items give fractions 0/2 = 0.0 and 1/2 = 0.5. The 150 bytes are 100 + 50 from the two png
// files. The empty nested folder is not counted as a file, so `fichiers` is 2.
TEST_F(Moteur, AnalyseEtNettoyageDUnDossier) {
    const fs::path d = maison_bac / ".cache/thumbnails";
    ecrire_fichier(d / "normal/a.png", std::string(100, 'a'));
    ecrire_fichier(d / "large/b.png", std::string(50, 'b'));
    fs::create_directories(d / "vide/plus-vide");
    const auto articles = std::vector{article_catalogue("lin_thumbs"),
                                      article_dossiers("absent", {maison_bac / "rien"})};

    Journal analyse;
    // Analysis returns what it would free, yet deletes nothing, as the check on a.png shows.
    EXPECT_EQ(nettoyage::executer(false, articles, analyse.rappel(), false, nullptr, env_test(false)), 150u);
    EXPECT_EQ(analyse.avancements.front(), (std::pair<std::string, float>{"Analyse : Cache des miniatures", 0.0f}));
    EXPECT_EQ(analyse.avancements.back(), (std::pair<std::string, float>{"Analyse : absent", 0.5f}));
    const auto& a = analyse.de("lin_thumbs");
    EXPECT_EQ(a.texte, "À nettoyer");
    EXPECT_EQ(a.etat, EtatArticle::AFaire);
    EXPECT_EQ(a.fichiers, 2u);
    EXPECT_EQ(a.octets, 150u);
    EXPECT_EQ(analyse.de("absent").texte, "Déjà propre");
    EXPECT_EQ(analyse.de("absent").fichiers, 0u);
    EXPECT_TRUE(fs::exists(d / "normal/a.png"));

    Journal nettoyage;
    // Cleaning returns the same 150 bytes, this time freed.
    EXPECT_EQ(nettoyage::executer(true, articles, nettoyage.rappel(), false, nullptr, env_test(false)), 150u);
    const auto& n = nettoyage.de("lin_thumbs");
    EXPECT_EQ(n.texte, "Nettoyé");
    EXPECT_EQ(n.etat, EtatArticle::Fait);
    EXPECT_EQ(n.fichiers, 2u);
    EXPECT_TRUE(fs::exists(d));
    EXPECT_TRUE(fs::is_empty(d));  // files and empty sub-folders gone, the folder itself kept
    EXPECT_EQ(nettoyage.de("absent").texte, "Déjà propre");
    EXPECT_EQ(nettoyage.de("absent").etat, EtatArticle::RienAFaire);
    EXPECT_EQ(nettoyage.de("absent").octets, 0u);
}

// Bind mounts turn the two files into mount points, so unlinking them fails with EBUSY. The item
// frees nothing and reports both files as busy, with an Avertissement state.
TEST_F(Moteur, FichiersOccupesEtRefuses) {
    // A mount point cannot be unlinked (EBUSY); a read-only mount refuses (EROFS).
    const fs::path d = maison_bac / "cache";
    ecrire_fichier(d / "occupe1", "1");
    ecrire_fichier(d / "occupe2", "2");
    ecrire_fichier(maison_bac / "source", "s");
    for (auto n : {"occupe1", "occupe2"}) {
        // Both files are mounted over by the same source file.
        ASSERT_EQ(::mount((maison_bac / "source").c_str(), (d / n).c_str(), nullptr, MS_BIND, nullptr), 0);
    }
    Journal j;
    nettoyage::executer(true, {article_dossiers("occupe", {d})}, j.rappel(), false, nullptr, env_test(false));
    EXPECT_EQ(j.de("occupe").texte, "Rien supprimé — 2 en cours d'utilisation");
    EXPECT_EQ(j.de("occupe").etat, EtatArticle::Avertissement);
    EXPECT_EQ(j.de("occupe").lignes, (std::vector<std::string>{"2 en cours d'utilisation"}));

    // An item's own folder may be a mount point: here a read-only one.
    const fs::path e = maison_bac / "cache2";
    ecrire_fichier(e / "ouvert/libre", "12345");
    ecrire_fichier(e / "fige/refuse", "1");
    // Binding `fige` onto itself makes it a mount point of its own, so the read-only remount on
    // the next line applies to that folder alone.
    ASSERT_EQ(::mount((e / "fige").c_str(), (e / "fige").c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(::mount(nullptr, (e / "fige").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    Journal k;
    // Only ouvert/libre (5 bytes) is removed. The refused file counts neither in the returned
    // total nor in `fichiers`, which stays 1.
    EXPECT_EQ(nettoyage::executer(true, {article_dossiers("partiel", {e / "ouvert", e / "fige"})}, k.rappel(), false,
                                  nullptr, env_test(false)),
              5u);
    EXPECT_EQ(k.de("partiel").texte, "Nettoyé — 1 accès refusé");
    EXPECT_EQ(k.de("partiel").fichiers, 1u);
    EXPECT_TRUE(fs::exists(e / "fige/refuse"));
}

// The files of uid 4242 are counted and removed even though `seulement_miens` is set, because the
// environment says root. Analysis expects a-moi (1 byte) plus a-lui (2 bytes): 2 files, 3 bytes.
TEST_F(Moteur, EnRootLesFichiersDeChaqueProprietaireSontPris) {
    // "Only mine" guards a user's run; the technician's run as root cleans every user's.
    const fs::path d = maison_bac / "tmp";
    ecrire_fichier(d / "a-moi", "1");
    ecrire_fichier(d / "autrui/a-lui", "22");
    fs::create_directories(d / "vide-autrui");
    // The folders are chowned too, so the owner rule must also let root remove other users' empty
    // folders.
    for (auto n : {"autrui/a-lui", "autrui", "vide-autrui"}) ASSERT_EQ(::chown((d / n).c_str(), 4242, 4242), 0);
    ArticleNettoyage a = nouvel_article("temporaires", "Essai", "Temporaires", true);
    auto dossier = CheminArticle::dossier(d);
    std::get<CheminArticle::Dossier>(dossier.valeur).seulement_miens = true;
    a.chemins = {dossier};
    Journal analyse;
    nettoyage::executer(false, {a}, analyse.rappel(), false, nullptr, env_test(true));
    EXPECT_EQ(analyse.de("temporaires").fichiers, 2u);
    EXPECT_EQ(analyse.de("temporaires").octets, 3u);
    Journal j;
    nettoyage::executer(true, {a}, j.rappel(), false, nullptr, env_test(true));
    EXPECT_EQ(j.de("temporaires").texte, "Nettoyé");
    EXPECT_EQ(j.de("temporaires").fichiers, 2u);
    EXPECT_TRUE(fs::is_directory(d));
    // The root folder stays, emptied of both owners' files and folders.
    EXPECT_TRUE(fs::is_empty(d));
}

// While a program named firefox is present through `ProgrammeNomme`, both modes skip the Firefox
// cache item. They report 0 bytes and no files, name the program in `lignes`, and leave the cache
// entry on disk.
TEST_F(Moteur, ProgrammeOuvertBloqueSonArticle) {
    ecrire_fichier(maison_bac / ".mozilla/firefox/p.default/prefs.js", "//");
    ecrire_fichier(maison_bac / ".mozilla/firefox/p.default/cache2/entree", "cache");
    essai::ProgrammeNomme firefox(maison_bac / "bin", "firefox");
    const auto article = article_catalogue("firefox_cache");
    for (bool mode : {false, true}) {
        Journal j;
        EXPECT_EQ(nettoyage::executer(mode, {article}, j.rappel(), false, nullptr, env_test(false)), 0u);
        const auto& r = j.de("firefox_cache");
        EXPECT_EQ(r.texte, "Ignoré — fermez Firefox");
        EXPECT_EQ(r.lignes, (std::vector<std::string>{"Firefox"}));
        EXPECT_EQ(r.etat, EtatArticle::Avertissement);
        EXPECT_EQ(r.octets, 0u);
        EXPECT_FALSE(r.fichiers);
    }
    EXPECT_TRUE(fs::exists(maison_bac / ".mozilla/firefox/p.default/cache2/entree"));
    // An item built from folders only is not blocked, even with "firefox" among the running names.
    EXPECT_FALSE(programme_bloquant(article_dossiers("libre", {}), {"firefox"}));
}

// Seven empty items, with the three admin items inserted after items 1, 3 and 5, give 10 items.
// Cleaning is not permitted here (fourth argument false), so the admin items are skipped with a
// message telling the user to run with sudo.
TEST_F(Moteur, FractionsEtLotAdministrateurNonPermis) {
    std::vector<ArticleNettoyage> articles;
    for (int i = 0; i < 7; ++i) {
        auto a = nouvel_article("vide" + std::to_string(i), "Essai", "Vide", true);
        a.genre = GenreArticle::Vide;
        articles.push_back(a);
        // i / 2 picks admin item 0, 1, then 2 for i = 1, 3, 5.
        if (i == 1 || i == 3 || i == 5) articles.push_back(lot_admin()[static_cast<std::size_t>(i / 2)]);
    }
    ASSERT_EQ(articles.size(), 10u);
    Journal j;
    nettoyage::executer(true, articles, j.rappel(), false, nullptr, env_test(false));
    // Eight progress events: one per empty item, then a last one for the admin batch.
    ASSERT_EQ(j.avancements.size(), 8u);
    EXPECT_EQ(j.avancements[0].second, 0.0f);
    // The second event is at 1/10 = 0.1, a fraction of all 10 items.
    EXPECT_EQ(j.avancements[1].second, 0.1f);
    // The batch step comes at 7/10 = 0.7, after the seven other items.
    EXPECT_EQ(j.avancements.back(), (std::pair<std::string, float>{"Autorisation administrateur…", 0.7f}));
    EXPECT_EQ(j.de("vide0").texte, "Déjà vide");
    for (auto id : {"lin_pkg", "lin_journal", "lin_coredump"}) {
        EXPECT_EQ(j.de(id).texte, "Ignoré — lancez avec sudo pour cet élément");
        EXPECT_EQ(j.de(id).etat, EtatArticle::Avertissement);
    }
    EXPECT_TRUE(faux->appels("journalctl").size() <= 4u);  // measured only, never run to vacuum
    for (const auto& appel : faux->appels("journalctl")) {
        EXPECT_EQ(appel.arguments, (std::vector<std::string>{"--disk-usage"}));
    }
}

// A 5 MiB core dump and a 1000-byte crash report are to be removed through the batch. The fake
// pkexec's script `"$@"; exit $?` runs the command it is given and passes its exit code on.
TEST_F(Moteur, LotAdministrateurParPkexec) {
    ecrire_fichier("/var/lib/systemd/coredump/core.1", std::string(5 << 20, 'c'));
    ecrire_fichier("/var/crash/rapport.crash", std::string(1000, 'r'));
    const fs::path pkexec = faux->ajouter("pkexec", {.script = "\"$@\"; exit $?"});
    Journal j;
    const auto total = nettoyage::executer(true, lot_admin(), j.rappel(), true, nullptr, env_test(false, pkexec));
    const auto appels = faux->appels("pkexec");
    ASSERT_EQ(appels.size(), 1u);  // rights asked once for the three items
    ASSERT_EQ(appels[0].arguments.size(), 3u);
    EXPECT_EQ(appels[0].arguments[0], "/bin/sh");
    EXPECT_EQ(appels[0].arguments[1], "-c");
    const std::string& script = appels[0].arguments[2];
    EXPECT_NE(script.find(std::string(commande_cache_paquets)), std::string::npos);
    // 3600 is `delai_commande` from `env_test`; the `-k 10` makes timeout kill the command 10 s
    // after the limit if it is still running.
    EXPECT_NE(script.find("timeout -k 10 3600 /bin/sh -c 'journalctl --vacuum-time=7d'"), std::string::npos);
    EXPECT_EQ(j.de("lin_coredump").texte, "Nettoyé");
    EXPECT_EQ(j.de("lin_coredump").octets, (5u << 20) + 1000u);
    EXPECT_EQ(j.de("lin_pkg").texte, "Nettoyé");
    EXPECT_EQ(j.de("lin_journal").texte, "Nettoyé");
    // The total is the core-dump item's (5 << 20) + 1000 = 5243880 bytes; the package and journal
    // items add nothing to it in this run.
    EXPECT_EQ(total, (5u << 20) + 1000u);
    EXPECT_FALSE(fs::exists("/var/lib/systemd/coredump/core.1"));
    ASSERT_EQ(faux->appels("apt-get").size(), 1u);
    EXPECT_EQ(faux->appels("apt-get")[0].arguments, (std::vector<std::string>{"clean"}));
    // paccache is expected twice, while apt-get runs once with `clean`.
    EXPECT_EQ(faux->appels("paccache").size(), 2u);
}

// Each item of the batch is judged by the tools its own command ran: one that
// fails leaves its item "Terminé avec avertissements", and a package tool that
// is not installed is no failure.
TEST_F(Moteur, LotAdministrateurUneCommandeEchoueSonArticleNEstPasNettoye) {
    const fs::path pkexec = faux->ajouter("pkexec", {.script = "\"$@\"; exit $?"});
    // With these three tools gone, apt-get and paccache are the only package tools left on the
    // fake path.
    for (auto absent : {"dnf", "zypper", "pacman"}) fs::remove(faux->dossier() / "bin" / absent);
    struct Cas {
        std::string outil;  // the fake that fails; empty: none
        std::string id;     // the item it belongs to
        std::string ligne;  // what its item says of it
    };
    // The expected line ends with the failing tool's stderr text, "échec".
    const std::string echec = "la commande a échoué (code 1) : échec";
    // The first case makes no fake fail, so every item is expected to be "Nettoyé".
    const Cas cas[] = {{"", "", ""},
                       {"apt-get", "lin_pkg", echec},
                       {"paccache", "lin_pkg", echec},
                       // Its command sends rm's words nowhere: its status alone is told.
                       {"rm", "lin_coredump", "la commande a échoué (code 1)"},
                       {"journalctl", "lin_journal", echec}};
    for (const auto& c : cas) {
        // The failing fake prints "échec" on stderr and exits with code 1.
        if (!c.outil.empty()) faux->ajouter(c.outil, {.erreur = "échec\n", .code = 1});
        Journal j;
        nettoyage::executer(true, lot_admin(), j.rappel(), true, nullptr, env_test(false, pkexec));
        ASSERT_EQ(j.resultats.size(), 3u) << c.outil;
        for (const auto& r : j.resultats) {
            const bool echoue = r.id == c.id;
            EXPECT_EQ(r.texte, echoue ? "Terminé avec avertissements" : "Nettoyé") << c.outil << " " << r.id;
            EXPECT_EQ(r.etat, echoue ? EtatArticle::Avertissement : EtatArticle::Fait) << c.outil << " " << r.id;
            // The failing item alone says why, in the words of the tool that failed.
            EXPECT_EQ(r.lignes, echoue ? std::vector<std::string>{c.ligne} : std::vector<std::string>{})
                << c.outil << " " << r.id;
        }
        // No fake rm exists before the rm case, so removing it brings back the system rm. The
        // other tools are re-added as plain fakes, which the first case shows succeed.
        if (c.outil == "rm") fs::remove(faux->dossier() / "bin/rm");
        else if (!c.outil.empty()) faux->ajouter(c.outil);
    }
}

// A command that outlives its own limit is stopped by the script, and its item
// says so; a script cut short names the command it was running.
TEST_F(Moteur, LotAdministrateurDitLaCommandeArreteeOuInterrompue) {
    const fs::path pkexec = faux->ajouter("pkexec", {.script = "\"$@\"; exit $?"});
    // Only the vacuum hangs, until it is cut; the measures before and after answer.
    const fs::path pendu = faux->dossier() / "vidage-pendu", coupe = faux->dossier() / "vidage-coupe";
    // The vacuum call touches `pendu` and then waits until `coupe` exists; every other journalctl
    // call returns at once.
    faux->ajouter("journalctl", {.script = "case \"$1\" in --vacuum*) touch " + cite(pendu.string()) +
                                           "; while [ ! -e " + cite(coupe.string()) +
                                           " ]; do sleep 0.05; done;; esac"});
    // The limit passes once the vacuum is seen hanging, whatever the clock
    // says: `timeout` cuts it as at its limit, and runs the others to their end.
    faux->ajouter("timeout", {.script = "shift 3\n"
                                        "case \"$*\" in *--vacuum*) \"$@\" & p=$!\n"
                                        "  while [ ! -e " + cite(pendu.string()) + " ]; do sleep 0.05; done\n"
                                        "  touch " + cite(coupe.string()) + "; wait $p; exit 124;; esac\n"
                                        "exec \"$@\""});
    Environnement env = env_test(false, pkexec);
    // The fake timeout drops its first three arguments (`-k`, `10` and this limit). For the vacuum
    // it waits for `pendu`, creates `coupe` so the vacuum ends, and exits 124, timeout's status
    // for a command cut at its limit. The item's line names this 1 s limit.
    env.delai_commande = 1;
    Journal j;
    nettoyage::executer(true, lot_admin(), j.rappel(), true, nullptr, env);
    EXPECT_EQ(j.de("lin_journal").texte, "Terminé avec avertissements");
    EXPECT_EQ(j.de("lin_journal").lignes,
              std::vector<std::string>{"commande arrêtée au bout de 1 s (délai dépassé)"});
    // The core-dump command ran normally, so its item has no lines.
    EXPECT_EQ(j.de("lin_coredump").lignes, std::vector<std::string>{});

    // Command 1 has a start marker and no end marker, so it is started and not finished. Its
    // `derniere_ligne` is the last output line after its start; command 0 ended cleanly and keeps
    // an empty one.
    const auto issues = nettoyage::lire_marqueurs("J debut 0\nJ fin 0 0\nJ debut 1\nE: verrou tenu\n", "J", 2);
    EXPECT_TRUE(issues[1].commencee && !issues[1].finie);
    EXPECT_EQ(issues[1].derniere_ligne, "E: verrou tenu");
    EXPECT_EQ(issues[0].derniere_ligne, "");
}

// The batch itself failing says why under each item it left without a word:
// pkexec's helper failing before any command, killed, or the script cut in the
// middle of a command.
TEST_F(Moteur, LotAdministrateurQuiEchoueEnBlocLeDitSousChaqueArticle) {
    // The last stderr line of the batch follows the code, here 3.
    const std::string echoue = "le nettoyage administrateur a échoué (code 3) : polkit : aucun agent";
    const std::string tue = "nettoyage administrateur interrompu : E: arrêté";
    const struct {
        std::string pkexec, journalctl;
        std::vector<std::vector<std::string>> lignes;  // per item: lin_pkg, lin_journal, lin_coredump
    } cas[] = {
        {"echo 'polkit : aucun agent' >&2; exit 3", "", {{echoue}, {echoue}, {echoue}}},
        {"echo 'E: arrêté' >&2; kill -9 $$", "", {{tue}, {tue}, {tue}}},
        // The script's own shell is killed while the vacuum runs: the package
        // cache had ended, the journal's command did not.
        {"\"$@\"; exit $?", "case \"$1\" in --vacuum*) pkill -9 -f '^/bin/sh -c .*timeout -k 10' ;; esac",
         {{}, {"commande interrompue avant la fin"}, {"le nettoyage administrateur a échoué (code 137) : Killed"}}},
    };
    // Case 1: pkexec fails before running anything, so each item shows the batch's code and
    // message. Case 2: pkexec's shell kills itself, and each item shows "interrompu" with the last
    // line. Case 3: during the vacuum, pkill kills the outer `/bin/sh -c` whose command line
    // contains `timeout -k 10`. lin_pkg had finished and has no line; lin_journal had started;
    // lin_coredump never ran and shows status 137, which is 128 + 9 for SIGKILL.
    for (const auto& c : cas) {
        // Each case replaces the previous case's pkexec.
        const fs::path pkexec = faux->ajouter("pkexec", {.script = c.pkexec});
        if (!c.journalctl.empty()) faux->ajouter("journalctl", {.script = c.journalctl});
        Journal j;
        nettoyage::executer(true, lot_admin(), j.rappel(), true, nullptr, env_test(false, pkexec));
        const char* ids[] = {"lin_pkg", "lin_journal", "lin_coredump"};
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(j.de(ids[i]).lignes, c.lignes[i]) << c.pkexec << " " << ids[i];
        // journalctl is reset to a plain fake so the next case starts from a quick one.
        faux->ajouter("journalctl");
    }
}

// The four cases expect every admin item to end with an Avertissement, 0 bytes and no files, and
// the core dump to stay on disk.
TEST_F(Moteur, LotAdministrateurRefuseOuImpossible) {
    ecrire_fichier("/var/lib/systemd/coredump/core.1", std::string(1000, 'c'));
    struct Cas {
        int code_pkexec;  // -1: no pkexec at the full path
        bool permis;
        std::string texte;
    };
    // Exit codes 126 and 127 from pkexec are both read as a cancelled password prompt.
    const Cas cas[] = {
        {126, true, "Annulé (mot de passe non fourni)"},
        {127, true, "Annulé (mot de passe non fourni)"},
        {-1, true, "pkexec introuvable"},
        {0, false, "Ignoré — lancez avec sudo pour cet élément"},
    };
    for (const auto& c : cas) {
        // -1 points at the nonexistent path, which is the "introuvable" case.
        const fs::path pkexec =
            c.code_pkexec < 0 ? fs::path("/nulle/part/pkexec") : faux->ajouter("pkexec", {.code = c.code_pkexec});
        Journal j;
        // The last case is refused before pkexec runs, because `permis` is false.
        EXPECT_EQ(nettoyage::executer(true, lot_admin(), j.rappel(), c.permis, nullptr, env_test(false, pkexec)), 0u);
        ASSERT_EQ(j.resultats.size(), 3u);
        for (const auto& r : j.resultats) {
            EXPECT_EQ(r.texte, c.texte) << r.id;
            EXPECT_EQ(r.etat, EtatArticle::Avertissement);
            EXPECT_EQ(r.octets, 0u);
            EXPECT_FALSE(r.fichiers);
        }
    }
    EXPECT_TRUE(fs::exists("/var/lib/systemd/coredump/core.1"));
}

// "Annuler" while pkexec waits for the password withdraws the request at once:
// pkexec and what it started are gone, the batch never runs, and no item of it
// says anything, for none was reached.
TEST_F(Moteur, AnnulerPendantLaDemandeDeMotDePasseLaRetire) {
    // The crash report must survive: the batch never runs.
    ecrire_fichier("/var/crash/rapport.crash", "r");
    const fs::path temoins = faux->dossier() / "temoins";
    fs::create_directories(temoins);
    // A name unique to this sandbox, given as `$0` to the waiting shell so that
    // `processus_disparu` can find that process alone.
    const std::string marque = "bv-mot-de-passe-" + faux->dossier().filename().string();
    // It waits for its password until killed, then would run the batch.
    const fs::path pkexec = faux->ajouter(
        "pkexec", {.script = "touch " + cite((temoins / "demande").string()) + "\nsh -c 'sleep infinity; :' " + marque +
                             "\ntouch " + cite((temoins / "lot").string()) + "\n\"$@\"; exit $?"});
    // The lambda below holds copies of these `shared_ptr`s, so the flag and the journal live as
    // long as that lambda does, not only as long as the test's scope.
    auto annuler = std::make_shared<std::atomic<bool>>(false);
    auto journal = std::make_shared<Journal>();
    // Cancel is raised only once pkexec has shown it is waiting, by creating `demande`.
    std::thread leve([&] {
        essai::attendre_que([&] { return fs::exists(temoins / "demande"); }, 120);
        *annuler = true;
    });
    // `fin` comes back empty if the run did not end within the bound.
    const auto fin = essai::dans_la_borne([annuler, journal, pkexec] {
        return nettoyage::executer(true, lot_admin(), journal->rappel(), true, annuler.get(), env_test(false, pkexec));
    });
    leve.join();
    ASSERT_TRUE(fin) << "toujours en attente du mot de passe";
    EXPECT_EQ(*fin, 0u);
    // The trailing `:` in the fake's `sh -c` keeps sh from replacing itself with sleep, so the
    // process named `marque` is the one that must be gone.
    EXPECT_TRUE(essai::processus_disparu(marque));
    EXPECT_TRUE(essai::processus_disparu(pkexec.string()));
    // `lot` would exist if pkexec had gone on to the batch after its wait.
    EXPECT_FALSE(fs::exists(temoins / "lot"));
    EXPECT_TRUE(journal->resultats.empty());
    EXPECT_TRUE(fs::exists("/var/crash/rapport.crash"));
}

// As root the batch runs directly: the pkexec fake is never called, yet the crash report is
// removed.
TEST_F(Moteur, EnRootLeLotTourneSansPkexec) {
    ecrire_fichier("/var/crash/rapport.crash", std::string(1000, 'r'));
    faux->ajouter("pkexec");
    Journal j;
    nettoyage::executer(true, lot_admin(), j.rappel(), true, nullptr, env_test(true, faux->dossier() / "bin/pkexec"));
    EXPECT_TRUE(faux->appels("pkexec").empty());
    EXPECT_EQ(j.de("lin_coredump").texte, "Nettoyé");
    EXPECT_EQ(j.de("lin_coredump").octets, 1000u);
    EXPECT_FALSE(fs::exists("/var/crash/rapport.crash"));
}

// The script wraps each command with start and end markers carrying the `JETON` token, its index
// and, at the end, the command's exit code.
TEST_F(Moteur, ScriptMarqueursEtDelai) {
    // A limit no quick command comes near: each command's end and code.
    const std::string script = nettoyage::script_administrateur(
        {std::string(commande_cache_paquets), std::string(commande_journal), std::string(commande_vidages)}, "JETON",
        3600);
    // journalctl exits 3, which is expected to show as command 1's code.
    faux->ajouter("journalctl", {.code = 3});
    // The script itself exits 0 even though a command inside it failed.
    const auto [code, sortie] = lancer_et_lire({"sh", "-c", script});
    EXPECT_EQ(code, 0);
    EXPECT_NE(sortie.find("JETON debut 1\n"), std::string::npos);
    const auto issues = nettoyage::lire_marqueurs(sortie, "JETON", 3);
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_TRUE(issues[0].finie);
    EXPECT_EQ(issues[0].code, 0);  // the command ends with "true"
    EXPECT_TRUE(issues[1].finie);
    EXPECT_EQ(issues[1].code, 3);
    EXPECT_TRUE(issues[2].finie);
    EXPECT_EQ(issues[2].code, 0);

    // Started and never ended, never started, and lines that only look alike.
    const auto lues = nettoyage::lire_marqueurs(
        "JETON debut 0\nautre JETON fin 0 0\nJETON fin 0 abc\nJETON fin 7 0\nJETON debut 1\nJETON fin 1 2\n", "JETON", 3);
    // Only lines that begin with the token and carry a numeric code and an index below 3 count. So
    // "autre JETON…", "fin 0 abc" and "fin 7 0" are ignored: item 0 stays started and unfinished,
    // item 1 ends with code 2, and item 2 never started.
    EXPECT_TRUE(lues[0].commencee);
    EXPECT_FALSE(lues[0].finie);
    EXPECT_TRUE(lues[1].finie);
    EXPECT_EQ(lues[1].code, 2);
    EXPECT_FALSE(lues[2].commencee);

    // A vacuum that never ends is cut at the limit, whose status its item shows;
    // the quick item of the same run is cleaned.
    faux->ajouter("journalctl", {.script = "case \"$1\" in --vacuum*) exec sleep infinity;; esac"});
    ecrire_fichier("/var/crash/rapport.crash", "r");
    Environnement env = env_test(true);
    // The vacuum is only cut at this 15 s limit, so this part of the test lasts at least that
    // long.
    env.delai_commande = 15;
    Journal j;
    nettoyage::executer(true, {article_catalogue("lin_coredump"), article_catalogue("lin_journal")}, j.rappel(), true,
                        nullptr, env);
    EXPECT_EQ(j.de("lin_journal").texte, "Terminé avec avertissements");
    EXPECT_EQ(j.de("lin_coredump").texte, "Nettoyé");
    EXPECT_FALSE(fs::exists("/var/crash/rapport.crash"));
}

// An item outside the catalogue that declares an admin command is refused even as root, and the
// canary file keeps its content.
TEST_F(Moteur, SeulesLesCommandesDuCatalogueTournentEnAdministrateur) {
    ecrire_fichier("/tmp/canari", "vivant");
    auto etrangere = nouvel_article("lin_autre", "Système (mot de passe admin)", "Autre", true);
    etrangere.genre = GenreArticle::CommandeAdmin;
    etrangere.commande_admin = "rm -f /tmp/canari";
    Journal j;
    nettoyage::executer(true, {etrangere}, j.rappel(), true, nullptr, env_test(true));
    EXPECT_EQ(j.de("lin_autre").texte, "Ignoré — commande non reconnue");
    EXPECT_EQ(essai::lire_fichier("/tmp/canari"), "vivant");
}

// Core dumps are measured in both modes, but without root the item says admin rights are needed;
// `fichiers` is not set for this admin item.
TEST_F(Moteur, AnalyseDesArticlesAdministrateur) {
    ecrire_fichier("/var/lib/systemd/coredump/core.1", std::string(5000000, 'c'));
    for (bool root : {false, true}) {
        Journal j;
        nettoyage::executer(false, {article_catalogue("lin_coredump")}, j.rappel(), false, nullptr, env_test(root));
        EXPECT_EQ(j.de("lin_coredump").texte, root ? "À nettoyer" : "Admin requis");
        EXPECT_EQ(j.de("lin_coredump").octets, 5000000u);
        EXPECT_FALSE(j.de("lin_coredump").fichiers);
    }

    // An Arch system without paccache: the whole pacman cache is an upper bound.
    ecrire_fichier("/var/cache/pacman/pkg/a.pkg.tar.zst", std::string(300, 'p'));
    // The total is an upper bound without paccache: pacman's 300 bytes plus apt's 20 (the lock is
    // empty) gives 320.
    ecrire_fichier("/var/cache/apt/archives/b.deb", std::string(20, 'd'));
    ecrire_fichier("/var/cache/apt/archives/lock", "");
    fs::remove(faux->dossier() / "bin/paccache");
    Journal sans;
    nettoyage::executer(false, {article_catalogue("lin_pkg")}, sans.rappel(), false, nullptr, env_test(false));
    EXPECT_EQ(sans.de("lin_pkg").texte, "Admin requis (au plus)");
    EXPECT_EQ(sans.de("lin_pkg").octets, 320u);

    // Both paccache calls print the same "1 KiB", so the estimate is 2 × 1024 = 2048, plus apt's
    // 20 bytes.
    faux->ajouter("paccache", {.sortie = "==> finished dry run: 2 candidates (disk space saved: 1 KiB)\n"});
    Journal avec;
    nettoyage::executer(false, {article_catalogue("lin_pkg")}, avec.rappel(), false, nullptr, env_test(true));
    EXPECT_EQ(avec.de("lin_pkg").texte, "À nettoyer");
    EXPECT_EQ(avec.de("lin_pkg").octets, 2048u + 20u);
    const auto appels = faux->appels("paccache");
    // `-dk1` is a dry run keeping one version of each package, and `-duk0` a dry run over
    // uninstalled packages keeping none.
    ASSERT_EQ(appels.size(), 2u);
    EXPECT_EQ(appels[0].arguments, (std::vector<std::string>{"-dk1"}));
    EXPECT_EQ(appels[1].arguments, (std::vector<std::string>{"-duk0"}));

    // Archived journals older than a week count, the active one never.
    const fs::path j = "/var/log/journal/0123";
    // Files aged past a week count: 700 + 70 = 770. The active system.journal is excluded despite
    // its age, and the 7-byte recent archive because of its age.
    ecrire_fichier(j / "system@00a-01.journal", std::string(700, 'j'));
    ecrire_fichier(j / "user-1000@00b.journal~", std::string(70, 'j'));
    ecrire_fichier(j / "system.journal", std::string(7000, 'j'));
    ecrire_fichier(j / "system@recent.journal", std::string(7, 'j'));
    for (auto n : {"system@00a-01.journal", "user-1000@00b.journal~", "system.journal"}) {
        // Access and modification times are both set 8 × 86400 s, eight days, into the past,
        // beyond the 7-day cut that the vacuum uses.
        const struct timespec t[2] = {{std::time(nullptr) - 8 * 86400, 0}, {std::time(nullptr) - 8 * 86400, 0}};
        ::utimensat(AT_FDCWD, (j / n).c_str(), t, 0);
    }
    Journal journal;
    nettoyage::executer(false, {article_catalogue("lin_journal")}, journal.rappel(), false, nullptr, env_test(false));
    EXPECT_EQ(journal.de("lin_journal").texte, "Admin requis");
    EXPECT_EQ(journal.de("lin_journal").octets, 770u);
}

// Analysis never calls flatpak. Cleaning lists first, then removes unused refs; with nothing
// listed and "Nothing unused" printed, the item ends with nothing to remove.
TEST_F(Moteur, Flatpak) {
    faux->ajouter("flatpak", {.sortie = "Nothing unused to uninstall\n"});
    const auto article = article_catalogue("lin_flatpak");
    Journal analyse;
    nettoyage::executer(false, {article}, analyse.rappel(), false, nullptr, env_test(false));
    EXPECT_EQ(analyse.de("lin_flatpak").texte, "Vérifié au nettoyage");
    EXPECT_FALSE(analyse.de("lin_flatpak").octets);
    EXPECT_TRUE(faux->appels("flatpak").empty());

    Journal j;
    nettoyage::executer(true, {article}, j.rappel(), false, nullptr, env_test(false));
    EXPECT_EQ(j.de("lin_flatpak").texte, "Rien à retirer");
    EXPECT_EQ(j.de("lin_flatpak").etat, EtatArticle::RienAFaire);
    const auto appels = faux->appels("flatpak");
    ASSERT_EQ(appels.size(), 2u);
    EXPECT_EQ(appels[0].arguments, (std::vector<std::string>{"list", "--all", "--columns=installation,ref,size"}));
    // Listing runs under LC_ALL=C, so the size column comes in an English-locale form that
    // `taille_flatpak` can read.
    EXPECT_EQ(appels[0].env.at("LC_ALL"), "C");
    EXPECT_EQ(appels[1].arguments, (std::vector<std::string>{"uninstall", "--unused", "-y", "--noninteractive"}));
    faux->ajouter("flatpak", {.code = 1});
    Journal k;
    nettoyage::executer(true, {article}, k.rappel(), false, nullptr, env_test(false));
    // A failing flatpak makes the item's text "Échec".
    EXPECT_EQ(k.de("lin_flatpak").texte, "Échec");
}

// A fake flatpak whose removal never ends (a system helper that never
// answers), its listing answering at once.
void flatpak_sans_fin(essai::FauxProgrammes& faux, const std::string& marque) {
    // The listing prints nothing and returns at once; the removal becomes a shell named `marque`
    // that sleeps until it is killed.
    faux.ajouter("flatpak", {.script = "case \"$1\" in uninstall) exec sh -c 'sleep infinity; :' " + marque + ";; esac"});
}

// Whether flatpak was asked to remove what nothing uses.
bool retrait_demande(const essai::FauxProgrammes& faux) {
    // Reads the fake's recorded calls, so it turns true once the removal has started.
    for (const auto& appel : faux.appels("flatpak"))
        if (!appel.arguments.empty() && appel.arguments[0] == "uninstall") return true;
    return false;
}

// flatpak may hang (a system helper that never answers): Cancel stops it and
// the cleaning, and nothing of it is left running.
TEST_F(Moteur, FlatpakSansFinSArreteALAnnulation) {
    // A name unique to this sandbox, used to find the hanging removal process.
    const std::string marque = "bv-flatpak-sans-fin-" + faux->dossier().filename().string();
    flatpak_sans_fin(*faux, marque);
    const auto vide = nouvel_article("ensuite", "Essai", "Ensuite", true);
    auto annuler = std::make_shared<std::atomic<bool>>(false);
    auto journal = std::make_shared<Journal>();
    std::thread leve([&] {
        essai::attendre_que([&] { return retrait_demande(*faux); }, 120);
        *annuler = true;
    });
    // The articles are moved into the lambda, so the run owns them for as long as it lasts.
    const auto fin = essai::dans_la_borne([articles = std::vector{article_catalogue("lin_flatpak"), vide}, annuler,
                                           journal] {
        return nettoyage::executer(true, articles, journal->rappel(), true, annuler.get(), env_test(false));
    });
    leve.join();
    ASSERT_TRUE(fin) << "toujours en cours";
    // Cancelling must kill the hanging removal, not only stop waiting for it.
    EXPECT_TRUE(essai::processus_disparu(marque));
    // The item after it never started.
    ASSERT_EQ(journal->resultats.size(), 1u);
    EXPECT_EQ(journal->resultats[0].id, "lin_flatpak");
    // Not `Fait`: the removal was cut off before it ended.
    EXPECT_NE(journal->resultats[0].etat, EtatArticle::Fait);
}

// What a Flatpak clean-up freed is what flatpak listed before and no longer
// lists, at the size it gave each; what another program freed on the same disk
// meanwhile is not its. A listing that fails leaves the amount unknown, said so.
TEST_F(Moteur, FlatpakCompteCeQuIlARetire) {
    // Three refs before the removal; `reste` keeps only the App afterwards. Freed space is what
    // disappeared from the list: 488.4 MB = 488400000 plus 512 bytes, giving 488400512.
    const std::string tout = "user\torg.test.App/x86_64/stable\t1.0\u00a0kB\n"
                             "system\torg.gnome.Platform/x86_64/45\t488.4\u00a0MB\n"
                             "system\torg.gnome.Platform.Locale/x86_64/45\t512 bytes\n";
    const std::string reste = "user\torg.test.App/x86_64/stable\t1.0\u00a0kB\n";
    const fs::path fait = faux->dossier() / "retire";
    const fs::path autre = maison_bac / "autre.bin";
    struct Cas {
        std::string nom;
        std::string retrait;  // what the removal prints
        std::string apres;    // the listing once it has run
        int code_liste;
        std::string texte;
        std::optional<std::uint64_t> octets;
        std::vector<std::string> lignes;
    };
    // Each case: listing text after removal, exit code of the listing, then the expected text,
    // bytes and lines. With a listing that fails, the bytes are unknown (nullopt), the total
    // returned is 0, and a line says the amount is unknown.
    const Cas cas[] = {
        {"rien", "Nothing unused to uninstall\n", tout, 0, "Rien à retirer", 0, {}},
        {"retire", "Uninstalling runtime/org.gnome.Platform/x86_64/45\n", reste, 0, "Terminé", 488400512, {}},
        {"liste illisible", "Uninstalling runtime/org.gnome.Platform/x86_64/45\n", reste, 1, "Terminé",
         std::nullopt, {"espace libéré inconnu"}},
    };
    // `fait` marks that the removal has run, so the fake's listing switches from `tout` to
    // `apres`.
    for (const auto& c : cas) {
        fs::remove(fait);
        // The removal also deletes this 1 MiB file, a program freeing space on the same disk; the
        // expected amounts show it is not counted.
        ecrire_fichier(autre, std::string(1 << 20, 'a'));
        faux->ajouter("flatpak", {.script = "case \"$1\" in\n"
                                            "list) if [ -e " + cite(fait.string()) + " ]; then printf '%s' " +
                                            cite(c.apres) + "; else printf '%s' " + cite(tout) +
                                            "; fi; exit " + std::to_string(c.code_liste) + ";;\n"
                                            "uninstall) rm -f " + cite(autre.string()) + "; touch " +
                                            cite(fait.string()) + "; printf '%s' " + cite(c.retrait) +
                                            ";;\nesac"});
        Journal j;
        const auto total = nettoyage::executer(true, {article_catalogue("lin_flatpak")}, j.rappel(), false, nullptr,
                                               env_test(false));
        const auto& r = j.de("lin_flatpak");
        EXPECT_EQ(r.texte, c.texte) << c.nom;
        EXPECT_EQ(r.octets, c.octets) << c.nom;
        EXPECT_EQ(total, c.octets.value_or(0)) << c.nom;
        EXPECT_EQ(r.lignes, c.lignes) << c.nom;
        // Checks that the fake's removal really ran in every case.
        EXPECT_FALSE(fs::exists(autre)) << c.nom;
    }

    // Sizes as GLib writes them, in any of its forms, and what is no size.
    const std::pair<std::string, std::optional<std::uint64_t>> tailles[] = {
        {"512 bytes", 512}, {"1 byte", 1}, {"1.0\u00a0kB", 1000}, {"488.4 MB", 488400000}, {"2,5\u202fGB", 2500000000},
        {"1.5 GiB", 1610612736}, {"", std::nullopt}, {"12", std::nullopt}, {"3.9G", std::nullopt},
        {"abc kB", std::nullopt}, {"-1.0 kB", std::nullopt}, {"1.0 Ko", std::nullopt}, {"1.0.1 kB", std::nullopt}};
    // Decimal units count in powers of 1000 and binary ones in powers of 1024: 1.5 GiB = 1.5 ×
    // 2^30 = 1610612736. A comma decimal and a narrow no-break space are accepted. A bare number,
    // a unit without a space, a negative value, an unknown unit or two decimal points give
    // nullopt.
    for (const auto& [texte, attendu] : tailles) EXPECT_EQ(nettoyage::taille_flatpak(texte), attendu) << texte;
}

// The callback raises cancel on the first progress event. Item "a" still reports a result but
// keeps its three files, and "b" never starts.
TEST_F(Moteur, AnnulationEntreArticlesEtEntreFichiers) {
    for (int i = 0; i < 3; ++i) ecrire_fichier(maison_bac / "a" / std::to_string(i), "x");
    ecrire_fichier(maison_bac / "b/f", "x");
    const std::vector articles{article_dossiers("a", {maison_bac / "a"}), article_dossiers("b", {maison_bac / "b"})};
    std::atomic<bool> annuler{false};
    std::vector<std::string> vus;
    // Raised while the first item starts: none of its files go, the second item never starts.
    nettoyage::executer(
        true, articles,
        [&](EvenementNettoyage e) {
            // Raising on the first progress event means cancellation comes before any file of "a"
            // is touched.
            if (std::holds_alternative<EvenementNettoyage::Avancement>(e.valeur)) annuler = true;
            else vus.push_back(std::get<EvenementNettoyage::Resultat>(e.valeur).resultat.id);
        },
        true, &annuler, env_test(false));
    EXPECT_EQ(vus, (std::vector<std::string>{"a"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(maison_bac / "a"), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::exists(maison_bac / "b/f"));
}

// Two analyses run at once on different lists; each fills only its own `tailles` by position. The
// folder-less "rien" gives 0 and the thumbnails 64.
TEST_F(Moteur, FilsDAnalyseEtDeNettoyage) {
    ecrire_fichier(maison_bac / ".cache/thumbnails/x.png", std::string(64, 'x'));
    const std::vector articles{article_dossiers("rien", {}), article_catalogue("lin_thumbs")};

    // Each analysis writes only into its own list.
    auto premiere = std::make_shared<ResultatsAnalyse>();
    auto seconde = std::make_shared<ResultatsAnalyse>();
    // The result lists are sized to their item counts before the threads start.
    premiere->tailles.resize(2);
    seconde->tailles.resize(1);
    auto finie1 = std::make_shared<std::atomic<bool>>(false);
    auto finie2 = std::make_shared<std::atomic<bool>>(false);
    std::thread t1(fil_analyse_nettoyage, articles, premiere, finie1);
    std::thread t2(fil_analyse_nettoyage, std::vector{articles[1]}, seconde, finie2);
    t1.join();
    t2.join();
    EXPECT_TRUE(*finie1 && *finie2);
    EXPECT_EQ(premiere->tailles, (std::vector<std::optional<std::uint64_t>>{0, 64}));
    EXPECT_EQ(seconde->tailles, (std::vector<std::optional<std::uint64_t>>{64}));

    // The progression is built with 64 and reports `fait` as 64, the bytes the cleaning freed.
    auto progression = std::make_shared<Progression>(64);
    auto bilan = std::make_shared<EmplacementNettoyage>();
    std::thread t3(fil_nettoyage, articles, progression, bilan);
    t3.join();
    EXPECT_TRUE(progression->termine);
    EXPECT_EQ(progression->fait, 64u);
    // What each item gave is left for the page, in order.
    const auto fin = bilan->prendre();
    // `prendre` yields the results the cleaning left, in item order.
    ASSERT_TRUE(fin);
    EXPECT_FALSE(fin->annule);
    EXPECT_EQ(fin->liberes, 64u);
    ASSERT_EQ(fin->resultats.size(), 2u);
    EXPECT_EQ(fin->resultats[0].texte, "Déjà propre");
    EXPECT_EQ(fin->resultats[1].texte, "Nettoyé");
    EXPECT_EQ(progression->etape(), "Nettoyage : Cache des miniatures");
    EXPECT_FALSE(progression->message_final());
    EXPECT_FALSE(fs::exists(maison_bac / ".cache/thumbnails/x.png"));
}

// "Annuler" while flatpak runs: the bilan says the cleaning was cancelled, what
// the item before it freed, that flatpak was cut short, and holds nothing of
// the item after it, which was never reached.
TEST_F(Moteur, UnNettoyageAnnuleLeDitDansSonBilan) {
    // Cancelling during flatpak's hanging removal keeps what came before it: the thumbnails' 2048
    // bytes. It marks the bilan as cancelled and names flatpak as stopped. The folder item after
    // it is absent from the results and its file stays.
    const std::string marque = "bv-flatpak-annule-" + faux->dossier().filename().string();
    flatpak_sans_fin(*faux, marque);
    ecrire_fichier(maison_bac / ".cache/thumbnails/x.png", std::string(2048, 'x'));
    ecrire_fichier(maison_bac / "apres/y", "y");
    const std::vector articles{article_catalogue("lin_thumbs"), article_catalogue("lin_flatpak"),
                               article_dossiers("apres", {maison_bac / "apres"})};
    auto progression = std::make_shared<Progression>();
    auto bilan = std::make_shared<EmplacementNettoyage>();
    // Cancel is raised only once the removal has started.
    std::thread leve([&] {
        essai::attendre_que([&] { return retrait_demande(*faux); }, 120);
        progression->annuler = true;
    });
    const auto fini = essai::dans_la_borne([&] {
        fil_nettoyage(articles, progression, bilan);
        return true;
    });
    leve.join();
    ASSERT_TRUE(fini) << "toujours en cours";
    EXPECT_TRUE(essai::processus_disparu(marque));
    const auto fin = bilan->prendre();
    ASSERT_TRUE(fin);
    EXPECT_TRUE(fin->annule);
    EXPECT_EQ(fin->liberes, 2048u);
    ASSERT_EQ(fin->resultats.size(), 2u);
    EXPECT_EQ(fin->resultats[0].texte, "Nettoyé");
    EXPECT_EQ(fin->resultats[1].id, "lin_flatpak");
    EXPECT_EQ(fin->resultats[1].texte, "Arrêté — interrompu par « Annuler »");
    EXPECT_EQ(fin->resultats[1].etat, EtatArticle::Avertissement);
    EXPECT_TRUE(fs::exists(maison_bac / "apres/y"));

    // Raised once every item is done, it changes nothing: the cleaning ended.
    auto tard = std::make_shared<Progression>();
    auto bilan_tard = std::make_shared<EmplacementNettoyage>();
    // Here the run has already returned when cancel is raised, so the bilan is not marked
    // cancelled.
    fil_nettoyage({article_dossiers("apres", {maison_bac / "apres"})}, tard, bilan_tard);
    tard->annuler = true;
    EXPECT_FALSE(bilan_tard->prendre()->annule);
}

// Links below an item's folder are neither followed nor deleted, and the item
// says how many it left, at the analysis and at the cleaning: a "Nettoyé"
// alone would tell the person that the folder is empty.
TEST_F(Moteur, LesLiensSousLaRacineDUnArticleSontDits) {
    // A file link and a folder link under the root are left in place and counted. Only a.png's 100
    // bytes are measured and freed, and the link count turns the state into an Avertissement.
    const fs::path d = maison_bac / ".cache/thumbnails";
    ecrire_fichier(d / "normal/a.png", std::string(100, 'a'));
    ecrire_fichier(maison_bac / "Images/photo.png", "photo");
    fs::create_symlink(maison_bac / "Images/photo.png", d / "normal/photo.png");
    fs::create_directory_symlink(maison_bac / "Images", d / "large");
    const auto article = article_catalogue("lin_thumbs");

    Journal analyse;
    nettoyage::executer(false, {article}, analyse.rappel(), false, nullptr, env_test(false));
    // The link target's 5 bytes are not counted, so neither link is followed.
    EXPECT_EQ(analyse.de("lin_thumbs").octets, 100u);
    EXPECT_EQ(analyse.de("lin_thumbs").lignes, std::vector<std::string>{"2 liens laissés de côté"});

    Journal j;
    nettoyage::executer(true, {article}, j.rappel(), false, nullptr, env_test(false));
    const auto& r = j.de("lin_thumbs");
    EXPECT_EQ(r.texte, "Nettoyé — 2 liens laissés de côté");
    EXPECT_EQ(r.etat, EtatArticle::Avertissement);
    EXPECT_EQ(r.octets, 100u);
    EXPECT_FALSE(fs::exists(d / "normal/a.png"));
    EXPECT_TRUE(fs::is_symlink(d / "normal/photo.png"));
    EXPECT_TRUE(fs::is_symlink(d / "large"));
    EXPECT_EQ(essai::lire_fichier(maison_bac / "Images/photo.png"), "photo");
    // A single link uses the singular form.
    EXPECT_EQ(nettoyage::ligne_liens_dessous(1), "1 lien laissé de côté");
}

// The page shows under each item what its measure left aside; an item skipped
// while its program runs has nothing there.
TEST_F(Moteur, LAnalyseTransmetCeQuElleALaisseDeCote) {
    // An item whose root is itself a link measures 0 and names that link's path in `laisses`. The
    // Firefox item, skipped while firefox runs, has an empty entry.
    fs::create_directories(maison_bac / "Documents");
    fs::create_directory_symlink(maison_bac / "Documents", maison_bac / "lien");
    essai::ProgrammeNomme firefox(maison_bac / "bin", "firefox");
    auto liste = std::make_shared<ResultatsAnalyse>();
    liste->tailles.resize(2);
    auto finie = std::make_shared<std::atomic<bool>>(false);
    fil_analyse_nettoyage({article_dossiers("lie", {maison_bac / "lien"}), article_catalogue("firefox_cache")}, liste,
                          finie);
    EXPECT_TRUE(*finie);
    EXPECT_EQ(liste->tailles, (std::vector<std::optional<std::uint64_t>>{0, 0}));
    EXPECT_EQ(liste->laisses,
              (std::vector<std::vector<std::string>>{{"lien laissé de côté : " + (maison_bac / "lien").string()}, {}}));
}

// A result whose id is not among the analysed ids leaves the sizes unchanged. An id that maps to a
// position past the end of `tailles` makes the process die.
TEST(RappelAnalyse, PositionHorsListeArreteLeProcessus) {
    ResultatsAnalyse liste;
    liste.tailles.resize(1);
    EvenementNettoyage e{EvenementNettoyage::Resultat{ResultatArticle{.octets = 5, .id = "b"}}};
    rappel_analyse_nettoyage({"a"}, liste, e);  // an unknown id changes nothing
    EXPECT_FALSE(liste.tailles[0]);
    // "b" is position 1 while `tailles` has one slot; the empty pattern accepts any message the
    // dying process writes.
    EXPECT_DEATH(rappel_analyse_nettoyage({"a", "b"}, liste, e), "");
}

}  // namespace
}  // namespace bv
