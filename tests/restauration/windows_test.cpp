#include "restauration/windows.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <ctime>
#include <functional>

#include "commun/texte.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::fichiers_sous;
using essai::lire_fichier;
using essai::MigrationEssai;

ManElement element(std::string id, std::vector<std::string> prefixes = {}) {
    return ManElement{.id = id, .nom = "Nom " + id, .prefixes = std::move(prefixes)};
}

// The folder beside `dossier` that a restore set it aside as; empty when none.
fs::path mis_de_cote(const fs::path& dossier) {
    std::vector<fs::path> trouves;
    for (const auto& e : fs::directory_iterator(dossier.parent_path()))
        if (e.path().filename().string().starts_with(dossier.filename().string() + ".avant-migration-"))
            trouves.push_back(e.path());
    EXPECT_LE(trouves.size(), 1u) << dossier;
    return trouves.empty() ? fs::path() : trouves.front();
}

// Sticky Notes keeps its notes in a SQLite database: `note` added to the one at
// `base` (made when missing) by sqlite3 itself; its exit status.
int ajouter_note(const fs::path& base, const std::string& note) {
    fs::create_directories(base.parent_path());
    int code = -1;
    essai::sortie_de("sqlite3 '" + base.string() + "' \"CREATE TABLE IF NOT EXISTS Note(Text TEXT); INSERT INTO Note "
                     "VALUES('" + essai::remplacer(note, "'", "''") + "');\" 2>&1",
                     &code);
    return code;
}
// Its notes, in order, one a line, as sqlite3 reads them.
std::string notes_de(const fs::path& base) {
    return essai::sortie_de("sqlite3 '" + base.string() + "' 'SELECT Text FROM Note' 2>&1");
}

// The text of the first line about `libelle`; empty when none.
std::string texte_de(const RapportRestauration& r, const std::string& libelle) {
    for (const auto& l : r.lignes)
        if (l.libelle == libelle) return l.texte;
    return {};
}

struct PiloteWindows : ::testing::Test {
    MigrationEssai m;
    DossierEssai cible{"bv-cible"};
    // The decrypted site passwords go to a private folder of the session's.
    DossierEssai execution{"bv-execution"};
    essai::VariableEnv runtime{"XDG_RUNTIME_DIR", execution.chemin().c_str()};
    Progression p;
    Manifeste manifeste{.profil = "C:\\Users\\Jean"};

    std::optional<RapportRestauration> restaurer(std::vector<std::string> cles = {}, bool session = false,
                                                 std::optional<std::string> code = std::nullopt) {
        if (cles.empty())
            for (const auto& e : manifeste.elements) cles.push_back(e.id);
        m.ecrire_controle();
        return restaurer_sur_windows(m.chemin(), manifeste, cles, cible.chemin(), session, code, p);
    }
};

// A program folder is only set aside to make room for what was stored: with
// nothing stored (or only a refused link), the user's own profile stays in use.
TEST_F(PiloteWindows, SansRienDeStockeLeProfilExistantResteEnPlace) {
    const fs::path profil = cible.chemin() / "AppData/Local/Google/Chrome/User Data";
    ecrire_fichier(profil / "Local State", "le profil en service");
    for (const bool lien : {false, true}) {
        if (lien) {
            fs::create_directories(m.chemin() / "navigateurs");
            fs::create_directory_symlink("/etc", m.chemin() / "navigateurs/chrome");
        }
        manifeste.elements = {element("nav.chrome", {"navigateurs/chrome"})};
        ASSERT_TRUE(restaurer());
        EXPECT_EQ(lire_fichier(profil / "Local State"), "le profil en service") << lien;
        EXPECT_EQ(fichiers_sous(cible.chemin() / "AppData/Local/Google/Chrome").size(), 1u) << lien;
    }
}

TEST_F(PiloteWindows, FichiersPuisReglagesPuisLogicielsChacunASaPlace) {
    m.poser("appdata/roaming/Notes/n.ini", "n");
    m.poser("appdata/local/Outil.Pro/o.ini", "o");
    m.poser("appdata/local/Notes/l.ini", "l");
    m.poser("fichiers/Documents/d.txt", "d");
    m.poser("fichiers/Bureau (OneDrive)/b.txt", "b");
    m.poser("navigateurs/chrome/Default/Bookmarks", "favoris");
    m.poser("secrets/wifi/Wi-Fi-Maison.xml.chiffre", "chiffré");
    ecrire_fichier(cible / "AppData/Local/Google/Chrome/User Data/Local State", "ancien");
    manifeste.elements = {element("appdata.R.Notes"),
                          element("reglages.wifi"),
                          element("fichiers.Documents", {"fichiers/Documents"}),
                          element("nav.chrome"),
                          element("appdata.L.Outil.Pro", {"appdata/local/Outil.Pro"}),
                          element("appdata.Roaming.Notes"),
                          element("fichiers.od.Bureau", {"fichiers/Bureau (OneDrive)"}),
                          element("nav.firefox"),
                          element("nav.inconnu")};
    manifeste.elements[6].registre = {{"HKCU\\Software\\X", "registre/x.reg"}};
    manifeste.elements[0].registre = {{"HKCU\\Software\\Notes", "registre/notes.reg"}};

    const auto r = restaurer();
    ASSERT_TRUE(r);
    const fs::path t = cible.chemin();
    ASSERT_EQ(r->lignes.size(), 6u);
    EXPECT_EQ(r->lignes[0],
              (LigneRapport{"Fichiers — Documents", "1 fichier(s) copié(s) dans " + (t / "Documents").string()}));
    EXPECT_EQ(r->lignes[1].libelle, "Google Chrome");
    const std::string debut = "1 fichier(s) restauré(s) ; ancien profil gardé dans User Data.avant-migration-";
    EXPECT_EQ(r->lignes[1].texte.substr(0, debut.size()), debut);
    EXPECT_EQ(r->lignes[2],
              (LigneRapport{"Fichiers — Bureau", "1 fichier(s) copié(s) dans " + (t / "Desktop").string()}));
    EXPECT_EQ(r->lignes[3], (LigneRapport{"Mozilla Firefox", "0 fichier(s) restauré(s)"}));
    EXPECT_EQ(r->lignes[4], (LigneRapport{"Réseaux Wi-Fi", "non restaurés (code de protection manquant)"}));
    EXPECT_EQ(r->lignes[5], (LigneRapport{"Réglages des logiciels", "3 logiciel(s) restauré(s)"}));
    EXPECT_EQ(r->a_faire, (std::vector<std::string>{
                              "Google Chrome : se connecter au compte du navigateur pour récupérer les mots de passe "
                              "(ils ne suivent pas d'un Windows à l'autre).",
                              "Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main.",
                              "Registre HKCU\\Software\\Notes : à importer depuis la session de l'utilisateur "
                              "(registre/notes.reg).",
                          }));
    EXPECT_EQ(lire_fichier(t / "AppData/Roaming/Notes/n.ini"), "n");
    EXPECT_EQ(lire_fichier(t / "AppData/Local/Outil.Pro/o.ini"), "o");
    EXPECT_EQ(lire_fichier(t / "AppData/Local/Notes/l.ini"), "l");
    const fs::path chrome = t / "AppData/Local/Google/Chrome";
    EXPECT_EQ(fichiers_sous(chrome / "User Data"), std::vector<std::string>{"Default/Bookmarks"});
    EXPECT_EQ(lire_fichier(chrome / (r->lignes[1].texte.substr(r->lignes[1].texte.rfind("dans ") + 5)) / "Local State"),
              "ancien");
    EXPECT_EQ(p.etape(), "Nom appdata.Roaming.Notes");
}

// The files of a user folder are still copying while the next folders are
// walked: each line still comes in its element's place, with its whole count.
TEST_F(PiloteWindows, DossiersALaSuiteChacunSaLigneEnEntier) {
    m.poser("fichiers/Videos/film.mkv", std::string((6u << 20) + 1, 'f'));
    m.poser("fichiers/Videos/court.txt", "c");
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 3; ++j)
            m.poser(remplir("fichiers/Documents/d{}/f{}.txt", {std::to_string(i), std::to_string(j)}), "d");
    m.poser("fichiers/Musique/a.mp3", "a");
    fs::create_directory_symlink("/etc", m.chemin() / "fichiers/Lien");
    manifeste.elements = {element("fichiers.Vidéos", {"fichiers/Videos"}),
                          element("fichiers.Documents", {"fichiers/Documents"}),
                          element("fichiers.Musique", {"fichiers/Lien", "fichiers/Musique"}),
                          element("reglages.wifi")};

    const auto r = restaurer();
    ASSERT_TRUE(r);
    const fs::path t = cible.chemin();
    ASSERT_EQ(r->lignes.size(), 5u);
    EXPECT_EQ(r->lignes[0],
              (LigneRapport{"Fichiers — Vidéos", "2 fichier(s) copié(s) dans " + (t / "Videos").string()}));
    EXPECT_EQ(r->lignes[1],
              (LigneRapport{"Fichiers — Documents", "90 fichier(s) copié(s) dans " + (t / "Documents").string()}));
    EXPECT_EQ(r->lignes[2].libelle, "Nom fichiers.Musique");
    EXPECT_NE(r->lignes[2].texte.find("fichiers/Lien"), std::string::npos) << r->lignes[2].texte;
    EXPECT_EQ(r->lignes[3],
              (LigneRapport{"Fichiers — Musique", "1 fichier(s) copié(s) dans " + (t / "Music").string()}));
    EXPECT_EQ(r->lignes[4].libelle, "Réseaux Wi-Fi");
    EXPECT_EQ(fs::file_size(t / "Videos/film.mkv"), (6u << 20) + 1);
    EXPECT_EQ(fichiers_sous(t / "Documents").size(), 90u);
}

