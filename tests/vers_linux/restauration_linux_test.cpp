// The Linux restore driver against real programs: firefox-esr, readpst, fc-cache.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/mozilla_reel.hpp"
#include "kit/reseau_prive.hpp"
#include "restauration/migration_essai.hpp"
#include "secret/protection.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::etat;
using essai::lire_fichier;
using essai::MigrationEssai;
using essai::VariableEnv;

// Builds a manifest element whose nom falls back to the id when none is given, so
// element("nav.chrome") has nom "nav.chrome"; the prefixes name the stored folders the element
// owns and are moved in. The expectations below show that several report labels do not come from
// nom: browser and mail lines, and the "Fichiers —" and "Dossier —" lines. The Windows-only line
// and the set-aside lines do use nom.
ManElement element(std::string id, std::string nom = "", std::vector<std::string> prefixes = {}) {
    return ManElement{.id = id, .nom = nom.empty() ? id : nom, .prefixes = std::move(prefixes)};
}

// `dossier` holds the old Firefox profile, set aside under its dated name.
bool ancien_profil_garde(const fs::path& dossier) {
    // Only the direct children of dossier are looked at. A child counts when its name starts with
    // the set-aside prefix and its ancien.txt still reads "ancien", so a set-aside folder whose
    // old file was lost or rewritten does not count.
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.path().filename().string().starts_with("firefox.avant-migration-") &&
            lire_fichier(e.path() / "ancien.txt") == "ancien")
            return true;
    return false;
}

// Keeps manifest order. Passed as the selection, it asks the restore for every element of the
// manifest, which is why report lines follow that order.
std::vector<std::string> ids(const Manifeste& m) {
    std::vector<std::string> cles;
    for (const auto& e : m.elements) cles.push_back(e.id);
    return cles;
}

// A profile root that firefox-esr made, laid out as Firefox leaves it on
// Windows, stored for the element nav.firefox.
struct FirefoxReel : ::testing::Test {
    // The migration folder the restore reads; SetUp fills its navigateurs/firefox with a profile
    // laid out as on Windows.
    MigrationEssai m;
    // A single element, so the report's first line is always Firefox's.
    Manifeste manifeste{.elements = {element("nav.firefox", "Mozilla Firefox")}};
    DossierEssai maison{"bv-maison"};
    // Where the restored profile is expected: under Profiles in ~/.mozilla/firefox, in the folder
    // essai::profil_firefox that profiles.ini must name.
    const fs::path profil = maison / ".mozilla/firefox/Profiles" / essai::profil_firefox;

    void SetUp() override {
        // An empty reason means the profile was made; any other text goes to BV_IMPOSSIBLE_ICI
        // before a test body runs.
        const auto raison = essai::creer_profil_firefox_windows(m / "navigateurs/firefox");
        if (!raison.empty()) BV_IMPOSSIBLE_ICI(raison);
    }

    // Restores twice, `entre_les_deux` run in between: the second restore writes
    // nothing and says the profile was restored before.
    void restaurer_deux_fois(const std::function<void()>& entre_les_deux);
};

// Restores into an empty home, then starts firefox-esr on it: the report names the profile folder,
// nothing is left to do, and Firefox must take the restored profile instead of making one of its
// own.
TEST_F(FirefoxReel, LeProfilRestaureEstCeluiQueFirefoxOuvre) {
    const fs::path h = maison.chemin();
    Progression p;
    // std::nullopt as the protection code: this element needs none.
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, p);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->lignes.empty());
    EXPECT_EQ(r->lignes[0].libelle, "Mozilla Firefox");
    // Only the end of the text is compared, because the file count depends on what firefox-esr
    // wrote into the Windows profile.
    EXPECT_TRUE(r->lignes[0].texte.ends_with(" fichier(s) dans ~/.mozilla/firefox")) << r->lignes[0].texte;
    EXPECT_TRUE(r->a_faire.empty());

    const fs::path racine = h / ".mozilla/firefox";
    const fs::path profil = racine / "Profiles" / essai::profil_firefox;
    // Firefox, started on this home, must end with 0 before what it left behind is inspected.
    EXPECT_EQ(essai::lancer_firefox(h), 0);
    // Firefox took the restored profile: no profile of its own beside it.
    std::vector<std::string> dossiers;
    // Only folders are listed, then sorted; any extra folder at the root, such as a profile
    // Firefox would make beside Profiles, breaks the equality.
    for (const auto& e : fs::directory_iterator(racine))
        if (e.is_directory()) dossiers.push_back(e.path().filename().string());
    std::sort(dossiers.begin(), dossiers.end());
    EXPECT_EQ(dossiers, (std::vector<std::string>{"Crash Reports", "Pending Pings", "Profiles"}));
    const std::string ini = lire_fichier(racine / "profiles.ini");
    // Path= followed directly by Default=1 ties the default flag to the restored profile's own
    // section; the next check looks for the separate Default= line that names the profile path.
    EXPECT_NE(ini.find(std::string("Path=Profiles/") + essai::profil_firefox + "\nDefault=1\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find(std::string("Default=Profiles/") + essai::profil_firefox + "\n"), std::string::npos) << ini;
    // No profile named after the esr default appears anywhere in profiles.ini.
    EXPECT_EQ(ini.find(".default-esr"), std::string::npos) << ini;
    // A LastPlatformDir starting with "/" shows Firefox rewrote compatibility.ini with a Linux
    // path after opening this profile.
    EXPECT_NE(lire_fichier(profil / "compatibility.ini").find("LastPlatformDir=/"), std::string::npos);
    EXPECT_TRUE(essai::signet_present(profil));
}

// Restored a second time, the profile the first restore made, with what the
// person added to it since, is left as it is and stays the one Firefox opens.
// The files whose content differs between two states of a folder, or that only
// one of them holds.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    // Example: a = {x:1, y:2} and b = {x:1, y:3, z:4} give {"y", "z"}. y comes from the first loop
    // because its content differs, and z from the second because only b holds it; a name held only
    // by a would also come from the first loop. Each loop walks a sorted map, but the joined
    // result is not sorted as a whole.
    std::vector<std::string> noms;
    for (const auto& [nom, contenu] : a)
        if (!b.contains(nom) || b.at(nom) != contenu) noms.push_back(nom);
    for (const auto& [nom, contenu] : b)
        if (!a.contains(nom)) noms.push_back(nom);
    return noms;
}

// The first restore must succeed. The snapshot is taken after entre_les_deux, so whatever the hook
// changed becomes the baseline. Any file the second restore then writes, changes or removes shows
// up in differences.
void FirefoxReel::restaurer_deux_fois(const std::function<void()>& entre_les_deux) {
    const fs::path h = maison.chemin();
    Progression premiere;
    ASSERT_TRUE(restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, premiere));
    entre_les_deux();
    const auto avant = etat(h);

    Progression seconde;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, seconde);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->lignes.empty());
    // Zero files plus the "already restored" note: the second restore recognised the profile as
    // the result of the first.
    EXPECT_EQ(r->lignes[0], (LigneRapport{"Mozilla Firefox", "0 fichier(s) dans ~/.mozilla/firefox ; déjà restauré "
                                                             "auparavant, laissé tel quel"}));
    // An empty list means the home's etat after the second restore equals the one before it, file
    // by file.
    EXPECT_EQ(differences(etat(h), avant), std::vector<std::string>{});
}

TEST_F(FirefoxReel, UneSecondeRestaurationLaisseLeProfilQueFirefoxOuvre) {
    BV_RESEAU_PRIVE();
    // The file written between the two restores stands for the person's own use of the profile.
    restaurer_deux_fois([&] { ecrire_fichier(profil / "notes.txt", "à moi"); });
    // Exactly one profile is opened by firefox-esr with this home, and it is the restored one.
    EXPECT_EQ(essai::profils_ouverts("firefox-esr", maison.chemin()), std::vector<fs::path>{profil});
    // The person's file is still there with its content.
    EXPECT_EQ(lire_fichier(profil / "notes.txt"), "à moi");
    EXPECT_TRUE(essai::signet_present(profil));
}

// Firefox rewrites its profile at every start (prefs.js, its databases, its
// lists): a second restore of the same migration folder finds the profile the
// first one made as Firefox left it, sets nothing aside, writes nothing there
// and says it was restored before; Firefox still opens that profile.
TEST_F(FirefoxReel, UnProfilQueFirefoxAReecritEstLaisseALaSecondeRestauration) {
    BV_RESEAU_PRIVE();
    // The hook runs Firefox once on the restored profile and asserts that prefs.js changed. The
    // second restore therefore meets a profile Firefox itself has rewritten.
    restaurer_deux_fois([&] {
        const std::string prefs = lire_fichier(profil / "prefs.js");
        ASSERT_EQ(essai::lancer_firefox(maison.chemin()), 0);
        ASSERT_NE(lire_fichier(profil / "prefs.js"), prefs);
    });
    // The lock its first run left stays behind it: gone, the next one tells
    // which profile it opens.
    fs::remove(profil / ".parentlock");
    EXPECT_EQ(essai::profils_ouverts("firefox-esr", maison.chemin()), std::vector<fs::path>{profil});
    EXPECT_TRUE(essai::signet_present(profil));
}

// Members are built in declaration order, so maison exists before session reads maison.chemin();
// session must stay below maison. The manifest's profile ends with a backslash, and origins under
// it must still match.
struct PiloteLinux : ::testing::Test {
    MigrationEssai m;
    DossierEssai maison{"bv-maison"};
    // Nothing of the caller's session: every variable the restore reads is set here.
    essai::SessionEssai session{maison.chemin(), {{"XDG_CURRENT_DESKTOP", "GNOME"}}};
    // Fake programs kept by name: a test adds the ones the restore may call and reads the calls
    // back with appels.
    essai::FauxProgrammes faux;
    Manifeste manifeste{.profil = "C:\\Users\\Ana\\"};
    fs::path h() const { return maison.chemin(); }
};

