/*
 * Drives a real headless firefox-esr for tests. It finds the profile folders a program opens by
 * watching for new ".parentlock" files, and can launch Firefox once in a session. It also builds a
 * Windows-style Firefox folder whose places.sqlite holds a test bookmark, written and checked
 * through Python's sqlite3 module. Shell and Python steps go through sortie_de with single-quoted
 * paths. Each wait on a browser passes a bound of 240 to attendre_que or timeout. A sample PST
 * mailbox can also be unpacked from the kit's data.
 */
#include "kit/mozilla_reel.hpp"

#include <algorithm>
#include <iterator>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

namespace {

// Each ' becomes '\'' inside single quotes, so any path passes through the shell as one word.
std::string entre_quotes(const fs::path& p) {
    std::string s = "'";
    for (const char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Debian's own interpreter: its sqlite3 module is always there.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// True once places.sqlite holds the bookmark tree Firefox makes at its first start
// (it creates the file some seconds after it starts, the tree a moment later).
// A running Firefox keeps the file locked: a copy of it and of its log is read.
bool racines_signets_presentes(const fs::path& dossier_profil, const fs::path& travail) {
    // The script is written once per work folder and reused at every poll. It copies the database
    // and any "-wal" file into a temporary folder and counts the rows whose parent is 1 there,
    // never opening the file Firefox holds.
    const fs::path script = travail / "racines.py";
    if (!fs::exists(script))
        ecrire_fichier(script,
                       "import os, shutil, sqlite3, sys, tempfile\n"
                       "with tempfile.TemporaryDirectory() as d:\n"
                       "    for suffixe in ('', '-wal'):\n"
                       "        if os.path.exists(sys.argv[1] + suffixe):\n"
                       "            shutil.copyfile(sys.argv[1] + suffixe, os.path.join(d, 'p.sqlite' + suffixe))\n"
                       "    c = sqlite3.connect(os.path.join(d, 'p.sqlite'))\n"
                       "    print(c.execute('select count(*) from moz_bookmarks where parent = 1').fetchone()[0])\n"
                       "    c.close()\n");
    int code = -1;
    const std::string sortie = sortie_de(python() + " " + entre_quotes(script) + " " +
                                             entre_quotes(dossier_profil / "places.sqlite") + " 2>/dev/null",
                                         &code);
    // Python prints the count followed by a newline. A failure, no output, or "0\n" all mean the
    // tree is not written yet.
    return code == 0 && !sortie.empty() && sortie != "0\n";
}

// Each root is scanned down to depth 4: entries at depth 4 are still listed, but their subfolders
// are not entered. An error quietly ends that root's scan. The result is sorted for
// set_difference.
std::vector<fs::path> verrous_sous(const std::vector<fs::path>& racines) {
    std::vector<fs::path> dossiers;
    for (const auto& racine : racines) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(racine, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it.depth() >= 4) it.disable_recursion_pending();
            if (it->path().filename() == ".parentlock") dossiers.push_back(it->path().parent_path());
        }
    }
    std::sort(dossiers.begin(), dossiers.end());
    return dossiers;
}

}  // namespace

std::vector<fs::path> profils_ouverts(const std::string& programme, const fs::path& maison,
                                      const std::vector<fs::path>& ailleurs) {
    std::vector<fs::path> racines = ailleurs;
    // The home folder is put first among the roots scanned.
    racines.insert(racines.begin(), maison);
    // A lock left by an earlier run stays behind it.
    const auto avant = verrous_sous(racines);
    const auto nouveaux = [&] {
        std::vector<fs::path> apres = verrous_sous(racines), difference;
        // Both lists are sorted, so the difference is exactly the locks that appeared since the
        // launch.
        std::set_difference(apres.begin(), apres.end(), avant.begin(), avant.end(), std::back_inserter(difference));
        return difference;
    };
    auto enfant = ProcessusEnfant::lancer(
        {programme, "--headless"},
        {.sortie = ProcessusEnfant::Flux::Nul,
         .erreur = ProcessusEnfant::Flux::Nul,
         .environnement = environnement_session(maison, {{"MOZ_CRASHREPORTER_DISABLE", "1"}})});
    // A program that cannot start gives an empty list.
    if (!enfant.demarre()) return {};
    // Waits until a new lock appears or the child ends. The child is then killed if still running
    // and reaped, and the locks are read once more, so a lock made just before the kill still
    // counts.
    attendre_que([&] { return !nouveaux().empty() || enfant.etat_sans_attendre(); }, 240);
    if (!enfant.fini()) enfant.tuer();
    enfant.attendre();
    return nouveaux();
}

// timeout ends firefox-esr after 240 seconds, and the shell's exit status is returned. The
// screenshot exists only to give Firefox a task that ends; it is deleted afterwards.
int lancer_firefox(const fs::path& maison) {
    int code = -1;
    sortie_de(prefixe_session(maison) +
                  "MOZ_CRASHREPORTER_DISABLE=1 timeout 240 firefox-esr --headless "
                  "--screenshot " +
                  entre_quotes(maison / "capture.png") + " about:blank >/dev/null 2>&1",
              &code);
    fs::remove(maison / "capture.png");
    return code;
}

