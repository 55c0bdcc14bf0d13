/*
 * Tests the program's --essai-restaurer mode against a migration folder laid out as a capture
 * would leave it. SetUp writes each catalogue source's files from the ProfilWindows profile into
 * the migration folder, with set times, a controle.json of BLAKE3 hashes and a manifest. It also
 * records where each file must land in the target and with what content and time. Each test runs
 * the program as a child process, then compares the target, the printed lines and the HTML reports
 * with those records. Further cases cover sealed passwords opened by a code, name conflicts, a
 * missing controle.json and a report that cannot be written.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/scelle_avant.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::ProfilWindows;
using essai::sortie_de;
namespace fs = std::filesystem;

// Where the Windows restore puts each storage path of the catalogue: where the
// capture found it, except the places the restore chooses itself.
fs::path destination_de(const Element& e, const SourceElement& s, const fs::path& profil, const fs::path& cible) {
    // The three Outlook elements go under Documents/Fichiers Outlook of the target, whatever the
    // profile path they were captured from.
    const fs::path outlook = cible / "Documents/Fichiers Outlook";
    if (e.id == "courriel.outlook") return outlook;
    if (e.id == "courriel.ost") return outlook / "Copie de secours (OST)";
    if (e.id == "office.autocomplete") return outlook / "Saisie semi-automatique";
    // rfind at position 0 is a prefix test. substr(9) drops "fichiers." and the loop strips every
    // leading "od.", so "fichiers.od.Documents" gives the label "Documents", which dossier_connu
    // resolves inside the target.
    if (e.id.rfind("fichiers.od.", 0) == 0) {
        std::string libelle = e.id.substr(9);
        while (libelle.rfind("od.", 0) == 0) libelle.erase(0, 3);
        return dossier_connu(cible, libelle);
    }
    const fs::path relatif = fs::relative(s.chemin, profil);
    return fs::is_regular_file(s.chemin) ? (cible / relatif).parent_path() : cible / relatif;
}

// Each test gets a fresh profile, migration folder and target, so runs never see each other's
// files.
struct EssaiRestaurer : ::testing::Test {
    ProfilWindows profil;
    DossierEssai migration{"bv-migration"};
    DossierEssai cible{"bv-cible"};
    // Restored path -> (content, time).
    std::map<fs::path, std::pair<std::string, double>> attendus;

    // Builds only what the restore reads: stored files, controle.json and manifest.json. It needs
    // no real capture run.
    void SetUp() override {
        Manifeste m{.app = "Brenvik Vodezevur",
                    .format = 2,
                    .version = "3.0.0",
                    .mode = "migration",
                    .profil = texte_chemin(profil.chemin()),
                    .client = "Client",
                    .tech = "Tech"};
        // Maps each stored path, relative to the migration folder, to the hash of its content.
        Controle controle;
        for (const auto& e : catalogue_elements(profil.chemin(), false)) {
            ManElement me{.id = e.id, .cat = e.cat, .nom = e.nom, .note = e.note, .origine = e.origine};
            for (const auto& s : e.sources) {
                // Each source's storage name becomes a prefix of the manifest element, which ties
                // the stored files to the element.
                me.prefixes.push_back(s.stockage);
                const fs::path dest = destination_de(e, s, profil.chemin(), cible.chemin());
                for (const auto& f : profil.attendus().at(s.stockage)) {
                    // An empty relative path means the source is a single file stored under the
                    // storage name itself. Otherwise the file lies inside the storage folder.
                    const std::string stocke = f.relatif.empty() ? s.stockage : s.stockage + "/" + f.relatif;
                    ecrire_fichier(joindre_relatif(migration.chemin(), stocke), f.contenu);
                    // Times are set on the stored copies so the test can check that the restore
                    // carries them over to the target.
                    fixer_date_modif(joindre_relatif(migration.chemin(), stocke), f.date_modif);
                    controle[stocke] = blake3_hex(f.contenu);
                    const fs::path restaure =
                        f.relatif.empty() ? dest / nom_de_fichier(s.stockage) : joindre_relatif(dest, f.relatif);
                    attendus[restaure] = {f.contenu, f.date_modif};
                }
            }
            m.elements.push_back(std::move(me));
        }
        // The wallpaper is not a catalogue element. It is stored under reglages/fond and expected
        // in a folder of Pictures made for the migration.
        const std::string fond =
            lire_fichier(profil.sous("AppData\\Roaming\\Microsoft\\Windows\\Themes\\TranscodedWallpaper"));
        ecrire_fichier(migration / "reglages/fond/fond_ecran.jpg", fond);
        // The half second in the time checks that the restore keeps sub-second precision, compared
        // later with EXPECT_DOUBLE_EQ.
        fixer_date_modif(migration / "reglages/fond/fond_ecran.jpg", 1700000000.5);
        attendus[cible / "Pictures/Fond d'écran (migration)/fond_ecran.jpg"] = {fond, 1700000000.5};
        ecrire_fichier(migration / "controle.json", texte_controle(controle));
        ecrire_fichier(migration / "manifest.json", texte_manifeste(m));
    }

    // Stderr is merged into the returned text, and the exit status is written into code.
    std::string lancer(int& code) {
        return sortie_de(std::string(BV_PROGRAMME) + " --essai-restaurer '" + migration.chemin().string() + "' '" +
                             cible.chemin().string() + "' 2>&1",
                         &code);
    }

    // Every file of the target with its size and time.
    std::map<std::string, std::tuple<std::uint64_t, double, std::string>> etat_cible() const {
        // Each file's whole content is kept beside its size and time, so comparing two snapshots
        // catches any change to the target.
        std::map<std::string, std::tuple<std::uint64_t, double, std::string>> etat;
        for (auto it = fs::recursive_directory_iterator(cible.chemin()); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) {
                const auto [taille, date] = taille_et_date_modif(it->path());
                etat[it->path().string()] = {taille, date, lire_fichier(it->path())};
            }
        return etat;
    }
};

// A first run must recreate every expected file with the same content and time and nothing more. A
// second run over the same target must leave it unchanged.
TEST_F(EssaiRestaurer, RemetToutALIdentiqueEtUnSecondPassageNeChangeRien) {
    int code = -1;
    const std::string sortie = lancer(code);
    EXPECT_EQ(code, 0) << sortie;
    for (const auto& [chemin, attendu] : attendus) {
        ASSERT_TRUE(fs::is_regular_file(chemin)) << chemin << "\n" << sortie;
        EXPECT_EQ(lire_fichier(chemin), attendu.first) << chemin;
        EXPECT_DOUBLE_EQ(taille_et_date_modif(chemin).second, attendu.second) << chemin;
    }
    // Every expected file is present, so an equal count means the restore wrote no file beyond
    // them.
    EXPECT_EQ(etat_cible().size(), attendus.size());

    const fs::path t = cible.chemin();
    // The newline appended to the text makes each checked text match only where it ends a line of
    // the output.
    const auto contient = [&](const std::string& ligne) {
        EXPECT_NE(sortie.find(ligne + "\n"), std::string::npos) << ligne << "\n" << sortie;
    };
    contient("  Fichiers — Documents : 6 fichier(s) copié(s) dans " + (t / "Documents").string());
    contient("  Fichiers — Bureau : 2 fichier(s) copié(s) dans " + (t / "Desktop").string());
    contient("  Google Chrome : 5 fichier(s) restauré(s)");
    contient("  Dossier — Projets été : 1 fichier(s) dans " + (t / "Projets été").string());
    contient("  Fond d'écran : copié dans " + (t / "Pictures/Fond d'écran (migration)").string());
    contient("  Réglages des logiciels : 5 logiciel(s) restauré(s)");
    contient(
        "  À FAIRE : Google Chrome : se connecter au compte du navigateur pour récupérer les mots de passe (ils ne "
        "suivent pas d'un Windows à l'autre).");
    contient("  abîmés : []");
    contient("  rapport : " + (migration / "rapport-essai.html").string());
    const std::string rapport = lire_fichier(migration / "rapport-essai.html");
    EXPECT_NE(rapport.find("<b>Bon de travail</b><span>1234</span>"), std::string::npos);
    EXPECT_NE(rapport.find("<b>Client</b><span>Client</span><b>Technicien</b><span>Tech</span>"), std::string::npos);
    EXPECT_NE(rapport.find("<tr><td><b>Google Chrome</b></td><td>5 fichier(s) restauré(s)</td></tr>"),
              std::string::npos);
    const std::string fiche = lire_fichier(migration / "fiche-essai.html");
    EXPECT_NE(fiche.find("<b>Enregistré dans</b><span>" + migration.chemin().string() + "</span>"), std::string::npos);
    EXPECT_EQ(fiche.find("Code de protection"), std::string::npos);
    // sortie.size() - 2 skips the final newline, so the search finds the line break before the
    // last line, and derniere is that last line with its newline.
    const auto derniere = sortie.substr(sortie.rfind("\n", sortie.size() - 2) + 1);
    const auto barre = derniere.find(" / ");
    // Compares the count after the two leading characters with the count after " / ". For example
    // "  12 / 12 — 0 erreur(s)" passes only when both counts are equal.
    EXPECT_EQ(derniere.substr(2, barre - 2), derniere.substr(barre + 3, derniere.find(" — ") - barre - 3)) << derniere;
    EXPECT_EQ(derniere.substr(derniere.find(" — ")), " — 0 erreur(s)\n");

    // The snapshot is taken before the second run so any write by that run shows up as a
    // difference.
    const auto avant = etat_cible();
    const std::string encore = lancer(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(etat_cible(), avant);
    // The second run's report goes beside the first one's, which stays whole.
    EXPECT_EQ(lire_fichier(migration / "rapport-essai.html"), rapport);
    // The second report takes the " (2)" suffix instead of overwriting the first.
    EXPECT_NE(encore.find("  rapport : " + (migration / "rapport-essai (2).html").string() + "\n"), std::string::npos)
        << encore;
    EXPECT_NE(lire_fichier(migration / "rapport-essai (2).html").find("déjà restauré auparavant"), std::string::npos);
    EXPECT_NE(encore.find("  Google Chrome : 0 fichier(s) restauré(s) ; déjà restauré auparavant, laissé tel quel\n"),
              std::string::npos)
        << encore;
    EXPECT_NE(encore.find("  Fichiers — Documents : 0 fichier(s) copié(s)"), std::string::npos) << encore;
}

// The code given opens the site passwords, and nothing the mode writes into the
// migration folder carries it (its sheet lies beside the secrets); a text without
// an ASCII letter or digit opens what was sealed under the key such a text makes.
TEST_F(EssaiRestaurer, LeCodeOuvreLesSecretsSansResterDansLeDossier) {
    // The run gets this folder as XDG_RUNTIME_DIR, so the test can check that what the mode writes
    // there does not stay.
    DossierEssai execution("bv-execution");
    auto manifeste = lire_manifeste(migration.chemin());
    ASSERT_TRUE(manifeste) << manifeste.erreur();
    // The manifest now declares sealed Chrome passwords, so the restore asks for the code.
    manifeste->mots_de_passe = {"chrome"};
    ecrire_fichier(migration / "manifest.json", texte_manifeste(*manifeste));
    const std::string sans_code = "  À FAIRE : Mots de passe des sites : code de protection non fourni, import impossible.\n";
    // All three codes are expected to open the secrets. The last two contain no ASCII letter or
    // digit.
    const std::pair<std::string, bool> cas[] = {{"K7QF-3MZD", true}, {"--", true}, {"éé-à", true}};
    for (const auto& [code, ouvre] : cas) {
        // The secret is sealed again under each code before that code's run, so every case opens a
        // file sealed under its own code.
        ecrire_fichier(migration / "secrets/motsdepasse/chrome.csv.chiffre",
                       *chiffrer(code, "name,url,username,password\nBanque,https://banque.example.ca/,ana,Mp7\n"));
        int statut = -1;
        const std::string sortie =
            sortie_de("env XDG_RUNTIME_DIR='" + execution.chemin().string() + "' " + BV_PROGRAMME +
                          " --essai-restaurer '" + migration.chemin().string() + "' '" + cible.chemin().string() +
                          "' '" + code + "' 2>&1",
                      &statut);
        EXPECT_EQ(statut, 0) << code << "\n" << sortie;
        EXPECT_EQ(sortie.find("  mots de passe chrome : ") != std::string::npos, ouvre) << code << "\n" << sortie;
        EXPECT_EQ(sortie.find(sans_code) == std::string::npos, ouvre) << code << "\n" << sortie;
        EXPECT_TRUE(fs::exists(migration / "fiche-essai.html")) << code;
        // Neither the typed code nor its normalised form may appear in any file of the migration
        // folder. Forms shorter than two characters are skipped.
        for (const std::string& forme : {code, normaliser_code(code)}) {
            if (forme.size() < 2) continue;
            EXPECT_EQ(essai::fichiers_avec_extrait(migration.chemin(), forme, forme.size()), std::vector<std::string>{})
                << forme;
        }
    }
}

// A folder an earlier build sealed under a text with no ASCII letter or digit
// (the key of the empty text) opens again with such a text, onto Windows and
// onto Linux. A wrong code is told as wrong; only a code left out or blank is
// "non fourni".
TEST(EssaiScelleAvant, UnDossierScelleSansLettreNiChiffreSOuvreCommeAvant) {
    DossierEssai migration("bv-migration"), cible("bv-cible"), execution("bv-execution");
    const std::string csv = "name,url,username,password\nBanque,https://banque.example.ca/,ana,Mp7\n";
    const std::string profil =
        "<?xml version=\"1.0\"?>\r\n<WLANProfile><name>Maison</name><SSIDConfig><SSID><name>Maison</name></SSID>"
        "</SSIDConfig><MSM><security><sharedKey><keyMaterial>cle</keyMaterial></sharedKey></security></MSM>"
        "</WLANProfile>\r\n";
    // Seals the Chrome passwords and a Wi-Fi profile as an earlier build did, for the
    // reglages.wifi element and the chrome passwords.
    essai::sceller_comme_avant(migration.chemin(), {"reglages.wifi"}, {"chrome"},
                               {{"secrets/motsdepasse/chrome.csv.chiffre", csv},
                                {"secrets/wifi/Wi-Fi-Maison.xml.chiffre", profil}});
    essai::FauxProgrammes faux;
    // The fake netsh records each call, which shows whether the Wi-Fi profile was handed on.
    faux.ajouter("netsh");
    const std::string non_fourni = "Mots de passe des sites : code de protection non fourni, import impossible.";
    const std::string incorrect = "Mots de passe Google Chrome : code de protection incorrect";
    std::vector<std::pair<std::string, bool>> cas;
    for (const char* texte : essai::textes_sans_lettre_ni_chiffre) cas.emplace_back(texte, true);
    // A real code, the empty text and blanks must not open the folder. Of these, only the last two
    // count as nothing typed.
    cas.insert(cas.end(), {{"K7QF-3MZD", false}, {"", false}, {"  ", false}});
    for (const std::string mode : {"--essai-restaurer", "--essai-linux"}) {
        const bool windows = mode == "--essai-restaurer";
        for (const auto& [code, ouvre] : cas) {
            const std::string nom = mode + " " + litteral_debug(code);
            // The call count is taken before each run, so each case checks only its own netsh
            // call.
            const std::size_t netsh_avant = faux.appels("netsh").size();
            int statut = -1;
            const std::string sortie = sortie_de(
                "env -u QMX_TOUT XDG_RUNTIME_DIR='" + execution.chemin().string() + "' " + BV_PROGRAMME + " " + mode +
                    " '" + migration.chemin().string() + "' '" + cible.chemin().string() + "' '" + code + "' 2>&1",
                &statut);
            EXPECT_EQ(statut, 0) << nom << "\n" << sortie;
            // True for "" and "  ": once the whitespace is removed, nothing is left.
            const bool rien_tape = sans_blancs(code).empty();
            EXPECT_EQ(sortie.find(non_fourni) != std::string::npos, rien_tape) << nom << "\n" << sortie;
            if (windows) {
                EXPECT_EQ(sortie.find("  mots de passe chrome : ") != std::string::npos, ouvre) << nom << "\n" << sortie;
                EXPECT_EQ(sortie.find("  Réseaux Wi-Fi : 1 réseau(x) ajouté(s) : Maison\n") != std::string::npos, ouvre)
                    << nom << "\n" << sortie;
                // An opened folder adds exactly one netsh call, for the single Wi-Fi network. A
                // folder that stays shut adds none.
                EXPECT_EQ(faux.appels("netsh").size(), netsh_avant + (ouvre ? 1 : 0)) << nom;
                EXPECT_EQ(sortie.find("code de protection manquant") != std::string::npos, rien_tape)
                    << nom << "\n" << sortie;
                // A typed code that does not open the folder expects two errors. Opened folders
                // and untyped codes expect none.
                EXPECT_NE(sortie.find(ouvre || rien_tape ? " — 0 erreur(s)\n" : " — 2 erreur(s)\n"), std::string::npos)
                    << nom << "\n" << sortie;
            } else {
                EXPECT_EQ(sortie.find("  À FAIRE : Mots de passe des sites : les importer dans le navigateur") !=
                              std::string::npos,
                          ouvre)
                    << nom << "\n" << sortie;
                EXPECT_EQ(sortie.find(incorrect) != std::string::npos, !ouvre && !rien_tape) << nom << "\n" << sortie;
            }
            // What was decrypted is gone when the mode returns.
            EXPECT_TRUE(fs::is_empty(execution.chemin())) << nom;
        }
    }
}

// A target file with the same name but other content stays as it was, and the migrated file is
// written beside it with a " (migré)" suffix. Without controle.json the restore still succeeds and
// only reports that the files could not be checked.
TEST_F(EssaiRestaurer, ConflitsEtDossierIllisible) {
    ecrire_fichier(cible / "Documents/vide.txt", "déjà là, différent");
    fs::remove(migration / "controle.json");
    int code = -1;
    const std::string sortie = lancer(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lire_fichier(cible / "Documents/vide.txt"), "déjà là, différent");
    EXPECT_EQ(lire_fichier(cible / "Documents/vide (migré).txt"), "");
    EXPECT_NE(
        sortie.find("  Vérification des fichiers : controle.json absent ou illisible : les fichiers restaurés n'ont "
                    "pas pu être vérifiés\n"),
        std::string::npos)
        << sortie;

    // With no argument, or with only one path, the mode exits with status 1 and prints nothing.
    for (const auto& arguments : {std::string(""), std::string(" '") + (cible / "rien").string() + "'"}) {
        const std::string rien =
            sortie_de(std::string(BV_PROGRAMME) + " --essai-restaurer" + arguments + " 2>&1", &code);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(rien, "");
    }

    // A report that cannot be written is not named as written: the mode fails.
    // Here the migration folder lies on a disk turned read-only.
    const DossierEssai lecture_seule("bv-lecture-seule");
    std::string sans_rapport;
    // Runs the lambda on a 16 MiB disk (16 << 20 = 16777216 bytes) mounted at that folder. A
    // returned reason means the disk could not be made here, and the test is then skipped.
    const auto raison = essai::sur_petit_disque(lecture_seule.chemin(), 16 << 20, [&] {
        fs::copy(migration.chemin(), lecture_seule.chemin(), fs::copy_options::recursive);
        // A failed ASSERT here ends only the lambda. The checks after it still run on whatever
        // output was captured.
        ASSERT_TRUE(essai::petit_disque_en_lecture_seule(lecture_seule.chemin()));
        sans_rapport = sortie_de(std::string(BV_PROGRAMME) + " --essai-restaurer '" + lecture_seule.chemin().string() +
                                     "' '" + cible.chemin().string() + "' 2>&1",
                                 &code);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    EXPECT_EQ(code, 1);
    // The failure line names the report path that could not be written.
    EXPECT_NE(sans_rapport.find("\nÉchec : Écriture impossible (" + (lecture_seule / "rapport-essai.html").string() +
                                ") : rapport-essai.html : "),
              std::string::npos)
        << sans_rapport;
    EXPECT_EQ(sans_rapport.find("  rapport : "), std::string::npos) << sans_rapport;
}

}  // namespace
}  // namespace bv
