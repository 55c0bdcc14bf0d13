/*
 * Tests the restoration steps that feed the report: choosing which captured elements a Linux
 * target can take, measuring the bytes to restore, decrypting browser password exports into a
 * private runtime folder, and folding the copy context and progress journal into the final report.
 * The password tests share a fixture that points XDG_RUNTIME_DIR at a temporary folder, so
 * decrypted files land where each test can inspect and remove them. Outcomes are read back from
 * the report's lines, to-do list and file list, and from the progress journal, whose entries
 * follow the order of the ids given.
 */
#include "restauration/rapport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commun/texte.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::MigrationEssai;
using essai::VariableEnv;

// Builds a manifest element whose display name is "Nom " followed by its id, so that tests can
// tell names apart from ids.
ManElement element(std::string id, std::vector<std::string> prefixes = {}, std::uint64_t taille = 0) {
    return ManElement{.id = id, .nom = "Nom " + id, .taille = taille, .prefixes = std::move(prefixes)};
}

TEST(SelectionLinux, LesElementsPropresAWindows) {
    // Ids are matched exactly: a suffix after an office id, or a prefix without the dot, does not
    // count as Windows-only, and neither does an empty id.
    const std::pair<std::string_view, bool> ids[] = {
        {"appdata.R.Notes", true}, {"office.blocs", true},   {"office.pensebetes", true}, {"office.autocomplete", true},
        {"office.modeles", false}, {"office.blocsX", false}, {"appdataX", false},         {"", false},
    };
    for (const auto& [id, attendu] : ids) EXPECT_EQ(propre_a_windows(id), attendu) << id;

    const std::vector<std::string> cles = {"appdata.R.Notes",     "office.blocs",   "office.pensebetes",
                                           "office.autocomplete", "office.modeles", "fichiers.Documents"};
    // The filter keeps the order of the keys and drops the four Windows-only ones.
    EXPECT_EQ(cles_restaurables_linux(cles), (std::vector<std::string>{"office.modeles", "fichiers.Documents"}));
    std::vector<ManElement> elements;
    for (const auto& c : cles) elements.push_back(element(c));
    // The Windows-only list holds element names, not ids, in key order.
    EXPECT_EQ(elements_propres_windows(elements, cles),
              (std::vector<std::string_view>{"Nom appdata.R.Notes", "Nom office.blocs", "Nom office.pensebetes",
                                             "Nom office.autocomplete"}));
    // The function returns pointers into the element list, here to the two elements Linux can
    // restore.
    const auto linux = elements_restaurables_linux(elements, cles);
    ASSERT_EQ(linux.size(), 2u);
    EXPECT_EQ(linux[1]->id, "fichiers.Documents");
    EXPECT_TRUE(elements_restaurables_linux(elements, {}).empty());
}

TEST(TailleARestaurer, MesureCeQuiEstLaSansSortirDuDossier) {
    MigrationEssai m;
    // Documents holds 5 + 3 + 2 = 10 bytes on disk, partial file included, and that count replaces
    // the 999 bytes the manifest gives.
    m.poser("fichiers/Documents/a.txt", "12345");
    m.poser("fichiers/Documents/b/c.txt", "123");
    m.poser("fichiers/Documents/d.qmxpart", "12");
    m.poser("courriel/outlook/x.pst", "1234567");
    // A 1000-byte file sits beside the migration folder, with a link to it inside the folder.
    // Neither the link, the parent-relative path nor the absolute path adds a single byte.
    ecrire_fichier(m.chemin().parent_path() / (m.chemin().filename().string() + "-gros"), std::string(1000, 'x'));
    fs::create_symlink(m.chemin().parent_path() / (m.chemin().filename().string() + "-gros"), m / "lien");
    const std::vector<ManElement> elements = {
        element("fichiers.Documents", {"fichiers/Documents"}, 999),
        element("courriel.outlook", {"courriel/outlook/x.pst", "courriel/outlook/absent.pst"}),
        element("reglages.fond", {}, 40),
        element("autre.0123456789", {"lien", "../" + m.chemin().filename().string() + "-gros", "/etc"}),
        element("appdata.R.Notes", {}, 100),
    };
    // An empty selection measures nothing.
    EXPECT_EQ(taille_a_restaurer(m.chemin(), elements, {}), 0u);
    // A repeated key is counted once and an unknown key adds nothing, so the result is 10 rather
    // than 20.
    EXPECT_EQ(taille_a_restaurer(m.chemin(), elements, {"fichiers.Documents", "fichiers.Documents", "absent"}), 10u);
    // Elements with path prefixes are measured on disk (10 and 7, with the missing file adding 0).
    // Elements without prefixes fall back to their manifest size (40 and 100), and the outside
    // paths add 0.
    EXPECT_EQ(taille_a_restaurer(
                  m.chemin(), elements,
                  {"fichiers.Documents", "courriel.outlook", "reglages.fond", "autre.0123456789", "appdata.R.Notes"}),
              10u + 7u + 40u + 100u);
    // The Linux variant drops the Windows-only element, which leaves the 40 bytes of the setting.
    EXPECT_EQ(taille_a_restaurer_linux(m.chemin(), elements, {"reglages.fond", "appdata.R.Notes"}), 40u);
    EXPECT_EQ(taille_a_restaurer_linux(m.chemin(), elements, {"appdata.R.Notes"}), 0u);
    // The large file lies outside the migration folder, so it is removed here.
    fs::remove(m.chemin().parent_path() / (m.chemin().filename().string() + "-gros"));
}