std::string creer_profil_firefox_windows(const fs::path& racine) {
    const fs::path profil = racine / "Profiles" / profil_firefox;
    fs::create_directories(profil);
    // A temporary home for the session; racines.py and signet.py are also written there.
    DossierEssai maison("bv-firefox");
    int code = -1;
    {
        // Firefox takes long to quit: it is stopped once its bookmark tree is written.
        auto firefox = ProcessusEnfant::lancer(
            {"firefox-esr", "--headless", "--no-remote", "--profile", profil.string(), "about:blank"},
            {.sortie = ProcessusEnfant::Flux::Nul,
             .erreur = ProcessusEnfant::Flux::Nul,
             .environnement = environnement_session(maison.chemin(), {{"MOZ_CRASHREPORTER_DISABLE", "1"}})});
        // An empty result means success; any other text says what failed.
        if (!firefox.demarre()) return "firefox-esr introuvable : " + firefox.description_erreur();
        attendre_que(
            [&] { return racines_signets_presentes(profil, maison.chemin()) || firefox.etat_sans_attendre(); }, 240);
        if (!firefox.fini()) firefox.tuer();
        code = ProcessusEnfant::code_de_sortie(firefox.attendre());
    }
    // Checked again after the stop, since Firefox may have exited before writing the tree.
    if (!racines_signets_presentes(profil, maison.chemin()))
        return "firefox-esr n'a pas créé de profil (code " + std::to_string(code) + ")";
    // The script inserts a place and then a bookmark under parent 3, titled with argv[2], with
    // times in microseconds. The truncating checkpoint moves the WAL's contents into places.sqlite
    // itself.
    const std::string script =
        "import sqlite3, sys, time\n"
        "c = sqlite3.connect(sys.argv[1])\n"
        "c.execute(\"insert into moz_places(url, title, rev_host, guid, url_hash) values "
        "('https://exemple.ca/', 'Exemple', 'ac.elpmexe.', 'bvplace00001', 0)\")\n"
        "fk = c.execute(\"select id from moz_places where guid = 'bvplace00001'\").fetchone()[0]\n"
        "t = int(time.time() * 1e6)\n"
        "c.execute(\"insert into moz_bookmarks(type, fk, parent, position, title, dateAdded, lastModified, guid) "
        "values (1, ?, 3, 0, ?, ?, ?, 'bvmigration1')\", (fk, sys.argv[2], t, t))\n"
        "c.commit()\n"
        "c.execute('pragma wal_checkpoint(truncate)')\n";
    ecrire_fichier(maison / "signet.py", script);
    sortie_de(python() + " " + entre_quotes(maison / "signet.py") + " " + entre_quotes(profil / "places.sqlite") +
                  " '" + signet_essai + "'",
              &code);
    // The bookmark is checked through a separate read-only connection.
    if (code != 0 || !signet_present(profil)) return "signet non ajouté";
    const std::string p = std::string("Profiles/") + profil_firefox;
    // profiles.ini and installs.ini both point to the profile, with CRLF line ends and an absolute
    // Windows path.
    ecrire_fichier(racine / "profiles.ini",
                   "[Install308046B0AF4A39CB]\r\nDefault=" + p +
                       "\r\nLocked=1\r\n\r\n[Profile0]\r\nName=default-release\r\n"
                       "IsRelative=0\r\nPath=C:\\Users\\Ana\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\" +
                       profil_firefox + "\r\n\r\n[General]\r\nStartWithLastProfile=1\r\nVersion=2\r\n");
    ecrire_fichier(racine / "installs.ini", "[308046B0AF4A39CB]\r\nDefault=" + p + "\r\nLocked=1\r\n");
    ecrire_fichier(
        profil / "compatibility.ini",
        "[Compatibility]\r\nLastVersion=128.0_20240704121409/20240704121409\r\nLastOSABI=WINNT_x86_64-msvc\r\n"
        "LastPlatformDir=C:\\Program Files\\Mozilla Firefox\r\n"
        "LastAppDir=C:\\Program Files\\Mozilla Firefox\\browser\r\n");
    // What a running Firefox leaves beside the profile is not part of a capture.
    fs::remove(profil / "lock");
    fs::remove(profil / ".parentlock");
    return "";
}

// The database is opened read-only through a URI; only exactly one bookmark with the test title
// gives true.
bool signet_present(const fs::path& dossier_profil) {
    int code = -1;
    const std::string sortie =
        sortie_de(python() +
                      " -c 'import sqlite3, sys; c = sqlite3.connect(\"file:\" + sys.argv[1] + \"?mode=ro\", "
                      "uri=True); print(c.execute(\"select count(*) from moz_bookmarks where title = ?\", "
                      "(sys.argv[2],)).fetchone()[0])' " +
                      entre_quotes(dossier_profil / "places.sqlite") + " '" + signet_essai + "'",
                  &code);
    return code == 0 && sortie == "1\n";
}

void ecrire_pst_exemple(const fs::path& chemin) {
    fs::create_directories(chemin.parent_path());
    // The parent folders are created above; only the destination is quoted by `entre_quotes`,
    // while the source path comes from BV_KIT_DONNEES inside single quotes.
    sortie_de("xz -dc '" BV_KIT_DONNEES "/enron.pst.xz' > " + entre_quotes(chemin));
}

}  // namespace bv::essai