TEST_F(PiloteWindows, MotsDePasseExportesPolicesEtRegistreDansLaSessionCourante) {
    m.poser("navigateurs/edge/x", "x");
    m.poser("office/polices/a.ttf", "police");
    m.poser("appdata/roaming/App/c.ini", "c");
    manifeste.mots_de_passe = {"edge"};
    manifeste.elements = {element("nav.edge"), element("office.polices"), element("appdata.R.App")};
    manifeste.elements[2].registre = {{"HKCU\\Software\\App", "registre/app.reg"}};
    const auto autre = restaurer({}, false);
    ASSERT_TRUE(autre);
    EXPECT_EQ(autre->a_faire[0], "Polices : ouvrir la session de l'utilisateur, puis installer les polices de " +
                                     (cible / "AppData/Local/Microsoft/Windows/Fonts").string() + ".");
    EXPECT_EQ(autre->a_faire[2], "Mots de passe des sites : code de protection non fourni, import impossible.");
    EXPECT_EQ(autre->lignes[1], (LigneRapport{"Polices", "1 fichier(s), 0 déclarée(s)"}));

    const auto courante = restaurer({}, true);
    ASSERT_TRUE(courante);
    EXPECT_EQ(courante->a_faire, (std::vector<std::string>{
                                     "Registre HKCU\\Software\\App : à importer depuis la session de l'utilisateur (" +
                                         (m / "registre/app.reg").string() + ").",
                                     "Mots de passe des sites : code de protection non fourni, import impossible."}));
}

TEST_F(PiloteWindows, ReglagesEtCourrielSansFichiers) {
    ecrire_fichier(m / "reglages/fond/fond_ecran.jpg", "jpeg");
    ecrire_fichier(m / "reglages/logiciels.json", R"({"manuels":[{"nom":"Vieux logiciel"}]})");
    ecrire_fichier(m / "reglages/comptes-courriel.json", "[]");
    manifeste.elements = {element("reglages.fond"),        element("reglages.logiciels"), element("courriel.comptes"),
                          element("reglages.imprimantes"), element("courriel.outlook"),   element("office.pensebetes")};
    const auto r = restaurer();
    ASSERT_TRUE(r);
    const fs::path fond = cible / "Pictures/Fond d'écran (migration)";
    EXPECT_EQ(lire_fichier(fond / "fond_ecran.jpg"), "jpeg");
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Comptes de courriel", "0 compte(s) à reconfigurer, liste au rapport"},
                             {"Outlook (.pst)", "0 fichier(s) dans " + (cible / "Documents/Fichiers Outlook").string()},
                             {"Pense-bêtes", "0 fichier(s)"},
                             {"Fond d'écran", "copié dans " + fond.string()},
                             {"Imprimantes", "0 sur 0 installée(s)"},
                         }));
    ASSERT_EQ(r->a_faire.size(), 3u);
    EXPECT_EQ(r->a_faire[2], "Logiciels sans paquet winget (1) : à réinstaller à la main — liste au rapport.");
}

TEST_F(PiloteWindows, WifiSansReseauStockeLeDit) {
    manifeste.elements = {element("reglages.wifi")};
    for (const auto& c : essai::cas_wifi_stocke()) {
        if (c.profil_chiffre) ecrire_fichier(m / "secrets/wifi/Wi-Fi-Maison.xml.chiffre", "chiffré");
        const auto r = restaurer({}, false, c.code);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Réseaux Wi-Fi", c.texte}})) << c.texte;
        EXPECT_EQ(r->a_faire, c.a_faire) << c.texte;
    }
}

TEST_F(PiloteWindows, UnDossierQuiNePeutEtreMisDeCoteNEstPasMelange) {
    m.poser("courriel/thunderbird/profiles.ini", "nouveau");
    const fs::path tb = cible / "AppData/Roaming/Thunderbird";
    ecrire_fichier(tb / "profiles.ini", "ancien");
    // Every name the set-aside could take this minute and the next is already used.
    for (const std::time_t decalage : {0, 60}) {
        const std::time_t t = std::time(nullptr) + decalage;
        std::tm local{};
        ::localtime_r(&t, &local);
        char date[32];
        const std::string base = tb.string() + ".avant-migration-" +
                                 std::string(date, std::strftime(date, sizeof date, "%Y%m%d-%H%M", &local));
        ecrire_fichier(base, "");
        for (int n = 2; n < 1000; ++n) ecrire_fichier(base + "-" + std::to_string(n), "");
    }
    manifeste.elements = {element("courriel.thunderbird")};
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes.at(0),
              (LigneRapport{"Thunderbird", "non restauré : l'ancien dossier n'a pas pu être mis de côté"}));
    EXPECT_EQ(r->a_faire.at(0), "Thunderbird : l'ancien dossier " + tb.string() + " n'a pas pu être mis de côté (" +
                                    tb.string() +
                                    " : Le fichier existe déjà) ; fermer Thunderbird s'il est ouvert ou régler la "
                                    "cause indiquée, puis relancer la restauration de cet élément.");
    EXPECT_EQ(lire_fichier(tb / "profiles.ini"), "ancien");
    EXPECT_EQ(fichiers_sous(tb), std::vector<std::string>{"profiles.ini"});
}

// A profile whose way leads out of the target through a link is neither set
// aside nor written: the line and a to-do name the link.
TEST_F(PiloteWindows, UnProfilAtteintParUnLienNEstNiMisDeCoteNiEcrit) {
    DossierEssai dehors{"bv-dehors"};
    ecrire_fichier(dehors / "Local/Google/Chrome/User Data/Local State", "ailleurs");
    ecrire_fichier(dehors / "Roaming/Mozilla/Firefox/profiles.ini", "ailleurs");
    ecrire_fichier(dehors / "Roaming/Thunderbird/profiles.ini", "ailleurs");
    m.poser("navigateurs/chrome/Default/Bookmarks", "favoris");
    m.poser("navigateurs/firefox/profiles.ini", "[Profile0]");
    m.poser("courriel/thunderbird/profiles.ini", "[Profile0]");
    manifeste.elements = {element("nav.chrome"), element("nav.firefox"), element("courriel.thunderbird")};
    manifeste.mots_de_passe = {"chrome"};
    const auto avant = essai::etat(dehors.chemin());
    for (const std::string_view lien : {"AppData", "AppData/Roaming/Mozilla"}) {
        fs::remove_all(cible / "AppData");
        fs::create_directories((cible / std::string(lien)).parent_path());
        fs::create_directory_symlink(lien == "AppData" ? dehors.chemin() : dehors / "Roaming/Mozilla",
                                     cible / std::string(lien));
        const auto r = restaurer({}, false, "ABCD-EFGH");
        ASSERT_TRUE(r);
        EXPECT_EQ(essai::etat(dehors.chemin()), avant) << lien;
        const std::string nomme = (cible / std::string(lien)).string();
        const std::string refus = "non restauré : " + nomme + " est un lien symbolique, qui n'est pas suivi";
        const auto a_faire = [&](std::string libelle) {
            return libelle + " : " + nomme +
                   " est un lien symbolique, qui n'est pas suivi ; le remplacer par un dossier, puis relancer la "
                   "restauration de cet élément.";
        };
        if (lien == "AppData") {
            EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Google Chrome", refus},
                                                            {"Mozilla Firefox", refus},
                                                            {"Thunderbird", refus}}));
            EXPECT_EQ(r->a_faire, (std::vector<std::string>{a_faire("Google Chrome"), a_faire("Mozilla Firefox"),
                                                            a_faire("Thunderbird")}));
        } else {
            // Only the way to Firefox's folder goes through the link.
            ASSERT_EQ(r->lignes.size(), 3u);
            EXPECT_TRUE(r->lignes[0].texte.starts_with("1 fichier(s) restauré(s)")) << r->lignes[0].texte;
            EXPECT_EQ(r->lignes[1], (LigneRapport{"Mozilla Firefox", refus}));
            EXPECT_EQ(r->lignes[2], (LigneRapport{"Thunderbird", "1 fichier(s) restauré(s)"}));
            EXPECT_EQ(r->a_faire, std::vector<std::string>{a_faire("Mozilla Firefox")});
        }
    }
}

// A second restore of the same migration folder finds the profiles the first
// one made, whose lists it rewrote, as the person has used them since: nothing
// is set aside nor written there.
TEST_F(PiloteWindows, UneSecondeRestaurationLaisseLesProfilsCommeLaPersonneLesUtilise) {
    const std::string roaming = "C:\\Users\\Jean\\AppData\\Roaming\\";
    m.poser("navigateurs/firefox/profiles.ini",
            "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\nPath=" + roaming +
                "Mozilla\\Firefox\\Profiles\\abcd.default-release\r\nDefault=1\r\n");
    m.poser("navigateurs/firefox/installs.ini",
            "[308046B0AF4A39CB]\r\nDefault=" + roaming + "Mozilla\\Firefox\\Profiles\\abcd.default-release\r\n");
    m.poser("navigateurs/firefox/Profiles/abcd.default-release/prefs.js", "user_pref(\"marque\", 1);\r\n");
    m.poser("courriel/thunderbird/profiles.ini",
            "[Profile0]\r\nName=default\r\nIsRelative=0\r\nPath=" + roaming +
                "Thunderbird\\Profiles\\tb.default\r\nDefault=1\r\n");
    m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"mail\", 1);\r\n");
    manifeste.elements = {element("nav.firefox"), element("courriel.thunderbird")};
    ASSERT_TRUE(restaurer());
    const fs::path firefox = cible / "AppData/Roaming/Mozilla/Firefox";
    ASSERT_EQ(lire_fichier(firefox / "profiles.ini"),
              "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\n"
              "Default=1\r\n");
    ecrire_fichier(firefox / "Profiles/abcd.default-release/notes.txt", "à moi");
    ecrire_fichier(cible / "AppData/Roaming/Thunderbird/Profiles/tb.default/filtres.dat", "à moi aussi");
    const auto avant = essai::etat(cible.chemin());

    const auto r = restaurer();
    ASSERT_TRUE(r);
    const std::string deja = "0 fichier(s) restauré(s) ; déjà restauré auparavant, laissé tel quel";
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Mozilla Firefox", deja}, {"Thunderbird", deja}}));
    EXPECT_EQ(essai::etat(cible.chemin()), avant);
}

