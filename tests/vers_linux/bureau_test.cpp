// The desktop side of a Linux restore, on texts and small folders.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "commun/systeme.hpp"
#include "kit/bus_prive.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "restauration/migration_essai.hpp"
#include "vers_linux/bureau.hpp"
#include "vers_linux/reseaux.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::VariableEnv;
namespace fs = std::filesystem;

// The file mixes CRLF and LF endings, a commented line, spaces around "=", single quotes, a value
// relative to home and an absolute path. "$HOME/" names the home itself and falls back to
// ~/Desktop. Labels the file cannot name, such as Favoris and the unaccented Videos, go under
// "Vodezevur Windows".
TEST(DossierLinux, SuitUserDirsOuQuIlMene) {
    DossierEssai maison("bv-maison");
    const fs::path h = maison.chemin();
    ecrire_fichier(h / ".config/user-dirs.dirs",
                   "# XDG\r\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents perso\"\r\n"
                   "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                   "#XDG_MUSIC_DIR=\"$HOME/Ignorée\"\n"
                   "XDG_MUSIC_DIR = 'Zik'\n"
                   "XDG_DOWNLOAD_DIR=\"" +
                       (h / "Reçus").string() + "\"\n");
    const struct {
        const char* libelle;
        fs::path attendu;
    } cas[] = {
        {"Documents", h / "Documents perso"},
        {"Bureau", h / "Desktop"},
        {"Musique", h / "Zik"},
        {"Téléchargements", h / "Reçus"},
        {"Favoris", h / "Vodezevur Windows/Favoris"},
        {"Videos", h / "Vodezevur Windows/Videos"},
    };
    for (const auto& c : cas) EXPECT_EQ(dossier_linux_pour(h, c.libelle), c.attendu) << c.libelle;
    // Even the "$HOME/" value that was not taken is not reported as ignored.
    EXPECT_TRUE(DossiersUtilisateur(h).ignores().empty());
}

// A value that names a hidden folder of the home or a folder of the system is no
// place for the user's files, however it is written: the default folder is used,
// and why is said.
TEST(DossierLinux, UnDossierCacheOuDuSystemeNEstPasPris) {
    DossierEssai maison("bv-maison");
    const fs::path h = maison.chemin();
    // Some values reach their target through "..": "$HOME/Vidéos/../.local/bin" ends in the hidden
    // .local, and "/usr/../tmp/x" ends in /tmp.
    ecrire_fichier(h / ".config/user-dirs.dirs",
                   "XDG_DOCUMENTS_DIR=\"$HOME/.config/autostart\"\n"
                   "XDG_MUSIC_DIR=\"/etc/cron.d\"\n"
                   "XDG_PICTURES_DIR=\"/etc/profile.d/\"\n"
                   "XDG_VIDEOS_DIR=\"$HOME/Vidéos/../.local/bin\"\n"
                   "XDG_DOWNLOAD_DIR=\"/usr/../tmp/x\"\n"
                   "XDG_DESKTOP_DIR=\"/\"\n");
    const DossiersUtilisateur dossiers(h);
    for (const auto& [libelle, defaut] : {std::pair{"Documents", "Documents"}, {"Musique", "Music"},
                                          {"Images", "Pictures"}, {"Vidéos", "Videos"},
                                          {"Téléchargements", "Downloads"}, {"Bureau", "Desktop"}})
        EXPECT_EQ(dossiers.pour(libelle), h / defaut) << libelle;
    // Each message quotes the value as written in the file, not the resolved path; the expected
    // order is not the order of the file.
    EXPECT_EQ(dossiers.ignores(),
              (std::vector<std::string>{
                  "XDG_DESKTOP_DIR de ~/.config/user-dirs.dirs ignoré, car « / » est un dossier du système ; "
                  "~/Desktop à la place",
                  "XDG_PICTURES_DIR de ~/.config/user-dirs.dirs ignoré, car « /etc/profile.d/ » est un dossier du "
                  "système ; ~/Pictures à la place",
                  "XDG_MUSIC_DIR de ~/.config/user-dirs.dirs ignoré, car « /etc/cron.d » est un dossier du système "
                  "; ~/Music à la place",
                  "XDG_VIDEOS_DIR de ~/.config/user-dirs.dirs ignoré, car « $HOME/Vidéos/../.local/bin » est un "
                  "dossier caché du dossier personnel ; ~/Videos à la place",
                  "XDG_DOCUMENTS_DIR de ~/.config/user-dirs.dirs ignoré, car « $HOME/.config/autostart » est un "
                  "dossier caché du dossier personnel ; ~/Documents à la place",
                  "XDG_DOWNLOAD_DIR de ~/.config/user-dirs.dirs ignoré, car « /usr/../tmp/x » est un dossier du "
                  "système ; ~/Downloads à la place",
              }));
    // The free function falls back the same way as DossiersUtilisateur::pour.
    EXPECT_EQ(dossier_linux_pour(h, "Documents"), h / "Documents");
}

