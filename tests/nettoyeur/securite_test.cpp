// A cleaning must never leave the folders its items name, whatever those folders
// hold: links to the home folder, to "/", to files outside, or a folder swapped
// for a link while the cleaning runs.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "nettoyeur/interne.hpp"
#include "nettoyeur/nettoyeur.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::maison_bac;

const fs::path dehors = "/tmp/dehors";

// Files that no item may touch, and what they hold.
std::vector<std::pair<fs::path, std::string>> canaris() {
    return {{dehors / "canari.txt", "canari"},
            {dehors / "dossier/f.txt", "dossier"},
            {dehors / "miniatures/m.png", "miniature"},
            {dehors / "reseau/Cookies", "cookies d'ailleurs"},
            {maison_bac / "Documents/precieux.odt", "précieux"},
            {maison_bac / "cookies.sqlite", "pas un profil"}};
}

// Links to everything outside, at the top and one level down.
std::vector<fs::path> planter_liens(const fs::path& dossier) {
    std::vector<fs::path> liens;
    for (const fs::path& d : {dossier, dossier / "sous"}) {
        fs::create_directories(d);
        const std::pair<fs::path, std::string> cibles[] = {
            {dehors / "canari.txt", "lien-canari"}, {dehors / "dossier", "lien-dossier"},
            {"/", "lien-racine"},                   {maison_bac, "lien-maison"},
            {maison_bac / "Documents", "lien-documents"}};
        for (const auto& [cible, nom] : cibles) {
            fs::create_symlink(cible, d / nom);
            liens.push_back(d / nom);
        }
        ecrire_fichier(d / "a-jeter.bin", "jeter");
    }
    return liens;
}

void monter_tmpfs(const fs::path& point) {
    fs::create_directories(point);
    ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"), 0) << point;
}

class Securite : public ::testing::Test {
protected:
    void SetUp() override {
        BV_BAC_A_SABLE();
        for (const auto& [chemin, contenu] : canaris()) ecrire_fichier(chemin, contenu);
    }
    void verifier_canaris() {
        for (const auto& [chemin, contenu] : canaris()) {
            ASSERT_TRUE(fs::exists(chemin)) << chemin;
            EXPECT_EQ(lire_fichier(chemin), contenu) << chemin;
        }
        EXPECT_TRUE(fs::exists("/etc/passwd"));
    }
};