struct MotsDePasse : ::testing::Test {
    MigrationEssai m;
    // Members are built in declaration order, so the runtime folder exists before the variable is
    // pointed at it.
    DossierEssai runtime{"bv-runtime"};
    VariableEnv xdg{"XDG_RUNTIME_DIR", runtime.chemin().c_str()};
    Progression p;
    RapportRestauration r;
    const std::string code = "ABCD-EFGH";

    // Stores the CSV, encrypted with the fixture code, where the decryption step looks for the
    // export of that id.
    void poser(const std::string& id, const std::string& csv) {
        ecrire_fichier(m / ("secrets/motsdepasse/" + id + ".csv.chiffre"), *chiffrer(code, csv));
    }
};

TEST_F(MotsDePasse, UnFichierParNavigateurDansUnDossierPrive) {
    poser("chrome", "url,login,mdp\n");
    poser("monnavigateur", "autre\n");
    // Ids that are missing, that step up to the parent or that contain a slash are logged and
    // skipped, while the valid ones are still decrypted.
    dechiffrer_mots_de_passe(m.chemin(), {"chrome", "absent", "monnavigateur", "../evil", "a/b"}, code,
                             SystemeCible::Windows, p, r);
    ASSERT_EQ(r.fichiers_mots_de_passe.size(), 2u);
    const fs::path dossier = r.fichiers_mots_de_passe[0].chemin.parent_path();
    EXPECT_EQ(dossier.parent_path(), runtime.chemin());
    // The private folder name is a fixed 22-character prefix followed by six more characters, 28
    // in all.
    EXPECT_EQ(dossier.filename().string().substr(0, 22), "Brenvik-mots-de-passe-");
    EXPECT_EQ(dossier.filename().string().size(), 28u);
    // A known browser id gets its label in the file name, while an unknown id keeps the id itself.
    EXPECT_EQ(r.fichiers_mots_de_passe[0], (FichierMotsDePasse{"chrome", dossier / "Mots de passe Google Chrome.csv"}));
    EXPECT_EQ(r.fichiers_mots_de_passe[1].chemin, dossier / "Mots de passe monnavigateur.csv");
    EXPECT_EQ(lire_fichier(dossier / "Mots de passe Google Chrome.csv"), "url,login,mdp\n");
    struct stat st {};
    ASSERT_EQ(::stat(dossier.c_str(), &st), 0);
    // The folder is open only to its owner, and each file is mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(r.fichiers_mots_de_passe[1].chemin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One to-do item covers all the exports together, and a success adds no report line.
    EXPECT_EQ(r.a_faire, std::vector<std::string>{"Mots de passe des sites : les importer dans chaque navigateur "
                                                  "(boutons de la fin de la migration), puis effacer les fichiers."});
    EXPECT_EQ(p.journal(), (std::vector<std::string>{
                               "Mots de passe absent : Aucun fichier ou dossier de ce nom",
                               "Mots de passe ../evil : Chemin refusé : ../evil",
                               "Mots de passe a/b : Chemin refusé : a/b",
                           }));
    EXPECT_TRUE(r.lignes.empty());
}