// A value inside the home of another account, however it is written and
// whatever path reaches that home, is refused like a system place; a folder the
// person may write into only through an access control list is taken, as the
// kernel would let the person write there.
TEST(DossierLinux, PasChezUnAutreCompteMaisOuLaPersonneEcritParUneAcl) {
    // setfacl is needed to add the ACL; without it the test cannot run here.
    if (!programme_present("setfacl")) BV_IMPOSSIBLE_ICI("setfacl absent (paquet acl)");
    const fs::path h = "/home/ana";
    // The lambda runs inside the test machine, so its results are carried out in these variables
    // and checked afterwards.
    std::optional<fs::path> documents;
    std::vector<std::string> ignores;
    std::string sortie_acl;
    int code_acl = -1;
    // The passwd text gives ana uid 4245 and voisin uid 4244; /home, /media and /mnt are each
    // given 16 << 20 = 16 777 216 bytes.
    const auto raison = essai::sur_machine_essai(
        "root:x:0:0:root:/root:/bin/bash\n"
        "ana:x:4245:4245:Ana:/home/ana:/bin/sh\n"
        "voisin:x:4244:4244:Voisin:/home/voisin:/bin/sh\n",
        [&] {
            fs::create_directories(h / ".config");
            // The home is owned by ana's uid, so the code treats /home/ana as her home.
            ASSERT_EQ(::chown(h.c_str(), 4245, 4245), 0);
            // Voisin's drop box, which anyone may write into.
            fs::create_directories("/home/voisin/Public/drop");
            for (const char* d : {"/home/voisin", "/home/voisin/Public", "/home/voisin/Public/drop"})
                ASSERT_EQ(::chown(d, 4244, 4244), 0);
            // Mode 0777 lets anyone write to the drop box, yet it must still be refused because it
            // lies in voisin's home.
            ASSERT_EQ(::chmod("/home/voisin/Public/drop", 0777), 0);
            fs::create_directories("/media/voisin");
            // The bind mount makes /media/voisin a second path to voisin's home; the refusal must
            // name the home as reached through that path.
            ASSERT_EQ(::mount("/home/voisin", "/media/voisin", nullptr, MS_BIND, nullptr), 0);
            fs::create_directories("/mnt/acl/Docs");
            // Owned by root with mode 0755, the folder is writable by ana only through the ACL
            // added next.
            ASSERT_EQ(::chmod("/mnt/acl/Docs", 0755), 0);
            // The exit code is kept because a file system may refuse ACLs; the test is then
            // skipped and shows setfacl's output.
            sortie_acl = essai::sortie_de("setfacl -m u:4245:rwx /mnt/acl/Docs 2>&1", &code_acl);
            ecrire_fichier(h / ".config/user-dirs.dirs",
                           "XDG_DOCUMENTS_DIR=\"/mnt/acl/Docs\"\n"
                           "XDG_MUSIC_DIR=\"/home/voisin/Public/drop\"\n"
                           "XDG_PICTURES_DIR=\"$HOME/../voisin/Public/drop\"\n"
                           "XDG_VIDEOS_DIR=\"/media/voisin/Public/drop\"\n");
            const DossiersUtilisateur dossiers(h);
            documents = dossiers.pour("Documents");
            ignores = dossiers.ignores();
        },
        {{"/home", 16 << 20}, {"/media", 16 << 20}, {"/mnt", 16 << 20}});
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (code_acl != 0) BV_IMPOSSIBLE_ICI("setfacl : " + sortie_acl);
    // The folder writable through the ACL is taken as Documents and does not appear among the
    // ignored values.
    EXPECT_EQ(documents, fs::path("/mnt/acl/Docs"));
    const std::string debut = " de ~/.config/user-dirs.dirs ignoré, car « ";
    EXPECT_EQ(ignores, (std::vector<std::string>{
                           "XDG_PICTURES_DIR" + debut +
                               "$HOME/../voisin/Public/drop » est dans le dossier personnel /home/voisin ; "
                               "~/Pictures à la place",
                           "XDG_MUSIC_DIR" + debut +
                               "/home/voisin/Public/drop » est dans le dossier personnel /home/voisin ; ~/Music à la "
                               "place",
                           "XDG_VIDEOS_DIR" + debut +
                               "/media/voisin/Public/drop » est dans le dossier personnel /media/voisin ; ~/Videos "
                               "à la place",
                       }));
}