// The program folders whose files a restore replaces: Sticky Notes' database,
// the personal dictionary, Word's templates, a program's settings in AppData,
// each stored with what the old PC held there. Their line and where they go.
struct DossierDeProgramme {
    std::string id, libelle;
    std::string stocke;  // the stored file
    std::string place;   // its folder below the target profile
    std::string debut;   // of the element's line, before where the old folder went
};
const std::vector<DossierDeProgramme>& dossiers_de_programmes() {
    static const std::vector<DossierDeProgramme> dossiers = {
        {"office.pensebetes", "Pense-bêtes", "office/pensebetes/plum.sqlite",
         "AppData/Local/Packages/Microsoft.MicrosoftStickyNotes_8wekyb3d8bbwe/LocalState", "1 fichier(s)"},
        {"office.dictionnaire", "Dictionnaire personnel", "office/uproof/CUSTOM.DIC", "AppData/Roaming/Microsoft/UProof",
         "1 fichier(s)"},
        {"office.modeles", "Modèles Office", "office/modeles/Normal.dotm", "AppData/Roaming/Microsoft/Templates",
         "1 fichier(s)"},
        {"appdata.R.discord", "Nom appdata.R.discord", "appdata/roaming/discord/settings.json",
         "AppData/Roaming/discord", "1 fichier(s) restauré(s)"},
    };
    return dossiers;
}

// Stores each program folder's file, the notes as a database of the old PC's
// note; the selected elements are those folders.
void stocker_dossiers_de_programmes(MigrationEssai& m, Manifeste& manifeste) {
    const DossierEssai bases("bv-notes");
    ASSERT_EQ(ajouter_note(bases / "plum.sqlite", "note de l'ancien PC"), 0);
    for (const auto& d : dossiers_de_programmes()) {
        m.poser(d.stocke, d.stocke.ends_with(".sqlite") ? lire_fichier(bases / "plum.sqlite") : "ancien " + d.stocke);
        manifeste.elements.push_back(element(d.id));
    }
}

// What the person keeps in each program folder of the target `t`: `note` added
// to the notes, `contenu` in place of every other stored file, and the file
// `nom` beside them.
void tenir_dossiers_de_programmes(const fs::path& t, const std::string& note, const std::string& contenu,
                                  const std::string& nom) {
    for (const auto& d : dossiers_de_programmes()) {
        const fs::path fichier = t / d.place / fs::path(d.stocke).filename();
        if (d.stocke.ends_with(".sqlite"))
            ASSERT_EQ(ajouter_note(fichier, note), 0);
        else
            ecrire_fichier(fichier, contenu);
        ecrire_fichier(t / d.place / nom, "à moi aussi");
    }
}

// What the new PC holds in a program's folder where a stored file would replace
// it (the notes taken in Sticky Notes, words added to the dictionary, a changed
// Normal.dotm, a program's settings) goes aside with the folder before the
// stored files go in, and the element's line says where. A folder that would
// lose nothing takes the stored files beside its own.
TEST_F(PiloteWindows, CeQueLeNouveauPCTientEstMisDeCoteAvantDEtreRemplace) {
    const fs::path t = cible.chemin();
    stocker_dossiers_de_programmes(m, manifeste);
    tenir_dossiers_de_programmes(t, "note du nouveau PC", "à moi", "autre.txt");
    m.poser("office/blocs/Building Blocks.dotx", "blocs");
    const fs::path blocs = t / "AppData/Roaming/Microsoft/Document Building Blocks";
    ecrire_fichier(blocs / "Mes blocs.dotx", "mes blocs");
    manifeste.elements.push_back(element("office.blocs"));

    const auto r = restaurer();
    ASSERT_TRUE(r);
    for (const auto& d : dossiers_de_programmes()) {
        SCOPED_TRACE(d.id);
        const fs::path dossier = t / d.place, nom = fs::path(d.stocke).filename();
        const fs::path cote = mis_de_cote(dossier);
        ASSERT_FALSE(cote.empty());
        EXPECT_EQ(texte_de(*r, d.libelle),
                  d.debut + " ; le dossier qui était déjà sur ce PC est gardé dans " + cote.string());
        EXPECT_EQ(fichiers_sous(dossier), std::vector<std::string>{nom.string()});
        EXPECT_EQ(lire_fichier(cote / "autre.txt"), "à moi aussi");
        if (d.stocke.ends_with(".sqlite")) {
            EXPECT_EQ(notes_de(dossier / nom), "note de l'ancien PC\n");
            EXPECT_EQ(notes_de(cote / nom), "note du nouveau PC\n");
        } else {
            EXPECT_EQ(lire_fichier(dossier / nom), "ancien " + d.stocke);
            EXPECT_EQ(lire_fichier(cote / nom), "à moi");
        }
    }
    EXPECT_EQ(texte_de(*r, "Réglages des logiciels"), "1 logiciel(s) restauré(s)");
    EXPECT_EQ(texte_de(*r, "Blocs de construction Word"), "1 fichier(s)");
    EXPECT_EQ(mis_de_cote(blocs), fs::path());
    EXPECT_EQ(fichiers_sous(blocs), (std::vector<std::string>{"Building Blocks.dotx", "Mes blocs.dotx"}));
}

// A second restore of the same migration folder finds the program folders the
// first one restored as the person has used them since (a note added in Sticky
// Notes, a word in the dictionary, a setting changed): nothing is set aside nor
// written there, and each line says it was restored before. Another migration
// folder, or a folder the program made afresh in the place of the restored one
// (whatever a stored folder carries), is no such folder.
TEST_F(PiloteWindows, UneSecondeRestaurationLaisseLesDossiersDesProgrammesCommeLaPersonneLesUtilise) {
    const fs::path t = cible.chemin();
    stocker_dossiers_de_programmes(m, manifeste);
    ASSERT_TRUE(restaurer());
    tenir_dossiers_de_programmes(t, "note prise depuis", "changé depuis", "ajout.txt");
    const auto avant = essai::etat(t);

    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(essai::etat(t), avant);
    const fs::path notes = t / dossiers_de_programmes()[0].place / "plum.sqlite";
    EXPECT_EQ(notes_de(notes), "note de l'ancien PC\nnote prise depuis\n");
    for (const auto& d : dossiers_de_programmes())
        EXPECT_EQ(texte_de(*r, d.libelle),
                  essai::remplacer(d.debut, "1 ", "0 ") + " ; déjà restauré auparavant, laissé tel quel")
            << d.id;

    // Another migration folder of the same PC is not the one restored.
    MigrationEssai autre;
    for (const auto& d : dossiers_de_programmes()) autre.poser(d.stocke, "autre " + d.stocke);
    autre.ecrire_controle();
    Progression seconde;
    const auto a = restaurer_sur_windows(autre.chemin(), manifeste, {"appdata.R.discord"}, t, false, std::nullopt,
                                         seconde);
    ASSERT_TRUE(a);
    const fs::path discord = t / "AppData/Roaming/discord";
    const fs::path cote = mis_de_cote(discord);
    ASSERT_FALSE(cote.empty());
    EXPECT_EQ(texte_de(*a, "Nom appdata.R.discord"),
              "1 fichier(s) restauré(s) ; le dossier qui était déjà sur ce PC est gardé dans " + cote.string());
    EXPECT_EQ(lire_fichier(cote / "settings.json"), "changé depuis");

    // The program makes its folder afresh; a stored folder carrying the mark
    // the restore left on the restored one does not pass it on.
    char marque[128];
    const ssize_t n = ::getxattr(discord.c_str(), "user.brenvik-vodezevur.restauration", marque, sizeof marque);
    ASSERT_GT(n, 0);
    fs::remove_all(cote);
    fs::remove_all(discord);
    ecrire_fichier(discord / "settings.json", "réglages neufs");
    for (const auto& stocke : {autre / "appdata/roaming/discord", autre / "appdata/roaming/discord/settings.json"})
        ASSERT_EQ(::setxattr(stocke.c_str(), "user.brenvik-vodezevur.restauration", marque,
                             static_cast<std::size_t>(n), 0),
                  0);
    Progression troisieme;
    const auto b = restaurer_sur_windows(autre.chemin(), manifeste, {"appdata.R.discord"}, t, false, std::nullopt,
                                         troisieme);
    ASSERT_TRUE(b);
    const fs::path neuf = mis_de_cote(discord);
    ASSERT_FALSE(neuf.empty());
    EXPECT_EQ(lire_fichier(neuf / "settings.json"), "réglages neufs");
    EXPECT_EQ(lire_fichier(discord / "settings.json"), "autre appdata/roaming/discord/settings.json");
}

