/*
 * Tests the catalogue of elements offered for backup from a Windows profile held in a folder.
 * catalogue_elements is compared, element by element and in order, with a table built by hand from
 * the essai::ProfilWindows fixture; its sources are then walked and compared with the files the
 * fixture promises under each storage path. Ids of other folders are checked against a hash made
 * by outside tools (Python lower-cases, b3sum hashes), so the expected values share no code with
 * the code under test. Further tests cover OneDrive variables, storage paths that differ only by
 * case, repeated elements, software folders, Windows path comparison, browser lookup and the
 * programs to close for each element.
 */
#include "elements/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commun/arborescence.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/profil_windows.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::VariableEnv;

// The catalogue reads these; the machine running the tests must not steer it.
struct SansOneDrive {
    // One guard per OneDrive variable the catalogue reads, each given nullptr; tests build one
    // before any other VariableEnv, so a later guard for the same name sets that variable on top
    // of it.
    VariableEnv a{"OneDrive", nullptr}, b{"OneDriveConsumer", nullptr}, c{"OneDriveCommercial", nullptr};
};

// Quotes s for the POSIX shell: each apostrophe becomes '\'' (close, escaped quote, reopen), so a
// path such as Projets été, or one with an apostrophe, reaches printf as one literal argument.
std::string entre_apostrophes(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Lower-cased by Python, hashed by b3sum: nothing shared with the code under test.
std::string hachage_reference(const std::string& texte, bool minuscules = true) {
    // printf '%s' writes the text with no trailing newline; with minuscules, Python decodes it as
    // UTF-8 and applies str.lower before b3sum hashes the bytes, and only the first 10 hex
    // characters of the digest are kept, the length AutreDossier checks in ids.
    const std::string commande =
        "printf '%s' " + entre_apostrophes(texte) +
        (minuscules ? " | /usr/bin/python3 -c 'import sys; sys.stdout.buffer.write("
                      "sys.stdin.buffer.read().decode().lower().encode())'"
                    : "") +
        " | b3sum --no-names";
    return essai::sortie_de(commande).substr(0, 10);
}

// Storage paths of an element's sources in source order, so they can be compared as a whole
// vector.
std::vector<std::string> stockages(const Element& e) {
    std::vector<std::string> s;
    for (const auto& src : e.sources) s.push_back(src.stockage);
    return s;
}

// One expected catalogue row: id, shown name, note, whether it is ticked by default, the storage
// paths of its sources in order, and its programs joined by commas.
struct Ligne {
    std::string id;
    std::string nom;
    std::string note;
    bool coche;
    std::vector<std::string> stockages;
    std::string programmes;  // joined with ","
};

// Joins with commas and no spaces; an empty vector gives an empty string, which is how rows
// without programs are written.
std::string joindre(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += (r.empty() ? "" : ",") + s;
    return r;
}

// Note texts reused by several rows, compared byte for byte with the catalogue's.
const std::string note_nav_mdp = "Favoris, historique, extensions. Mots de passe : voir « Mots de passe des sites » plus bas.";
const std::string note_appdata = "Réglages du logiciel. Les licences liées au PC (Office, Adobe, antivirus) ne suivent pas.";
const std::string note_od = "Copie locale OneDrive : peut contenir des fichiers « en ligne seulement ».";

// Expected rows in the exact order catalogue_elements returns them for the fixture profile; propre
// selects the table for the running user's own profile, which leaves out the OneDrive copies and
// adds four settings rows at the end of the reglages group.
std::vector<Ligne> lignes_attendues(const fs::path& profil, bool propre) {
    const std::string p = texte_chemin(profil);
    // An other-folder row: id autre.<hash> of profile path, slash and folder name (lower-cased), a
    // note beginning with Dans and the profile path, one source stored under
    // autres/<hash>_<slugified name>, and no programs.
    const auto autre = [&](const std::string& nom, const std::string& note, bool coche) {
        const std::string h = hachage_reference(p + "/" + nom);
        return Ligne{"autre." + h, nom, "Dans " + p + " — " + note, coche,
                     {"autres/" + h + "_" + slugifier(nom)}, ""};
    };
    const std::string logiciel = "Contient un logiciel : à réinstaller plutôt qu'à copier.";
    std::vector<Ligne> l = {
        {"fichiers.Bureau", "Bureau", "", true, {"fichiers/Bureau"}, ""},
        {"fichiers.Documents", "Documents", "", true, {"fichiers/Documents"}, ""},
        {"fichiers.Images", "Images", "", true, {"fichiers/Images"}, ""},
        {"fichiers.Musique", "Musique", "", true, {"fichiers/Musique"}, ""},
        {"fichiers.Vidéos", "Vidéos", "", true, {"fichiers/Vidéos"}, ""},
        {"fichiers.Téléchargements", "Téléchargements", "", true, {"fichiers/Téléchargements"}, ""},
        {"fichiers.Favoris", "Favoris", "", true, {"fichiers/Favoris"}, ""},
    };
    // The fixture holds two OneDrive Desktop folders: their ids differ and the second's storage
    // takes a (2) suffix, so the two never share a path.
    if (!propre) {
        l.push_back({"fichiers.od.Bureau", "Bureau (OneDrive)", note_od, false, {"fichiers/Bureau (OneDrive)"}, ""});
        l.push_back(
            {"fichiers.od.od.Bureau", "Bureau (OneDrive)", note_od, false, {"fichiers/Bureau (OneDrive) (2)"}, ""});
        l.push_back(
            {"fichiers.od.Documents", "Documents (OneDrive)", note_od, false, {"fichiers/Documents (OneDrive)"}, ""});
    }
    // Jeux and OutilsPro hold software, so they come unticked with the software note; Projets été
    // is ticked, and its note says where it is restored.
    l.push_back(autre("Jeux", logiciel, false));
    l.push_back(autre("OutilsPro", logiciel, false));
    l.push_back(autre("Projets été", "Restauré au même endroit (ou dans Documents si ce disque n'existe pas).", true));
    // Sources are compared as ordered vectors, so the four .pst paths here are in the order the
    // catalogue lists them, including the (2) suffix that keeps two Archives.pst files apart.
    const std::vector<Ligne> suite = {
        {"nav.chrome", "Google Chrome (favoris, historique, extensions)", note_nav_mdp, true, {"navigateurs/chrome"},
         "chrome.exe"},
        {"nav.edge", "Microsoft Edge (favoris, historique, extensions)", note_nav_mdp, true, {"navigateurs/edge"},
         "msedge.exe"},
        {"nav.firefox", "Mozilla Firefox (favoris, historique, extensions)",
         "Favoris, historique, extensions et mots de passe.", true, {"navigateurs/firefox"}, "firefox.exe"},
        {"courriel.outlook", "Outlook — fichiers de données (.pst)",
         "Archives et comptes POP. Les comptes IMAP / Exchange / Microsoft 365 se resynchronisent seuls.", true,
         {"courriel/outlook/Archives.pst", "courriel/outlook/Ancien.pst", "courriel/outlook/Archives (2).pst",
          "courriel/outlook/Outlook.pst"},
         "outlook.exe"},
        {"courriel.ost", "Outlook — cache des boîtes (.ost), copie de secours",
         "Ne s'ouvre pas sur un autre PC (se recrée en reconnectant le compte). Utile seulement si des courriels "
         "n'existent plus sur le serveur.",
         false, {"courriel/ost/ana@exemple.ca.ost"}, "outlook.exe"},
        {"courriel.signatures", "Outlook — signatures", "", true, {"courriel/signatures"}, ""},
        {"courriel.thunderbird", "Thunderbird (comptes et courriels)", "", true, {"courriel/thunderbird"},
         "thunderbird.exe"},
        {"office.pensebetes", "Pense-bêtes (Sticky Notes)",
         "Aussi synchronisés si l'utilisateur se connecte à son compte Microsoft.", true, {"office/pensebetes"},
         "Microsoft.Notes.exe"},
        {"office.modeles", "Modèles Word et Office (Normal.dotm…)", "", true, {"office/modeles"}, "winword.exe"},
        {"office.dictionnaire", "Dictionnaire personnel et corrections automatiques", "", true,
         {"office/uproof", "office/proof"}, "winword.exe,outlook.exe"},
        {"office.blocs", "Blocs de construction Word (QuickParts)", "", true, {"office/blocs"}, "winword.exe"},
        {"office.autocomplete", "Outlook — saisie semi-automatique des adresses",
         "Copiée dans Documents\\Fichiers Outlook ; marche à suivre dans le rapport.", true,
         {"office/autocomplete/Stream_Autocomplete_0_1A2B.dat"}, "outlook.exe"},
        {"office.polices", "Polices installées par l'utilisateur", "", true, {"office/polices"}, ""},
        {"reglages.fond", "Fond d'écran", "", true, {}, ""},
    };
    l.insert(l.end(), suite.begin(), suite.end());
    // Only the propre table has these four settings rows; like the wallpaper row they have no
    // sources, and the Linux audit is the only one of them left unticked.
    if (propre) {
        l.push_back({"reglages.wifi", "Réseaux Wi-Fi et leurs mots de passe", "Chiffrés avec le code de protection.",
                     true, {}, ""});
        l.push_back({"reglages.imprimantes", "Imprimantes",
                     "Liste des imprimantes ; les pilotes se réinstallent sur le nouveau PC.", true, {}, ""});
        l.push_back({"reglages.logiciels", "Liste des logiciels installés",
                     "Sert à proposer les logiciels à réinstaller sur le nouveau PC.", true, {}, ""});
        l.push_back({"reglages.auditlinux", "Audit de passage à Linux",
                     "Équivalents Linux des logiciels de ce PC, avec sa fiche.", false, {}, ""});
    }
    // AppData rows: R or L in the id, roaming or local in the storage, Roaming or Local in
    // brackets after two spaces in the name; Spotify exists in both zones and gets one row for
    // each.
    for (const auto& [lettre, zone, nom] :
         {std::tuple{"R", "roaming", "Code"}, std::tuple{"R", "roaming", "Notepad++"},
          std::tuple{"R", "roaming", "Spotify"}, std::tuple{"L", "local", "Spotify"},
          std::tuple{"L", "local", "Suivi Élan"}}) {
        const std::string z = std::string(lettre) == "R" ? "Roaming" : "Local";
        l.push_back({std::string("appdata.") + lettre + "." + nom, std::string(nom) + "  (" + z + ")", note_appdata,
                     false, {std::string("appdata/") + zone + "/" + nom}, ""});
    }
    return l;
}

// Category comes from the id's prefix, taken in list order and returning on the first match, so
// fichiers.od. rows fall under Fichiers; an unknown prefix gives ?, which no catalogue element
// matches.
std::string categorie_attendue(const std::string& id) {
    const std::pair<const char*, const char*> prefixes[] = {
        {"fichiers.", "Fichiers"},          {"autre.", "Autres dossiers et disques"},
        {"nav.", "Navigateurs"},            {"courriel.", "Courriel"},
        {"office.", "Office et pense-bêtes"}, {"reglages.", "Réglages Windows"},
        {"appdata.", "Réglages des logiciels (AppData)"},
    };
    for (const auto& [p, c] : prefixes)
        if (id.starts_with(p)) return c;
    return "?";
}

// Element i is compared with row i, so order counts as much as content. Besides each row's fields,
// rules are checked by prefix: only reglages. elements are special, only autre. elements carry an
// origin, and no size or file-count estimate is filled in yet.
void verifier_catalogue(const essai::ProfilWindows& profil, bool propre) {
    const auto elements = catalogue_elements(profil.chemin(), propre);
    const auto attendues = lignes_attendues(profil.chemin(), propre);
    ASSERT_EQ(elements.size(), attendues.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        const Ligne& a = attendues[i];
        SCOPED_TRACE(a.id);
        EXPECT_EQ(e.id, a.id);
        EXPECT_EQ(e.cat, categorie_attendue(a.id));
        EXPECT_EQ(e.nom, a.nom);
        EXPECT_EQ(e.note, a.note);
        EXPECT_EQ(e.coche, a.coche);
        EXPECT_EQ(stockages(e), a.stockages);
        EXPECT_EQ(joindre(e.programmes), a.programmes);
        // What the restore closes for this element is what the capture closed.
        EXPECT_EQ(programmes_de_l_element(e.id), e.programmes);
        EXPECT_EQ(e.special, a.id.starts_with("reglages."));
        EXPECT_EQ(e.origine.has_value(), a.id.starts_with("autre."));
        EXPECT_FALSE(e.taille_estimee || e.fichiers_estimes);
        // Exclusions by kind: 8 for the profile's named folders (not their OneDrive copies), 26
        // for browsers and Thunderbird, 21 for AppData folders, none for the rest.
        const std::size_t exclusions = a.id.starts_with("fichiers.") && !a.id.starts_with("fichiers.od.") ? 8
                                       : a.id.starts_with("nav.") || a.id == "courriel.thunderbird" ? 26
                                       : a.id.starts_with("appdata.")                                 ? 21
                                                                                                         : 0;
        EXPECT_EQ(e.exclusions.size(), exclusions);
    }
}

// A profile read as someone else's (propre false): the OneDrive copies appear and the four
// settings rows do not.
TEST(Catalogue, TableDUnProfilDAutrui) {
    SansOneDrive sans;
    essai::ProfilWindows profil;
    verifier_catalogue(profil, false);
}

// The same fixture read as the user's own profile: no OneDrive copies, plus the four settings
// rows.
TEST(Catalogue, TableDuProfilPropre) {
    SansOneDrive sans;
    essai::ProfilWindows profil;
    verifier_catalogue(profil, true);
}

// Walking each source of the catalogue gives exactly what the fixture promises
// under each storage path, content and times included.
TEST(Catalogue, ContenuDesStockages) {
    // Groups what each source yields by storage path: a source that is a file adds one entry with
    // an empty relative path, and its size must equal the bytes read; a folder is walked with the
    // element's exclusions, so excluded files must not show up.
    SansOneDrive sans;
    essai::ProfilWindows profil;
    std::map<std::string, std::vector<essai::FichierAttendu>> trouves;
    for (const auto& e : catalogue_elements(profil.chemin(), false)) {
        for (const auto& s : e.sources) {
            auto& liste = trouves[s.stockage];
            if (fs::is_regular_file(s.chemin)) {
                const auto [octets, date] = taille_et_date_modif(s.chemin);
                liste.push_back({"", essai::lire_fichier(s.chemin), date});
                EXPECT_EQ(octets, liste.back().contenu.size());
                continue;
            }
            for (const auto& f : parcourir_arborescence(s.chemin, e.exclusions))
                liste.push_back({f.relatif, essai::lire_fichier(f.chemin_absolu), f.date_modif});
        }
    }
    // The same number of storage paths as the fixture promises; each list, sorted by relative
    // path, must then match the fixture's entry by entry, which relies on the fixture keeping its
    // lists in that order.
    ASSERT_EQ(trouves.size(), profil.attendus().size());
    for (auto& [stockage, fichiers] : trouves) {
        SCOPED_TRACE(stockage);
        std::sort(fichiers.begin(), fichiers.end(), [](const auto& a, const auto& b) { return a.relatif < b.relatif; });
        const auto it = profil.attendus().find(stockage);
        ASSERT_NE(it, profil.attendus().end());
        ASSERT_EQ(fichiers.size(), it->second.size());
        for (std::size_t i = 0; i < fichiers.size(); ++i) {
            EXPECT_EQ(fichiers[i].relatif, it->second[i].relatif);
            EXPECT_EQ(fichiers[i].contenu, it->second[i].contenu) << fichiers[i].relatif;
            EXPECT_DOUBLE_EQ(fichiers[i].date_modif, it->second[i].date_modif);
        }
    }
    // Files the fixture marks as never stored must still exist in the profile, so their absence
    // above comes from the exclusions and not from a missing file.
    for (const auto& r : profil.jamais_stockes()) EXPECT_TRUE(fs::is_regular_file(joindre_relatif(profil.chemin(), r))) << r;
}

// The note is Dans followed by the parent folder, plus a dash and the note when one is given; for
// / the parent is empty, which leaves Dans and a space. The last case checks that the catalogue
// lower-cases İ and Greek capitals as Python's str.lower does, since the hashes must agree.
TEST(Catalogue, AutreDossier) {
    const struct {
        std::string dossier;
        std::string note;
        std::string note_attendue;
    } cas[] = {
        {"/media/disque/Photos de Noël", "Ajouté à la main.", "Dans /media/disque — Ajouté à la main."},
        {"/media/disque/Photos de Noël/", "", "Dans /media/disque"},
        {"/", "", "Dans "},
        {"/srv/İSTANBUL ΣΟΦΟΣ", "x", "Dans /srv — x"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        const Element e = element_autre_dossier(c.dossier, c.note, false);
        std::string cle = c.dossier;
        // One trailing slash is dropped, but / itself is kept, giving the key the catalogue
        // hashes.
        if (cle.size() > 1 && cle.back() == '/') cle.pop_back();
        const std::string h = hachage_reference(cle);
        ASSERT_EQ(h.size(), 10u);
        EXPECT_EQ(e.id, "autre." + h);
        EXPECT_EQ(e.cat, "Autres dossiers et disques");
        ASSERT_EQ(e.sources.size(), 1u);
        EXPECT_EQ(e.sources[0].chemin, fs::path(c.dossier));
        EXPECT_EQ(e.sources[0].stockage, "autres/" + h + "_" + slugifier(nom_de_fichier(c.dossier)));
        EXPECT_EQ(e.note, c.note_attendue);
        EXPECT_EQ(e.origine, c.dossier);
        EXPECT_FALSE(e.coche);
    }
    // Paths differing only in letter case give the same id, since the key is lower-cased before
    // hashing.
    EXPECT_EQ(element_autre_dossier("/Data/PROJETS", "", true).id, element_autre_dossier("/data/projets", "", true).id);
}

// A profile with Documents, a OneDrive folder holding Documents, and an Entreprise folder holding
// Pictures; each block sets one OneDrive variable and reads the catalogue under it.
TEST(Catalogue, OneDriveDuProfilPropreEtVariables) {
    DossierEssai d;
    const fs::path p = d / "profil";
    ecrire_fichier(p / "Documents/a.txt", "a");
    ecrire_fichier(p / "OneDrive/Documents/b.txt", "b");
    ecrire_fichier(p / "Entreprise/Pictures/c.jpg", "c");
    ecrire_fichier(d / "profil-ailleurs/Documents/x", "x");
    const auto ids = [](const std::vector<Element>& l) {
        std::vector<std::string> r;
        for (const auto& e : l) r.push_back(e.id);
        return r;
    };
    {
        SansOneDrive sans;
        // A variable naming a sibling whose name only starts with the profile's path is outside
        // the profile and changes nothing: profil-ailleurs brings no element, while
        // OneDrive/Documents is still found as od.Documents and Entreprise as an other folder.
        VariableEnv dehors("OneDriveCommercial", (p.string() + "-ailleurs").c_str());
        EXPECT_EQ(ids(catalogue_elements(p, false)),
                  (std::vector<std::string>{"fichiers.Documents", "fichiers.od.Documents",
                                            element_autre_dossier(p / "Entreprise", "", true).id}));
        // For the user's own profile the OneDrive/Documents folder is not offered at all, while
        // Entreprise still is, as an other folder before the settings rows.
        EXPECT_EQ(ids(catalogue_elements(p, true)),
                  (std::vector<std::string>{"fichiers.Documents", element_autre_dossier(p / "Entreprise", "", true).id,
                                            "reglages.wifi", "reglages.imprimantes", "reglages.logiciels",
                                            "reglages.auditlinux"}));
    }
    {
        SansOneDrive sans;
        // With Entreprise named as a OneDrive root it stops being an other folder: its Pictures
        // folder becomes fichiers.od.Images, listed before od.Documents, with its source inside
        // that root.
        VariableEnv racine("OneDriveCommercial", (p / "Entreprise").c_str());
        const auto l = catalogue_elements(p, false);
        EXPECT_EQ(ids(l), (std::vector<std::string>{"fichiers.Documents", "fichiers.od.Images", "fichiers.od.Documents"}));
        EXPECT_EQ(l[1].sources[0].chemin, p / "Entreprise" / "Pictures");
    }
    {
        SansOneDrive sans;
        // A variable naming Documents itself, trailing slash included, turns the Documents element
        // unticked, with a note that it will resync.
        VariableEnv documents("OneDrive", (p / "Documents/").c_str());
        const auto l = catalogue_elements(p, true);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0].id, "fichiers.Documents");
        EXPECT_FALSE(l[0].coche);
        EXPECT_EQ(l[0].note, "Dans OneDrive : se resynchronisera en connectant le même compte sur le nouveau PC.");
    }
}

