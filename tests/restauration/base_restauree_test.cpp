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

// A first restore cut by a full disk (the database did not fit, its WAL did),
// then the person's Firefox made a database of its own, then a second restore:
// the person's database stays whole, and the old PC's comes back beside it
// with its WAL, both intact.
TEST(BaseRestauree, UneRestaurationCoupeeNeMetJamaisUnJournalAupresDUneAutreBase) {
    DossierEssai outils{"bv-outils"};
    MigrationEssai m;
    const std::string profil = "navigateurs/firefox/Profiles/abc.default-release";
    fs::create_directories(m / profil);
    if (const auto erreur = sqlite(outils, {"ancien", (outils / "places.sqlite").string(),
                                            (m / (profil + "/places.sqlite")).string()});
        !erreur.empty())
        BV_IMPOSSIBLE_ICI(erreur);
    for (const std::string s : {"", "-wal"}) {
        const std::string stocke = profil + "/places.sqlite" + s;
        m.poser(stocke, essai::lire_fichier(m / stocke));
    }
    m.poser(profil + "/prefs.js", "user_pref(\"a\", 1);");
    m.poser("navigateurs/firefox/profiles.ini",
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abc.default-release\nDefault=1\n");
    m.ecrire_controle();
    const auto taille_base = fs::file_size(m / (profil + "/places.sqlite"));
    const auto taille_journal = fs::file_size(m / (profil + "/places.sqlite-wal"));
    ASSERT_GT(taille_base, 2 * taille_journal);
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {ManElement{.id = "nav.firefox", .nom = "Mozilla Firefox"}};

    DossierEssai disque{"bv-disque"};
    const fs::path point = disque / "point";
    fs::create_directories(point);
    const fs::path restaure = point / "AppData/Roaming/Mozilla/Firefox/Profiles/abc.default-release";
    std::optional<RapportRestauration> premiere, seconde;
    std::vector<std::string> apres_premiere, apres_seconde;
    std::string personne, ancienne;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_image_disque("ext4", disque / "image", point, [&] {
        // Room for the WAL and the small files, not for the database.
        struct statvfs libre {};
        ASSERT_EQ(::statvfs(point.c_str(), &libre), 0);
        const auto octets = static_cast<std::uint64_t>(libre.f_bfree) * libre.f_frsize;
        const std::uint64_t laisse = (taille_base + taille_journal) / 2 + (256u << 10);
        ASSERT_GT(octets, laisse);
        const fs::path plein = point / "plein";
        {
            const Descripteur fd(::open(plein.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            ASSERT_EQ(::posix_fallocate(fd.fd(), 0, static_cast<off_t>(octets - laisse)), 0);
        }
        Progression p1;
        premiere = restaurer_sur_windows(m.chemin(), manifeste, {"nav.firefox"}, point, false, std::nullopt, p1);
        apres_premiere = essai::fichiers_sous(restaure);

        // Room again; the person's Firefox makes its own history where the old one is missing.
        fs::remove(plein);
        if (const auto erreur = sqlite(outils, {"neuf", (restaure / "places.sqlite").string()}); !erreur.empty()) {
            impossible = erreur;
            return;
        }
        Progression p2;
        seconde = restaurer_sur_windows(m.chemin(), manifeste, {"nav.firefox"}, point, false, std::nullopt, p2);
        apres_seconde = essai::fichiers_sous(restaure);
        personne = essai::BaseOuverte::verifier(restaure, "places.sqlite", outils / "personne");
        ancienne = essai::BaseOuverte::verifier(restaure, "places (migré).sqlite", outils / "ancienne");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(premiere && seconde);

    // Together or not at all: the WAL that fitted did not go in without its database.
    EXPECT_EQ(apres_premiere, std::vector<std::string>{"prefs.js"});
    ASSERT_FALSE(premiere->lignes.empty());
    EXPECT_TRUE(premiere->lignes[0].texte.starts_with("2 fichier(s) restauré(s) ; 2 non copié(s)"))
        << premiere->lignes[0].texte;

    // The person's history as they made it, the old PC's whole beside it.
    EXPECT_EQ(personne, "ok 50");
    EXPECT_EQ(ancienne, "ok 3100");
    EXPECT_EQ(apres_seconde, (std::vector<std::string>{"places (migré).sqlite", "places (migré).sqlite-wal",
                                                       "places.sqlite", "prefs.js"}));
    ASSERT_FALSE(seconde->lignes.empty());
    EXPECT_EQ(seconde->lignes[0].texte,
              "2 fichier(s) restauré(s) ; restauration précédente interrompue, complétée sans rien remplacer ; "
              "base(s) de données de ce PC gardée(s) telle(s) quelle(s) avec leurs journaux (places.sqlite), "
              "celle(s) de l'ancien PC copiée(s) à côté sous un nom « (migré) »");
}

}  // namespace
}  // namespace bv