// A restore cut in the middle of a program's folder is completed by the next
// run: what it had not written is written, and what stands there (written by
// the cut run, and changed by the program since) stays as it is, the stored
// file beside it, as on a first run: nothing tells it from a file the cut run
// never wrote that the program made since.
TEST_F(PiloteWindows, UneRestaurationCoupeeEstCompleteeSansRienRemplacer) {
    const fs::path discord = cible / "AppData/Roaming/discord";
    m.poser("appdata/roaming/discord/settings.json", "réglages de l'ancien PC");
    m.poser("appdata/roaming/discord/Local Storage/leveldb/000003.log", "journal");
    manifeste.elements = {element("appdata.R.discord")};
    m.ecrire_controle();
    Progression premiere;
    {
        essai::AvantOuverture pendant(m / "appdata/roaming/discord/Local Storage/leveldb/000003.log", [&] {
            essai::attendre_que([&] { return fs::exists(discord / "settings.json"); });
            premiere.annuler = true;
        });
        if (pendant.erreur) BV_IMPOSSIBLE_ICI(*pendant.erreur);
        EXPECT_FALSE(restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, cible.chemin(), false,
                                           std::nullopt, premiere));
        ASSERT_TRUE(pendant.vu());
    }
    ASSERT_EQ(fichiers_sous(discord), std::vector<std::string>{"settings.json"});
    ecrire_fichier(discord / "settings.json", "réglages changés depuis");

    Progression seconde;
    const auto r = restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, cible.chemin(), false,
                                         std::nullopt, seconde);
    ASSERT_TRUE(r);
    EXPECT_EQ(essai::etat(discord), (std::map<std::string, std::string>{
                                        {"Local Storage/leveldb/000003.log", "journal"},
                                        {"settings.json", "réglages changés depuis"},
                                        {"settings (migré).json", "réglages de l'ancien PC"},
                                    }));
    EXPECT_EQ(mis_de_cote(discord), fs::path());
    EXPECT_EQ(texte_de(*r, "Nom appdata.R.discord"),
              "2 fichier(s) restauré(s) ; restauration précédente interrompue, complétée sans rien remplacer ; 1 "
              "fichier(s) de ce PC gardé(s) tel(s) quel(s), celui ou ceux de l'ancien PC copié(s) à côté sous un nom "
              "« (migré) »");
}

// A file the first run could not write (a file of the new PC stood where its
// folder goes) does not leave the folder recorded as whole: once the way is
// clear, the next run writes it, and leaves what the person changed since,
// the stored file beside it.
TEST_F(PiloteWindows, UnFichierQueLaPremiereRestaurationNAPuEcrireLEstALaSuivante) {
    const fs::path discord = cible / "AppData/Roaming/discord";
    m.poser("appdata/roaming/discord/settings.json", "réglages de l'ancien PC");
    m.poser("appdata/roaming/discord/Local Storage/leveldb/000003.log", "journal");
    manifeste.elements = {element("appdata.R.discord")};
    m.ecrire_controle();
    // The same settings as stored, so that nothing is set aside.
    fs::create_directories(discord);
    fs::copy_file(m / "appdata/roaming/discord/settings.json", discord / "settings.json");
    fs::last_write_time(discord / "settings.json", fs::last_write_time(m / "appdata/roaming/discord/settings.json"));
    ecrire_fichier(discord / "Local Storage", "un fichier du nouveau PC");
    Progression premiere;
    ASSERT_TRUE(restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, cible.chemin(), false,
                                      std::nullopt, premiere));
    ASSERT_TRUE(fs::is_regular_file(discord / "Local Storage"));
    fs::remove(discord / "Local Storage");
    ecrire_fichier(discord / "settings.json", "réglages changés depuis");

    Progression seconde;
    const auto r = restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, cible.chemin(), false,
                                         std::nullopt, seconde);
    ASSERT_TRUE(r);
    EXPECT_EQ(essai::etat(discord), (std::map<std::string, std::string>{
                                        {"Local Storage/leveldb/000003.log", "journal"},
                                        {"settings.json", "réglages changés depuis"},
                                        {"settings (migré).json", "réglages de l'ancien PC"},
                                    }));
    EXPECT_EQ(mis_de_cote(discord), fs::path());
}

// On the NTFS disk of a Windows target (through ntfs-3g), a second restore
// finds the program folder the first one restored, as the program has changed
// it since, and leaves it so.
TEST(PiloteWindowsNtfs, UneSecondeRestaurationLaisseLeDossierDuProgrammeSurLeDisqueWindows) {
    const fs::path w = "/media/win", t = w / "Users/Ana", discord = t / "AppData/Roaming/discord";
    MigrationEssai m;
    m.poser("appdata/roaming/discord/settings.json", "réglages de l'ancien PC");
    m.ecrire_controle();
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {element("appdata.R.discord")};
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> apres;
    std::vector<std::string> roaming;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        fs::create_directories(t);
        Progression premiere;
        ASSERT_TRUE(restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, t, false, std::nullopt,
                                          premiere));
        ecrire_fichier(discord / "settings.json", "réglages changés depuis");
        Progression seconde;
        r = restaurer_sur_windows(m.chemin(), manifeste, {"appdata.R.discord"}, t, false, std::nullopt, seconde);
        apres = essai::etat(discord);
        for (const auto& e : fs::directory_iterator(discord.parent_path()))
            roaming.push_back(e.path().filename().string());
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(apres, (std::map<std::string, std::string>{{"settings.json", "réglages changés depuis"}}));
    EXPECT_EQ(roaming, std::vector<std::string>{"discord"});
    EXPECT_EQ(texte_de(*r, "Nom appdata.R.discord"),
              "0 fichier(s) restauré(s) ; déjà restauré auparavant, laissé tel quel");
}

// The wallpaper is written like every restored file: a link below the profile,
// on the way or at its own name, is not written through.
TEST_F(PiloteWindows, LeFondDEcranNePasseParAucunLien) {
    m.poser("reglages/fond/fond_ecran.jpg", "jpeg");
    manifeste.elements = {element("reglages.fond")};
    const fs::path fond = cible / "Pictures/Fond d'écran (migration)";
    const std::tuple<fs::path, std::string_view, std::string> cas[] = {
        {cible / "Pictures", "", "Lien symbolique refusé : Pictures"},
        {fond, "dossier", "Lien symbolique refusé : Pictures/Fond d'écran (migration)"},
        {fond / "fond_ecran.jpg", "dossier/fond_ecran.jpg",
         fond.string() + " : Lien symbolique refusé : fond_ecran.jpg"},
    };
    for (const auto& [lien, vers, journal] : cas) {
        DossierEssai dehors{"bv-dehors"};
        ecrire_fichier(dehors / "Fond d'écran (migration)/fond_ecran.jpg", "à garder");
        ecrire_fichier(dehors / "dossier/fond_ecran.jpg", "à garder");
        const auto avant = essai::etat(dehors.chemin());
        fs::remove_all(cible / "Pictures");
        fs::create_directories(lien.parent_path());
        fs::create_symlink(dehors / std::string(vers), lien);
        Progression p;
        m.ecrire_controle();
        const auto r = restaurer_sur_windows(m.chemin(), manifeste, {"reglages.fond"}, cible.chemin(), false,
                                             std::nullopt, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(essai::etat(dehors.chemin()), avant) << lien;
        EXPECT_NE(std::find_if(r->journal.begin(), r->journal.end(),
                               [&](const std::string& l) { return l.ends_with(journal); }),
                  r->journal.end())
            << lien << " " << ::testing::PrintToString(r->journal);
        // Nothing was written, and the report says so with the reason.
        ASSERT_EQ(r->lignes.size(), 1u);
        EXPECT_EQ(r->lignes[0].libelle, "Fond d'écran");
        EXPECT_TRUE(r->lignes[0].texte.starts_with("non copié (") && r->lignes[0].texte.ends_with(journal + ")"))
            << r->lignes[0].texte;
    }
}

// A wallpaper whose name Windows could neither open nor remove is not written,
// as no restored file is, and the line says why.
TEST_F(PiloteWindows, UnFondDEcranAuNomQueWindowsNePeutOuvrirNEstPasEcrit) {
    m.poser("reglages/fond/NUL .jpg ", "jpeg");
    manifeste.elements = {element("reglages.fond")};
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_FALSE(fs::exists(cible / "Pictures"));
    const std::string pourquoi =
        (cible / "Pictures/Fond d'écran (migration)/NUL .jpg ").string() + " : nom que Windows ne peut ni ouvrir ni supprimer";
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Fond d'écran", "non copié (" + pourquoi + ")"}}));
    EXPECT_EQ(r->journal, std::vector<std::string>{pourquoi});
}

// Given a code that opens nothing of the folder, the Wi-Fi networks are said to
// wait for the right code, as the site passwords are, not to be unreadable.
TEST_F(PiloteWindows, UnMauvaisCodeEstDitPourLesReseauxWifi) {
    const std::string profil = "<?xml version=\"1.0\"?>\r\n<WLANProfile><name>Maison</name></WLANProfile>\r\n";
    m.poser("secrets/wifi/Wi-Fi-Maison.xml.chiffre", *chiffrer("ABCD-EFGH", profil));
    manifeste.temoin = *creer_temoin("ABCD-EFGH");
    manifeste.elements = {element("reglages.wifi")};
    const auto r = restaurer({}, false, "ZZZZ-ZZZZ");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{{"Réseaux Wi-Fi", "non restaurés (code de protection incorrect)"}}));
    EXPECT_EQ(r->a_faire, std::vector<std::string>{"Réseaux Wi-Fi : code de protection incorrect, à ajouter à la main."});
    EXPECT_EQ(r->journal, std::vector<std::string>{"Réseaux Wi-Fi : code de protection incorrect"});
}