// A OneDrive variable is the profile's only when it leads into it name by name:
// ".." leads out, and a "\\" is a character of a name here.
TEST(Catalogue, UneVariableOneDriveQuiSortDuProfilNEnEstPasUne) {
    // One variable climbs through .. to a folder beside the profile; the other appends a backslash
    // and OneDrive, which here names the sibling folder Ana\OneDrive and not a subfolder. Neither
    // counts, so only Documents is found.
    DossierEssai d;
    const fs::path p = d / "Ana";
    ecrire_fichier(p / "Documents/a.txt", "a");
    ecrire_fichier(d / "Autre/OneDrive/Documents/b.txt", "b");
    ecrire_fichier(d / "Ana\\OneDrive/Pictures/c.jpg", "c");
    SansOneDrive sans;
    VariableEnv remonte("OneDrive", (p / "../Autre/OneDrive").c_str());
    VariableEnv voisin("OneDriveConsumer", (p.string() + "\\OneDrive").c_str());
    std::vector<std::string> ids;
    for (const auto& e : catalogue_elements(p, false)) ids.push_back(e.id);
    EXPECT_EQ(ids, std::vector<std::string>{"fichiers.Documents"});
}

// Names that differ only by case are different folders on the old disk but one
// folder on an exFAT key or on Windows: they must not share a storage path.
TEST(Catalogue, CasseSeuleNeMelangePasLesStockages) {
    // Two pairs differ only by case: Projets and projets become other folders, and Roaming's Notes
    // and NOTES become AppData rows; Local/Notes lies in another zone and clashes with neither.
    SansOneDrive sans;
    DossierEssai d;
    const fs::path p = d.chemin();
    for (const char* f : {"Projets/a", "projets/b", "AppData/Roaming/Notes/c", "AppData/Roaming/NOTES/d",
                          "AppData/Local/Notes/e"})
        ecrire_fichier(p / f, f);
    const auto l = catalogue_elements(p, false);
    std::set<std::string> ids, stockages_min;
    std::map<std::string, std::string> stockage_par_source;
    for (const auto& e : l) {
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        for (const auto& s : e.sources) {
            // No id may repeat, and no two storage paths may be equal once lower-cased.
            EXPECT_TRUE(stockages_min.insert(en_minuscules(s.stockage)).second) << s.stockage;
            stockage_par_source[texte_chemin(s.chemin)] = s.stockage;
        }
    }
    ASSERT_EQ(l.size(), 5u);
    const std::string s1 = stockage_par_source[texte_chemin(p / "AppData/Roaming/Notes")];
    const std::string s2 = stockage_par_source[texte_chemin(p / "AppData/Roaming/NOTES")];
    // Which Roaming folder takes (2) depends on the order they are found, so both outcomes are
    // accepted; Local/Notes keeps its plain name because appdata/local differs from
    // appdata/roaming.
    EXPECT_TRUE((s1 == "appdata/roaming/Notes" && s2 == "appdata/roaming/NOTES (2)") ||
                (s1 == "appdata/roaming/Notes (2)" && s2 == "appdata/roaming/NOTES"))
        << s1 << " / " << s2;
    EXPECT_EQ(stockage_par_source[texte_chemin(p / "AppData/Local/Notes")], "appdata/local/Notes");

    // One of the two folders keeps the hash of its lower-cased path, the other
    // takes the hash of its path as written.
    std::set<std::string> autres;
    for (const auto& e : l)
        if (e.id.starts_with("autre.")) autres.insert(e.id);
    // min is the hash of the lower-cased path; whichever folder does not get it is hashed as
    // written (minuscules false), and both outcomes are accepted.
    const std::string min = hachage_reference(texte_chemin(p / "Projets"));
    EXPECT_TRUE(autres == (std::set<std::string>{"autre." + min, "autre." + hachage_reference(texte_chemin(p / "Projets"), false)}) ||
                autres == (std::set<std::string>{"autre." + min, "autre." + hachage_reference(texte_chemin(p / "projets"), false)}));
}