TEST_F(Securite, LeCatalogueEntierNeSortJamaisDeSesDossiers) {
    const fs::path m = maison_bac;
    // Browsers and applications, so that their items have folders.
    for (auto nom : {"Default", "Profile 1"}) fs::create_directories(m / ".config/google-chrome" / nom);
    fs::create_directories(m / ".cache/google-chrome/Default");
    ecrire_fichier(m / ".mozilla/firefox/p.default/prefs.js", "//");
    fs::create_directories(m / ".cache/mozilla/firefox/p.default");
    fs::create_directories(m / ".config/discord");
    fs::create_directories(m / ".local/share/Steam/config/htmlcache");
    fs::create_directories(m / ".steam");
    fs::create_directory_symlink(m / ".local/share/Steam", m / ".steam/steam");
    // An item folder that is itself a link, and a profile's "Network" leading out.
    fs::create_directories(m / ".cache");
    fs::create_directory_symlink(dehors / "miniatures", m / ".cache/thumbnails");
    fs::create_directory_symlink(dehors / "reseau", m / ".config/google-chrome/Default/Network");
    // A trash whose files hold a link to the home folder.
    fs::create_directories(m / ".local/share/Trash/files");
    fs::create_directory_symlink(m, m / ".local/share/Trash/files/maison");
    // Single-file entries that are links to a canary.
    fs::create_symlink(dehors / "canari.txt", m / ".local/share/recently-used.xbel");
    fs::create_symlink(m / "cookies.sqlite", m / ".mozilla/firefox/p.default/cookies.sqlite");
    ecrire_fichier(m / ".config/google-chrome/Profile 1/History", "historique");

    const auto articles = catalogue_nettoyage();
    std::vector<fs::path> liens;
    std::vector<std::pair<std::string, fs::path>> a_jeter;
    std::set<fs::path> plantes;
    for (const auto& a : articles) {
        for (const auto& c : a.chemins) {
            const auto* d = std::get_if<CheminArticle::Dossier>(&c.valeur);
            if (!d || fs::is_symlink(d->chemin)) continue;
            fs::create_directories(d->chemin);
            if (!plantes.insert(fs::canonical(d->chemin)).second) continue;
            for (auto& l : planter_liens(d->chemin)) liens.push_back(std::move(l));
            if (!d->seulement_miens) a_jeter.emplace_back(a.id, d->chemin / "sous/a-jeter.bin");
        }
    }
    ASSERT_GT(liens.size(), 200u);

    essai::FauxProgrammes faux;
    for (auto nom : {"apt-get", "dnf", "zypper", "pacman", "paccache", "journalctl", "flatpak", "pkexec"}) {
        faux.ajouter(nom);
    }
    ecrire_fichier("/var/lib/systemd/coredump/core.1", "vidage");
    std::vector<ResultatArticle> resultats;
    nettoyage::Environnement env;
    env.root = true;
    nettoyage::executer(
        true, articles,
        [&](EvenementNettoyage e) {
            if (auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) resultats.push_back(r->resultat);
        },
        true, nullptr, env);
    EXPECT_EQ(resultats.size(), 44u);

    verifier_canaris();
    for (const auto& lien : liens) EXPECT_TRUE(fs::is_symlink(lien)) << lien;
    EXPECT_TRUE(fs::is_symlink(m / ".local/share/Trash/files/maison"));
    EXPECT_TRUE(fs::is_symlink(m / ".local/share/recently-used.xbel"));
    // The cleaning did happen, but for items whose program runs on this machine.
    std::set<std::string> bloques;
    for (const auto& r : resultats) {
        if (r.texte.rfind("Ignoré — fermez", 0) == 0) bloques.insert(r.id);
    }
    for (const auto& [id, f] : a_jeter) {
        if (!bloques.contains(id)) {
            EXPECT_FALSE(fs::exists(f)) << f;
        }
    }
    if (!bloques.contains("google_chrome_history")) {
        EXPECT_FALSE(fs::exists(m / ".config/google-chrome/Profile 1/History"));
    }
    EXPECT_FALSE(fs::exists("/var/lib/systemd/coredump/core.1"));
}