TEST(DossierLinux, UserDirsLuATraversUnLienMaisPasUnTube) {
    DossierEssai maison("bv-maison");
    // A dotfile manager keeps the file elsewhere and links it into place.
    ecrire_fichier(maison / "dotfiles/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    fs::create_directories(maison / ".config");
    // The link is followed when the file is read, so the Docs value from the linked file is taken.
    fs::create_symlink(maison / "dotfiles/user-dirs.dirs", maison / ".config/user-dirs.dirs");
    EXPECT_EQ(dossier_linux_pour(maison.chemin(), "Documents"), maison / "Docs");
    // A pipe under that name is not waited on.
    fs::remove(maison / ".config/user-dirs.dirs");
    ASSERT_EQ(::mkfifo((maison / ".config/user-dirs.dirs").c_str(), 0600), 0);
    // Opening the FIFO must not block while waiting for a writer; the file is passed over and
    // ~/Documents is used.
    EXPECT_EQ(dossier_linux_pour(maison.chemin(), "Documents"), maison / "Documents");
}

TEST(DossierLinux, LeDossierChoisiEstResoluUneFois) {
    DossierEssai maison("bv-maison");
    DossierEssai disque("bv-disque");
    fs::create_directories(disque / "Docs");
    fs::create_directory_symlink(disque / "Docs", maison / "Documents");
    // Canonical forms are compared because the temporary folders may themselves lie behind links.
    const fs::path reel_disque = fs::canonical(disque.chemin());
    const fs::path reel_maison = fs::canonical(maison.chemin());
    // Documents is a link to the other disk, so the choice resolves to the real Docs folder once.
    EXPECT_EQ(dossier_choisi(maison.chemin(), maison / "Documents"), reel_disque / "Docs");
    // "Factures 2023" does not exist; it is appended to the resolved parent.
    EXPECT_EQ(dossier_choisi(maison.chemin(), maison / "Documents/Factures 2023"), reel_disque / "Docs/Factures 2023");
    // Pictures does not exist either, and stays under the canonical home.
    EXPECT_EQ(dossier_choisi(maison.chemin(), maison / "Pictures"), reel_maison / "Pictures");
}

TEST(DossierLinux, CheminSousMaisonEtUriEncodee) {
    EXPECT_EQ(chemin_sous_maison("/home/ana", "/home/ana/Documents"), "~/Documents");
    // A trailing slash on the home still matches.
    EXPECT_EQ(chemin_sous_maison("/home/ana/", "/home/ana/Vodezevur Windows/Favoris"), "~/Vodezevur Windows/Favoris");
    // "/home/ana" is a string prefix of "/home/anabelle" but not its parent folder, so the path is
    // kept whole.
    EXPECT_EQ(chemin_sous_maison("/home/ana", "/home/anabelle/x"), "/home/anabelle/x");
    // ".." is not resolved, so a path that leaves home through it is not shortened.
    EXPECT_EQ(chemin_sous_maison("/home/ana", "/home/ana/../bob"), "/home/ana/../bob");
    // Each byte outside the kept set is percent-encoded: space as %20, the quote as %27, the
    // parentheses, "#" and "?", and é as its two UTF-8 bytes %C3%A9; slashes stay.
    EXPECT_EQ(uri_fichier("/home/ana/Images/Fond d'écran (migration)/a#b?.jpg"),
              "file:///home/ana/Images/Fond%20d%27%C3%A9cran%20%28migration%29/a%23b%3F.jpg");
}

// The Install section is dropped and its Default path marks Profile0 with Default=1, while
// Profile1 loses its own Default=1. Paths become relative with forward slashes, IsRelative=0 is
// rewritten to 1 in place and added where missing, CRLF becomes LF, spaces around keys and values
// are trimmed, and section order is kept.
TEST(ProfilsIni, AdapteLesCheminsEtLeProfilParDefautDeWindows) {
    const std::string windows =
        "[Install308046B0AF4A39CB]\r\n"
        "Default=Profiles/abcd.default-release\r\n"
        "Locked=1\r\n"
        "\r\n"
        "[Profile1]\r\n"
        "Name=autre\r\n"
        "Path=Profiles\\efgh.default\r\n"
        "Default=1\r\n"
        "\r\n"
        "[Profile0]\r\n"
        "Name=default-release\r\n"
        "IsRelative=0\r\n"
        "Path=C:\\Users\\Utilisateur\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abcd.default-release\r\n"
        "\r\n"
        "[General]\r\n"
        " StartWithLastProfile = 1 \r\n";
    // Both profile folders restored in the root's Profiles folder.
    const ProfilRestaure restaures = [](std::string_view nom, bool) -> std::optional<std::string> {
        // Maps a restored folder name to its path under the root and any other name to nothing;
        // the boolean argument is not read here.
        if (nom == "efgh.default" || nom == "abcd.default-release" || nom == "y") return "Profiles/" + std::string(nom);
        return std::nullopt;
    };
    EXPECT_EQ(adapter_profils_ini(windows, restaures, SystemeCible::Linux).texte,
              "[Profile1]\n"
              "Name=autre\n"
              "Path=Profiles/efgh.default\n"
              "IsRelative=1\n"
              "\n"
              "[Profile0]\n"
              "Name=default-release\n"
              "IsRelative=1\n"
              "Path=Profiles/abcd.default-release\n"
              "Default=1\n"
              "\n"
              "[General]\n"
              "StartWithLastProfile=1\n");
    // Without an installation section the profiles keep their Default lines.
    EXPECT_EQ(adapter_profils_ini("[Profile0]\nPath=/x/y\nDefault=1\n", restaures, SystemeCible::Linux).texte,
              "[Profile0]\nPath=Profiles/y\nIsRelative=1\nDefault=1\n");
    // nom_final takes the last component after either separator and ignores a trailing one; "\\\\"
    // has no component, giving "".
    for (const auto& [chemin, nom] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\Users\\Utilisateur\\Profil\\", "Profil"}, {"abc", "abc"}, {"\\\\", ""}, {"a/b\\c", "c"}})
        EXPECT_EQ(nom_final(chemin), nom) << chemin;
}

TEST(ProfilsIni, ProfilParDefautMarqueUtilisableEtFichiersDeWindowsRetires) {
    DossierEssai maison("bv-maison");
    const fs::path racine = maison / ".thunderbird";
    ecrire_fichier(racine / "profiles.ini",
                   "[Install1]\r\nDefault=Profiles/x.default\r\n\r\n[Profile0]\r\nPath=C:\\T\\Profiles\\x.default\r\n"
                   "IsRelative=0\r\n");
    ecrire_fichier(racine / "installs.ini", "[1]\r\nDefault=Profiles/x.default\r\n");
    ecrire_fichier(racine / "Profiles/x.default/compatibility.ini", "[Compatibility]\r\nLastPlatformDir=C:\\T\r\n");
    ecrire_fichier(racine / "Profiles/y/compatibility.ini", "[Compatibility]\r\nLastPlatformDir=C:\\T\r\n");
    // Besides rewriting profiles.ini, installs.ini is removed, the default profile's
    // compatibility.ini keeps only its section header, and y's, which profiles.ini does not list,
    // is removed.
    ASSERT_TRUE(adapter_profil_mozilla(maison.chemin(), racine).ecrit);
    EXPECT_EQ(lire_fichier(racine / "profiles.ini"), "[Profile0]\nPath=Profiles/x.default\nIsRelative=1\nDefault=1\n");
    EXPECT_FALSE(fs::exists(racine / "installs.ini"));
    EXPECT_EQ(lire_fichier(racine / "Profiles/x.default/compatibility.ini"), "[Compatibility]\n");
    EXPECT_FALSE(fs::exists(racine / "Profiles/y/compatibility.ini"));
    // Neither read nor written through a link below the home folder.
    DossierEssai dehors("bv-dehors");
    ecrire_fichier(dehors / "profiles.ini", "[Profile0]\nPath=C:\\a\n");
    fs::create_directories(maison / ".mozilla");
    fs::create_directory_symlink(dehors.chemin(), maison / ".mozilla/firefox");
    // The root is reached through a link under home, so nothing is written and the outside file
    // stays as it was.
    EXPECT_FALSE(adapter_profil_mozilla(maison.chemin(), maison / ".mozilla/firefox").ecrit);
    EXPECT_EQ(lire_fichier(dehors / "profiles.ini"), "[Profile0]\nPath=C:\\a\n");
    // A root the user keeps elsewhere is adapted where it is; below it, nothing
    // is followed: a profile reached through a link is no folder of the root.
    DossierEssai autre("bv-autre");
    ecrire_fichier(autre / "a/compatibility.ini", "[Compatibility]\n");
    fs::create_directory_symlink(autre.chemin(), dehors / "Profiles");
    ecrire_fichier(dehors / "profiles.ini", "[Profile0]\nPath=C:\\a\n[Profile1]\nPath=C:\\b\n");
    fs::create_directories(dehors / "b");
    // Given directly, a root outside home is adapted. C:\a's folder exists only through the
    // Profiles link, which is not followed, so Profile0 is dropped; C:\b matches the real folder b
    // at the root, giving Path=b.
    EXPECT_TRUE(adapter_profil_mozilla(maison.chemin(), dehors.chemin()).ecrit);
    EXPECT_EQ(lire_fichier(dehors / "profiles.ini"), "[Profile0]\nPath=b\nIsRelative=1\n");
    // The compatibility file reached through the link is left alone.
    EXPECT_TRUE(fs::exists(autre / "a/compatibility.ini"));
}

TEST(ProfilsMozilla, NatifSnapOuFlatpak) {
    DossierEssai maison("bv-maison");
    essai::FauxProgrammes faux;
    const fs::path h = maison.chemin();
    // With nothing on disk the default is ~/.mozilla/firefox, and an unknown name gives ~/.<name>.
    EXPECT_EQ(profils_mozilla_linux(h, "firefox"), h / ".mozilla/firefox");
    EXPECT_EQ(profils_mozilla_linux(h, "inconnu"), h / ".inconnu");
    fs::create_directories(h / ".config/mozilla/firefox");
    // An existing ~/.config/mozilla/firefox is chosen.
    EXPECT_EQ(profils_mozilla_linux(h, "firefox"), h / ".config/mozilla/firefox");
    fs::create_directories(h / ".mozilla/firefox");
    fs::create_directories(h / "snap/firefox");
    // Once ~/snap/firefox exists, the snap's own folder is chosen even over existing native
    // folders.
    EXPECT_EQ(profils_mozilla_linux(h, "firefox"), h / "snap/firefox/common/.mozilla/firefox");
    fs::create_directories(h / ".var/app/app.zen_browser.zen");
    // A flatpak app folder gives the profile folder inside it.
    EXPECT_EQ(profils_mozilla_linux(h, "zen"), h / ".var/app/app.zen_browser.zen/.zen");
    faux.ajouter("zen");
    // Once a zen program is found on PATH, the native folder is chosen over the flatpak one.
    EXPECT_EQ(profils_mozilla_linux(h, "zen"), h / ".zen");
}

TEST(Favoris, CompteEtExporteEnHtml) {
    const auto doc = nlohmann::json::parse(R"({"roots": {
        "bookmark_bar": {"children": [
            {"type": "url", "name": "A & B <x>", "url": "https://a.example/?q=1&r=2"},
            {"type": "folder", "name": "Dossier", "children": [
                {"type": "url", "name": "Un", "url": "https://un.example/"},
                {"type": "url", "name": "Deux", "url": "https://deux.example/"},
                {"type": "separator"}]}]},
        "other": {"children": []},
        "workspace": {"children": [{"type": "url", "name": "Caché", "url": "https://c.example/"}]}}})");
    // Four addresses: the three in the bar and the one in workspace; the separator and the empty
    // other add none.
    EXPECT_EQ(compter_favoris(doc), 4u);
    // Only the bar is exported: workspace is counted but not written, and the empty other writes
    // nothing. Names and addresses are HTML-escaped, and each level is indented four more spaces.
    EXPECT_EQ(exporter_favoris_html(doc),
              "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
              "<TITLE>Bookmarks</TITLE>\n"
              "<H1>Favoris</H1>\n"
              "<DL><p>\n"
              "    <DT><H3>Barre de favoris</H3>\n"
              "    <DL><p>\n"
              "        <DT><A HREF=\"https://a.example/?q=1&amp;r=2\">A &amp; B &lt;x&gt;</A>\n"
              "        <DT><H3>Dossier</H3>\n"
              "        <DL><p>\n"
              "            <DT><A HREF=\"https://un.example/\">Un</A>\n"
              "            <DT><A HREF=\"https://deux.example/\">Deux</A>\n"
              "        </DL><p>\n"
              "    </DL><p>\n"
              "</DL><p>\n");
    // A document that is not an object counts 0.
    EXPECT_EQ(compter_favoris(nlohmann::json(3)), 0u);
    // A folder nested beyond reason is cut, not followed to the end of the stack.
    std::string texte = R"({"roots": {"other": )";
    // 100 000 nested folders with one address at the bottom.
    for (int i = 0; i < 100000; ++i) texte += R"({"type": "folder", "name": "d", "children": [)";
    texte += R"({"type": "url", "name": "u", "url": "u"})";
    for (int i = 0; i < 100000; ++i) texte += "]}";
    texte += "}}";
    const auto profond = nlohmann::json::parse(texte);
    // The address sits below the cut, so none is counted, yet the export still produces text.
    EXPECT_EQ(compter_favoris(profond), 0u);
    EXPECT_FALSE(exporter_favoris_html(profond).empty());
}