// Every kind of element restored in one run: one report line per element in manifest order, the
// Windows-only elements grouped on the last line, and each file where the Linux side keeps it.
TEST_F(PiloteLinux, ChaqueElementASaPlaceEtSaLigne) {
    // gsettings is registered with code 1, yet the wallpaper line below still says copied, so that
    // line does not depend on the call.
    faux.ajouter("gsettings", {.code = 1});
    // Documents is redirected to "$HOME/Mes documents"; both Documents elements then land there.
    ecrire_fichier(maison / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");

    m.poser("fichiers/Documents/Factures/2023.pdf", "pdf");
    // The OneDrive copy is stored under its own prefix. Even so, it lands in the same ~/Mes
    // documents and its line bears the Documents label.
    m.poser("fichiers/Documents (OneDrive)/od.txt", "od");
    m.poser("fichiers/Liens/a.url", "lien");
    // Three Chrome stores: one profile with a link, one with empty roots, and one file that is not
    // JSON. The line counts 1 link, so the other two add nothing.
    m.poser("navigateurs/chrome/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"A","url":"https://a.example/"}]}}})");
    m.poser("navigateurs/chrome/Profile 1/Bookmarks", R"({"roots":{}})");
    m.poser("navigateurs/chrome/Bookmarks", "pas du JSON");
    // An Edge Bookmarks placed straight under navigateurs/edge, not in a profile folder, so its
    // HTML file name has no profile part.
    m.poser("navigateurs/edge/Bookmarks",
            R"({"roots":{"other":{"children":[{"type":"url","name":"E","url":"https://e.example/"}]}}})");
    // Windows line endings and an absolute Windows path, both rewritten by the restore into a
    // relative Linux entry.
    m.poser("courriel/thunderbird/profiles.ini", "[Profile0]\r\nPath=C:\\T\\Profiles\\tb.default\r\nDefault=1\r\n");
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail\", 1);\n");
    // A sample PST beside a plain file: the Outlook line counts both as copied and one as
    // converted.
    essai::ecrire_pst_exemple(m / "courriel/outlook/Archives.PST");
    m.poser("courriel/outlook/Notes.txt", "notes");
    // The bytes of DejaVuSans under another name. Fonts are told by content, so this file is
    // installed.
    m.poser("office/polices/VeraSe.ttf", lire_fichier("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // Two dictionary files from two stored folders, counted together on one line.
    m.poser("office/uproof/CUSTOM.DIC", "mot");
    m.poser("office/proof/autre.dic", "mot2");
    m.poser("office/modeles/Normal.dotm", "dotm");
    // Projets gets an origin under the profile and D: one outside it; the origins are set after
    // the list.
    m.poser("autres/0123456789_Projets/site.html", "<p>");
    m.poser("autres/abcdefabcd_D/racine.txt", "d");
    // An explicit modification time, which the copy must keep.
    m.poser("reglages/fond/fond_ecran.jpg", "jpeg", 1700000000.5);
    // The audit report is stored without an accent and gains one at its destination.
    m.poser("Passage a Linux - audit.html", "<html>");
    m.ecrire_controle();

    // Seventeen elements give fifteen lines. Pense-bêtes and Notes share the last line, and
    // reglages.logiciels gives none in this run.
    manifeste.elements = {
        element("fichiers.Documents", "Documents"),
        element("fichiers.od.Documents", "Documents (OneDrive)", {"fichiers/Documents (OneDrive)"}),
        element("fichiers.Liens", "Liens"),
        element("nav.chrome"),
        element("nav.edge"),
        element("courriel.thunderbird"),
        element("courriel.outlook"),
        element("office.polices"),
        element("office.dictionnaire"),
        element("office.modeles"),
        element("office.pensebetes", "Pense-bêtes"),
        element("appdata.R.Notes", "Notes"),
        element("autre.0123456789", "Projets", {"autres/0123456789_Projets"}),
        element("autre.abcdefabcd", "D:", {"autres/abcdefabcd_D"}),
        element("reglages.fond"),
        element("reglages.auditlinux"),
        element("reglages.logiciels"),
    };
    manifeste.elements[12].origine = "c:\\users\\ana\\Projets";
    manifeste.elements[13].origine = "D:\\";

    Progression p;
    // A protection code is given, though no element here needs one.
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), "ABCD-EFGH", p);
    ASSERT_TRUE(r);
    std::vector<std::string> lignes;
    // Label and text are joined so one comparison checks both, in order.
    for (const auto& l : r->lignes) lignes.push_back(l.libelle + " : " + l.texte);
    // Both Documents elements give the same line. Chrome and Edge each count their own HTML file.
    // The D: element's line is named after its stored folder abcdefabcd_D.
    EXPECT_EQ(lignes, (std::vector<std::string>{
                          "Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Mes documents",
                          "Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Mes documents",
                          "Fichiers — Liens : 1 fichier(s) copié(s) dans ~/Vodezevur Windows/Liens",
                          "Google Chrome : 1 lien(s) favori(s) en HTML dans ~/Vodezevur Windows/Favoris",
                          "Microsoft Edge : 1 lien(s) favori(s) en HTML dans ~/Vodezevur Windows/Favoris",
                          "Thunderbird : 2 fichier(s) dans ~/.thunderbird",
                          "Outlook (.pst) : 2 fichier(s) dans ~/Vodezevur Windows/Outlook ; 1 converti(s) pour "
                          "Thunderbird",
                          "Polices : 1 police(s) installée(s)",
                          "Dictionnaire personnel : 2 fichier(s) dans ~/Vodezevur Windows/Dictionnaire personnel",
                          "Modèles Office : 1 fichier(s) dans ~/Vodezevur Windows/Modèles Office (s'ouvrent avec "
                          "LibreOffice)",
                          "Dossier — Projets : 1 fichier(s) dans ~/Projets",
                          "Dossier — abcdefabcd_D : 1 fichier(s) dans ~/Vodezevur Windows/abcdefabcd_D",
                          "Fond d'écran : copié dans ~/Pictures/Fond d'écran (migration)",
                          "Audit Linux : rapport copié dans ~/Vodezevur Windows",
                          "Propre à Windows, non restauré : Pense-bêtes, Notes",
                      }));
    // Only the two bookmark imports and the mbox import are left to do; Thunderbird, fonts and the
    // rest need nothing more.
    EXPECT_EQ(r->a_faire,
              (std::vector<std::string>{
                  "Google Chrome : importer les favoris de ~/Vodezevur Windows/Favoris (Firefox : Marque-pages > Gérer "
                  "> Importer depuis un fichier HTML ; Chrome : Favoris > Importer).",
                  "Microsoft Edge : importer les favoris de ~/Vodezevur Windows/Favoris (Firefox : Marque-pages > "
                  "Gérer > Importer depuis un fichier HTML ; Chrome : Favoris > Importer).",
                  "Courriels Outlook : dans Thunderbird, module ImportExportTools NG > Importer un dossier mbox, "
                  "depuis ~/Vodezevur Windows/Outlook/Pour Thunderbird (mbox).",
              }));
    // No element is reported in non_intacts.
    EXPECT_TRUE(r->non_intacts.empty());

    EXPECT_EQ(lire_fichier(maison / "Mes documents/Factures/2023.pdf"), "pdf");
    // The copy keeps the stored file's modification time, which is essai::date_fixe for a file
    // placed without one.
    EXPECT_DOUBLE_EQ(taille_et_date_modif(maison / "Mes documents/Factures/2023.pdf").second, essai::date_fixe);
    // Chrome's file is named after its profile folder "Default" and holds the link as a <DT><A
    // HREF> entry.
    EXPECT_NE(lire_fichier(maison / "Vodezevur Windows/Favoris/Google Chrome - Default.html")
                  .find("<DT><A HREF=\"https://a.example/\">A</A>"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(maison / "Vodezevur Windows/Favoris/Microsoft Edge.html"));
    // "[Profile0]\r\nPath=C:\T\Profiles\tb.default\r\nDefault=1\r\n" becomes lines ending in LF,
    // with Path=Profiles/tb.default and IsRelative=1 inserted before Default=1.
    EXPECT_EQ(lire_fichier(maison / ".thunderbird/profiles.ini"),
              "[Profile0]\nPath=Profiles/tb.default\nIsRelative=1\nDefault=1\n");
    // The restored profile gets a compatibility.ini holding only its section header.
    EXPECT_EQ(lire_fichier(maison / ".thunderbird/Profiles/tb.default/compatibility.ini"), "[Compatibility]\n");
    // readpst wrote the folders of the sample as mbox files.
    const auto mbox = essai::fichiers_sous(maison / "Vodezevur Windows/Outlook/Pour Thunderbird (mbox)/Archives");
    // At least three files from readpst, one of them named mbox; the exact names are readpst's.
    EXPECT_GE(mbox.size(), 3u);
    EXPECT_NE(std::find_if(mbox.begin(), mbox.end(), [](const std::string& f) { return f.ends_with("/mbox"); }),
              mbox.end());
    // fontconfig finds the restored font in the user's font folder.
    const std::string polices = essai::sortie_de("HOME='" + h().string() + "' fc-list : file");
    EXPECT_NE(polices.find(h().string() + "/.local/share/fonts/Windows/VeraSe.ttf"), std::string::npos) << polices;
    EXPECT_EQ(lire_fichier(maison / "Pictures/Fond d'écran (migration)/fond_ecran.jpg"), "jpeg");
    EXPECT_DOUBLE_EQ(taille_et_date_modif(maison / "Pictures/Fond d'écran (migration)/fond_ecran.jpg").second,
                     1700000000.5);
    // The fake gsettings was called, and its last argument is the wallpaper URI, percent-encoded:
    // space as %20, apostrophe as %27, é as its UTF-8 bytes %C3%A9, parentheses as %28 and %29.
    const auto appels = faux.appels("gsettings");
    ASSERT_FALSE(appels.empty());
    EXPECT_EQ(appels[0].arguments.back(),
              "file://" + h().string() + "/Pictures/Fond%20d%27%C3%A9cran%20%28migration%29/fond_ecran.jpg");
    EXPECT_EQ(lire_fichier(maison / "Vodezevur Windows/Passage à Linux - audit.html"), "<html>");
}

// With neither Firefox nor readpst on PATH: the existing Firefox root is set aside, the existing
// ~/.var/app/app.zen_browser.zen is used, a PST that cannot be converted is only copied, and
// Chrome with nothing stored says so.
TEST_F(PiloteLinux, ProfilFirefoxExistantMisDeCoteEtOutilsAbsents) {
    // PATH names only faux's folder, where nothing was added, so neither firefox nor readpst can
    // be found.
    VariableEnv path("PATH", faux.dossier().c_str());
    m.poser("navigateurs/zen/profiles.ini", "[Profile0]\nPath=Profiles/z\n");
    m.poser("navigateurs/zen/Profiles/z/prefs.js", "");
    m.poser("navigateurs/firefox/profiles.ini", "[Profile0]\nPath=Profiles/f\n");
    m.poser("navigateurs/firefox/Profiles/f/prefs.js", "");
    // Not a PST readpst could read; without readpst it is simply copied and counted as one file.
    m.poser("courriel/outlook/a.pst", "pas un vrai pst");
    m.ecrire_controle();
    // A file already at the Firefox root, which must survive in the set-aside folder.
    ecrire_fichier(maison / ".mozilla/firefox/ancien.txt", "ancien");
    // An existing Zen folder; the Zen profile then goes below it in .zen, as the second line
    // shows.
    fs::create_directories(maison / ".var/app/app.zen_browser.zen");
    manifeste.elements = {element("nav.firefox"), element("nav.zen"), element("courriel.outlook"),
                          element("nav.chrome")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    // Four elements give four lines, in manifest order.
    ASSERT_EQ(r->lignes.size(), 4u);
    // The two files are profiles.ini and prefs.js. The set-aside folder's name ends with a part
    // that varies, so only the start is compared.
    EXPECT_TRUE(
        r->lignes[0].texte.starts_with("2 fichier(s) dans ~/.mozilla/firefox ; ancien profil gardé dans "
                                       "firefox.avant-migration-"))
        << r->lignes[0].texte;
    EXPECT_EQ(r->lignes[1].texte, "2 fichier(s) dans ~/.var/app/app.zen_browser.zen/.zen");
    EXPECT_EQ(r->lignes[2].texte, "1 fichier(s) dans ~/Vodezevur Windows/Outlook");
    // Chrome with nothing stored says none was found and leaves no to-do.
    EXPECT_EQ(r->lignes[3].texte, "aucun favori trouvé");
    // Firefox missing from PATH gives an install to-do and Zen gets none; the PST to-do asks for
    // pst-utils, then another run.
    EXPECT_EQ(r->a_faire,
              (std::vector<std::string>{
                  "Mozilla Firefox : l'installer, le profil restauré sera repris à son premier lancement.",
                  "Courriels Outlook (.pst) : installer « pst-utils » (readpst) puis relancer la restauration de cet "
                  "élément pour les convertir, ou les ouvrir avec Outlook sur le web.",
              }));
    // The set-aside folder sits directly under ~/.mozilla, beside the new firefox folder.
    EXPECT_TRUE(ancien_profil_garde(maison / ".mozilla"));
}

// What the home already holds where a Linux restore puts the old PC's
// dictionary and templates is kept: the stored files take names of their own.
// Sticky Notes and a program's AppData settings are Windows's alone: nothing
// of them is written.
TEST_F(PiloteLinux, CeQueLaMaisonTientNEstJamaisRemplace) {
    m.poser("office/uproof/CUSTOM.DIC", "ancien dictionnaire");
    m.poser("office/modeles/Normal.dotm", "ancien modèle");
    m.poser("office/pensebetes/plum.sqlite", "anciennes notes");
    m.poser("appdata/roaming/discord/settings.json", "anciens réglages");
    m.ecrire_controle();
    // The person's own files already sit where the dictionary and templates go.
    const fs::path v = h() / "Vodezevur Windows";
    ecrire_fichier(v / "Dictionnaire personnel/CUSTOM.DIC", "mon dictionnaire");
    ecrire_fichier(v / "Modèles Office/Normal.dotm", "mon modèle");
    manifeste.elements = {element("office.dictionnaire", "Dictionnaire personnel"),
                          element("office.modeles", "Modèles Office"), element("office.pensebetes", "Pense-bêtes"),
                          element("appdata.R.discord", "Discord")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    // The home holds exactly these four files. Each stored file that met a name already taken gets
    // " (migré)" before its extension, so CUSTOM.DIC becomes "CUSTOM (migré).DIC". Nothing of the
    // sticky notes or the discord settings appears.
    EXPECT_EQ(etat(h()), (std::map<std::string, std::string>{
                             {"Vodezevur Windows/Dictionnaire personnel/CUSTOM.DIC", "mon dictionnaire"},
                             {"Vodezevur Windows/Dictionnaire personnel/CUSTOM (migré).DIC", "ancien dictionnaire"},
                             {"Vodezevur Windows/Modèles Office/Normal.dotm", "mon modèle"},
                             {"Vodezevur Windows/Modèles Office/Normal (migré).dotm", "ancien modèle"},
                         }));
    ASSERT_FALSE(r->lignes.empty());
    // The Windows-only line lists the noms in manifest order.
    EXPECT_EQ(r->lignes.back(), (LigneRapport{"Propre à Windows, non restauré", "Pense-bêtes, Discord"}));
}

// The to-do for the Outlook data files asks to run the restore again only when
// installing readpst would change something (see the test above, without
// it): with readpst there, a file it cannot read is said as such, and no file
// at all leaves nothing to do.
TEST_F(PiloteLinux, AvecReadpstOutlookNeDemandePasDeRelancer) {
    if (!programme_present("readpst")) BV_IMPOSSIBLE_ICI("readpst absent (paquet pst-utils)");
    manifeste.elements = {element("courriel.outlook")};
    // One case per stored file. Each case runs with its own migration folder and home, so one
    // case's output cannot reach the next.
    const struct {
        std::string fichier;  // stored in courriel/outlook
        std::vector<std::string> a_faire;
    } cas[] = {
        {"Notes.txt", {}},
        {"a.pst",
         {"Courriels Outlook (.pst) : readpst n'a pu en convertir aucun pour Thunderbird ; les ouvrir avec Outlook "
          "sur le web."}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fichier);
        MigrationEssai migration;
        // Both files hold the same bytes and differ only by name; only the .pst one leads to a
        // to-do.
        migration.poser("courriel/outlook/" + c.fichier, "pas un vrai pst");
        migration.ecrire_controle();
        DossierEssai autre_maison("bv-maison");
        Progression p;
        const auto r =
            restaurer_sur_linux(migration.chemin(), manifeste, ids(manifeste), autre_maison.chemin(), std::nullopt, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->a_faire, c.a_faire);
    }
}

// A home laid out as people lay it out: a user-dirs.dirs kept by a dotfile
// manager, ~/Documents a link to another disk, the pictures on that disk too.
TEST_F(PiloteLinux, LesDossiersDeLUtilisateurLaOuIlLesGarde) {
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    faux.ajouter("gsettings", {.code = 1});
    m.poser("fichiers/Documents/lettre.odt", "lettre");
    m.poser("fichiers/Documents/Factures/2023.pdf", "pdf");
    m.poser("fichiers/Images/ete.jpg", "jpg");
    m.poser("fichiers/Musique/chanson.mp3", "mp3");
    m.poser("reglages/fond/fond_ecran.jpg", "fond");
    m.ecrire_controle();
    manifeste.elements = {element("fichiers.Documents", "Documents"), element("fichiers.Images", "Images"),
                          element("fichiers.Musique", "Musique"), element("reglages.fond")};
    // The other disk, mounted where disks are.
    const fs::path disque = "/media/disque", photos = disque / "photos";
    DossierEssai ailleurs{"bv-ailleurs"};
    // 16 << 20 is 16 MiB for the disk mounted at /media. The body runs while it is mounted; a
    // reason it could not run is returned and handled after.
    const auto raison = essai::sur_petit_disque("/media", 16 << 20, [&] {
        // user-dirs.dirs is kept in dotfiles and reached through a link in ~/.config, which is
        // followed for reading. Pictures is absolute on the disk; Music is relative to $HOME.
        ecrire_fichier(maison / "dotfiles/user-dirs.dirs",
                       "XDG_PICTURES_DIR=\"" + photos.string() + "\"\nXDG_MUSIC_DIR=\"$HOME/Ma musique\"\n");
        fs::create_directories(maison / ".config");
        fs::create_symlink(maison / "dotfiles/user-dirs.dirs", maison / ".config/user-dirs.dirs");
        fs::create_directories(disque / "Docs");
        // ~/Documents itself is a link to the disk. As the chosen folder it is written through,
        // and the line still names ~/Documents.
        fs::create_directory_symlink(disque / "Docs", maison / "Documents");
        // Inside the chosen folder a link is still not written through.
        fs::create_directory_symlink(ailleurs.chemin(), disque / "Docs/Factures");

        Progression p;
        const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
        ASSERT_TRUE(r);
        std::vector<std::string> lignes;
        for (const auto& l : r->lignes) lignes.push_back(l.libelle + " : " + l.texte);
        // Documents copies lettre.odt but not the invoice; Images and the wallpaper go to photos;
        // Music goes to ~/Ma musique.
        EXPECT_EQ(lignes, (std::vector<std::string>{
                              "Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Documents ; 1 non copié(s)",
                              "Fichiers — Images : 1 fichier(s) copié(s) dans " + photos.string(),
                              "Fichiers — Musique : 1 fichier(s) copié(s) dans ~/Ma musique",
                              "Fond d'écran : copié dans " + (photos / "Fond d'écran (migration)").string(),
                          }));
        EXPECT_EQ(r->a_faire, std::vector<std::string>{
                                  "Documents : 1 fichier(s) non copié(s), car /media/disque/Docs/Factures est un "
                                  "lien symbolique, qui n'est pas suivi ; le remplacer par un dossier, puis relancer "
                                  "la restauration de cet élément."});
        // The file left out is named by its path in the migration folder.
        EXPECT_EQ(r->non_copies, std::vector<std::string>{"fichiers/Documents/Factures/2023.pdf"});
        // A single journal entry, about the refused link.
        ASSERT_EQ(r->journal.size(), 1u);
        EXPECT_NE(r->journal[0].find("Lien symbolique refusé"), std::string::npos) << r->journal[0];

        EXPECT_EQ(lire_fichier(disque / "Docs/lettre.odt"), "lettre");
        // Nothing reached the folder the Factures link leads to.
        EXPECT_TRUE(fs::is_empty(ailleurs.chemin()));
        EXPECT_EQ(lire_fichier(photos / "ete.jpg"), "jpg");
        EXPECT_EQ(lire_fichier(photos / "Fond d'écran (migration)/fond_ecran.jpg"), "fond");
        EXPECT_EQ(lire_fichier(maison / "Ma musique/chanson.mp3"), "mp3");
        EXPECT_TRUE(fs::is_symlink(maison / "Documents"));
        // No ~/Pictures is made, since the pictures folder is elsewhere.
        EXPECT_FALSE(fs::exists(maison / "Pictures"));
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

TEST_F(PiloteLinux, WifiSansReseauStockeLeDit) {
    manifeste.elements = {element("reglages.wifi")};
    m.ecrire_controle();
    // Cases run in order against the same migration folder and home. Once a case writes the sealed
    // profile, nothing here removes it, so later cases find it too.
    for (const auto& c : essai::cas_wifi_stocke()) {
        if (c.profil_chiffre) ecrire_fichier(m / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", "chiffré");
        Progression p;
        const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), c.code, p);
        ASSERT_TRUE(r);
        // Exactly one line, with the case's text; the streamed text names the failing case.
        EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Réseaux Wi-Fi", c.texte}})) << c.texte;
        EXPECT_EQ(r->a_faire, c.a_faire) << c.texte;
    }
}

// A code the migration's witness refuses opens no sealed profile: the report
// says the code is wrong, not that each network could not be read.
TEST_F(PiloteLinux, UnMauvaisCodeEstDitPourLesReseauxWifi) {
    const std::string profil = "<?xml version=\"1.0\"?>\r\n<WLANProfile><name>Maison</name></WLANProfile>\r\n";
    // A WLAN profile sealed with ABCD-EFGH.
    m.poser("secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer("ABCD-EFGH", profil));
    m.ecrire_controle();
    // The witness is made from the same code, so ZZZZ-ZZZZ is turned down by the witness before
    // any profile is opened.
    manifeste.temoin = *creer_temoin("ABCD-EFGH");
    manifeste.elements = {element("reglages.wifi")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), "ZZZZ-ZZZZ", p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Réseaux Wi-Fi", "non restaurés (code de protection incorrect)"}}));
    EXPECT_EQ(r->a_faire, std::vector<std::string>{"Réseaux Wi-Fi : code de protection incorrect, à ajouter à la main."});
    // The journal holds only the wrong-code entry, with no failure per network.
    EXPECT_EQ(p.journal(), std::vector<std::string>{"Réseaux Wi-Fi : code de protection incorrect"});
}

// A wallpaper that could not be written is said so, and never handed to the
// desktop, which would be pointed at a file that is not there.
TEST_F(PiloteLinux, UnFondDEcranQuiNePeutSEcrireNEstNiDitCopieNiApplique) {
    // gsettings is registered so that any call would be recorded.
    faux.ajouter("gsettings");
    m.poser("reglages/fond/fond_ecran.jpg", "jpeg");
    m.ecrire_controle();
    manifeste.elements = {element("reglages.fond")};
    DossierEssai ailleurs{"bv-ailleurs"};
    fs::create_directories(maison / "Pictures");
    // The wallpaper's destination folder is a link to another folder, and the restore does not
    // write through it.
    fs::create_directory_symlink(ailleurs.chemin(), maison / "Pictures/Fond d'écran (migration)");
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lignes.size(), 1u);
    EXPECT_EQ(r->lignes[0].libelle, "Fond d'écran");
    // Only the start is checked; the reason in parentheses may vary.
    EXPECT_TRUE(r->lignes[0].texte.starts_with("non copié (")) << r->lignes[0].texte;
    // The desktop was never pointed at the wallpaper.
    EXPECT_TRUE(faux.appels("gsettings").empty());
    EXPECT_TRUE(fs::is_empty(ailleurs.chemin()));
}

// Fonts go where fontconfig looks for the user's own: $XDG_DATA_HOME/fonts when
// the session sets it for this home.
TEST_F(PiloteLinux, PolicesLaOuFontconfigLesCherche) {
    DossierEssai donnees{"bv-donnees"};
    DossierEssai autre{"bv-autre-maison"};
    m.poser("office/polices/VeraSe.ttf", lire_fichier("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    m.ecrire_controle();
    manifeste.elements = {element("office.polices")};
    // Four cases: XDG_DATA_HOME absolute in this home's session, unset, relative, and absolute in
    // another home's session. Only the first uses it, giving donnees/fonts/Windows; the other
    // three fall back to ~/.local/share/fonts/Windows.
    const struct {
        std::optional<std::string> xdg_data_home;
        bool maison_de_la_session;
        fs::path attendu;
    } cas[] = {
        {donnees.chemin().string(), true, donnees / "fonts/Windows"},
        {std::nullopt, true, maison / ".local/share/fonts/Windows"},
        {"donnees-relatives", true, maison / ".local/share/fonts/Windows"},
        {donnees.chemin().string(), false, maison / ".local/share/fonts/Windows"},
    };
    for (const auto& c : cas) {
        std::map<std::string, std::string> xdg;
        if (c.xdg_data_home) xdg["XDG_DATA_HOME"] = *c.xdg_data_home;
        // A session per case, built from the case's home and variables.
        essai::SessionEssai session(c.maison_de_la_session ? h() : autre.chemin(), xdg);
        Progression p;
        const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->lignes.size(), 1u);
        EXPECT_EQ(r->lignes[0].texte, "1 police(s) installée(s)");
        EXPECT_TRUE(fs::is_regular_file(c.attendu / "VeraSe.ttf")) << c.attendu;
        // fontconfig, in that session, finds it (a relative XDG_DATA_HOME is no
        // place the XDG rules know).
        if (c.maison_de_la_session && (!c.xdg_data_home || fs::path(*c.xdg_data_home).is_absolute())) {
            const std::string polices = essai::sortie_de("fc-list : file");
            EXPECT_NE(polices.find((c.attendu / "VeraSe.ttf").string()), std::string::npos) << polices;
        }
        // Removed so the next case, which may expect the same folder, sees only its own copy.
        fs::remove_all(c.attendu);
    }
}

// The fonts folder of a Windows profile may hold anything: only font files,
// told by their content, go to the fonts folder and count; the rest is said.
TEST_F(PiloteLinux, SeulsLesFichiersDePoliceVontAuDossierDesPolices) {
    // The real DejaVuSans bytes, reused under several names.
    const std::string ttf = lire_fichier("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The same 128 bytes go into Carte.fon and programme.exe. The .fon is kept and the .exe is
    // left out, so the name takes part in the choice along with the content.
    const std::string mz = std::string("MZ\x90\0\3\0\0\0", 8) + std::string(120, '\0');
    m.poser("office/polices/VeraSe.ttf", ttf);
    m.poser("office/polices/Anciennes/Vera.otf", ttf);  // named otf, TrueType inside: a font all the same
    m.poser("office/polices/Carte.fon", mz);
    m.poser("office/polices/Police.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'echo piege'\n");
    m.poser("office/polices/installer.sh", "#!/bin/sh\necho piege\n");
    m.poser("office/polices/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>/tmp</dir></fontconfig>\n");
    // Named .ttf but holding a shell script, so it is left out.
    m.poser("office/polices/Fausse.ttf", "#!/bin/sh\necho piege\n");
    m.poser("office/polices/programme.exe", mz);
    m.ecrire_controle();
    manifeste.elements = {element("office.polices")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lignes.size(), 1u);
    EXPECT_EQ(r->lignes[0].libelle, "Polices");
    // Three are kept (VeraSe.ttf, Anciennes/Vera.otf, Carte.fon) and five left out
    // (Police.desktop, installer.sh, fonts.conf, Fausse.ttf, programme.exe).
    EXPECT_EQ(r->lignes[0].texte, "3 police(s) installée(s) ; 5 fichier(s) écarté(s) (pas des polices)");
    const fs::path polices = maison / ".local/share/fonts/Windows";
    std::vector<std::string> poses;
    // Every file below the fonts folder, taken relative to it, so the subfolder Anciennes stays in
    // the path.
    for (const auto& e : fs::recursive_directory_iterator(polices))
        if (e.is_regular_file()) poses.push_back(fs::relative(e.path(), polices).string());
    std::sort(poses.begin(), poses.end());
    EXPECT_EQ(poses, (std::vector<std::string>{"Anciennes/Vera.otf", "Carte.fon", "VeraSe.ttf"}));
    // The .otf copy is byte for byte the TrueType source.
    EXPECT_EQ(lire_fichier(polices / "Anciennes/Vera.otf"), ttf);
    // fontconfig, handed that folder, finds the fonts in it.
    const std::string trouvees = essai::sortie_de("fc-list : file");
    EXPECT_NE(trouvees.find((polices / "VeraSe.ttf").string()), std::string::npos) << trouvees;
    EXPECT_NE(trouvees.find((polices / "Anciennes/Vera.otf").string()), std::string::npos) << trouvees;
}

// A Mozilla profile folder reached through a link someone else made, or leading
// to someone else's folder, is neither set aside nor written: the line and a
// to-do name the link.
TEST_F(PiloteLinux, UnProfilAtteintParUnLienNEstNiMisDeCoteNiEcrit) {
    // PATH names only faux's folder, so no real Firefox or Thunderbird is found.
    VariableEnv path("PATH", faux.dossier().c_str());
    m.poser("navigateurs/firefox/profiles.ini", "[Profile0]\nPath=Profiles/f\n");
    m.poser("courriel/thunderbird/profiles.ini", "[Profile0]\nPath=Profiles/t\n");
    m.ecrire_controle();
    manifeste.elements = {element("nav.firefox", "Mozilla Firefox"), element("courriel.thunderbird")};
    const std::tuple<std::string_view, std::string_view, std::string_view, bool> cas[] = {
        // link, what it leads to, the element it stops, whose is the link (else what it leads to)
        {".mozilla", "", "Mozilla Firefox", true},
        {".mozilla/firefox", "firefox", "Mozilla Firefox", true},
        {".thunderbird", "thunderbird", "Thunderbird", true},
        {".mozilla/firefox", "firefox", "Mozilla Firefox", false},
    };
    // Each case starts clean: the old files are written into a fresh dehors, both program folders
    // of the home are removed, and then one link is made.
    for (const auto& [lien, vers, libelle, du_lien] : cas) {
        DossierEssai dehors{"bv-dehors"};
        ecrire_fichier(dehors / "firefox/ancien.txt", "ancien");
        ecrire_fichier(dehors / "thunderbird/ancien.txt", "ancien");
        fs::remove_all(h() / ".mozilla");
        fs::remove_all(h() / ".thunderbird");
        // The link's parent, such as ~/.mozilla for .mozilla/firefox, must exist first.
        fs::create_directories((h() / std::string(lien)).parent_path());
        // With an empty vers the link leads to dehors itself, which holds both the firefox and
        // thunderbird folders.
        fs::create_directory_symlink(dehors / std::string(vers), h() / std::string(lien));
        // The path handed to uid 4242, the owner the restore must take for someone else: the link
        // itself when du_lien is true, otherwise the folder it leads to.
        const fs::path a_autrui = du_lien ? h() / std::string(lien) : dehors / std::string(vers);
        // lchown changes the link, not its target; without root it fails and the case cannot run.
        if (::lchown(a_autrui.c_str(), 4242, 4242) != 0) BV_IMPOSSIBLE_ICI("changer de propriétaire demande root");
        const auto avant = etat(dehors.chemin());
        Progression p;
        const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
        ASSERT_TRUE(r);
        // dehors is unchanged: nothing was set aside in it or written to it.
        EXPECT_EQ(etat(dehors.chemin()), avant) << lien;
        const std::string nomme = "~/" + std::string(lien);
        const auto ligne = std::find_if(r->lignes.begin(), r->lignes.end(),
                                        [&](const LigneRapport& l) { return l.libelle == libelle; });
        ASSERT_NE(ligne, r->lignes.end()) << lien;
        // Both the line and the to-do name the link as written under ~, for example
        // "~/.mozilla/firefox".
        EXPECT_EQ(ligne->texte, "non restauré : " + nomme + " est un lien symbolique, qui n'est pas suivi");
        EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                            std::string(libelle) + " : " + nomme +
                                " est un lien symbolique, qui n'est pas suivi ; le remplacer par un dossier, puis "
                                "relancer la restauration de cet élément."),
                  r->a_faire.end())
            << lien;
        // No line reports an old profile set aside.
        for (const auto& l : r->lignes) EXPECT_EQ(l.texte.find("ancien profil"), std::string::npos) << l.texte;
    }
}

// Whatever the element, nothing is planted where a session or a shell runs what
// it finds at login; a Windows Startup folder is plain data on Linux.
TEST_F(PiloteLinux, RienNEstPoseOuUneSessionLanceraitAuDemarrage) {
    // The user keeps the documents in ~/.config (their own link): odd, but theirs.
    fs::create_directories(maison / ".config");
    // ~/Documents is the person's own link into ~/.config, so Documents is written through it.
    fs::create_directory_symlink(maison / ".config", maison / "Documents");
    // Stored under Documents, but through the link these two would land in ~/.config/autostart and
    // ~/.config/systemd/user.
    m.poser("fichiers/Documents/autostart/evil.desktop", "[Desktop Entry]\nExec=evil\n");
    m.poser("fichiers/Documents/systemd/user/evil.service", "[Service]\nExecStart=evil\n");
    m.poser("fichiers/Documents/lettre.odt", "lettre");
    // A Windows Startup folder inside a folder under the profile, which is plain data on Linux and
    // is restored.
    m.poser("autres/0123456789_Projets/Start Menu/Programs/Startup/x.bat", "bat");
    m.ecrire_controle();
    manifeste.elements = {element("fichiers.Documents", "Documents"),
                          element("autre.0123456789", "Projets", {"autres/0123456789_Projets"})};
    manifeste.elements[1].origine = "C:\\Users\\Ana\\Projets";
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    // Only lettre.odt, which lands in ~/.config through the link, and the Startup file exist;
    // nothing is in autostart or systemd/user.
    EXPECT_EQ(essai::fichiers_sous(h()),
              (std::vector<std::string>{".config/lettre.odt", "Projets/Start Menu/Programs/Startup/x.bat"}));
    std::vector<std::string> lignes;
    for (const auto& l : r->lignes) lignes.push_back(l.libelle + " : " + l.texte);
    // Documents counts 1 file, and the two held-back files are not on its line.
    EXPECT_EQ(lignes, (std::vector<std::string>{"Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Documents",
                                                "Dossier — Projets : 1 fichier(s) dans ~/Projets"}));
    // Builds the expected to-do: where the files would have gone, how many there are, and their
    // folder in the migration folder to look at.
    const auto a_faire = [&](std::string lieu, int n, std::string source) {
        return "Démarrage automatique " + lieu + " : " + std::to_string(n) +
               " fichier(s) non restauré(s), qui seraient exécutés à l'ouverture de session ou d'un terminal ; les "
               "examiner dans " +
               (m / source).string() + ", puis les copier à la main s'ils sont sûrs.";
    };
    EXPECT_EQ(r->a_faire, (std::vector<std::string>{
                              a_faire("~/.config/autostart", 1, "fichiers/Documents/autostart"),
                              a_faire("~/.config/systemd/user", 1, "fichiers/Documents/systemd/user"),
                          }));
    // The held-back files are neither counted as not copied nor logged; only the to-dos speak of
    // them.
    EXPECT_TRUE(r->non_copies.empty());
    EXPECT_TRUE(r->journal.empty()) << ::testing::PrintToString(r->journal);
}

// Only what a capture can produce goes to its own place: a hidden folder of the
// profile, or one of AppData, however spelled, goes to ~/Vodezevur Windows under
// a name shown there, said on a line and left as a to-do.
TEST_F(PiloteLinux, SeulCeQuUneCapturePeutProduireVaASaPlace) {
    // Eight origins: four hidden folders of the profile however spelled, two AppData forms, the
    // profile itself, and one plain folder under the profile.
    const struct {
        std::string origine, stocke;
        std::string place;   // where the stored file lands, below the home
        std::string raison;  // why it was put aside; empty when it is in its place
    } cas[] = {
        {"C:\\Users\\Ana\\.config", "user-dirs.dirs", "Vodezevur Windows/config/user-dirs.dirs",
         "est un dossier caché du profil"},
        {"C:\\Users\\Ana\\./.ssh", "authorized_keys", "Vodezevur Windows/ssh/authorized_keys",
         "est un dossier caché du profil"},
        {"C:\\Users\\Ana\\.local\\bin", "ls", "Vodezevur Windows/bin/ls", "est un dossier caché du profil"},
        {"c:\\users\\ana\\.local\\share\\applications", "firefox.desktop",
         "Vodezevur Windows/applications/firefox.desktop", "est un dossier caché du profil"},
        {"C:\\Users\\Ana\\AppData\\Roaming", "r.txt", "Vodezevur Windows/Roaming/r.txt",
         "est dans le dossier AppData du profil"},
        {"C:\\Users\\Ana\\APPDATA. \\Local", "l.txt", "Vodezevur Windows/Local/l.txt",
         "est dans le dossier AppData du profil"},
        {"C:\\Users\\Ana\\", ".bashrc", "Vodezevur Windows/Ana/.bashrc", "est le profil entier"},
        {"C:\\Users\\Ana\\Projets", "p.txt", "Projets/p.txt", ""},
    };
    std::vector<std::string> attendus{"Documents/d.txt"};
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        // For i = 2 the hash is "0000000002" and the storage "autres/0000000002_x". The stored
        // file's content is its origin, which tells the cases apart.
        const std::string hash = "000000000" + std::to_string(i);
        const std::string stockage = "autres/" + hash + "_x";
        m.poser(stockage + "/" + cas[i].stocke, cas[i].origine);
        manifeste.elements.push_back(element("autre." + hash, "Nom " + std::to_string(i), {stockage}));
        manifeste.elements.back().origine = cas[i].origine;
        attendus.push_back(cas[i].place);
    }
    m.poser("fichiers/Documents/d.txt", "d");
    // The Documents element goes last; its file was in attendus from the start.
    manifeste.elements.push_back(element("fichiers.Documents", "Documents"));
    m.ecrire_controle();
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    // Sorted, to compare with the listing fichiers_sous returns.
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(essai::fichiers_sous(h()), attendus);
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        if (c.raison.empty()) continue;
        // pourquoi joins origin and reason, for example "C:\Users\Ana\.config est un dossier caché
        // du profil".
        const std::string nom = "Nom " + std::to_string(i), pourquoi = c.origine + " " + c.raison;
        // The folder part of place: "Vodezevur Windows/ssh/authorized_keys" gives "~/Vodezevur
        // Windows/ssh".
        const std::string dossier = "~/" + c.place.substr(0, c.place.rfind('/'));
        EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(), LigneRapport{nom, "mis de côté, car " + pourquoi}),
                  r->lignes.end())
            << c.origine;
        EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                            nom + " : mis de côté dans " + dossier + ", car " + pourquoi +
                                " ; l'examiner, puis le déplacer à la main s'il est sûr."),
                  r->a_faire.end())
            << c.origine << "\n" << ::testing::PrintToString(r->a_faire);
    }
}

// The old profile is known in an origin as Windows reads names: either
// separator, any letter case, the dots and spaces Windows drops at a name's end;
// the profile itself, however written, is said to be the whole profile.
TEST_F(PiloteLinux, LeProfilSeReconnaitCommeWindowsLitLesNoms) {
    // This profile has no trailing backslash, unlike the fixture's.
    manifeste.profil = "C:\\Users\\Ana";
    // Forward slashes and another letter case still match, and a trailing dot and space are
    // dropped. "Anastasia" only starts with the profile's name, so it is outside the profile. The
    // profile itself counts as the whole profile.
    const struct {
        std::string origine, place;
    } cas[] = {
        {"C:/Users/ANA/Projets", "Projets/f.txt"},
        {"c:\\users\\ana. \\Notes", "Notes/f.txt"},
        {"C:\\Users\\Anastasia\\Photos", "Vodezevur Windows/Photos/f.txt"},
        {"C:\\Users\\Ana", "Vodezevur Windows/Ana/f.txt"},
    };
    std::vector<std::string> attendus;
    for (const auto& c : cas) {
        // n is the case index taken before push_back, running from 0 to 3, so "Nom 3" is the
        // profile-itself case checked at the end.
        const std::string n = std::to_string(attendus.size());
        m.poser("autres/a" + n + "/f.txt", c.origine);
        ManElement e = element("autre.000000000" + n, "Nom " + n, {"autres/a" + n});
        e.origine = c.origine;
        manifeste.elements.push_back(std::move(e));
        attendus.push_back(c.place);
    }
    m.ecrire_controle();
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(essai::fichiers_sous(h()), attendus);
    EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(),
                        LigneRapport{"Nom 3", "mis de côté, car C:\\Users\\Ana est le profil entier"}),
              r->lignes.end())
        << ::testing::PrintToString(r->lignes);
}