// Links where the cleaner looks for profiles and caches lead to what the person
// keeps: photos behind a link in Firefox's cache folder, a Chromium profile or a
// Firefox profile kept on another disk, an item folder that is a link. Nothing
// of them is counted nor deleted; an item folder that is a link is named.
TEST_F(Securite, AucunLienNEstSuiviNiAuDessousNiALaRacineDUnArticle) {
    const fs::path m = maison_bac;
    const fs::path disque = "/tmp/autre-disque";
    monter_tmpfs(disque);
    // What the person keeps, behind the links.
    const std::vector<std::pair<fs::path, std::string>> gardes = {
        {m / "Images/thumbnails/vacances.jpg", std::string(5000, 'p')},
        {m / "Images/perso/normal/photo.png", std::string(7000, 'p')},
        {m / "Documents/profil-chrome/Cache/d", std::string(3000, 'c')},
        {m / "Documents/profil-chrome/History", "historique"},
        {m / "Documents/profil-chrome/Network/Cookies", "cookies"},
        {m / "Documents/opera/Cache/e", std::string(900, 'o')},
        {disque / "deplace.default/prefs.js", "//"},
        {disque / "deplace.default/cache2/entries/b", std::string(1000, 'b')},
        {disque / "deplace.default/cookies.sqlite", "biscuits"},
    };
    for (const auto& [chemin, contenu] : gardes) ecrire_fichier(chemin, contenu);
    fs::create_directories(m / ".cache/mozilla/firefox");
    fs::create_directory_symlink(m / "Images", m / ".cache/mozilla/firefox/lien");
    fs::create_directory_symlink(m / "Images/perso", m / ".cache/thumbnails");
    fs::create_directories(m / ".mozilla/firefox");
    fs::create_directory_symlink(disque / "deplace.default", m / ".mozilla/firefox/deplace.default");
    fs::create_directories(m / ".config/chromium");
    fs::create_directory_symlink(m / "Documents/profil-chrome", m / ".config/chromium/Profile 1");
    fs::create_directory_symlink(m / "Documents/opera", m / ".config/opera");
    // What is theirs to clean, beside the links: 100 + 200 bytes of Firefox
    // cache, 10 of its cookies, 300 of Chromium cache.
    ecrire_fichier(m / ".mozilla/firefox/vrai.default/prefs.js", "//");
    ecrire_fichier(m / ".mozilla/firefox/vrai.default/cache2/entries/a", std::string(100, 'a'));
    ecrire_fichier(m / ".mozilla/firefox/vrai.default/cookies.sqlite", std::string(10, 'k'));
    ecrire_fichier(m / ".cache/mozilla/firefox/vrai.default/cache2/x", std::string(200, 'x'));
    ecrire_fichier(m / ".config/chromium/Default/Cache/c", std::string(300, 'c'));

    std::vector<ArticleNettoyage> articles;
    for (auto& a : catalogue_nettoyage()) {
        if (a.genre != GenreArticle::Fichiers || a.id.starts_with("lin_tmp")) continue;
        a.programmes.clear();
        articles.push_back(std::move(a));
    }
    const std::map<std::string, std::uint64_t> attendus = {
        {"firefox_cache", 300}, {"firefox_cookies", 10}, {"chromium_cache", 300}};
    const std::string ligne_miniatures = "lien laissé de côté : " + (m / ".cache/thumbnails").string();
    nettoyage::Environnement env;
    for (bool nettoyage : {false, true}) {
        std::map<std::string, ResultatArticle> resultats;
        const auto total = nettoyage::executer(
            nettoyage, articles,
            [&](EvenementNettoyage e) {
                if (auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) {
                    resultats[r->resultat.id] = r->resultat;
                }
            },
            false, nullptr, env);
        EXPECT_EQ(total, 610u) << nettoyage;
        for (const auto& [id, r] : resultats) {
            const auto attendu = attendus.find(id);
            EXPECT_EQ(r.octets.value_or(0), attendu == attendus.end() ? 0 : attendu->second) << id << nettoyage;
            if (id != "lin_thumbs") {
                EXPECT_EQ(r.lignes, std::vector<std::string>{}) << id << nettoyage;
            }
        }
        EXPECT_EQ(resultats["lin_thumbs"].lignes, std::vector<std::string>{ligne_miniatures}) << nettoyage;
        EXPECT_EQ(resultats["lin_thumbs"].texte,
                  (nettoyage ? "Rien supprimé — " : "Déjà propre") + std::string(nettoyage ? ligne_miniatures : ""));
    }
    for (const auto& [chemin, contenu] : gardes) EXPECT_EQ(lire_fichier(chemin), contenu) << chemin;
    EXPECT_FALSE(fs::exists(m / ".mozilla/firefox/vrai.default/cache2/entries/a"));
    EXPECT_FALSE(fs::exists(m / ".config/chromium/Default/Cache/c"));
    verifier_canaris();
}

TEST_F(Securite, UnDossierQuiContientLaMaisonNeLaVidePas) {
    // The sandbox's home folder lies in /tmp.
    ecrire_fichier("/tmp/autre/vieux.tmp", "à jeter");
    fs::create_directories(maison_bac / "vide");
    auto article = nouvel_article("tout_tmp", "Essai", "Tout /tmp", true);
    article.chemins = {CheminArticle::dossier("/tmp")};
    nettoyage::Environnement env;
    env.root = true;
    std::uint64_t fichiers = 0;
    nettoyage::executer(
        true, {article},
        [&](EvenementNettoyage e) {
            if (auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) fichiers = *r->resultat.fichiers;
        },
        false, nullptr, env);
    EXPECT_FALSE(fs::exists("/tmp/autre"));
    EXPECT_TRUE(fs::exists(maison_bac / "vide"));
    EXPECT_EQ(fichiers, 5u);  // /tmp/autre/vieux.tmp and the four canaries under /tmp/dehors
    EXPECT_TRUE(fs::exists(maison_bac / "Documents/precieux.odt"));
    EXPECT_TRUE(fs::exists(maison_bac / "cookies.sqlite"));
}