// An address that runs code (as a browser reads it) is counted apart and never
// written to the HTML; one that only holds the word is a plain link.
TEST(Favoris, LesAdressesJavascriptSontEcarteesEtComptees) {
    // Detection ignores case, leading spaces and control characters, and tab, CR or LF inside the
    // scheme; a real space or a longer scheme name is not a script.
    const std::pair<std::string, bool> cas[] = {
        {"javascript:alert(1)", true},
        {"JavaScript:void(0)", true},
        {"  javascript:x", true},
        {"\x01\x1fjavascript:x", true},
        {"java\tscr\nipt:x", true},
        {"java\rscript:x", true},
        {"https://a.example/javascript:x", false},
        {"javascriptx:y", false},
        {"java script:x", false},
        {"", false},
    };
    nlohmann::json enfants = nlohmann::json::array();
    std::uint64_t attendus = 0;
    for (const auto& [url, script] : cas) {
        EXPECT_EQ(adresse_script(url), script) << url;
        enfants.push_back({{"type", "url"}, {"name", "n"}, {"url", url}});
        // Each true adds 1, so attendus ends at 6.
        attendus += script;
    }
    const nlohmann::json doc = {{"roots", {{"bookmark_bar", {{"children", enfants}}}}}};
    // Script addresses are still counted among all ten.
    EXPECT_EQ(compter_favoris(doc), std::size(cas));
    EXPECT_EQ(compter_favoris_scripts(doc), attendus);
    const std::string html = exporter_favoris_html(doc);
    std::vector<std::string> liens;
    // Collects each HREF value in order; only the four addresses that are not scripts remain, the
    // empty one as an empty HREF.
    for (std::size_t i = html.find("HREF=\""); i != std::string::npos; i = html.find("HREF=\"", i + 1))
        liens.push_back(html.substr(i + 6, html.find('"', i + 6) - i - 6));
    EXPECT_EQ(liens, (std::vector<std::string>{"https://a.example/javascript:x", "javascriptx:y", "java script:x", ""}));
}