// Whatever the element, nothing is planted where Windows, PowerShell, a session
// or a shell runs what it finds: those files stay in the migration folder, named
// in a to-do.
TEST_F(PiloteWindows, RienNEstPoseOuUneSessionLanceraitAuDemarrage) {
    m.poser("autres/0123456789_Startup/evil.lnk", "lnk");
    m.poser("autres/0123456789_Startup/desktop.ini", "ini");
    m.poser("autres/abcdefabcd_WindowsPowerShell/Microsoft.PowerShell_profile.ps1", "ps1");
    m.poser("fichiers/Documents/lettre.odt", "lettre");
    m.poser("fichiers/Documents/PowerShell/Modules/M/M.psm1", "psm1");
    m.poser("appdata/roaming/Notes/n.txt", "n");
    m.poser("appdata/roaming/Notes/x/Start Menu/Programs/Startup/x.bat", "bat");
    manifeste.elements = {element("autre.0123456789", {"autres/0123456789_Startup"}),
                          element("autre.abcdefabcd", {"autres/abcdefabcd_WindowsPowerShell"}),
                          element("fichiers.Documents", {"fichiers/Documents"}),
                          element("appdata.R.Notes", {"appdata/roaming/Notes"})};
    // The profile's old "Start Menu" and a folder of the documents: places a
    // capture may well hold, restored in place.
    manifeste.elements[0].origine = "C:\\Users\\Jean\\Start Menu\\Programs\\Startup";
    manifeste.elements[1].origine = "C:\\Users\\Jean\\Documents\\WindowsPowerShell";
    const auto r = restaurer();
    ASSERT_TRUE(r);
    EXPECT_EQ(fichiers_sous(cible.chemin()),
              (std::vector<std::string>{"AppData/Roaming/Notes/n.txt", "Documents/PowerShell/Modules/M/M.psm1",
                                        "Documents/lettre.odt"}));
    const fs::path t = cible.chemin();
    const auto a_faire = [&](const fs::path& lieu, int n, std::string source) {
        return "Démarrage automatique " + lieu.string() + " : " + std::to_string(n) +
               " fichier(s) non restauré(s), qui seraient exécutés à l'ouverture de session ou d'un terminal ; les "
               "examiner dans " +
               (m / source).string() + ", puis les copier à la main s'ils sont sûrs.";
    };
    EXPECT_EQ(r->a_faire, (std::vector<std::string>{
                              a_faire(t / "Start Menu/Programs/Startup", 2, "autres/0123456789_Startup"),
                              a_faire(t / "Documents/WindowsPowerShell/Microsoft.PowerShell_profile.ps1", 1,
                                      "autres/abcdefabcd_WindowsPowerShell"),
                              a_faire(t / "AppData/Roaming/Notes/x/Start Menu/Programs/Startup", 1,
                                      "appdata/roaming/Notes/x/Start Menu/Programs/Startup"),
                          }));
    EXPECT_EQ(r->lignes, (std::vector<LigneRapport>{
                             {"Dossier — Startup", "0 fichier(s) dans " + (t / "Start Menu/Programs/Startup").string()},
                             {"Dossier — WindowsPowerShell",
                              "0 fichier(s) dans " + (t / "Documents/WindowsPowerShell").string()},
                             {"Fichiers — Documents", "2 fichier(s) copié(s) dans " + (t / "Documents").string()},
                             {"Réglages des logiciels", "1 logiciel(s) restauré(s)"},
                         }));
}

// Only what a capture can produce goes to its own place. An AppData folder the
// catalogue leaves out, the whole profile or a way out of it as an other folder,
// a user folder it does not know, however spelled, go to Documents\Dossiers
// migrés under their own names, each said on a line and left as a to-do. A hidden
// folder or one of AppData added by hand goes to its place, without what
// Windows would run there. A name Windows could neither open nor remove (a
// trailing dot or space) is not written, and a to-do says where its files stay.
TEST_F(PiloteWindows, SeulCeQuUneCapturePeutProduireVaASaPlace) {
    const struct {
        std::string id, origine, stocke;
        std::string place;   // where the stored file lands, below the target; empty: kept out
        std::string raison;  // why it was put aside; empty when it is in its place
        std::string impossible = {};  // the folder of `place` Windows cannot take: not written
    } cas[] = {
        {"appdata.R.Microsoft", "", "appdata/roaming/Microsoft/s.txt", "Documents/Dossiers migrés/Microsoft/s.txt",
         "la capture ne copie jamais le dossier AppData « Microsoft »"},
        {"appdata.L.Packages.", "", "appdata/local/Packages./p.txt", "Documents/Dossiers migrés/Packages./p.txt",
         "la capture ne copie jamais le dossier AppData « Packages. »", "Documents/Dossiers migrés/Packages."},
        {"appdata.R.MOZILLA ", "", "appdata/roaming/MOZILLA /m.txt", "Documents/Dossiers migrés/MOZILLA /m.txt",
         "la capture ne copie jamais le dossier AppData « MOZILLA  »", "Documents/Dossiers migrés/MOZILLA "},
        {"appdata.R..cache", "", "appdata/roaming/.cache/c.txt", "Documents/Dossiers migrés/.cache/c.txt",
         "la capture ne copie jamais le dossier AppData « .cache »"},
        {"appdata.L.Notepad++", "", "appdata/local/Notepad++/n.txt", "AppData/Local/Notepad++/n.txt", ""},
        {"autre.0000000001", "C:\\Users\\Jean\\.config", "autres/0000000001_config/user-dirs.dirs",
         ".config/user-dirs.dirs", ""},
        {"autre.0000000002", "C:\\Users\\Jean\\./.ssh", "autres/0000000002_ssh/authorized_keys",
         "Documents/Dossiers migrés/.ssh/authorized_keys",
         "C:\\Users\\Jean\\./.ssh n'est pas un dossier du profil"},
        // On the user's PATH: kept out as a place Windows runs.
        {"autre.0000000003", "C:\\Users\\Jean\\AppData\\Local\\Microsoft\\WindowsApps",
         "autres/0000000003_WindowsApps/winget.exe", "", ""},
        {"autre.0000000004", "C:\\Users\\Jean\\APPDATA.\\Roaming", "autres/0000000004_Roaming/r.txt",
         "APPDATA./Roaming/r.txt", "", "APPDATA."},
        {"autre.0000000005", "C:\\Users\\Jean\\", "autres/0000000005_Jean/.bashrc",
         "Documents/Dossiers migrés/Jean/.bashrc", "C:\\Users\\Jean\\ est le profil entier"},
        {"autre.0000000006", "C:\\Users\\Jean\\Projets", "autres/0000000006_Projets/p.txt", "Projets/p.txt", ""},
        {"fichiers.AppData", "", "fichiers/AppData/x.exe", "Documents/Dossiers migrés/AppData/x.exe",
         "« AppData » n'est pas un dossier d'utilisateur connu"},
        {"fichiers..ssh", "", "fichiers/.ssh/config", "Documents/Dossiers migrés/.ssh (2)/config",
         "« .ssh » n'est pas un dossier d'utilisateur connu"},
        {"fichiers.DOCUMENTS", "", "fichiers/DOCUMENTS/d.txt", "Documents/d.txt", ""},
    };
    std::vector<std::string> attendus;
    for (const auto& c : cas) {
        m.poser(c.stocke, c.id);
        ManElement e = element(c.id, {c.stocke.substr(0, c.stocke.rfind('/'))});
        if (!c.origine.empty()) e.origine = c.origine;
        manifeste.elements.push_back(e);
        if (!c.place.empty() && c.impossible.empty()) attendus.push_back(c.place);
    }
    const auto r = restaurer();
    ASSERT_TRUE(r);
    const fs::path t = cible.chemin();
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(fichiers_sous(t), attendus);
    for (const auto& c : cas) {
        if (c.impossible.empty()) continue;
        const std::string pourquoi = "1 fichier(s) non copié(s), car " + (t / c.impossible).string() +
                                     " a un nom que Windows ne peut ni ouvrir ni supprimer ; ils sont restés dans " +
                                     (m / c.stocke.substr(0, c.stocke.rfind('/'))).string() + ".";
        EXPECT_TRUE(std::any_of(r->a_faire.begin(), r->a_faire.end(),
                                [&](const std::string& a) { return a.ends_with(pourquoi); }))
            << c.id << "\n" << ::testing::PrintToString(r->a_faire);
    }
    for (const auto& c : cas) {
        if (c.raison.empty()) continue;
        const std::string nom = "Nom " + c.id;
        const std::string migres = "Documents/Dossiers migrés/";
        const fs::path dossier = t / c.place.substr(0, c.place.find('/', migres.size()));
        EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(), LigneRapport{nom, "mis de côté, car " + c.raison}),
                  r->lignes.end())
            << c.id;
        EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                            nom + " : mis de côté dans " + dossier.string() + ", car " + c.raison +
                                " ; l'examiner, puis le déplacer à la main s'il est sûr."),
                  r->a_faire.end())
            << c.id << "\n" << ::testing::PrintToString(r->a_faire);
    }
    EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(),
                        LigneRapport{"Réglages des logiciels", "1 logiciel(s) restauré(s)"}),
              r->lignes.end());
}

// Files named as temporary names once were are the user's: restored, or left in
// place; only what a cut restore was writing goes.
TEST_F(PiloteWindows, LesFichiersEnQmxpartSontAUtilisateurEtSeulsLesRestesDUneCoupureSontRetires) {
    essai::poser_noms_en_qmxpart(m, cible / "Documents");
    manifeste.elements = {element("fichiers.Documents", {"fichiers/Documents"})};
    const auto r = restaurer();
    ASSERT_TRUE(r);
    essai::verifier_noms_en_qmxpart(*r, cible / "Documents");
}

TEST_F(PiloteWindows, AucuneCleOuAnnulation) {
    m.poser("fichiers/Documents/d.txt", "d");
    manifeste.elements = {element("fichiers.Documents")};
    manifeste.mots_de_passe = {"chrome"};
    const auto r = restaurer_sur_windows(m.chemin(), manifeste, {}, cible.chemin(), false, std::nullopt, p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->lignes.size() == 1 && r->lignes[0].libelle == "Vérification des fichiers");
    EXPECT_EQ(r->a_faire.size(), 1u);

    p.annuler = true;
    EXPECT_FALSE(restaurer());
    EXPECT_FALSE(fs::exists(cible / "Documents"));
}