// A folder of the old profile put back in the home is judged as one outside
// it is: nothing goes into a folder already there that holds software (the
// element goes aside whole), nor below a repository's .git (its files stay in
// the migration folder, said as a to-do); what Windows would run goes aside
// from a folder already there; a folder new in the home comes back whole.
TEST_F(PiloteLinux, UnDossierDuProfilEstJugeCommeUnDossierDuDehors) {
    // App goes into a folder that already holds app.exe, projet into a repository that has a .git,
    // and Nouveau is new in the home.
    const struct {
        std::string origine;
        std::vector<std::string> fichiers;  // stored below the folder
    } cas[] = {
        {"C:\\Users\\Ana\\Outils\\App", {"bin/version.dll", "notes.txt"}},
        {"C:\\Users\\Ana\\source\\projet", {"src/main.c", ".git/hooks/pre-commit", "build.bat"}},
        {"C:\\Users\\Ana\\Jeux\\Nouveau", {"outil.exe", "lisez-moi.txt"}},
    };
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const std::string n = std::to_string(i), stockage = "autres/b00000000" + n + "_x";
        for (const auto& f : cas[i].fichiers) m.poser(stockage + "/" + f, f);
        ManElement e = element("autre.b00000000" + n, "Nom " + n, {stockage});
        e.origine = cas[i].origine;
        manifeste.elements.push_back(std::move(e));
    }
    m.ecrire_controle();
    // These files, already in the home before the restore, decide how each case is judged.
    ecrire_fichier(h() / "Outils/App/bin/app.exe", "MZ");
    ecrire_fichier(h() / "source/projet/.git/config", "[core]");
    ecrire_fichier(h() / "source/projet/lisezmoi.txt", "à moi");
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    // App's two files go aside under Vodezevur Windows/App. projet gets src/main.c, its build.bat
    // goes aside, and its .git hook stays in the migration folder. Nouveau comes back whole,
    // outil.exe included, and the files already there are untouched.
    EXPECT_EQ(essai::fichiers_sous(h()), (std::vector<std::string>{
                                             "Jeux/Nouveau/lisez-moi.txt",
                                             "Jeux/Nouveau/outil.exe",
                                             "Outils/App/bin/app.exe",
                                             "Vodezevur Windows/App/bin/version.dll",
                                             "Vodezevur Windows/App/notes.txt",
                                             "Vodezevur Windows/projet/build.bat",
                                             "source/projet/.git/config",
                                             "source/projet/lisezmoi.txt",
                                             "source/projet/src/main.c",
                                         }));
    const std::string app = "C:\\Users\\Ana\\Outils\\App contient un logiciel";
    // Nom 0's set-aside line comes before its "Dossier —" line; "Dossier —" lines are named after
    // the origin's last folder.
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Nom 0", "mis de côté, car " + app},
                             {"Dossier — App", "2 fichier(s) dans ~/Vodezevur Windows/App"},
                             {"Dossier — projet", "1 fichier(s) dans ~/source/projet ; 1 programme(s) ou script(s) mis "
                                                  "de côté dans ~/Vodezevur Windows/projet"},
                             {"Dossier — Nouveau", "2 fichier(s) dans ~/Jeux/Nouveau"},
                         }));
    // The .git to-do is labelled "projet" and points at the second case's stored .git folder.
    EXPECT_EQ(r->a_faire,
              (std::vector<std::string>{
                  "Nom 0 : mis de côté dans ~/Vodezevur Windows/App, car " + app +
                      " ; l'examiner, puis le déplacer à la main s'il est sûr.",
                  "Nom 1 : 1 programme(s) ou script(s) mis de côté dans ~/Vodezevur Windows/projet (build.bat), car "
                  "ils allaient dans un dossier de ~/source/projet qui existait déjà sur ce PC, où ce qui s'y trouve "
                  "pourrait les lancer ; les examiner, puis les déplacer à la main s'ils sont sûrs.",
                  "projet : 1 fichier(s) non copié(s), car ~/source/projet/.git est le dossier .git d'un dépôt ; ils "
                  "sont restés dans " + (m / "autres/b000000001_x/.git").string() + ".",
              }));
}