TEST_F(MotsDePasse, MauvaisCodeSansCodeOuLien) {
    poser("chrome", "csv");
    // On a Linux target the journal also names the browsers by their labels.
    dechiffrer_mots_de_passe(m.chemin(), {"chrome", "edge"}, "ZZZZ-ZZZZ", SystemeCible::Linux, p, r);
    // The browsers are named by their labels.
    EXPECT_EQ(p.journal(), (std::vector<std::string>{"Mots de passe Google Chrome : code de protection incorrect",
                                                     "Mots de passe Microsoft Edge : Aucun fichier ou dossier de ce "
                                                     "nom"}));
    EXPECT_TRUE(r.fichiers_mots_de_passe.empty());
    // A wrong code adds no to-do, unlike a missing code below.
    EXPECT_TRUE(r.a_faire.empty());

    RapportRestauration sans;
    dechiffrer_mots_de_passe(m.chemin(), {"chrome"}, std::nullopt, SystemeCible::Linux, p, sans);
    EXPECT_EQ(sans.a_faire,
              std::vector<std::string>{"Mots de passe des sites : code de protection non fourni, import impossible."});

    // A stored export that is a link is not read.
    ecrire_fichier(m / "dehors.csv.chiffre", *chiffrer(code, "dehors"));
    fs::create_symlink(m / "dehors.csv.chiffre", m / "secrets/motsdepasse/edge.csv.chiffre");
    RapportRestauration lien;
    dechiffrer_mots_de_passe(m.chemin(), {"edge"}, code, SystemeCible::Linux, p, lien);
    EXPECT_TRUE(lien.fichiers_mots_de_passe.empty());
    // The refusal gives the link's path relative to the migration folder.
    EXPECT_EQ(p.journal().back(),
              "Mots de passe Microsoft Edge : Lien symbolique refusé : secrets/motsdepasse/edge.csv.chiffre");

    RapportRestauration rien;
    // With no id to decrypt, even a missing code adds no to-do.
    dechiffrer_mots_de_passe(m.chemin(), {}, std::nullopt, SystemeCible::Linux, p, rien);
    EXPECT_TRUE(rien.a_faire.empty());
}

// An earlier build sealed under a text without an ASCII letter or digit (its key
// made of nothing): any such text opens it again. A wrong code is told as wrong,
// and only a field left empty or blank says that no code was given.
TEST_F(MotsDePasse, CeQuUnTexteSansLettreNiChiffreAScelleSOuvreEncore) {
    ecrire_fichier(m / "secrets/motsdepasse/chrome.csv.chiffre", *chiffrer("éé-à", "name,url,username,password\n"));
    const std::string non_fourni = "Mots de passe des sites : code de protection non fourni, import impossible.";
    const struct {
        std::optional<std::string> texte;
        bool ouvre;
        std::vector<std::string> journal;
    } cas[] = {
        {"éé-à", true, {}},
        {"--", true, {}},
        {"?", true, {}},
        {"\u200B", true, {}},
        {"ABCD-EFGH", false, {"Mots de passe Google Chrome : code de protection incorrect"}},
        {"", false, {}},
        {"   ", false, {}},
        {std::nullopt, false, {}},
    };
    for (const auto& c : cas) {
        // The case name is shown in debug form so that invisible characters can be read in failure
        // messages.
        const std::string nom = litteral_debug(c.texte.value_or("(aucun)"));
        Progression progression;
        RapportRestauration rapport;
        // Each case uses a fresh progress and report, so its journal and to-do list are checked on
        // their own.
        dechiffrer_mots_de_passe(m.chemin(), {"chrome"}, c.texte, SystemeCible::Linux, progression, rapport);
        EXPECT_EQ(progression.journal(), c.journal) << nom;
        if (c.ouvre) {
            ASSERT_EQ(rapport.fichiers_mots_de_passe.size(), 1u) << nom;
            EXPECT_EQ(lire_fichier(rapport.fichiers_mots_de_passe[0].chemin), "name,url,username,password\n") << nom;
            EXPECT_EQ(rapport.a_faire.size(), 1u) << nom;
            // The private folder is removed so that the next case starts without it.
            fs::remove_all(rapport.fichiers_mots_de_passe[0].chemin.parent_path());
            continue;
        }
        EXPECT_TRUE(rapport.fichiers_mots_de_passe.empty()) << nom;
        // A code that is blank once spaces are stripped counts as no code typed.
        const bool rien_tape = !c.texte || sans_blancs(*c.texte).empty();
        EXPECT_EQ(rapport.a_faire, rien_tape ? std::vector<std::string>{non_fourni} : std::vector<std::string>{})
            << nom;
    }
}