// A folder of the old PC restored in place outside the target profile goes only
// where a person's own folder can be: reached without a link, not a folder of
// this system nor of the target's Windows tree, and the target owner's. Any
// other goes to Documents\Dossiers migrés, said on a line and left as a to-do.
TEST(PiloteWindowsHorsProfil, SeulLeDossierDUnePersonneEstRestaureEnPlace) {
    if (!fs::is_directory("/media")) BV_IMPOSSIBLE_ICI("pas de dossier /media où monter un disque");
    MigrationEssai m;
    const fs::path d = "/media/disque", t = d / "Users/Ana";
    const struct {
        std::string origine;
        std::string raison;  // empty: restored in place
    } cas[] = {
        {"/media/disque/Archives", ""},
        {"/media/disque/Nouveau", ""},
        {"/media/disque/Windows/System32", "est un dossier du système"},
        {"/media/disque/Program Files (x86)/Outil", "est un dossier du système"},
        {"/media/disque/ProgramData/Microsoft", "est un dossier du système"},
        {"/media/disque/Users", "est un dossier du système"},
        {"/media/disque/Users/Bob/Documents", "est dans le profil d'un autre utilisateur"},
        {"/media/disque/Users/Ana/.ssh", "est un dossier caché du profil"},
        {"/media/disque/Users/Ana/AppData/Local/Microsoft/WindowsApps", "est dans le dossier AppData du profil"},
        {"/media/disque/.cache/Outil", "est un dossier caché"},
        {"/media/disque/lien/Photos", "passe par un lien symbolique"},
        {"/media/disque/Paul/Musique", "appartient à un autre utilisateur"},
        {"/proc/bv-essai", "est un dossier du système"},
    };
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    std::vector<std::string> cles;
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const std::string hash = remplir("000000000{}", {std::string(1, "0123456789abcdef"[i])});
        const std::string stockage = "autres/" + hash + "_x";
        m.poser(stockage + "/" + std::to_string(i) + ".txt", cas[i].origine);
        manifeste.elements.push_back(ManElement{.id = "autre." + hash, .nom = "Nom " + std::to_string(i),
                                                .origine = cas[i].origine, .prefixes = {stockage}});
        cles.push_back("autre." + hash);
    }
    m.ecrire_controle();
    std::optional<RapportRestauration> r;
    const auto raison = essai::sur_petit_disque("/media", 16 << 20, [&] {
        for (const fs::path& dossier : {t / "AppData/Local/Microsoft", d / "Archives", d / "Windows",
                                       d / "Program Files (x86)", d / "ProgramData", d / "Users/Bob", d / ".cache",
                                       d / "vrai", d / "Paul"})
            fs::create_directories(dossier);
        fs::create_directory_symlink(d / "vrai", d / "lien");
        if (::chown((d / "Paul").c_str(), 4242, 4242) != 0) return;
        Progression p;
        r = restaurer_sur_windows(m.chemin(), manifeste, cles, t, false, std::nullopt, p);
        if (!r) return;
        std::map<std::string, int> noms;  // two of the same name go aside apart
        for (std::size_t i = 0; i < std::size(cas); ++i) {
            const auto& c = cas[i];
            const fs::path origine = c.origine;
            const std::string nom_a_part = origine.filename().string();
            const int rang = c.raison.empty() ? 1 : ++noms[nom_a_part];
            const fs::path mis_de_cote = t / "Documents/Dossiers migrés" /
                                         (rang == 1 ? nom_a_part : nom_a_part + " (" + std::to_string(rang) + ")");
            const std::string fichier = std::to_string(i) + ".txt";
            if (c.raison.empty()) {
                EXPECT_EQ(lire_fichier(origine / fichier), c.origine);
                continue;
            }
            EXPECT_FALSE(fs::exists(origine / fichier)) << c.origine;
            EXPECT_EQ(lire_fichier(mis_de_cote / fichier), c.origine);
            const std::string pourquoi = c.origine + " " + c.raison;
            const std::string nom = "Nom " + std::to_string(i);
            EXPECT_NE(std::find(r->lignes.begin(), r->lignes.end(), LigneRapport{nom, "mis de côté, car " + pourquoi}),
                      r->lignes.end())
                << c.origine;
            EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                                nom + " : mis de côté dans " + mis_de_cote.string() + ", car " + pourquoi +
                                    " ; l'examiner, puis le déplacer à la main s'il est sûr."),
                      r->a_faire.end())
                << c.origine;
        }
        EXPECT_TRUE(fs::is_empty(d / "vrai"));
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r) << "chown ou restauration impossible";
}

// What a restore onto a Windows disk mounted here said of a forged migration.
struct RestaurationForgee {
    std::optional<std::string> impossible;  // why it could not run here
    std::optional<RapportRestauration> rapport;
    std::vector<std::string> fichiers;  // below the target profile
    std::vector<std::string> lignes, a_faire;
};

// Restores every element of `m` onto the profile Users\Ana of a Windows disk
// mounted at /media/disque, in private mounts; `avant` runs first there.
RestaurationForgee restaurer_forgee(const essai::MigrationForgee& m, int fois = 1,
                                    const std::function<void(const fs::path&)>& avant = {}) {
    RestaurationForgee r;
    const fs::path t = "/media/disque/Users/Ana";
    r.impossible = essai::sur_disques_prives([&] {
        fs::create_directories(t / "Documents");
        if (avant) avant(t);
        const Manifeste manifeste = m.ecrire("C:\\Users\\Ana");
        for (int i = 0; i < fois; ++i) {
            Progression p;
            r.rapport = restaurer_sur_windows(m.chemin(), manifeste, m.ids(), t, false, std::nullopt, p);
        }
        r.fichiers = fichiers_sous(t);
    });
    if (r.rapport) {
        for (const auto& l : r.rapport->lignes)
            r.lignes.push_back(l.libelle + " : " + essai::remplacer(l.texte, t.string(), "T"));
        for (const auto& a : r.rapport->a_faire)
            r.a_faire.push_back(essai::remplacer(essai::remplacer(a, t.string(), "T"), m.chemin().string(), "M"));
    }
    return r;
}

std::string demarrage(const std::string& lieu, const std::string& source) {
    return "Démarrage automatique " + lieu +
           " : 1 fichier(s) non restauré(s), qui seraient exécutés à l'ouverture de session ou d'un terminal ; les "
           "examiner dans " +
           source + ", puis les copier à la main s'ils sont sûrs.";
}

// A folder of the profile the person added by hand, hidden or under AppData
// (.minecraft), goes back to its place like any other folder of the profile;
// only what Windows, PowerShell or a shell would run there stays out, file by
// file, and a path that climbs out of the profile still goes aside.
TEST(PiloteWindowsDansLeProfil, UnDossierAjouteALaMainRetrouveSaPlaceSaufCeQuiSeLancerait) {
    const struct {
        std::string origine;
        std::vector<std::pair<std::string, std::string>> fichiers;  // stored below the folder -> place below T
    } cas[] = {
        {"C:\\Users\\Ana\\AppData\\Roaming\\.minecraft",
         {{"saves/Monde/level.dat", "AppData/Roaming/.minecraft/saves/Monde/level.dat"},
          {"options.txt", "AppData/Roaming/.minecraft/options.txt"}}},
        {"C:\\Users\\Ana\\AppData\\Local\\Outil", {{"o.ini", "AppData/Local/Outil/o.ini"}}},
        {"C:\\Users\\Ana\\.vscode", {{"extensions/x/package.json", ".vscode/extensions/x/package.json"}}},
        {"C:\\Users\\Ana\\.config", {{"user-dirs.dirs", ".config/user-dirs.dirs"}, {"autostart/evil.desktop", ""}}},
        {"C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
         {{"Programs/Startup/evil.lnk", ""},
          {"Programs/Outils/outil.lnk", "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Outils/outil.lnk"}}},
        {"C:\\Users\\Ana\\AppData\\Local\\Microsoft\\WindowsApps",
         {{"evil.exe", ""}, {"Sous/x.dat", "AppData/Local/Microsoft/WindowsApps/Sous/x.dat"}}},
        {"C:\\Users\\Ana\\AppData\\..\\..\\Bob\\AppData", {{"b.txt", "Documents/Dossiers migrés/AppData/b.txt"}}},
    };
    essai::MigrationForgee m;
    std::vector<std::string> attendus;
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const std::string hash = "a00000000" + std::to_string(i);
        const std::string stockage = "autres/" + hash + "_x";
        for (const auto& [stocke, place] : cas[i].fichiers) {
            m.poser(stockage + "/" + stocke, cas[i].origine);
            if (!place.empty()) attendus.push_back(place);
        }
        m.element("autre." + hash, "Nom " + std::to_string(i), cas[i].origine, stockage);
    }
    const auto r = restaurer_forgee(m);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(r.fichiers, attendus);
    EXPECT_EQ(r.lignes, (std::vector<std::string>{
                            "Dossier — .minecraft : 2 fichier(s) dans T/AppData/Roaming/.minecraft",
                            "Dossier — Outil : 1 fichier(s) dans T/AppData/Local/Outil",
                            "Dossier — .vscode : 1 fichier(s) dans T/.vscode",
                            "Dossier — .config : 1 fichier(s) dans T/.config",
                            "Dossier — Start Menu : 1 fichier(s) dans T/AppData/Roaming/Microsoft/Windows/Start Menu",
                            "Dossier — WindowsApps : 1 fichier(s) dans T/AppData/Local/Microsoft/WindowsApps",
                            "Nom 6 : mis de côté, car C:\\Users\\Ana\\AppData\\..\\..\\Bob\\AppData n'est pas un "
                            "dossier du profil",
                            "Dossier — AppData : 1 fichier(s) dans T/Documents/Dossiers migrés/AppData",
                        }));
    EXPECT_EQ(r.a_faire, (std::vector<std::string>{
                             demarrage("T/.config/autostart", "M/autres/a000000003_x/autostart"),
                             demarrage("T/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup",
                                       "M/autres/a000000004_x/Programs/Startup"),
                             demarrage("T/AppData/Local/Microsoft/WindowsApps", "M/autres/a000000005_x"),
                             "Nom 6 : mis de côté dans T/Documents/Dossiers migrés/AppData, car "
                             "C:\\Users\\Ana\\AppData\\..\\..\\Bob\\AppData n'est pas un dossier du profil ; "
                             "l'examiner, puis le déplacer à la main s'il est sûr.",
                         }));
}