// gsettings and xfconf-query that keep what they are given, as a session's
// settings do, or drop it, as gsettings does without a session (its memory
// backend), both ending with success.
void faux_reglages(essai::FauxProgrammes& faux, bool garde) {
    // Each stored value lives in a file of this folder, named schema.key for gsettings, and named
    // after the property with "/" turned to "_" for xfconf-query.
    const std::string d = (faux.dossier() / "reglages").string();
    const std::string garder = garde ? "printf '%s' \"$v\" > \"$f\"" : ":";
    // $1 is set or get, $2 the schema, $3 the key, $4 the value. A get with nothing stored returns
    // a default URI, printed in single quotes, or in double quotes if the value holds a single
    // quote.
    faux.ajouter("gsettings", {.script = "mkdir -p '" + d + "'; f='" + d + "'/\"$2.$3\"; v=\"$4\"\n"
                                         "case \"$1\" in\n"
                                         "  set) " + garder + " ;;\n"
                                         "  get) v=$(cat \"$f\" 2>/dev/null || echo file:///usr/share/defaut.jpg)\n"
                                         "       case \"$v\" in *\\'*) printf '\"%s\"\\n' \"$v\" ;;"
                                         " *) printf \"'%s'\\n\" \"$v\" ;; esac ;;\n"
                                         "esac"});
    // Called as -c channel -p property -s value, so "$3 $5" is "-l " for a listing, "-p -s" for a
    // set and "-p " for a get. The listing has one CRLF line and one property that is not a
    // last-image; a get of an unknown property fails.
    faux.ajouter("xfconf-query",
                 {.script = "mkdir -p '" + d + "'; f='" + d + "'/$(printf '%s' \"$4\" | tr / _); v=\"$6\"\n"
                            "case \"$3 $5\" in\n"
                            "  '-l ') printf '/backdrop/screen0/monitor0/workspace0/last-image\\r\\n/backdrop/x/image\\n"
                            "/backdrop/screen0/monitorHDMI/workspace0/last-image\\n' ;;\n"
                            "  '-p -s') " + garder + " ;;\n"
                            "  '-p ') cat \"$f\" 2>/dev/null && echo || { echo \"Property $4 does not exist\" >&2; "
                            "exit 1; } ;;\n"
                            "esac"});
}