TEST_F(MotsDePasse, UnExportQuiNePeutEtreEcritNArretePasLesAutres) {
    // Stored under a name that fits, written under one that is too long.
    const std::string long_id(240, 'n');
    // The stored name is 240 + 12 = 252 bytes, within the usual 255-byte limit for a file name.
    // The written name, "Mots de passe " plus the id plus ".csv", reaches 14 + 240 + 4 = 258.
    poser(long_id, "long");
    poser("chrome", "url,login,mdp\n");
    dechiffrer_mots_de_passe(m.chemin(), {long_id, "chrome"}, code, SystemeCible::Windows, p, r);
    ASSERT_EQ(r.fichiers_mots_de_passe.size(), 1u);
    EXPECT_EQ(r.fichiers_mots_de_passe[0].navigateur, "chrome");
    // The failure is logged once under its id, and the other export is still decrypted with its
    // to-do.
    ASSERT_EQ(p.journal().size(), 1u);
    EXPECT_TRUE(p.journal()[0].starts_with("Mots de passe " + long_id + " : ")) << p.journal()[0];
    EXPECT_EQ(r.a_faire.size(), 1u);
    EXPECT_TRUE(r.lignes.empty());
}

TEST_F(MotsDePasse, DossierPriveImpossibleArreteLEtapeAvecUneLigne) {
    poser("chrome", "csv");
    // The runtime variable now names a folder that does not exist, so the private folder cannot be
    // made.
    VariableEnv ailleurs("XDG_RUNTIME_DIR", (runtime / "absent").c_str());
    dechiffrer_mots_de_passe(m.chemin(), {"chrome"}, code, SystemeCible::Linux, p, r);
    ASSERT_EQ(r.lignes.size(), 1u);
    EXPECT_EQ(r.lignes[0].libelle, "Mots de passe des sites");
    // The whole step stops with one report line quoting the folder and the system error, and no
    // file is listed.
    EXPECT_EQ(r.lignes[0].texte, "non déchiffrés (" + (runtime / "absent").string() + " : Aucun fichier ou dossier de ce nom)");
    EXPECT_TRUE(r.fichiers_mots_de_passe.empty());
}

// The passwords stay in clear until the person has imported them: on a file
// system that keeps the earlier copies of what is overwritten, the wipe that
// follows cannot promise they are gone, and the to-do says so.
TEST_F(MotsDePasse, UnSystemeDeFichiersQuiGardeDesCopiesLeDitDansLaListeAFaire) {
    poser("chrome", "url,login,mdp\n");
    const std::string importer = "Mots de passe des sites : les importer dans chaque navigateur (boutons de la fin "
                                 "de la migration), puis effacer les fichiers.";
    // Each pair gives a file system type and whether it keeps earlier copies of overwritten data.
    const std::pair<std::string, bool> cas[] = {{"ext4", false}, {"btrfs", true}};
    for (const auto& [systeme, copies] : cas) {
        const fs::path point = runtime / systeme;
        fs::create_directory(point);
        RapportRestauration rapport;
        // The step and the wipe run with the runtime folder on a disk image of that type. The
        // helper returns a reason when it cannot provide one, and the test is then stopped through
        // BV_IMPOSSIBLE_ICI.
        const auto impossible = essai::sur_image_disque(systeme, runtime / (systeme + ".img"), point, [&] {
            VariableEnv xdg("XDG_RUNTIME_DIR", point.c_str());
            dechiffrer_mots_de_passe(m.chemin(), {"chrome"}, code, SystemeCible::Windows, p, rapport);
            effacer_mots_de_passe_clairs(rapport.fichiers_mots_de_passe);
        });
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        // The file entry stays in the list after the wipe.
        ASSERT_EQ(rapport.fichiers_mots_de_passe.size(), 1u) << systeme;
        std::vector<std::string> attendu = {importer};
        // Only the copy-keeping file system adds a second to-do, naming its mount point and type.
        if (copies)
            attendu.push_back("Mots de passe des sites : le système de fichiers de " + point.string() +
                              " (btrfs) peut garder des copies antérieures des fichiers ; même effacés, des mots de "
                              "passe peuvent rester sur le disque.");
        EXPECT_EQ(rapport.a_faire, attendu) << systeme;
    }
}