// A folder of the profile is judged as a folder outside it is: nothing goes
// into a folder already there that holds software, nor below a repository's
// .git (the element goes aside whole, or the folder refused keeps its files in
// the migration folder, said as a to-do); what Windows would run goes aside
// from a folder already there; a folder new on the target comes back whole. A
// second restore writes nothing more.
TEST(PiloteWindowsDansLeProfil, UnDossierDuProfilEstJugeCommeUnDossierDuDehors) {
    essai::MigrationForgee m;
    const auto poser = [&](const std::string& hash, const std::string& nom, const std::string& origine,
                           const std::vector<std::string>& fichiers) {
        const std::string stockage = "autres/" + hash + "_" + nom;
        for (const auto& f : fichiers) m.poser(stockage + "/" + f, f);
        m.element("autre." + hash, nom, origine, stockage);
    };
    poser("b000000001", "App", "C:\\Users\\Ana\\AppData\\Local\\Programs\\App", {"version.dll", "notes.txt"});
    poser("b000000002", "hooks", "C:\\Users\\Ana\\source\\repo\\.git\\hooks", {"pre-commit"});
    poser("b000000003", "projet", "C:\\Users\\Ana\\source\\projet",
          {"src/main.c", ".git/hooks/pre-commit", "build.bat"});
    poser("b000000004", "Nouveau", "C:\\Users\\Ana\\Outils\\Nouveau", {"outil.exe", "lisez-moi.txt"});
    const auto avant = [](const fs::path& t) {
        ecrire_fichier(t / "AppData/Local/Programs/App/app.exe", "MZ");
        ecrire_fichier(t / "source/repo/.git/hooks/pre-commit.sample", "exemple");
        ecrire_fichier(t / "source/projet/.git/config", "[core]");
        ecrire_fichier(t / "source/projet/lisezmoi.txt", "à moi");
    };
    const std::vector<std::string> fichiers = {
        "AppData/Local/Programs/App/app.exe",
        "Documents/Dossiers migrés/App/notes.txt",
        "Documents/Dossiers migrés/App/version.dll",
        "Documents/Dossiers migrés/hooks/pre-commit",
        "Documents/Dossiers migrés/projet/build.bat",
        "Outils/Nouveau/lisez-moi.txt",
        "Outils/Nouveau/outil.exe",
        "source/projet/.git/config",
        "source/projet/lisezmoi.txt",
        "source/projet/src/main.c",
        "source/repo/.git/hooks/pre-commit.sample",
    };
    const auto r = restaurer_forgee(m, 1, avant);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    EXPECT_EQ(r.fichiers, fichiers);
    const std::string app = "C:\\Users\\Ana\\AppData\\Local\\Programs\\App est dans T/AppData/Local/Programs, qui "
                            "contient un logiciel";
    const std::string hooks =
        "C:\\Users\\Ana\\source\\repo\\.git\\hooks est dans T/source/repo/.git, qui est le dossier .git d'un dépôt";
    EXPECT_EQ(r.lignes, (std::vector<std::string>{
                            "App : mis de côté, car " + app,
                            "Dossier — App : 2 fichier(s) dans T/Documents/Dossiers migrés/App",
                            "hooks : mis de côté, car " + hooks,
                            "Dossier — hooks : 1 fichier(s) dans T/Documents/Dossiers migrés/hooks",
                            "Dossier — projet : 1 fichier(s) dans T/source/projet ; 1 programme(s) ou script(s) mis de "
                            "côté dans T/Documents/Dossiers migrés/projet",
                            "Dossier — Nouveau : 2 fichier(s) dans T/Outils/Nouveau",
                        }));
    EXPECT_EQ(r.a_faire,
              (std::vector<std::string>{
                  "App : mis de côté dans T/Documents/Dossiers migrés/App, car " + app +
                      " ; l'examiner, puis le déplacer à la main s'il est sûr.",
                  "hooks : mis de côté dans T/Documents/Dossiers migrés/hooks, car " + hooks +
                      " ; l'examiner, puis le déplacer à la main s'il est sûr.",
                  "projet : 1 programme(s) ou script(s) mis de côté dans T/Documents/Dossiers migrés/projet "
                  "(build.bat), car ils allaient dans un dossier de T/source/projet qui existait déjà sur ce PC, où ce "
                  "qui s'y trouve pourrait les lancer ; les examiner, puis les déplacer à la main s'ils sont sûrs.",
                  "projet : 1 fichier(s) non copié(s), car T/source/projet/.git est le dossier .git d'un dépôt ; ils "
                  "sont restés dans M/autres/b000000003_projet/.git.",
              }));
    const auto seconde = restaurer_forgee(m, 2, avant);
    ASSERT_TRUE(seconde.rapport);
    EXPECT_EQ(seconde.fichiers, fichiers);
}

// Of PowerShell's folders in the documents only the profile scripts, which it
// runs as it starts, stay out; its modules and other scripts are the person's.
TEST(PiloteWindowsDansLeProfil, DePowerShellSeulsLesScriptsDeDemarrageRestentDeCote) {
    const std::pair<std::string, bool> cas[] = {
        // stored below fichiers/Documents, restored
        {"lettre.odt", true},
        {"WindowsPowerShell/profile.ps1", false},
        {"WindowsPowerShell/Microsoft.PowerShell_profile.ps1", false},
        {"WindowsPowerShell/Modules/M/M.psm1", true},
        {"WindowsPowerShell/Scripts/sauvegarde.ps1", true},
        {"WindowsPowerShell/profile.ps1.bak", true},
        {"PowerShell/Microsoft.VSCode_profile.ps1", false},
        {"PowerShell/Modules/N/N.psd1", true},
        {"PowerShell/Ancien/profile.ps1", true},
    };
    essai::MigrationForgee m;
    std::vector<std::string> attendus;
    for (const auto& [fichier, restaure] : cas) {
        m.poser("fichiers/Documents/" + fichier, fichier);
        if (restaure) attendus.push_back("Documents/" + fichier);
    }
    m.element("fichiers.Documents", "Documents", "", "fichiers/Documents");
    const auto r = restaurer_forgee(m);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(r.fichiers, attendus);
    EXPECT_EQ(r.lignes, std::vector<std::string>{"Fichiers — Documents : 6 fichier(s) copié(s) dans T/Documents"});
    // Said once, for PowerShell's scripts of both versions.
    EXPECT_EQ(r.a_faire, (std::vector<std::string>{
                             "Démarrage automatique T/Documents/PowerShell/Microsoft.VSCode_profile.ps1, "
                             "T/Documents/WindowsPowerShell/Microsoft.PowerShell_profile.ps1, "
                             "T/Documents/WindowsPowerShell/profile.ps1 : 3 fichier(s) non restauré(s), qui seraient "
                             "exécutés à l'ouverture de session ou d'un terminal ; les examiner dans "
                             "M/fichiers/Documents/PowerShell, M/fichiers/Documents/WindowsPowerShell, puis les copier "
                             "à la main s'ils sont sûrs.",
                         }));
}

// Excel's, Word's and PowerPoint's startup folders, PowerShell's profiles under
// the Documents a OneDrive folder keeps and the keys SSH lets log in are held
// back like the Startup folder, each said in a to-do; PowerShell's scripts, of
// both versions and however many elements bring them, in one. What else those
// folders hold is the person's.
TEST(PiloteWindowsDansLeProfil, DOfficePowerShellEtSshRienNeSeLanceAuDemarrage) {
    const struct {
        std::string id, origine;
        std::vector<std::pair<std::string, bool>> fichiers;  // stored below the element's folder, restored
    } cas[] = {
        {"fichiers.Documents", "", {{"WindowsPowerShell/profile.ps1", false}, {"rapport.odt", true}}},
        {"autre.c000000001", "C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Excel\\XLSTART",
         {{"PERSONAL.XLSB", false}, {"ancien/classeur.xlsx", true}}},
        {"autre.c000000002", "C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\Word\\STARTUP", {{"outil.dotm", false}}},
        {"autre.c000000003", "C:\\Users\\Ana\\AppData\\Roaming\\Microsoft\\PowerPoint\\STARTUP",
         {{"outil.ppam", false}}},
        {"autre.c000000004", "C:\\Users\\Ana\\OneDrive\\Documents",
         {{"WindowsPowerShell/profile.ps1", false},
          {"PowerShell/Microsoft.PowerShell_profile.ps1", false},
          {"PowerShell/Modules/M/M.psm1", true},
          {"lettre.odt", true}}},
        {"autre.c000000005", "C:\\Users\\Ana\\.SSH", {{"authorized_keys", false}, {"known_hosts", true}}},
    };
    essai::MigrationForgee m;
    std::vector<std::string> attendus;
    for (const auto& c : cas) {
        const bool fichiers = c.origine.empty();
        const std::string stockage = fichiers ? "fichiers/Documents" : "autres/" + c.id.substr(6) + "_x";
        // Below the profile C:\Users\Ana\.
        const fs::path place =
            fichiers ? fs::path("Documents") : fs::path(essai::remplacer(c.origine.substr(13), "\\", "/"));
        for (const auto& [f, restaure] : c.fichiers) {
            m.poser(stockage + "/" + f, f);
            if (restaure) attendus.push_back((place / f).string());
        }
        m.element(c.id, c.id, c.origine, stockage);
    }
    const auto r = restaurer_forgee(m);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(r.fichiers, attendus);
    const auto a_faire = [](const std::string& lieux, int n, const std::string& sources,
                            const std::string& qui = "qui seraient exécutés à l'ouverture de session ou d'un terminal") {
        return "Démarrage automatique " + lieux + " : " + std::to_string(n) + " fichier(s) non restauré(s), " + qui +
               " ; les examiner dans " + sources + ", puis les copier à la main s'ils sont sûrs.";
    };
    EXPECT_EQ(r.a_faire, (std::vector<std::string>{
                             a_faire("T/Documents/WindowsPowerShell/profile.ps1, "
                                     "T/OneDrive/Documents/PowerShell/Microsoft.PowerShell_profile.ps1, "
                                     "T/OneDrive/Documents/WindowsPowerShell/profile.ps1",
                                     3,
                                     "M/autres/c000000004_x/PowerShell, M/autres/c000000004_x/WindowsPowerShell, "
                                     "M/fichiers/Documents/WindowsPowerShell"),
                             a_faire("T/AppData/Roaming/Microsoft/Excel/XLSTART", 1, "M/autres/c000000001_x",
                                     "qu'Excel ouvrirait à son démarrage"),
                             a_faire("T/AppData/Roaming/Microsoft/Word/STARTUP", 1, "M/autres/c000000002_x",
                                     "que Word ouvrirait à son démarrage"),
                             a_faire("T/AppData/Roaming/Microsoft/PowerPoint/STARTUP", 1, "M/autres/c000000003_x",
                                     "que PowerPoint ouvrirait à son démarrage"),
                             a_faire("T/.SSH/authorized_keys", 1, "M/autres/c000000005_x"),
                         }));
}