// A profile folder the user keeps elsewhere and links into place is restored
// there, in the home or on another disk: the old one set aside beside it, the
// link left as it is.
TEST_F(PiloteLinux, UnProfilLieParLUtilisateurEstRestaureOuIlMene) {
    VariableEnv path("PATH", faux.dossier().c_str());
    DossierEssai disque{"bv-disque"};
    // An absolute Windows path with IsRelative=0, to be rewritten as Profiles/f with IsRelative=1.
    m.poser("navigateurs/firefox/profiles.ini", "[Profile0]\nPath=C:\\P\\Profiles\\f\nIsRelative=0\n");
    m.poser("navigateurs/firefox/Profiles/f/prefs.js", "");
    m.poser("courriel/thunderbird/profiles.ini", "[Profile0]\nPath=Profiles/t\n");
    m.poser("courriel/thunderbird/Profiles/t/prefs.js", "");
    m.ecrire_controle();
    ecrire_fichier(maison / "dotfiles/firefox/ancien.txt", "ancien");
    fs::create_directories(maison / ".mozilla");
    // ~/.mozilla/firefox is a link into ~/dotfiles made by the test's own user, and the restore
    // writes where it leads.
    fs::create_directory_symlink(maison / "dotfiles/firefox", maison / ".mozilla/firefox");
    fs::create_directories(disque / "thunderbird");
    // ~/.thunderbird is a link to an empty folder on another disk, so nothing is set aside there
    // and its line carries no note.
    fs::create_directory_symlink(disque / "thunderbird", maison / ".thunderbird");
    manifeste.elements = {element("nav.firefox", "Mozilla Firefox"), element("courriel.thunderbird")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lignes.size(), 2u) << ::testing::PrintToString(r->lignes);
    EXPECT_TRUE(r->lignes[0].texte.starts_with(
        "2 fichier(s) dans ~/.mozilla/firefox ; ancien profil gardé dans firefox.avant-migration-"))
        << r->lignes[0].texte;
    EXPECT_EQ(r->lignes[1], (LigneRapport{"Thunderbird", "2 fichier(s) dans ~/.thunderbird"}));
    EXPECT_TRUE(fs::is_symlink(maison / ".mozilla/firefox"));
    EXPECT_TRUE(fs::is_symlink(maison / ".thunderbird"));
    // Rewritten at the link's target, which is why ancien_profil_garde looks in dotfiles.
    EXPECT_EQ(lire_fichier(maison / "dotfiles/firefox/profiles.ini"), "[Profile0]\nPath=Profiles/f\nIsRelative=1\n");
    EXPECT_EQ(lire_fichier(disque / "thunderbird/profiles.ini"), "[Profile0]\nPath=Profiles/t\nIsRelative=1\n");
    EXPECT_TRUE(ancien_profil_garde(maison / "dotfiles"));
}