TEST_F(Securite, DossierRemplaceParUnLienEntreCollecteEtSuppression) {
    const fs::path racine = maison_bac / ".cache/thumbnails";
    ecrire_fichier(racine / "normal/a.png", "a");
    ecrire_fichier(racine / "normal/b.png", "b");
    ecrire_fichier(racine / "c.png", "c");
    const auto fichiers = fichiers_a_supprimer({CheminArticle::dossier(racine)});
    ASSERT_EQ(fichiers.size(), 3u);

    // The sub-folder becomes a link to a folder holding the same names.
    fs::rename(racine / "normal", racine / "deplace");
    ecrire_fichier(dehors / "leurre/a.png", "leurre a");
    ecrire_fichier(dehors / "leurre/b.png", "leurre b");
    fs::create_directory_symlink(dehors / "leurre", racine / "normal");
    const auto bilan = nettoyage::supprimer_fichiers(fichiers, nullptr);
    EXPECT_EQ(bilan.supprimes, 1u);  // c.png only
    EXPECT_EQ(bilan.refuses, 2u);
    EXPECT_EQ(lire_fichier(dehors / "leurre/a.png"), "leurre a");
    EXPECT_EQ(lire_fichier(dehors / "leurre/b.png"), "leurre b");
    EXPECT_TRUE(fs::exists(racine / "deplace/a.png"));

    // The item folder itself becomes a link.
    ecrire_fichier(racine / "deplace/d.png", "d");
    const auto encore = fichiers_a_supprimer({CheminArticle::dossier(racine)});
    fs::rename(racine, maison_bac / ".cache/ancien");
    ecrire_fichier(dehors / "leurre/deplace/d.png", "leurre d");
    fs::create_directory_symlink(dehors / "leurre", racine);
    const auto bilan2 = nettoyage::supprimer_fichiers(encore, nullptr);
    EXPECT_EQ(bilan2.supprimes, 0u);
    EXPECT_EQ(lire_fichier(dehors / "leurre/deplace/d.png"), "leurre d");
    verifier_canaris();
}

TEST_F(Securite, FichierRemplaceEntreCollecteEtSuppression) {
    const fs::path racine = maison_bac / ".cache/pip";
    ecrire_fichier(racine / "roue.whl", "roue");
    const auto fichiers = fichiers_a_supprimer({CheminArticle::dossier(racine)});
    ASSERT_EQ(fichiers.size(), 1u);
    // Replaced in one rename: the new file exists before the old one goes, so
    // it cannot carry the same inode.
    ecrire_fichier(racine / "autre", "nouveau");
    fs::rename(racine / "autre", racine / "roue.whl");
    const auto bilan = nettoyage::supprimer_fichiers(fichiers, nullptr);
    EXPECT_EQ(bilan.refuses, 1u);
    EXPECT_EQ(bilan.supprimes, 0u);
    EXPECT_EQ(lire_fichier(racine / "roue.whl"), "nouveau");
    // A name that became a link is never followed.
    ecrire_fichier(racine / "f", "f");
    const auto f = fichiers_a_supprimer({CheminArticle::dossier(racine)});
    fs::remove(racine / "f");
    fs::create_symlink(dehors / "canari.txt", racine / "f");
    nettoyage::supprimer_fichiers(f, nullptr);
    EXPECT_TRUE(fs::is_symlink(racine / "f"));
    verifier_canaris();
}