TEST(FondEcran, AppliqueQuandLeReglageDuBureauRelitLaNouvelleValeur) {
    essai::DossierEssai d;
    const fs::path image = d / "Images/Fond d'écran (migration)/fond.jpg";
    essai::ecrire_fichier(image, "jpeg");
    // GNOME and Cinnamon get this URI, while MATE and XFCE get the plain path.
    const std::string uri = uri_fichier(image);
    for (const bool garde : {true, false}) {
        essai::FauxProgrammes faux;
        faux_reglages(faux, garde);
        // Plasma's tool fails, so KDE is never applied in either mode.
        faux.ajouter("plasma-apply-wallpaperimage", {.code = 1});
        for (const char* bureau : {"ubuntu:GNOME", "X-Cinnamon", "MATE", "XFCE"}) {
            VariableEnv variable("XDG_CURRENT_DESKTOP", bureau);
            // Success only when reading back gives the new value: kept values succeed, and dropped
            // ones fail even though every call ended with success.
            EXPECT_EQ(appliquer_fond_ecran(image), garde) << bureau << (garde ? " gardé" : " perdu");
        }
        VariableEnv kde("XDG_CURRENT_DESKTOP", "KDE");
        EXPECT_FALSE(appliquer_fond_ecran(image));
        if (!garde) continue;

        const auto gsettings = faux.appels("gsettings");
        // Seven calls: GNOME's set and get of picture-uri plus one on picture-uri-dark, then a set
        // and a get each for Cinnamon and MATE.
        ASSERT_EQ(gsettings.size(), 7u);
        EXPECT_EQ(gsettings[0].arguments,
                  (std::vector<std::string>{"set", "org.gnome.desktop.background", "picture-uri", uri}));
        EXPECT_EQ(gsettings[1].arguments, (std::vector<std::string>{"get", "org.gnome.desktop.background", "picture-uri"}));
        EXPECT_EQ(gsettings[2].arguments[2], "picture-uri-dark");
        EXPECT_EQ(gsettings[3].arguments,
                  (std::vector<std::string>{"set", "org.cinnamon.desktop.background", "picture-uri", uri}));
        EXPECT_EQ(gsettings[5].arguments,
                  (std::vector<std::string>{"set", "org.mate.background", "picture-filename", image.string()}));
        const auto xfconf = faux.appels("xfconf-query");
        // Five calls: the listing, then a set and a get for each of the two last-image properties;
        // /backdrop/x/image is left alone.
        ASSERT_EQ(xfconf.size(), 5u);
        // The property is used without the CR that ended its listed line.
        EXPECT_EQ(xfconf[1].arguments,
                  (std::vector<std::string>{"-c", "xfce4-desktop", "-p",
                                            "/backdrop/screen0/monitor0/workspace0/last-image", "-s", image.string()}));
        EXPECT_EQ(xfconf[2].arguments, (std::vector<std::string>{"-c", "xfce4-desktop", "-p",
                                                                 "/backdrop/screen0/monitor0/workspace0/last-image"}));
        EXPECT_EQ(xfconf[3].arguments[3], "/backdrop/screen0/monitorHDMI/workspace0/last-image");
    }
    // A copy that is not there is never said applied, nor handed to the desktop.
    essai::FauxProgrammes faux;
    faux_reglages(faux, true);
    VariableEnv gnome("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_FALSE(appliquer_fond_ecran(d / "absent.jpg"));
    EXPECT_TRUE(faux.appels("gsettings").empty());
}

TEST(FondEcran, LeVraiGsettingsNeGardeRienSansSession) {
    essai::DossierEssai maison("bv-maison");
    const fs::path image = maison / "Pictures/fond.jpg";
    essai::ecrire_fichier(image, "jpeg");
    fs::create_directories(maison / "run");
    // Mode 0700, owner only, as a runtime folder must be.
    fs::permissions(maison / "run", fs::perms::owner_all);
    const std::string runtime = (maison / "run").string();
    // Nothing of the caller's session: no bus, no display through which one could start.
    const essai::SessionEssai session(maison.chemin(), {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_RUNTIME_DIR", runtime}});
    VariableEnv sans_bus("DBUS_SESSION_BUS_ADDRESS", nullptr), sans_x("DISPLAY", nullptr),
        sans_wayland("WAYLAND_DISPLAY", nullptr), sans_moteur("GSETTINGS_BACKEND", nullptr);
    // With no bus, gsettings falls back to its memory backend and drops the value, and reading it
    // back shows it was not applied.
    EXPECT_FALSE(appliquer_fond_ecran(image));

    // A session bus of the test's own, started in the fake home: dconf keeps the value there.
    essai::BusPrive bus;
    ASSERT_FALSE(bus.adresse().empty());
    VariableEnv adresse("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str());
    EXPECT_TRUE(appliquer_fond_ecran(image));
    // dconf writes its database under the fake home's ~/.config.
    EXPECT_TRUE(fs::is_regular_file(maison / ".config/dconf/user"));
}

TEST(ProfilWifi, ReglagesDemandesANetworkManager) {
    // Builds a profile with the given authentication and extra elements placed before MSM; the
    // SSID is given both in hex and as an entity-encoded name.
    const auto profil = [](std::string auth, std::string extra) {
        return "<?xml version=\"1.0\"?><WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
               "<name>Profil</name><SSIDConfig><SSID><hex>4368616C6574202620C3A974C3A9</hex><name>Chalet &amp; "
               "&#233;t&#xE9;</name></SSID></SSIDConfig>" +
               extra + "<MSM><security><authEncryption><authentication>" + auth +
               "</authentication></authEncryption></security></MSM></WLANProfile>";
    };
    const struct {
        std::string xml;
        std::optional<std::string> gestion;  // nothing: not added
        bool auto_connexion;
    } cas[] = {
        {profil("WPA2PSK", "<connectionMode>manual</connectionMode><keyMaterial>cle &amp; secrète</keyMaterial>"),
         "wpa-psk", false},
        {profil("WPA3SAE", "<v4:keyMaterial>k</v4:keyMaterial>"), "sae", true},
        {profil("open", "<connectionMode>AUTO</connectionMode>"), "", true},
        {profil("WPA2", ""), std::nullopt, true},
        {profil("WPA2PSK", ""), std::nullopt, true},
        {"<WLANProfile><authentication>open</authentication></WLANProfile>", std::nullopt, true},
        {profil("open", "<name>coupé"), std::nullopt, true},
    };
    // WPA2PSK maps to wpa-psk, WPA3SAE to sae and open to no key management. WPA2 without PSK,
    // WPA2PSK with no key, a profile without SSIDConfig and a cut-off name element give no
    // profile. connectionMode manual turns auto-connection off, AUTO in any case keeps it, and no
    // mode means auto.
    for (const auto& c : cas) {
        const auto r = lire_profil_wifi(c.xml);
        ASSERT_EQ(r.has_value(), c.gestion.has_value()) << c.xml;
        if (!r) continue;
        // Both the hex SSID and the entity-encoded name must give the same text.
        EXPECT_EQ(r->nom, "Chalet & été");
        EXPECT_EQ(r->ssid, "Chalet & été");
        EXPECT_EQ(r->gestion, *c.gestion);
        EXPECT_EQ(r->auto_connexion, c.auto_connexion) << c.xml;
    }
    // The key is found even with a namespace prefix, and its entities are decoded.
    EXPECT_EQ(lire_profil_wifi(cas[0].xml)->cle, "cle & secrète");
}

TEST(Imprimantes, NomDeFileEtAdresse) {
    // Characters other than letters, digits, "-" and "_" become "_", and leading and trailing "_"
    // are trimmed: "HP LaserJet (Bureau)" ends in "Bureau_" before trimming.
    EXPECT_EQ(nom_file_impression("HP LaserJet (Bureau)"), "HP_LaserJet__Bureau");
    // One "_" per character, not per byte: "__Épson" gives "___pson", trimmed to "pson"; " É"
    // gives "__", é gives "_", and the closing "__" is trimmed.
    EXPECT_EQ(nom_file_impression("__Épson Été-1__"), "pson__t_-1");
    // Names are cut to 60 characters.
    EXPECT_EQ(nom_file_impression(std::string(80, 'a')), std::string(60, 'a'));
    const struct {
        const char* adresse;
        std::optional<std::string> uri;
    } cas[] = {
        {"192.168.1.20", "ipp://192.168.1.20/ipp/print"},
        {"fe80::1", "ipp://[fe80::1]/ipp/print"},
        {"imprimante.bureau.local", "ipp://imprimante.bureau.local/ipp/print"},
        {"-oProxyCommand=x", std::nullopt},
        {"a b", std::nullopt},
        {"1.2.3.4/../admin", std::nullopt},
        {"x@evil", std::nullopt},
        {"hôte", std::nullopt},
        {"", std::nullopt},
    };
    // Only a plain IPv4 address, an IPv6 one (wrapped in brackets) or a host name becomes an IPP
    // address; a leading dash, a space, a slash, "@", non-ASCII letters or an empty string give
    // none.
    for (const auto& c : cas) EXPECT_EQ(uri_imprimante(c.adresse), c.uri) << c.adresse;
}

}  // namespace
}  // namespace bv