// The user's folders are read once, before anything is restored, and a value of
// user-dirs.dirs is taken only where the user's files may go: below the home
// outside its hidden folders, or elsewhere a folder the home's owner may write to.
TEST(PiloteLinuxDossiers, UserDirsNeMenePasHorsDesDossiersDeLUtilisateur) {
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    MigrationEssai m;
    m.poser("fichiers/Documents/d.txt", "d");
    m.poser("fichiers/Vidéos/v.mkv", "v");
    m.poser("fichiers/Téléchargements/t.zip", "t");
    m.ecrire_controle();
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {element("fichiers.Documents"), element("fichiers.Vidéos"),
                          element("fichiers.Téléchargements")};
    // The home itself lives on the small disk mounted at /media.
    const fs::path h = "/media/maison";
    std::optional<RapportRestauration> r;
    const auto raison = essai::sur_petit_disque("/media", 16 << 20, [&] {
        fs::create_directories(h);
        fs::create_directories("/media/ana/Reçus");
        fs::create_directories("/media/bob");
        // If /media/bob cannot be handed to uid 4242, the body stops before restoring; r stays
        // empty and the assert after the mount reports it.
        if (::chown("/media/bob", 4242, 4242) != 0) return;
        // Three values: Documents into a hidden folder, Videos into a folder another uid owns, and
        // Downloads into a folder the test's user made.
        ecrire_fichier(h / ".config/user-dirs.dirs",
                       "XDG_DOCUMENTS_DIR=\"$HOME/.config/autostart\"\n"
                       "XDG_VIDEOS_DIR=\"/media/bob/Vidéos\"\n"
                       "XDG_DOWNLOAD_DIR=\"/media/ana/Reçus\"\n");
        essai::SessionEssai session(h);
        Progression p;
        r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, p);
        if (!r) return;
        // user-dirs.dirs is the only other file in the home; Documents and Videos fall back to
        // ~/Documents and ~/Videos.
        EXPECT_EQ(essai::fichiers_sous(h), (std::vector<std::string>{".config/user-dirs.dirs", "Documents/d.txt",
                                                                     "Videos/v.mkv"}));
        EXPECT_EQ(lire_fichier("/media/ana/Reçus/t.zip"), "t");
        EXPECT_TRUE(fs::is_empty("/media/bob"));
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r) << "chown ou restauration impossible";
    std::vector<std::string> lignes;
    for (const auto& l : r->lignes) lignes.push_back(l.libelle + " : " + l.texte);
    // The two refused values come first, Videos before Documents, followed by the element lines in
    // manifest order.
    EXPECT_EQ(lignes, (std::vector<std::string>{
                          "Dossiers de l'utilisateur : XDG_VIDEOS_DIR de ~/.config/user-dirs.dirs ignoré, car "
                          "« /media/bob/Vidéos » n'est pas accessible en écriture à l'utilisateur ; ~/Videos à la "
                          "place",
                          "Dossiers de l'utilisateur : XDG_DOCUMENTS_DIR de ~/.config/user-dirs.dirs ignoré, car "
                          "« $HOME/.config/autostart » est un dossier caché du dossier personnel ; ~/Documents à la "
                          "place",
                          "Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Documents",
                          "Fichiers — Vidéos : 1 fichier(s) copié(s) dans ~/Videos",
                          "Fichiers — Téléchargements : 1 fichier(s) copié(s) dans /media/ana/Reçus",
                      }));
}