void lier(const fs::path& source, const fs::path& point) {
    fs::create_directories(source);
    fs::create_directories(point);
    ASSERT_EQ(::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << point;
}

TEST_F(Securite, LesDossiersMontesDansUnArticleRestentIntacts) {
    const fs::path m = maison_bac;
    ecrire_fichier(m / ".mozilla/firefox/p.default/prefs.js", "//");
    // Each item's folder holds a file and a sub-folder to empty, and mounted
    // folders: a disk of its own, or a folder of the same disk bound there
    // (which has the same device number), at the top or one level down.
    struct Cas {
        std::string id;
        fs::path dossier;
        std::vector<std::pair<std::string, fs::path>> montages;  // where, and the bound folder (empty: a disk)
    };
    const Cas cas[] = {
        {"lin_trash", m / ".local/share/Trash/files", {{"cle-usb", ""}, {"sous/lie", m / "Documents"}}},
        {"lin_thumbs", m / ".cache/thumbnails", {{"large", ""}}},
        {"firefox_cache", m / ".cache/mozilla/firefox/p.default/cache2", {{"sous/partage", m / "Images"}}},
        {"lin_dev", m / ".cache/pip", {{"http", ""}, {"wheels", m / "Musique"}}},
        {"lin_tmp", "/var/tmp", {{"iso", ""}, {"sous/sshfs", "/var/lib/partage"}}},
    };
    const auto ligne = [](const Cas& c) {
        // The project's own trees, when the clone lies in a temporary folder, are mounted there too.
        const auto n = c.montages.size() + essai::arbres_remis_sous(c.dossier);
        return n == 1 ? std::string("1 dossier monté laissé de côté")
                      : std::to_string(n) + " dossiers montés laissés de côté";
    };
    std::vector<ArticleNettoyage> articles;
    std::vector<fs::path> gardes;
    for (const auto& c : cas) {
        ecrire_fichier(c.dossier / "a-jeter.bin", std::string(100, 'j'));
        ecrire_fichier(c.dossier / "sous/a-jeter.bin", std::string(10, 'j'));
        for (const auto& [ou, source] : c.montages) {
            if (source.empty()) monter_tmpfs(c.dossier / ou);
            else lier(source, c.dossier / ou);
            ecrire_fichier(c.dossier / ou / "precieux.txt", "précieux");
            fs::create_directories(c.dossier / ou / "vide");
            gardes.push_back(c.dossier / ou);
        }
        // Measured for an administrator item the same way.
        EXPECT_EQ(taille_chemins({c.dossier}), 110u) << c.id;
        for (auto& a : catalogue_nettoyage()) {
            if (a.id != c.id) continue;
            // The temporary files' age limit aside, files made now count; and the
            // browser item runs even while another test plays a browser.
            a.programmes.clear();
            for (auto& entree : a.chemins) {
                if (auto* d = std::get_if<CheminArticle::Dossier>(&entree.valeur)) d->age_min = 0;
            }
            articles.push_back(a);
        }
    }
    ASSERT_EQ(articles.size(), std::size(cas));

    nettoyage::Environnement env;
    env.root = true;
    for (bool nettoyage : {false, true}) {
        std::vector<ResultatArticle> resultats;
        nettoyage::executer(
            nettoyage, articles,
            [&](EvenementNettoyage e) {
                if (auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur)) resultats.push_back(r->resultat);
            },
            false, nullptr, env);
        ASSERT_EQ(resultats.size(), std::size(cas));
        for (std::size_t i = 0; i < std::size(cas); ++i) {
            const auto& r = resultats[i];
            EXPECT_EQ(r.octets, 110u) << r.id;
            EXPECT_EQ(r.fichiers, 2u) << r.id;
            EXPECT_EQ(r.lignes, std::vector<std::string>{ligne(cas[i])}) << r.id;
            if (nettoyage) {
                EXPECT_EQ(r.texte, "Nettoyé — " + ligne(cas[i])) << r.id;
                EXPECT_EQ(r.etat, EtatArticle::Avertissement) << r.id;
            } else {
                EXPECT_EQ(r.texte, "À nettoyer") << r.id;
            }
        }
    }
    for (const auto& c : cas) {
        EXPECT_FALSE(fs::exists(c.dossier / "a-jeter.bin")) << c.id;
        EXPECT_FALSE(fs::exists(c.dossier / "sous/a-jeter.bin")) << c.id;
    }
    for (const auto& g : gardes) {
        EXPECT_EQ(lire_fichier(g / "precieux.txt"), "précieux") << g;
        EXPECT_TRUE(fs::is_directory(g / "vide")) << g;
    }
}

}  // namespace
}  // namespace bv