// The same folder added three times: the first keeps the lower-cased hash, the second takes the
// as-written hash, and the third, with both taken, gets another id of the same length, with its
// storage following its own id.
TEST(Catalogue, AjouterElement) {
    std::vector<Element> l;
    ajouter_element(l, element_autre_dossier("/data/Projets", "", true));
    ajouter_element(l, element_autre_dossier("/data/Projets", "", true));
    ajouter_element(l, element_autre_dossier("/data/Projets", "", true));
    Element fichier = nouvel_element("x", "Fichiers", "X");
    // The first source lies under the first folder's storage, which also counts as a clash; the
    // second is a plain path no one holds yet.
    fichier.sources = {{"/absent", "autres/" + l[0].id.substr(6) + "_Projets/dedans"}, {"/absent", "fichiers/Bureau"}};
    ajouter_element(l, fichier);
    ajouter_element(l, fichier);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0].id, "autre." + hachage_reference("/data/projets"));
    EXPECT_EQ(l[1].id, "autre." + hachage_reference("/data/Projets", false));
    EXPECT_EQ(l[2].id.size(), l[0].id.size());
    EXPECT_NE(l[2].id, l[1].id);
    EXPECT_EQ(l[2].sources[0].stockage, "autres/" + l[2].id.substr(6) + "_Projets");
    EXPECT_EQ(l[3].id, "x");
    // The clashing top segment takes the next free (n) suffix and the rest of the path follows, so
    // the first copy of x moves to _Projets (2)/dedans; the second copy clashes on its id and on
    // both paths and gets x (2), _Projets (3) and Bureau (2).
    EXPECT_EQ(stockages(l[3]), (std::vector<std::string>{"autres/" + l[0].id.substr(6) + "_Projets (2)/dedans",
                                                         "fichiers/Bureau"}));
    EXPECT_EQ(l[4].id, "x (2)");
    EXPECT_EQ(stockages(l[4]), (std::vector<std::string>{"autres/" + l[0].id.substr(6) + "_Projets (3)/dedans",
                                                         "fichiers/Bureau (2)"}));
}