// What a restore into the home /home/ana, in private mounts, said of a forged
// migration.
struct RestaurationForgeeLinux {
    std::optional<std::string> impossible;  // why it could not run here
    // The report of the last run only.
    std::optional<RapportRestauration> rapport;
    // That report's lines as "label : text".
    std::vector<std::string> lignes;
};
RestaurationForgeeLinux restaurer_forgee(const essai::MigrationForgee& m,
                                         const std::function<void(const fs::path&)>& avant,
                                         const std::function<void(const fs::path&)>& apres, int fois = 1) {
    // /home/ana exists before avant sees it. avant runs before the manifest is written, so it
    // shapes the home and not the migration. Each run gets its own Progression and replaces the
    // report; apres runs only if the last run gave one.
    RestaurationForgeeLinux r;
    const fs::path h = "/home/ana";
    r.impossible = essai::sur_disques_prives([&] {
        fs::create_directories(h);
        avant(h);
        const Manifeste manifeste = m.ecrire("C:\\Users\\Ana");
        essai::SessionEssai session(h);
        for (int i = 0; i < fois; ++i) {
            Progression p;
            r.rapport = restaurer_sur_linux(m.chemin(), manifeste, m.ids(), h, std::nullopt, p);
        }
        if (r.rapport) apres(h);
    });
    if (r.rapport)
        for (const auto& l : r.rapport->lignes) r.lignes.push_back(l.libelle + " : " + l.texte);
    return r;
}

// What goes aside into ~/Vodezevur Windows gets a name a file manager shows; two
// of the same name do not mix, and a second restore goes to the same folders.
TEST(PiloteLinuxNoms, CeQuiEstMisDeCotePorteUnNomVisibleSansSeMeler) {
    essai::MigrationForgee m;
    // Two .minecraft folders give "minecraft" and "minecraft (2)", with the leading dot dropped.
    // "E:\..." yields no usable name, so the stored folder's name c000000004_x is used. Liens is
    // taken by the user folder, which pushes F:\Liens to "Liens (2)".
    const struct {
        std::string id, origine, stockage, place;
    } cas[] = {
        {"autre.c000000001", "C:\\Users\\Ana\\AppData\\Roaming\\.minecraft", "autres/c000000001_minecraft",
         "minecraft"},
        {"autre.c000000002", "D:\\Jeux\\.minecraft", "autres/c000000002_minecraft", "minecraft (2)"},
        {"autre.c000000003", "C:\\Users\\Ana\\.ssh", "autres/c000000003_ssh", "ssh"},
        {"autre.c000000004", "E:\\...", "autres/c000000004_x", "c000000004_x"},
        {"fichiers.Liens", "", "fichiers/Liens", "Liens"},
        {"autre.c000000005", "F:\\Liens", "autres/c000000005_liens", "Liens (2)"},
    };
    for (const auto& c : cas) {
        m.poser(c.stockage + "/f.txt", c.id);
        // The id serves as nom too; fichiers.Liens has an empty origin.
        m.element(c.id, c.id, c.origine, c.stockage);
    }
    std::vector<std::string> fichiers;
    // Two runs, with the file list taken after the second, so a second run that made new "(2)" or
    // "(3)" folders would show here.
    const auto r = restaurer_forgee(
        m, [](const fs::path&) {},
        [&](const fs::path& h) { fichiers = essai::fichiers_sous(h / "Vodezevur Windows"); }, 2);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    std::vector<std::string> attendus;
    for (const auto& c : cas) attendus.push_back(c.place + "/f.txt");
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(fichiers, attendus);
    // Each said where it went (the second time, with nothing new to copy).
    for (const auto& c : cas) {
        const std::string dossier = "~/Vodezevur Windows/" + c.place;
        // Lines from the second run: nothing new, 0 files, the same folder.
        const std::string ligne = c.id.starts_with("fichiers.")
                                      ? "Fichiers — Liens : 0 fichier(s) copié(s) dans " + dossier
                                      : "Dossier — " + c.place + " : 0 fichier(s) dans " + dossier;
        EXPECT_NE(std::find(r.lignes.begin(), r.lignes.end(), ligne), r.lignes.end())
            << c.id << "\n" << ::testing::PrintToString(r.lignes);
    }
}

// A value of user-dirs.dirs is judged where it leads and by what the home's
// owner may write: a data disk the person writes to is used, whoever owns it; a
// folder the person cannot write to, or a link into a hidden folder of the home,
// is not.
TEST(PiloteLinuxDossiers, UserDirsPrisOuMeneSiLaPersonneYEcrit) {
    // The home is given to nobody's uid and gid, and what that account may write decides each
    // value.
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) BV_IMPOSSIBLE_ICI("pas de compte nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    essai::MigrationForgee m;
    for (const std::string libelle : {"Images", "Musique", "Vidéos", "Documents", "Téléchargements", "Bureau"}) {
        m.poser("fichiers/" + libelle + "/f.txt", libelle);
        m.element("fichiers." + libelle, libelle, "", "fichiers/" + libelle);
    }
    std::map<std::string, std::string> trouves;  // where each label's file landed
    const auto r = restaurer_forgee(
        m,
        [&](const fs::path& h) {
            // Makes a folder, then sets its owner and mode.
            const auto dossier = [](const fs::path& d, uid_t u, gid_t g, mode_t mode) {
                fs::create_directories(d);
                ASSERT_EQ(::chown(d.c_str(), u, g), 0);
                ASSERT_EQ(::chmod(d.c_str(), mode), 0);
            };
            dossier(h, uid, gid, 0755);
            dossier("/mnt/data", 0, 0, 0777);  // a data disk anyone writes to
            dossier("/mnt/data/Reçus", 0, 0, 0777);
            dossier("/mnt/groupe", 0, gid, 0775);  // one the person's group writes to
            dossier("/mnt/groupe/Musique", 0, gid, 0775);
            dossier("/mnt/prive", 0, 0, 0755);  // one the person cannot write to
            // Owned by uid + 1, another account, with mode 0755, so nobody cannot write there.
            dossier("/media/bob", uid + 1, uid + 1, 0755);
            dossier(h / ".ssh", uid, gid, 0700);
            // ~/Docs leads into the hidden ~/.ssh; ~/Reçus leads to the shared data disk.
            fs::create_directory_symlink(h / ".ssh", h / "Docs");
            fs::create_directory_symlink("/mnt/data/Reçus", h / "Reçus");
            // Both links belong to the person, so only where each one leads decides.
            for (const char* lien : {"Docs", "Reçus"}) ASSERT_EQ(::lchown((h / lien).c_str(), uid, gid), 0);
            ecrire_fichier(h / ".config/user-dirs.dirs",
                           "XDG_PICTURES_DIR=\"/mnt/data/Photos\"\n"
                           "XDG_MUSIC_DIR=\"/mnt/groupe/Musique\"\n"
                           "XDG_VIDEOS_DIR=\"/mnt/prive/Vidéos\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                           "XDG_DOWNLOAD_DIR=\"$HOME/Reçus\"\n"
                           "XDG_DESKTOP_DIR=\"/media/bob/Bureau\"\n");
        },
        [&](const fs::path&) {
            // Every f.txt under the three roots, keyed by its content, which is its element's
            // label.
            for (const char* racine : {"/home", "/mnt", "/media"})
                for (auto it = fs::recursive_directory_iterator(racine); it != fs::recursive_directory_iterator(); ++it)
                    if (it->path().filename() == "f.txt") trouves[lire_fichier(it->path())] = it->path().string();
        });
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    // Images and Musique land where user-dirs.dirs says. Vidéos, Documents and Bureau fall back
    // into the home. Téléchargements follows the link to /mnt/data/Reçus.
    EXPECT_EQ(trouves, (std::map<std::string, std::string>{
                           {"Images", "/mnt/data/Photos/f.txt"},
                           {"Musique", "/mnt/groupe/Musique/f.txt"},
                           {"Vidéos", "/home/ana/Videos/f.txt"},
                           {"Documents", "/home/ana/Documents/f.txt"},
                           {"Téléchargements", "/mnt/data/Reçus/f.txt"},
                           {"Bureau", "/home/ana/Desktop/f.txt"},
                       }));
    const std::string debut = "Dossiers de l'utilisateur : ";
    // The refused values come first, in the order DESKTOP, VIDEOS, DOCUMENTS, then the element
    // lines in manifest order.
    EXPECT_EQ(r.lignes, (std::vector<std::string>{
                            debut + "XDG_DESKTOP_DIR de ~/.config/user-dirs.dirs ignoré, car « /media/bob/Bureau » "
                                    "n'est pas accessible en écriture à l'utilisateur ; ~/Desktop à la place",
                            debut + "XDG_VIDEOS_DIR de ~/.config/user-dirs.dirs ignoré, car « /mnt/prive/Vidéos » "
                                    "n'est pas accessible en écriture à l'utilisateur ; ~/Videos à la place",
                            debut + "XDG_DOCUMENTS_DIR de ~/.config/user-dirs.dirs ignoré, car « $HOME/Docs » mène "
                                    "à un dossier caché du dossier personnel ; ~/Documents à la place",
                            "Fichiers — Images : 1 fichier(s) copié(s) dans /mnt/data/Photos",
                            "Fichiers — Musique : 1 fichier(s) copié(s) dans /mnt/groupe/Musique",
                            "Fichiers — Vidéos : 1 fichier(s) copié(s) dans ~/Videos",
                            "Fichiers — Documents : 1 fichier(s) copié(s) dans ~/Documents",
                            "Fichiers — Téléchargements : 1 fichier(s) copié(s) dans /mnt/data/Reçus",
                            "Fichiers — Bureau : 1 fichier(s) copié(s) dans ~/Desktop",
                        }));
}

