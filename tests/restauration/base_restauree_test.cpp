// A database and its journals are one state on the target too: whatever a run
// that was cut left, and whatever the person's programs made since, a
// database never meets a journal it was not written with.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>

#include "kit/base_sqlite.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::MigrationEssai;

// A database written by python3's SQLite in WAL mode, as a browser writes its
// own: made by the action `action` of the script below on `base`.
//   ancien BASE COPIE  3000 rows checkpointed into BASE, 100 more left in its
//                      WAL, and BASE with its WAL copied to COPIE while open,
//                      as a capture of a running browser stores them
//   seule BASE         3000 rows, closed as a browser closes: the database
//                      alone, as a capture of a closed browser stores it
//   neuf BASE          the person's own: 50 rows, closed as a browser closes
std::string sqlite(const DossierEssai& outils, const std::vector<std::string>& arguments) {
    const fs::path script = outils / "base.py";
    if (!fs::exists(script))
        ecrire_fichier(script, R"py(import shutil, sqlite3, sys
action, base = sys.argv[1], sys.argv[2]
c = sqlite3.connect(base, isolation_level=None)
c.execute("pragma journal_mode=wal")
c.execute("pragma wal_autocheckpoint=0")
c.execute("create table t(id integer primary key, k text, v blob)")
def lot(n, taille):
    c.execute("begin")
    c.executemany("insert into t(k, v) values ('x', randomblob(?))", [(taille,)] * n)
    c.execute("commit")
if action == "ancien":
    lot(3000, 1000)
    c.execute("pragma wal_checkpoint(truncate)")
    lot(100, 1000)
    for s in ("", "-wal"):
        shutil.copy2(base + s, sys.argv[3] + s)
elif action == "seule":
    lot(3000, 1000)
else:
    lot(50, 100)
c.close()
)py");
    std::string ligne = "/usr/bin/python3 '" + script.string() + "'";
    for (const auto& a : arguments) ligne += " '" + a + "'";
    int code = -1;
    const std::string sortie = essai::sortie_de(ligne + " 2>&1", &code);
    return code == 0 ? std::string() : "python3 : " + sortie;
}