// est_dossier_programme looks at the folder's own entries: Setup.EXE and x.dll make their folders
// count, while dll, which only holds the bin folder, does not; a missing folder gives false.
TEST(Catalogue, DossiersDeLogiciels) {
    DossierEssai d;
    ecrire_fichier(d / "exe/Setup.EXE", "");
    ecrire_fichier(d / "dll/bin/x.dll", "");
    for (int i = 0; i < 400; ++i) ecrire_fichier(d / ("tard/f" + std::to_string(i)), "");
    ecrire_fichier(d / "tard/z.exe", "");
    EXPECT_TRUE(est_dossier_programme(d / "exe"));
    EXPECT_FALSE(est_dossier_programme(d / "dll"));
    EXPECT_TRUE(est_dossier_programme(d / "dll/bin"));
    EXPECT_FALSE(est_dossier_programme(d / "absent"));
    // Every entry is looked at, wherever z.exe falls in the listing.
    EXPECT_TRUE(est_dossier_programme(d / "tard"));
}

// A profile's other folder holds software as Windows reads names: its "bin" in
// any letter case, an extension in capitals or with the trailing dot Windows
// drops, past any number of entries. A folder of scripts or sources is a
// person's and is offered ticked.
TEST(Catalogue, UnLogicielSeLitCommeWindowsLitLesNoms) {
    SansOneDrive sans;
    DossierEssai p;
    const struct {
        std::string dossier;
        std::vector<std::string> fichiers;
        bool logiciel;
    } cas[] = {
        {"Jeu", {"BIN/jeu.exe"}, true},
        {"Outil", {"Bin/outil.dll"}, true},
        {"Pilote", {"pilote.SYS."}, true},
        {"Archive", {}, true},  // filled below: one program among 900 files
        {"Scripts", {"sauver.bat", "app.js"}, false},
        {"Photos", {"été.jpg", "bin/lisezmoi.txt"}, false},
    };
    for (const auto& c : cas)
        for (const auto& f : c.fichiers) ecrire_fichier(p / c.dossier / f, "x");
    // Archive gets 900 files, with setup.exe written in the middle, so finding software must not
    // stop after a set number of entries.
    for (int i = 0; i < 900; ++i)
        ecrire_fichier(p / "Archive" / (i == 450 ? std::string("setup.exe") : "f" + std::to_string(i) + ".txt"), "x");
    const auto elements = catalogue_elements(p.chemin(), false);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        const auto e =
            std::find_if(elements.begin(), elements.end(), [&](const Element& x) { return x.nom == c.dossier; });
        ASSERT_NE(e, elements.end());
        // A software folder comes unticked, with a note ending in the software sentence; scripts
        // and photos come ticked without it.
        EXPECT_EQ(e->coche, !c.logiciel);
        EXPECT_EQ(e->note.ends_with("Contient un logiciel : à réinstaller plutôt qu'à copier."), c.logiciel);
    }
}