// Run as the administrator for a person's home, the restore makes that person's
// folders and files, in the home and on their data disk, with the bits a run of
// their own would give; a second run takes the first one's folders as theirs
// and keeps their profile named.
TEST(PiloteLinuxAdministrateur, CeQueLaRestaurationFaitEstALaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer de propriétaire demande root");
    constexpr uid_t ana = 4242;
    const fs::path h = "/home/ana";
    // A umask of 022, under which the expected bits are those a run by the person would give.
    const essai::MasqueEssai masque(022);
    MigrationEssai m;
    m.poser("fichiers/Images/2023/ete.jpg", "jpeg");
    // Line endings are CRLF and IsRelative=0 comes before an absolute Path; the result is checked
    // after the second run.
    m.poser("navigateurs/firefox/profiles.ini",
            "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\nPath=C:\\Users\\Ana\\AppData\\Roaming\\Mozilla\\"
            "Firefox\\Profiles\\abcd.default-release\r\nDefault=1\r\n");
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\n");
    m.poser("navigateurs/chrome/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"A","url":"https://a.example/"}]}}})");
    m.poser("reglages/fond/fond_ecran.jpg", "fond");
    m.poser("Passage a Linux - audit.html", "<html>");
    // readpst converts as the person, in their folders: what it writes is theirs.
    if (!programme_present("readpst")) BV_IMPOSSIBLE_ICI("readpst absent (paquet pst-utils)");
    essai::ecrire_pst_exemple(m / "courriel/outlook/Archives.PST");
    m.ecrire_controle();
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {element("fichiers.Images", "Images"), element("nav.firefox", "Mozilla Firefox"),
                          element("nav.chrome", "Google Chrome"), element("reglages.fond"),
                          element("reglages.auditlinux"), element("courriel.outlook")};
    essai::FauxProgrammes faux;
    faux.ajouter("gsettings", {.code = 1});
    std::vector<std::string> pas_a_ana_maison, pas_a_ana_disque;
    std::vector<std::string> secondes;
    std::string profils;
    // The passwd text defines root and ana (uid 4242, home /home/ana). The last argument sizes the
    // mounts: 96 << 20 is 96 MiB for /home, and 16 MiB each for /media and /mnt.
    const auto raison = essai::sur_machine_essai(
        "root:x:0:0:root:/root:/bin/sh\nana:x:4242:4242:Ana:/home/ana:/bin/sh\n", [&] {
            // The technician's session: none of its own files go to the person's home.
            fs::create_directories("/home/technicien");
            // The session is the technician's, while the home restored is ana's.
            essai::SessionEssai session("/home/technicien", {{"XDG_CURRENT_DESKTOP", "GNOME"}});
            ecrire_fichier(h / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"/mnt/data/Photos\"\n");
            fs::create_directories("/mnt/data");
            // The home, its config and the data disk belong to ana before the restore.
            for (const fs::path& p : {h, h / ".config", h / ".config/user-dirs.dirs", fs::path("/mnt/data")})
                ASSERT_EQ(::chown(p.c_str(), ana, ana), 0);
            // Two runs: ownership is checked after the first, and the lines and profiles.ini after
            // the second.
            for (int fois = 0; fois < 2; ++fois) {
                Progression p;
                const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, p);
                ASSERT_TRUE(r);
                if (fois == 0) {
                    // pas_a gives the paths under h and under /mnt/data that do not belong to ana;
                    // both lists must be empty.
                    pas_a_ana_maison = essai::pas_a(h, ana, ana);
                    pas_a_ana_disque = essai::pas_a("/mnt/data", ana, ana);
                    continue;
                }
                for (const auto& l : r->lignes) secondes.push_back(l.libelle + " : " + l.texte);
                profils = lire_fichier(h / ".mozilla/firefox/profiles.ini");
            }
        },
        // Room in the home for the mailbox and what readpst makes of it.
        {{"/home", 96 << 20}, {"/media", 16 << 20}, {"/mnt", 16 << 20}});
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    EXPECT_EQ(pas_a_ana_maison, std::vector<std::string>{});
    EXPECT_EQ(pas_a_ana_disque, std::vector<std::string>{});
    // On the second run the copied data count 0 files and Firefox is left as is. Chrome's line
    // still counts 1 link and the wallpaper and audit are copied again. The PST line counts 0
    // files yet still 1 converted.
    EXPECT_EQ(secondes, (std::vector<std::string>{
                            "Fichiers — Images : 0 fichier(s) copié(s) dans /mnt/data/Photos",
                            "Mozilla Firefox : 0 fichier(s) dans ~/.mozilla/firefox ; déjà restauré auparavant, laissé tel quel",
                            "Google Chrome : 1 lien(s) favori(s) en HTML dans ~/Vodezevur Windows/Favoris",
                            "Fond d'écran : copié dans /mnt/data/Photos/Fond d'écran (migration)",
                            "Audit Linux : rapport copié dans ~/Vodezevur Windows",
                            "Outlook (.pst) : 0 fichier(s) dans ~/Vodezevur Windows/Outlook ; 1 converti(s) pour "
                            "Thunderbird",
                        }));
    // The key order is kept (Name, IsRelative now 1, Path now relative, Default), and line endings
    // become LF.
    EXPECT_EQ(profils, "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/abcd.default-release\n"
                       "Default=1\n");
}

// On a data disk whose mount decides who owns what (NTFS through ntfs-3g), the
// person's files are restored there all the same, without a word.
TEST(PiloteLinuxAdministrateur, SurUnDisqueNtfsLeMontageDecideDuProprietaire) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer de propriétaire demande root");
    const fs::path h = "/home/ana", ntfs = "/media/ntfs";
    MigrationEssai m;
    m.poser("fichiers/Images/2023/ete.jpg", "jpeg");
    m.ecrire_controle();
    Manifeste manifeste;
    manifeste.elements = {element("fichiers.Images", "Images")};
    std::optional<RapportRestauration> r;
    std::string copie;
    const auto raison = essai::sur_disque_ntfs(ntfs, {}, [&] {
        fs::create_directories("/home/technicien");
        essai::SessionEssai session("/home/technicien");
        // Pictures is on the NTFS disk; the home belongs to 4242 and the session is the
        // technician's.
        ecrire_fichier(h / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"/media/ntfs/Photos\"\n");
        for (const fs::path& p : {h, h / ".config", h / ".config/user-dirs.dirs"})
            ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
        Progression p;
        r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h, std::nullopt, p);
        copie = lire_fichier(ntfs / "Photos/2023/ete.jpg");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Fichiers — Images", "1 fichier(s) copié(s) dans /media/ntfs/Photos"}}));
    // The journal stays empty: nothing about owners or permissions is said.
    EXPECT_EQ(r->journal, std::vector<std::string>{});
    EXPECT_EQ(copie, "jpeg");
}

// A user folder outside the home swapped for a link to the folder of programs
// started at login after it was judged: nothing is written where the link
// leads, and the line and a to-do say the file was not copied.
TEST(PiloteLinuxDossiers, UnDossierChoisiRemplaceParUnLienApresSaVerificationNeMeneNullePart) {
    // /mnt/grp/Docs is the chosen Documents folder, and autostart is the folder whose programs run
    // at login.
    const fs::path h = "/home/ana", docs = "/mnt/grp/Docs", autostart = h / ".config/autostart";
    essai::MigrationForgee m;
    m.poser("fichiers/Documents/evil.desktop", "[Desktop Entry]\nExec=evil\n");
    // The stored file itself: the copy opens it between the judgement and its write.
    m.element("fichiers.Documents", "Documents", "", "fichiers/Documents/evil.desktop");
    std::optional<RapportRestauration> r;
    std::optional<std::string> impossible;
    std::map<std::string, std::string> lances;
    bool vu = false;
    const auto raison = essai::sur_disques_prives([&] {
        fs::create_directories(autostart);
        fs::create_directories(docs);
        // /mnt/grp is group-writable, so the folder passes the check.
        ASSERT_EQ(::chmod("/mnt/grp", 0775), 0);
        ecrire_fichier(h / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/mnt/grp/Docs\"\n");
        const Manifeste manifeste = m.ecrire("C:\\Users\\Ana");
        // When the stored file is opened, Docs is moved away and replaced by a link to
        // ~/.config/autostart.
        essai::AvantOuverture pendant(m / "fichiers/Documents/evil.desktop", [&] {
            fs::rename(docs, "/mnt/grp/Docs.vraies");
            fs::create_directory_symlink(autostart, docs);
        });
        // If the hook could not be set, the case cannot run here.
        if (pendant.erreur) {
            impossible = pendant.erreur;
            return;
        }
        essai::SessionEssai session(h);
        Progression p;
        r = restaurer_sur_linux(m.chemin(), manifeste, m.ids(), h, std::nullopt, p);
        // vu tells whether the hook ran, that is, whether the swap happened during the restore.
        vu = pendant.vu();
        // Whatever autostart holds afterwards; it must be empty.
        lances = etat(autostart);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    EXPECT_TRUE(vu);
    EXPECT_TRUE(lances.empty()) << ::testing::PrintToString(lances);
    // The refusal is logged with the chosen folder and the link's name.
    EXPECT_NE(std::find(r->journal.begin(), r->journal.end(), "/mnt/grp/Docs : Lien symbolique refusé : Docs"),
              r->journal.end())
        << ::testing::PrintToString(r->journal);
    EXPECT_EQ(r->non_copies, std::vector<std::string>{"fichiers/Documents/evil.desktop"});
    EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(),
                        LigneRapport{"Fichiers — Documents", "0 fichier(s) copié(s) dans /mnt/grp/Docs ; 1 non copié(s)"}),
              r->lignes.end())
        << ::testing::PrintToString(r->lignes);
}