TEST(TerminerRapport, ListesDeLaCopieJournalEtControleIllisible) {
    MigrationEssai m;
    Progression p;
    p.journaliser("une");
    // The context is built between two journal entries, and the report still gets both of them, in
    // order.
    ContexteCopie c(m.chemin(), p);
    c.non_intacts = {"a"};
    c.non_copies = {"b"};
    p.journaliser("deux");
    RapportRestauration r;
    // With no controle.json in the folder, one verification line says the files could not be
    // checked.
    terminer_rapport(r, c, p);
    EXPECT_EQ(r.non_intacts, std::vector<std::string>{"a"});
    EXPECT_EQ(r.non_copies, std::vector<std::string>{"b"});
    EXPECT_EQ(r.journal, (std::vector<std::string>{"une", "deux"}));
    EXPECT_EQ(r.lignes, (std::vector<LigneRapport>{{"Vérification des fichiers",
                                                    "controle.json absent ou illisible : les fichiers restaurés "
                                                    "n'ont pas pu être vérifiés"}}));
    // Once the control file is written, no verification line is added.
    m.ecrire_controle();
    ContexteCopie lisible(m.chemin(), p);
    RapportRestauration r2;
    terminer_rapport(r2, lisible, p);
    EXPECT_TRUE(r2.lignes.empty());
}

// Names from the old PC (a network, a printer, a file) never break a line of the
// report, on screen, on the console or on the sheet.
TEST(TerminerRapport, ChaqueTexteResteUneLigne) {
    MigrationEssai m;
    m.ecrire_controle();
    Progression p;
    p.journaliser("Wi-Fi Maison\nÀ FAIRE : rien : échec");
    ContexteCopie c(m.chemin(), p);
    c.non_intacts = {"fichiers/a\rb"};
    c.non_copies = {"fichiers/c\x1b[2J"};
    RapportRestauration r;
    // terminer_rapport turns tab, newline and carriage return into backslash-x escapes in report
    // labels and texts, to-do items, the journal, both file lists and every account field.
    r.lignes = {{"Réseaux Wi-Fi", "1 ajouté(s) : Maison\nBureau"}, {"Dossier — x\ty", "0 fichier(s)"}};
    r.a_faire = {"Imprimante « Salon\nÀ FAIRE : tout effacer » : l'ajouter dans les réglages d'impression."};
    // The two bytes C2 85 encode a C1 control character, and it is escaped as \x85 just like the
    // ASCII ones.
    r.comptes = {Compte{.nom = "a\nb", .courriel = "c\xc2\x85" "d", .genre = "IMAP\n", .serveur = "s\r"}};
    terminer_rapport(r, c, p);
    EXPECT_EQ(r.lignes, (std::vector<LigneRapport>{{"Réseaux Wi-Fi", "1 ajouté(s) : Maison\\x0ABureau"},
                                                   {"Dossier — x\\x09y", "0 fichier(s)"}}));
    EXPECT_EQ(r.a_faire, std::vector<std::string>{"Imprimante « Salon\\x0AÀ FAIRE : tout effacer » : l'ajouter dans "
                                                  "les réglages d'impression."});
    EXPECT_EQ(r.journal, std::vector<std::string>{"Wi-Fi Maison\\x0AÀ FAIRE : rien : échec"});
    EXPECT_EQ(r.non_intacts, std::vector<std::string>{"fichiers/a\\x0Db"});
    EXPECT_EQ(r.non_copies, std::vector<std::string>{"fichiers/c\\x1B[2J"});
    EXPECT_EQ(r.comptes, (std::vector<Compte>{
                             Compte{.nom = "a\\x0Ab", .courriel = "c\\x85d", .genre = "IMAP\\x0A", .serveur = "s\\x0D"}}));
}

}  // namespace
}  // namespace bv