// A path written on Windows below another: name by name as Windows compares
// them, the rest kept as it was written.
TEST(Catalogue, ResteSousUnDossierWindows) {
    const struct {
        const char* chemin;
        const char* dossier;
        std::optional<std::string> reste;
    } cas[] = {
        {"C:\\Users\\Ana\\Projets\\Client", "C:\\Users\\Ana", "Projets\\Client"},
        {"c:/users/ANA/Projets", "C:\\Users\\Ana\\", "Projets"},
        {"C:\\Users\\Ana. \\\\Notes.", "C:\\Users\\Ana", "Notes."},
        {"C:\\Users\\Ana", "C:\\Users\\Ana\\", ""},
        {"C:\\Users\\Ana\\..\\Bob", "C:\\Users\\Ana", "..\\Bob"},
        {"C:\\Users\\Anastasia\\x", "C:\\Users\\Ana", std::nullopt},
        {"C:\\Users", "C:\\Users\\Ana", std::nullopt},
        {"C:\\Users\\.\\Ana\\x", "C:\\Users\\Ana", std::nullopt},
        {"C:\\Users\\..\\Ana\\x", "C:\\Users\\..\\Ana", std::nullopt},
        {"D:\\Users\\Ana\\x", "C:\\Users\\Ana", std::nullopt},
    };
    for (const auto& c : cas) {
        const auto reste = reste_sous_windows(c.chemin, c.dossier);
        EXPECT_EQ(reste ? std::optional<std::string>(*reste) : std::nullopt, c.reste) << c.chemin << " sous " << c.dossier;
    }
}