// A Firefox profile whose places.sqlite was stored alone (`action` "seule")
// or with its WAL ("ancien"), restored twice onto a fresh ext4 disk: first
// with room for the small files and for half the database, not for all of it;
// then, room given back and the person's Firefox having made its own database
// where the old one is missing, again.
struct DeuxRestaurations {
    std::optional<RapportRestauration> premiere, seconde;
    // The profile's files after each.
    std::vector<std::string> apres_premiere, apres_seconde;
    // What places.sqlite and places (migré).sqlite then hold.
    std::string personne, ancienne;
};
void restaurer_deux_fois(const std::string& action, DeuxRestaurations& d, std::optional<std::string>& impossible) {
    DossierEssai outils{"bv-outils"};
    MigrationEssai m;
    const std::string profil = "navigateurs/firefox/Profiles/abc.default-release";
    fs::create_directories(m / profil);
    const fs::path stockee = m / (profil + "/places.sqlite");
    const auto erreur = action == "ancien"
                            ? sqlite(outils, {action, (outils / "places.sqlite").string(), stockee.string()})
                            : sqlite(outils, {action, stockee.string()});
    if (!erreur.empty()) {
        impossible = erreur;
        return;
    }
    std::uint64_t stockes = 0;
    for (const std::string s : {"", "-wal"}) {
        const std::string stocke = profil + "/places.sqlite" + s;
        if (!fs::exists(m / stocke)) continue;
        m.poser(stocke, essai::lire_fichier(m / stocke));
        stockes += fs::file_size(m / stocke);
    }
    ASSERT_EQ(fs::exists(stockee.string() + "-wal"), action == "ancien");
    m.poser(profil + "/prefs.js", "user_pref(\"a\", 1);");
    m.poser("navigateurs/firefox/profiles.ini",
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\nDefault=1\n");
    m.ecrire_controle();
    // The WAL, when there is one, fits in that room.
    ASSERT_LT(stockes - fs::file_size(stockee), fs::file_size(stockee) / 2);
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"}};

    DossierEssai disque{"bv-disque"};
    const fs::path point = disque / "point";
    fs::create_directories(point);
    const fs::path restaure = point / "AppData/Roaming/Mozilla/Firefox/Profiles/abc.default-release";
    const auto raison = essai::sur_image_disque("ext4", disque / "image", point, [&] {
        struct statvfs libre {};
        ASSERT_EQ(::statvfs(point.c_str(), &libre), 0);
        const auto octets = static_cast<std::uint64_t>(libre.f_bfree) * libre.f_frsize;
        const std::uint64_t laisse = stockes / 2 + (256u << 10);
        ASSERT_GT(octets, laisse);
        const fs::path plein = point / "plein";
        {
            const Descripteur fd(::open(plein.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_EQ(::posix_fallocate(fd.fd(), 0, static_cast<off_t>(octets - laisse)), 0);
        }
        Progression p1;
        d.premiere = restaurer_sur_windows(m.chemin(), manifeste, {"nav.firefox"}, point, false, std::nullopt, p1);
        d.apres_premiere = essai::fichiers_sous(restaure);

        // Room again; the person's Firefox makes its own history where the old one is missing.
        fs::remove(plein);
        if (const auto erreur = sqlite(outils, {"neuf", (restaure / "places.sqlite").string()}); !erreur.empty()) {
            impossible = erreur;
            return;
        }
        Progression p2;
        d.seconde = restaurer_sur_windows(m.chemin(), manifeste, {"nav.firefox"}, point, false, std::nullopt, p2);
        d.apres_seconde = essai::fichiers_sous(restaure);
        d.personne = essai::BaseOuverte::verifier(restaure, "places.sqlite", outils / "personne");
        d.ancienne = essai::BaseOuverte::verifier(restaure, "places (migré).sqlite", outils / "ancienne");
    });
    if (raison) impossible = raison;
}

// A first restore cut by a full disk (the database did not fit, its WAL did),
// then the person's Firefox made a database of its own, then a second restore:
// the person's database stays whole, and the old PC's comes back beside it
// with its WAL, both intact.
TEST(BaseRestauree, UneRestaurationCoupeeNeMetJamaisUnJournalAupresDUneAutreBase) {
    DeuxRestaurations d;
    std::optional<std::string> impossible;
    restaurer_deux_fois("ancien", d, impossible);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(d.premiere && d.seconde);

    // Together or not at all: the WAL that fitted did not go in without its database.
    EXPECT_EQ(d.apres_premiere, std::vector<std::string>{"prefs.js"});
    ASSERT_FALSE(d.premiere->lignes.empty());
    EXPECT_TRUE(d.premiere->lignes[0].texte.starts_with("2 fichier(s) restauré(s) ; 2 non copié(s)"))
        << d.premiere->lignes[0].texte;

    // The person's history as they made it, the old PC's whole beside it.
    EXPECT_EQ(d.personne, "ok 50");
    EXPECT_EQ(d.ancienne, "ok 3100");
    EXPECT_EQ(d.apres_seconde, (std::vector<std::string>{"places (migré).sqlite", "places (migré).sqlite-wal",
                                                         "places.sqlite", "prefs.js"}));
    ASSERT_FALSE(d.seconde->lignes.empty());
    EXPECT_EQ(d.seconde->lignes[0].texte,
              "2 fichier(s) restauré(s) ; restauration précédente interrompue, complétée sans rien remplacer ; "
              "base(s) de données de ce PC gardée(s) telle(s) quelle(s) avec leurs journaux (places.sqlite), "
              "celle(s) de l'ancien PC copiée(s) à côté sous un nom « (migré) »");
}

// The same with the database stored alone (a browser closed on the old PC):
// what stands at its name was never written by the first run, and is the
// person's; it stays, and the old PC's goes beside it, said on the line.
TEST(BaseRestauree, UneBaseQueLaPremiereRestaurationNAPasEcriteEstCelleDeLaPersonne) {
    DeuxRestaurations d;
    std::optional<std::string> impossible;
    restaurer_deux_fois("seule", d, impossible);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(d.premiere && d.seconde);
    EXPECT_EQ(d.apres_premiere, std::vector<std::string>{"prefs.js"});

    EXPECT_EQ(d.personne, "ok 50");
    EXPECT_EQ(d.ancienne, "ok 3000");
    EXPECT_EQ(d.apres_seconde, (std::vector<std::string>{"places (migré).sqlite", "places.sqlite", "prefs.js"}));
    ASSERT_FALSE(d.seconde->lignes.empty());
    EXPECT_EQ(d.seconde->lignes[0].texte,
              "1 fichier(s) restauré(s) ; restauration précédente interrompue, complétée sans rien remplacer ; "
              "1 fichier(s) de ce PC gardé(s) tel(s) quel(s), celui ou ceux de l'ancien PC copié(s) à côté sous un "
              "nom « (migré) »");
    EXPECT_TRUE(d.seconde->non_copies.empty());
}

// A journal lands only beside the database it was stored with: stored without
// it, it never meets the person's database of that name; on a Windows target,
// where "-WAL" and "-wal" are one name, the stored database and its "-WAL" go
// beside the person's database together. The person's database stays theirs.
TEST(BaseRestauree, UnJournalNeRejointQueLaBaseAvecLaquelleIlAEteStocke) {
    DossierEssai outils{"bv-outils"};
    if (const auto erreur = sqlite(outils, {"ancien", (outils / "a.sqlite").string(), (outils / "b.sqlite").string()});
        !erreur.empty())
        BV_IMPOSSIBLE_ICI(erreur);
    const std::string base = essai::lire_fichier(outils / "b.sqlite"), wal = essai::lire_fichier(outils / "b.sqlite-wal");
    struct Cas {
        const char* nom;
        std::map<std::string, std::string> stockes;  // in fichiers/Documents
        std::vector<std::string> apres;              // in Documents
    };
    const Cas cas[] = {
        {"un WAL stocké seul", {{"compta.sqlite-wal", wal}}, {"compta (migré).sqlite-wal", "compta.sqlite"}},
        {"un -WAL sur une cible Windows",
         {{"compta.sqlite", base}, {"compta.sqlite-WAL", wal}},
         {"compta (migré).sqlite", "compta (migré).sqlite-WAL", "compta.sqlite"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        MigrationEssai m;
        for (const auto& [nom, contenu] : c.stockes) m.poser("fichiers/Documents/" + nom, contenu);
        m.ecrire_controle();
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "fichiers.Documents", .nom = "Documents"}};
        DossierEssai cible{"bv-cible"};
        const fs::path documents = cible / "Documents";
        fs::create_directories(documents);
        if (const auto erreur = sqlite(outils, {"neuf", (documents / "compta.sqlite").string()}); !erreur.empty())
            BV_IMPOSSIBLE_ICI(erreur);
        Progression p;
        const auto r =
            restaurer_sur_windows(m.chemin(), manifeste, {"fichiers.Documents"}, cible.chemin(), false, std::nullopt, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(essai::fichiers_sous(documents), c.apres);
        EXPECT_EQ(essai::BaseOuverte::verifier(documents, "compta.sqlite", outils / "personne"), "ok 50");
        EXPECT_TRUE(r->non_copies.empty());
    }
}

// A journal that controle.json lists and the migration folder lacks (removed,
// or something else than a file at its name): the database and its other
// journals would be another state without it, so none of them goes in place,
// each said not copied, on the element's line and in the report.
TEST(BaseRestauree, UnGroupeAQuiManqueUnJournalNEstPasMisEnPlace) {
    struct Cas {
        const char* nom;
        std::function<void(const fs::path&)> faire;  // at the WAL's place
    };
    const Cas cas[] = {
        {"retiré", [](const fs::path&) {}},
        {"un lien", [](const fs::path& wal) { fs::create_symlink("compta.sqlite", wal); }},
        {"une file", [](const fs::path& wal) { ASSERT_EQ(::mkfifo(wal.c_str(), 0600), 0); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        MigrationEssai m;
        for (const std::string s : {"", "-wal", "-shm"}) m.poser("fichiers/Documents/compta.sqlite" + s, "état " + s);
        m.poser("fichiers/Documents/lettre.txt", "lettre");
        m.ecrire_controle();
        const fs::path wal = m / "fichiers/Documents/compta.sqlite-wal";
        fs::remove(wal);
        c.faire(wal);
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "fichiers.Documents", .nom = "Documents"}};
        DossierEssai cible{"bv-cible"};
        Progression p;
        const auto r =
            restaurer_sur_windows(m.chemin(), manifeste, {"fichiers.Documents"}, cible.chemin(), false, std::nullopt, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(essai::fichiers_sous(cible / "Documents"), std::vector<std::string>{"lettre.txt"});
        EXPECT_EQ(r->non_copies, (std::vector<std::string>{"fichiers/Documents/compta.sqlite",
                                                           "fichiers/Documents/compta.sqlite-shm"}));
        ASSERT_FALSE(r->lignes.empty());
        EXPECT_EQ(r->lignes[0].texte, "1 fichier(s) copié(s) dans " + (cible / "Documents").string() +
                                          " ; 2 non copié(s)");
        const auto dit = std::find(r->journal.begin(), r->journal.end(),
                                   (cible / "Documents/compta.sqlite").string() +
                                       " : non copié : une base de données et ses journaux vont en place ensemble, "
                                       "et compta.sqlite-wal n'est pas dans le dossier de migration");
        EXPECT_NE(dit, r->journal.end()) << ::testing::PrintToString(r->journal);
    }
}

}  // namespace
}  // namespace bv