// What goes aside into Documents\Dossiers migrés is named as the person knew it,
// by its own name; two of the same name do not mix, and a second restore goes
// to the same folders.
TEST(PiloteWindowsDansLeProfil, CeQuiEstMisDeCotePorteSonNomSansSeMeler) {
    essai::MigrationForgee m;
    const struct {
        std::string id, origine, stockage, place;
    } cas[] = {
        {"autre.b000000001", "C:\\Users\\Ana\\", "autres/b000000001_ana", "Ana"},
        {"autre.b000000002", "C:\\Users\\Ana\\..\\Eve\\Jeux", "autres/b000000002_jeux", "Jeux"},
        {"autre.b000000003", "C:\\Users\\Ana\\x\\E:\\Jeux", "autres/b000000003_jeux", "Jeux (2)"},
        {"autre.b000000004", "/absent/JEUX", "autres/b000000004_jeux", "JEUX (3)"},
        {"appdata.R.Microsoft", "", "appdata/roaming/Microsoft", "Microsoft"},
        {"appdata.L.Microsoft", "", "appdata/local/Microsoft", "Microsoft (2)"},
        {"fichiers.AppData", "", "fichiers/AppData", "AppData"},
        {"fichiers.od.AppData", "", "fichiers/AppData", "AppData"},
    };
    std::vector<std::string> attendus;
    for (const auto& c : cas) {
        if (!fs::exists(m / c.stockage)) m.poser(c.stockage + "/f.txt", c.id);
        m.element(c.id, c.id, c.origine, c.stockage);
        if (c.id != "fichiers.od.AppData") attendus.push_back("Documents/Dossiers migrés/" + c.place + "/f.txt");
    }
    const auto r = restaurer_forgee(m, 2);
    if (r.impossible) BV_IMPOSSIBLE_ICI(*r.impossible);
    ASSERT_TRUE(r.rapport);
    std::sort(attendus.begin(), attendus.end());
    EXPECT_EQ(r.fichiers, attendus);
    // Each said where it went (the second time, with nothing new to copy).
    for (const auto& c : cas) {
        const std::string dossier = "T/Documents/Dossiers migrés/" + c.place;
        const auto dit = [&](const std::string& a) {
            return a.starts_with(c.id + " : mis de côté dans " + dossier + ", car");
        };
        EXPECT_TRUE(std::any_of(r.a_faire.begin(), r.a_faire.end(), dit) ||
                    std::find(r.lignes.begin(), r.lignes.end(),
                              "Dossier — " + c.place + " : 0 fichier(s) dans " + dossier) != r.lignes.end())
            << c.id << "\n" << ::testing::PrintToString(r.lignes) << ::testing::PrintToString(r.a_faire);
    }
}

TEST(DestinationAutre, SelonLOrigineEtLAncienProfil) {
    DossierEssai disque;
    fs::create_directories(disque / "D");
    const fs::path t = "/cible", docs = "/cible/Documents";
    const std::string d = (disque / "D").string();
    const std::tuple<std::optional<std::string>, std::string_view, fs::path> cas[] = {
        {std::nullopt, "C:\\Users\\Jean", docs / "Dossiers migrés/0123456789_archives"},
        {"C:\\Users\\Jean\\Projets\\Client", "C:\\Users\\Jean\\", t / "Projets/Client"},
        {"C:\\Users\\Jean\\..\\Paul\\Docs", "C:\\Users\\Jean", docs / "Dossiers migrés/Docs"},
        {"C:\\Users\\Jean\\x\\E:\\y", "C:\\Users\\Jean", docs / "Dossiers migrés/y"},
        {"D:\\Archives", "C:\\Users\\Jean", docs / "Dossiers migrés/Archives"},
        {d + "/../D/Archives", "", docs / "Dossiers migrés/Archives"},
        {"/absent/Archives", "", docs / "Dossiers migrés/Archives"},
        {"D:\\", "", docs / "Dossiers migrés/0123456789_archives"},
    };
    for (const auto& [origine, profil, attendu] : cas) {
        ManElement e{.id = "autre.0123456789", .origine = origine, .prefixes = {"autres/0123456789_archives"}};
        EXPECT_EQ(destination_autre(e, profil, t, docs), attendu) << origine.value_or("(aucune)") << " " << profil;
    }
}

// The old profile is known in an origin as Windows reads names: either
// separator, any letter case, the dots and spaces Windows drops at a name's end.
TEST(DestinationAutre, LeProfilSeReconnaitCommeWindowsLitLesNoms) {
    const fs::path t = "/cible", docs = "/cible/Documents";
    const std::pair<std::string, fs::path> cas[] = {
        {"C:/Users/JEAN/Projets", t / "Projets"},
        {"c:\\users\\jean. \\Notes\\2024", t / "Notes/2024"},
        {"C:\\\\Users\\Jean\\\\Projets", t / "Projets"},
        {"C:\\Users\\Jeanne\\Projets", docs / "Dossiers migrés/Projets"},
        {"C:\\Users\\.\\Jean\\Projets", docs / "Dossiers migrés/Projets"},
    };
    for (const auto& [origine, attendu] : cas) {
        ManElement e{.id = "autre.0123456789", .origine = origine, .prefixes = {"autres/0123456789_archives"}};
        EXPECT_EQ(destination_autre(e, "C:\\Users\\Jean", t, docs), attendu) << origine;
    }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// On NTFS through ntfs-3g a short name leads where its long name does: a
// folder a migration folder names by the short name of one of the target's own
// ("APPDAT~1", "STARTM~1", "WINDOW~1") is not entered, so what Windows runs at
// login or as a shell starts stays out; the person's files go in.
TEST(PiloteWindowsDansLeProfil, UnNomCourtNEntreNullePartQueSonNomLongGarde) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path demarrage = t / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup";
    const struct {
        std::string id, origine, stockage;
        std::vector<std::string> fichiers;  // stored below the storage path
    } elements[] = {
        {"autre.0000000001", "C:\\Users\\Ana\\APPDAT~1\\Roaming\\MICROS~1\\Windows\\STARTM~1\\Programs\\Startup",
         "autres/0000000001_Startup", {"evil.bat"}},
        {"appdata.R.MICROS~1", "", "appdata/roaming/MICROS~1", {"Windows/STARTM~1/Programs/Startup/evil2.bat"}},
        {"fichiers.Documents", "", "fichiers/Documents", {"WINDOW~1/profile.ps1", "lettre.txt"}},
    };
    std::map<std::string, std::string> apres;
    std::optional<RapportRestauration> r;
    const auto raison = essai::sur_disque_ntfs(w,
                                               {{"Users/Ana/AppData", "APPDAT~1"},
                                                {"Users/Ana/AppData/Roaming/Microsoft", "MICROS~1"},
                                                {"Users/Ana/AppData/Roaming/Microsoft/Windows/Start Menu", "STARTM~1"},
                                                {"Users/Ana/Documents/WindowsPowerShell", "WINDOW~1"}},
                                               [&] {
        fs::create_directories(demarrage);
        Controle controle;
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        std::vector<std::string> cles;
        for (const auto& e : elements) {
            for (const auto& f : e.fichiers) {
                ecrire_fichier(m / e.stockage / f, f);
                controle[e.stockage + "/" + f] = blake3_hex(f);
            }
            ManElement element{.id = e.id, .nom = e.id, .prefixes = {e.stockage}};
            if (!e.origine.empty()) element.origine = e.origine;
            manifeste.elements.push_back(std::move(element));
            cles.push_back(e.id);
        }
        ecrire_fichier(m / "controle.json", texte_controle(controle));
        Progression p;
        r = restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, p);
        apres = essai::etat(t);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(apres, (std::map<std::string, std::string>{{"Documents/lettre.txt", "lettre.txt"}}));
    for (const auto& nom : {"APPDAT~1", "MICROS~1", "WINDOW~1"})
        EXPECT_TRUE(std::any_of(r->journal.begin(), r->journal.end(),
                                [&](const std::string& l) { return l.find(nom) != std::string::npos; }))
            << nom << " " << ::testing::PrintToString(r->journal);
}

}  // namespace
}  // namespace bv