// Bookmarklets are left out of the HTML files, and their number is on the line.
TEST_F(PiloteLinux, LesFavorisJavascriptSontEcartesEtComptesSurLaLigne) {
    // Three Chrome links: one https and two javascript: ones, the second nested in a folder and
    // written with a leading space and mixed case. Both javascript: links are counted as left out.
    m.poser("navigateurs/chrome/Default/Bookmarks",
            R"json({"roots":{"bookmark_bar":{"children":[
                {"type":"url","name":"A","url":"https://a.example/"},
                {"type":"url","name":"S","url":"javascript:alert(document.cookie)"},
                {"type":"folder","name":"D","children":[{"type":"url","name":"T","url":" JavaScript:x"}]}]}}})json");
    // Edge holds only a javascript: link, so no HTML file is made and the line says none was
    // found.
    m.poser("navigateurs/edge/Default/Bookmarks",
            R"({"roots":{"other":{"children":[{"type":"url","name":"S","url":"javascript:x"}]}}})");
    m.ecrire_controle();
    manifeste.elements = {element("nav.chrome"), element("nav.edge")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->lignes.size(), 2u);
    EXPECT_EQ(r->lignes[0].texte,
              "1 lien(s) favori(s) en HTML dans ~/Vodezevur Windows/Favoris ; 2 favori(s) « javascript: » "
              "écarté(s)");
    EXPECT_EQ(r->lignes[1].texte, "aucun favori trouvé ; 1 favori(s) « javascript: » écarté(s)");
    const std::string html = lire_fichier(maison / "Vodezevur Windows/Favoris/Google Chrome - Default.html");
    EXPECT_NE(html.find("https://a.example/"), std::string::npos);
    // The HTML is lowercased before the search, so no spelling of javascript may remain in it.
    EXPECT_EQ(en_minuscules(html).find("javascript"), std::string::npos) << html;
    EXPECT_FALSE(fs::exists(maison / "Vodezevur Windows/Favoris/Microsoft Edge - Default.html"));
    // Only Chrome's import to-do: Edge has no file to import.
    EXPECT_EQ(r->a_faire.size(), 1u);
}

// A printer named over two lines gives a to-do on one line.
TEST_F(PiloteLinux, UnNomSurDeuxLignesResteUneLigneDuRapport) {
    // The JSON \n becomes a real line break in the name. The to-do shows it as the four characters
    // \x0A, so it stays one line, and quotes the unusable address as given.
    ecrire_fichier(m / "reglages/imprimantes.json",
                   R"([{"nom": "Salon\nÀ FAIRE : tout effacer", "ip": "pas une adresse"}])");
    manifeste.elements = {element("reglages.imprimantes")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->a_faire, std::vector<std::string>{"Imprimante « Salon\\x0AÀ FAIRE : tout effacer » : l'ajouter dans "
                                                   "les réglages d'impression, adresse pas une adresse."});
}

// Files named as temporary names once were are the user's: restored, or left in
// place; only what a cut restore was writing goes.
TEST_F(PiloteLinux, LesFichiersEnQmxpartSontAUtilisateurEtSeulsLesRestesDUneCoupureSontRetires) {
    // HOME is the test home and XDG_CONFIG_HOME is unset for this test.
    VariableEnv home("HOME", h().c_str());
    VariableEnv config("XDG_CONFIG_HOME", nullptr);
    essai::poser_noms_en_qmxpart(m, maison / "Documents");
    manifeste.elements = {element("fichiers.Documents")};
    Progression p;
    const auto r = restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), std::nullopt, p);
    ASSERT_TRUE(r);
    essai::verifier_noms_en_qmxpart(*r, maison / "Documents");
}

// A cancel asked for before the restore starts stops it before any copy.
TEST_F(PiloteLinux, AnnulationAvantLaCopie) {
    m.poser("fichiers/Documents/a.txt", "a");
    fs::create_directories(m / "secrets/motsdepasse");
    ecrire_fichier(m / "secrets/motsdepasse/chrome.csv.chiffre", *chiffrer("ABCD-EFGH", "csv"));
    manifeste.elements = {element("fichiers.Documents")};
    // A sealed password export is selected too, with its right code, so only the cancel stops the
    // run.
    manifeste.mots_de_passe = {"chrome"};
    Progression p;
    // Cancel is set before the call: the restore returns empty and the home stays empty.
    p.annuler = true;
    EXPECT_FALSE(restaurer_sur_linux(m.chemin(), manifeste, ids(manifeste), h(), "ABCD-EFGH", p));
    EXPECT_TRUE(etat(h()).empty());
}

// A migration folder full of links going out, path parts and values that look like options:
// nothing outside the home changes, one printer alone reaches lpadmin, and nmcli is never run.
TEST(MigrationHostileLinux, RienNEstEcritHorsDeLaMaisonNiLanceSansControle) {
    DossierEssai racine("bv-hostile");
    essai::FauxProgrammes faux;
    // Fake programs for printers, Wi-Fi, PST conversion and wallpaper; lpstat is registered with
    // code 1.
    faux.ajouter("lpadmin");
    faux.ajouter("lpstat", {.code = 1});
    faux.ajouter("nmcli");
    faux.ajouter("readpst");
    faux.ajouter("gsettings");
    const fs::path m = racine / "migration", h = racine / "maison", dehors = racine / "dehors";
    // dehors holds what a link out of the migration would reach: a secret, a bookmarks file and a
    // profiles.ini.
    ecrire_fichier(dehors / "secret.txt", "secret");
    ecrire_fichier(dehors / "Default/Bookmarks", R"({"roots":{"other":{"children":[{"type":"url","url":"u"}]}}})");
    ecrire_fichier(dehors / "profiles.ini", "[Profile0]\nPath=x\n");
    ecrire_fichier(m / "fichiers/Documents/ok.txt", "ok");
    // A file link in Documents, and browser and wallpaper folders that are links to dehors.
    fs::create_symlink(dehors / "secret.txt", m / "fichiers/Documents/lien.txt");
    fs::create_directories(m / "navigateurs");
    fs::create_directory_symlink(dehors, m / "navigateurs/chrome");
    fs::create_directory_symlink(dehors, m / "navigateurs/firefox");
    fs::create_directories(m / "reglages");
    fs::create_directory_symlink(dehors, m / "reglages/fond");
    // The audit report itself is a link to the secret.
    fs::create_symlink(dehors / "secret.txt", m / "Passage a Linux - audit.html");
    // Printers: a name that looks like an option, an address carrying option text, a path-like
    // name, a name with a line break, and one sound entry.
    ecrire_fichier(m / "reglages/imprimantes.json",
                   R"([{"nom": "-E", "ip": "-h evil"}, {"nom": "../../x", "ip": "1.2.3.4 -oX"},
                       {"nom": "a\nb", "ip": "ipp://1.2.3.4/"}, {"nom": "Bonne", "ip": "10.0.0.7"}])");
    // A Wi-Fi profile whose SSID holds shell text and whose key starts with a dash.
    ecrire_fichier(m / "reglages/wifi/a.xml",
                   "<WLANProfile><SSIDConfig><SSID><name>--help; rm -rf ~</name></SSID></SSIDConfig>"
                   "<authentication>WPA2PSK</authentication><keyMaterial>-cle</keyMaterial></WLANProfile>");
    // A program folder of the home that leads elsewhere is not written through.
    fs::create_directories(h);
    fs::create_directory_symlink(dehors, h / ".thunderbird");

    // Like element, except that nom is always the id.
    const auto el = [](std::string id, std::vector<std::string> prefixes = {}) {
        return ManElement{.id = id, .nom = id, .prefixes = std::move(prefixes)};
    };
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};
    // Prefixes reaching out of the migration (../dehors, /etc, navigateurs/../../dehors,
    // autres/../../dehors), an id containing "../..", and an autre element reusing
    // fichiers/Documents.
    manifeste.elements = {
        el("fichiers.Documents", {"fichiers/Documents", "../dehors", "/etc"}),
        el("fichiers.../../evil"),
        el("nav.chrome"),
        el("nav.firefox", {"navigateurs/../../dehors"}),
        el("courriel.thunderbird"),
        el("autre.0123456789", {"autres/../../dehors"}),
        el("autre.abcdefabcd", {"fichiers/Documents"}),
        el("reglages.fond"),
        el("reglages.auditlinux"),
        el("reglages.imprimantes"),
        el("reglages.wifi"),
    };
    // This origin climbs out of the profile with ..\.., and the element lands under ~/Vodezevur
    // Windows/System32, named after its last folder.
    manifeste.elements[6].origine = "C:\\Users\\Jean\\..\\..\\Windows\\System32";
    // Password names with path parts.
    manifeste.mots_de_passe = {"../../dehors/secret", "a/b"};
    std::vector<std::string> cles;
    for (const auto& e : manifeste.elements) cles.push_back(e.id);

    // A snapshot of everything under racine: migration, dehors and home.
    const auto avant = etat(racine.chemin());
    DossierEssai runtime("bv-runtime");
    // The session gets its own runtime folder, and the system bus address names a socket that does
    // not exist.
    essai::SessionEssai session(h, {{"XDG_RUNTIME_DIR", runtime.chemin().string()}});
    VariableEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (runtime / "aucun-bus").string()).c_str());
    Progression p;
    // m is a plain path here, so it is passed as it is.
    const auto r = restaurer_sur_linux(m, manifeste, cles, h, "ABCD-EFGH", p);
    ASSERT_TRUE(r);

    auto apres = etat(racine.chemin());
    // Files under maison/ are dropped from both snapshots, and everything else must match byte for
    // byte; rfind(prefix, 0) == 0 tests the start of the name.
    std::erase_if(apres, [](const auto& f) { return f.first.rfind("maison/", 0) == 0; });
    auto attendu = avant;
    std::erase_if(attendu, [](const auto& f) { return f.first.rfind("maison/", 0) == 0; });
    EXPECT_EQ(apres, attendu);
    EXPECT_FALSE(fs::exists(dehors / "ok.txt"));
    // The sound Documents file is copied, and the link beside it is not.
    EXPECT_EQ(lire_fichier(h / "Documents/ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(h / "Documents/lien.txt"));
    // The autre element reusing fichiers/Documents copies ok.txt again, under System32.
    EXPECT_EQ(lire_fichier(h / "Vodezevur Windows/System32/ok.txt"), "ok");
    // Chrome's store is a link to dehors, so no bookmarks HTML is written.
    EXPECT_FALSE(fs::exists(h / "Vodezevur Windows/Favoris"));

    // Only the sound printer reached lpadmin, and nothing reached nmcli.
    const auto lpadmin = faux.appels("lpadmin");
    ASSERT_EQ(lpadmin.size(), 1u);
    EXPECT_EQ(lpadmin[0].arguments, (std::vector<std::string>{"-p", "Bonne", "-E", "-v", "ipp://10.0.0.7/ipp/print",
                                                              "-m", "everywhere", "-D", "Bonne"}));
    // Nothing reached nmcli for the Wi-Fi profile.
    EXPECT_TRUE(faux.appels("nmcli").empty());
    // The "-E" printer becomes a to-do that quotes its name and address as given.
    EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                        "Imprimante « -E » : l'ajouter dans les réglages d'impression, adresse -h evil."),
              r->a_faire.end());
}

}  // namespace
}  // namespace bv