// No Chrome under ProgramFiles, one under ProgramFiles(x86) and one under LOCALAPPDATA: the x86
// copy is returned, and Edge and Firefox find nothing.
TEST(Catalogue, TrouverNavigateur) {
    DossierEssai d;
    ecrire_fichier(d / "x86/Google/Chrome/Application/chrome.exe", "MZ");
    ecrire_fichier(d / "local/Google/Chrome/Application/chrome.exe", "MZ");
    VariableEnv pf("ProgramFiles", (d / "pf").c_str());
    VariableEnv x86("ProgramFiles(x86)", (d / "x86").c_str());
    VariableEnv local("LOCALAPPDATA", (d / "local").c_str());
    const auto* chrome = navigateur_par_id("chrome");
    EXPECT_EQ(trouver_navigateur(chrome->chemins_programme), d / "x86/Google/Chrome/Application/chrome.exe");
    EXPECT_FALSE(trouver_navigateur(navigateur_par_id("edge")->chemins_programme));
    EXPECT_FALSE(trouver_navigateur(navigateur_par_id("firefox")->chemins_programme));
    // Once ProgramFiles(x86) is empty it no longer leads anywhere, and the LOCALAPPDATA copy is
    // returned.
    VariableEnv vide("ProgramFiles(x86)", "");
    EXPECT_EQ(trouver_navigateur(chrome->chemins_programme), d / "local/Google/Chrome/Application/chrome.exe");
}

// Ids match exactly: near misses such as office.pensebete, nav.netscape and the bare nav. prefix
// give nothing, while chromium shares chrome's executable and operagx shares opera's.
TEST(Catalogue, ProgrammesAFermerParElement) {
    const std::pair<std::string, std::string> cas[] = {
        {"nav.chrome", "chrome.exe"},
        {"nav.chromium", "chrome.exe"},
        {"nav.edge", "msedge.exe"},
        {"nav.operagx", "opera.exe"},
        {"nav.floorp", "floorp.exe"},
        {"office.modeles", "winword.exe"},
        {"office.blocs", "winword.exe"},
        {"office.dictionnaire", "winword.exe,outlook.exe"},
        {"office.autocomplete", "outlook.exe"},
        {"courriel.outlook", "outlook.exe"},
        {"courriel.ost", "outlook.exe"},
        {"courriel.signatures", ""},
        {"courriel.thunderbird", "thunderbird.exe"},
        {"office.pensebetes", "Microsoft.Notes.exe"},
        {"office.pensebete", ""},
        {"nav.netscape", ""},
        {"nav.", ""},
        {"fichiers.Documents", ""},
    };
    for (const auto& [id, attendu] : cas) EXPECT_EQ(joindre(programmes_de_l_element(id)), attendu) << id;

    // Each once, however many elements or browsers share it.
    std::vector<std::string> tous;
    for (const auto nom : programmes_du_catalogue()) tous.emplace_back(nom);
    // Mail and Office programs come first, then browser executables in table order, with
    // chromium's and operagx's executables not repeated.
    EXPECT_EQ(joindre(tous),
              "outlook.exe,thunderbird.exe,Microsoft.Notes.exe,winword.exe,chrome.exe,msedge.exe,brave.exe,"
              "vivaldi.exe,opera.exe,firefox.exe,librewolf.exe,waterfox.exe,zen.exe,floorp.exe");
}

// Twelve browsers in a fixed order: the first five have local set; the first seven have mdp_lies
// set, a non-empty gestionnaire_mdp and one program path; the last five have none of these.
TEST(Catalogue, TableDesNavigateurs) {
    const auto n = navigateurs_connus();
    ASSERT_EQ(n.size(), 12u);
    std::string ids;
    for (std::size_t i = 0; i < n.size(); ++i) {
        ids += std::string(n[i].id) + " ";
        EXPECT_EQ(n[i].local, i < 5) << n[i].id;
        EXPECT_EQ(n[i].mdp_lies, i < 7) << n[i].id;
        EXPECT_EQ(n[i].gestionnaire_mdp.empty(), i >= 7) << n[i].id;
        EXPECT_EQ(n[i].chemins_programme.size(), i < 7 ? 1u : 0u) << n[i].id;
    }
    EXPECT_EQ(ids, "chrome edge brave vivaldi chromium opera operagx firefox librewolf waterfox zen floorp ");
    // Entries 0 and 4 (chrome, chromium) share a gestionnaire_mdp, as do 5 and 6 (opera, operagx).
    EXPECT_EQ(n[0].gestionnaire_mdp, n[4].gestionnaire_mdp);
    EXPECT_EQ(n[5].gestionnaire_mdp, n[6].gestionnaire_mdp);
    // dossier_connu maps the French name of a known folder to its name on disk, such as
    // Téléchargements to Downloads, and keeps an unknown name such as Bureau (2) as it is.
    EXPECT_EQ(dossier_connu("/p", "Téléchargements"), "/p/Downloads");
    EXPECT_EQ(dossier_connu("/p", "Bureau (2)"), "/p/Bureau (2)");
}

// A profile that Firefox's or Thunderbird's list keeps elsewhere (on D:, on a
// share, in another folder) is not copied with its program's folder: the
// element says so, naming it as the list does, and how to keep it. Profiles of
// the folder itself, named by a relative path or by the old PC's full path to
// them (any letter case), are not named.
TEST(Catalogue, UnProfilRangeHorsDuDossierDuProgrammeEstDitSurSonElement) {
    SansOneDrive sans;
    DossierEssai d;
    const fs::path profil = d / "Users/Ana";
    const fs::path firefox = profil / "AppData/Roaming/Mozilla/Firefox";
    const fs::path thunderbird = profil / "AppData/Roaming/Thunderbird";
    const std::string ici = "C:\\Users\\Ana\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\ABCD.default-release";
    // Profile0 is the profile's own folder, given by the old PC's full path in another letter
    // case; Profile1 and Profile3 lie on other drives; Profile2 is relative; the Install section's
    // Default line is not a profile and must not be named.
    ecrire_fichier(firefox / "profiles.ini",
                   "[Profile0]\r\nName=default-release\r\nIsRelative=0\r\nPath=" + ici + "\r\n\r\n"
                   "[Profile1]\r\nName=donnees\r\nIsRelative=0\r\nPath=D:\\ProfilsMozilla\\xyz.donnees\r\n"
                   "Default=1\r\n\r\n[Profile2]\r\nName=relatif\r\nIsRelative=1\r\nPath=Profiles/efgh.default\r\n"
                   "\r\n[Profile3]\r\nName=conteneur\r\nIsRelative=0\r\nPath=E:\\Profiles\r\n\r\n"
                   "[Install308046B0AF4A39CB]\r\nDefault=F:\\Ailleurs\\x\r\n");
    ecrire_fichier(firefox / "Profiles/abcd.default-release/prefs.js", "");
    ecrire_fichier(firefox / "Profiles/efgh.default/prefs.js", "");
    // Written by the Windows program in UTF-16.
    std::string tb = "\xFF\xFE";
    // Each ASCII character is followed by a zero byte after the FF FE byte order mark, giving
    // UTF-16LE that the catalogue has to decode before reading the share path.
    for (const char c : std::string("[Profile0]\r\nIsRelative=0\r\nPath=\\\\serveur\\partage\\archives.tb\r\n"))
        tb += std::string{c, '\0'};
    ecrire_fichier(thunderbird / "profiles.ini", tb);
    ecrire_fichier(thunderbird / "Profiles/tb.default/prefs.js", "");
    const auto elements = catalogue_elements(profil, false);
    const auto note = [&](std::string_view id) {
        const auto e = std::find_if(elements.begin(), elements.end(), [&](const Element& e) { return e.id == id; });
        return e == elements.end() ? std::string("(absent)") : e->note;
    };
    // The usual note is kept, and the outside profiles follow, quoted as the list writes them, in
    // list order, separated by commas.
    EXPECT_EQ(note("nav.firefox"),
              "Favoris, historique, extensions et mots de passe. Profil(s) de Mozilla Firefox rangé(s) hors de son "
              "dossier, non copié(s) avec cet élément : « D:\\ProfilsMozilla\\xyz.donnees », « E:\\Profiles » ; "
              "pour en garder un, ajouter son dossier avec « Ajouter un dossier… ».");
    EXPECT_EQ(note("courriel.thunderbird"),
              "Profil(s) de Thunderbird rangé(s) hors de son dossier, non copié(s) avec cet élément : "
              "« \\\\serveur\\partage\\archives.tb » ; pour en garder un, ajouter son dossier avec « Ajouter un "
              "dossier… ».");
    // A list that names only its own profiles adds nothing.
    ecrire_fichier(firefox / "profiles.ini", "[Profile0]\r\nIsRelative=0\r\nPath=" + ici + "\r\n");
    // The catalogue is read again after the list is rewritten, and the new list gives a different
    // note.
    const auto seuls = catalogue_elements(profil, false);
    const auto f = std::find_if(seuls.begin(), seuls.end(), [](const Element& e) { return e.id == "nav.firefox"; });
    ASSERT_NE(f, seuls.end());
    EXPECT_EQ(f->note, "Favoris, historique, extensions et mots de passe.");
}

}  // namespace
}  // namespace bv
