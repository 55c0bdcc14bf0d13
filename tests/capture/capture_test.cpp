/*
 * Runs the capture end to end and checks what it leaves behind. Each test builds OptionsCapture
 * through options_de from elements made by element_dossier or nouvel_element. It then runs
 * capturer_vers_dossier into a test folder, or capturer into a Destination such as
 * DestinationEspion or DestinationParMorceaux, and checks the returned report against the stored
 * files, controle.json and the manifest read back. The Progression passed in is shared with the
 * run: its fait counter is compared with byte totals, and its annuler flag, set before or during
 * the run, drives the cancel cases. ProfilAvecExport supplies a profile holding a password export
 * under a second name and behind a link, and TemporairePropre redirects TMPDIR so that leftover
 * work folders show.
 */
#include "capture/capture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "capture/fichiers_reglages.hpp"
#include "capture/mots_de_passe.hpp"
#include "capture/session.hpp"
#include "destination_espion.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_windows.hpp"
#include "kit/fichier_qui_change.hpp"
#include "kit/formes_export.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/noms_contrefaits.hpp"
#include "kit/profil_windows.hpp"
#include "logiciels/inventaire.hpp"
#include "modele/empreinte.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DestinationEspion;
using essai::element_dossier;

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::VariableEnv;

// The capture's work folders go here, so that a test sees any left behind.
class TemporairePropre {
public:
    // dossier_ is declared before variable_, so it is built first and its path exists when TMPDIR
    // is set from it; the order of the members, not of this initializer list, decides that.
    TemporairePropre() : variable_("TMPDIR", dossier_.chemin().c_str()) {}
    // Looks only at the top level of the folder: any entry whose name begins with "qmx_mig_"
    // counts as a leftover work folder, and an empty folder gives true.
    bool sans_dossier_travail() const {
        for (const auto& e : fs::directory_iterator(dossier_.chemin()))
            if (nom_de_fichier(e.path()).starts_with("qmx_mig_")) return false;
        return true;
    }

private:
    DossierEssai dossier_{"bv-tmp"};
    VariableEnv variable_;
};

// Every file of the source is then stored under "fichiers/Documents/", which is why the expected
// relative paths below all start with that prefix.
Element documents(const DossierEssai& source) {
    return element_dossier("fichiers.Documents", source.chemin(), "fichiers/Documents");
}

// Same element as documents(), but its source is the Documents folder inside a given profile path,
// used where the profile sits on a disk image.
Element documents_de(const fs::path& profil) {
    return element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents");
}

// Fills only what every capture here needs: the elements, the profile path (a fixed default unless
// one is given) and fixed client and technician names; the technician is read back as "Tech" from
// the manifest.
OptionsCapture options_de(std::vector<Element> elements, const fs::path& profil = "/home/ana") {
    OptionsCapture options;
    options.elements = std::move(elements);
    options.dossier_profil = profil;
    options.client = "Client";
    options.technicien = "Tech";
    return options;
}

// Union of the storage prefixes of all manifest elements; being a set, it counts a prefix shared
// by two elements once and drops their order.
std::set<std::string> prefixes_de(const Manifeste& manifeste) {
    std::set<std::string> prefixes;
    for (const auto& e : manifeste.elements) prefixes.insert(e.prefixes.begin(), e.prefixes.end());
    return prefixes;
}


// Captures a whole Windows-like profile. The manifest's prefixes must match what ProfilWindows
// expects, the files must migrate without gaps, the manifest read back must equal the returned
// one, and the byte totals per element and in Progression must agree.
TEST(Capture, ToutLeProfilDonneUneMigrationFideleEtSansTravailRestant) {
    TemporairePropre temporaire;
    essai::ProfilWindows profil;
    DossierEssai destination;
    // The full catalogue of elements, rooted at the fake profile's path.
    auto options = options_de(catalogue_elements(profil.chemin(), false), profil.chemin());
    options.code = "ABCD-EFGH";
    Progression progression;

    const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    // Checked as soon as the capture returns, so on success its work folders must already be
    // removed.
    EXPECT_TRUE(temporaire.sans_dossier_travail());

    std::set<std::string> stockages;
    for (const auto& [stockage, fichiers] : profil.attendus()) stockages.insert(stockage);
    // Checks both directions at once: nothing stored that the profile does not expect, and nothing
    // expected that was not stored.
    EXPECT_EQ(prefixes_de(rapport->manifeste), stockages);
    EXPECT_EQ(essai::ecarts_migration(destination.chemin(), profil, stockages), std::vector<std::string>{});

    const auto lu = lire_manifeste(destination.chemin());
    ASSERT_TRUE(lu.ok()) << lu.erreur();
    EXPECT_EQ(*lu, rapport->manifeste);
    EXPECT_EQ(lu->utilisateur, "Ana");
    EXPECT_EQ(lu->tech, "Tech");
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only on a non-empty list.
    EXPECT_TRUE(lu->erreurs.empty()) << lu->erreurs.front();
    ASSERT_TRUE(lu->temoin.has_value());
    // The witness stored in the manifest must accept the code given in the options.
    EXPECT_TRUE(verifier_code("ABCD-EFGH", *lu->temoin));
    EXPECT_TRUE(rapport->abimes.empty());

    std::uint64_t octets = 0;
    // Rebuilds each element's count and size from the expected files of its prefixes. For
    // instance, a prefix holding files of 3 and 5 bytes gives attendu 8 and nombre 2.
    for (const auto& e : lu->elements) {
        std::uint64_t attendu = 0, nombre = 0;
        for (const auto& p : e.prefixes)
            for (const auto& f : profil.attendus().at(p)) attendu += f.contenu.size(), ++nombre;
        // The wallpaper step stores a copy of the profile's TranscodedWallpaper.
        if (e.id == "reglages.fond") attendu += profil.fond_ecran().contenu.size(), ++nombre;
        EXPECT_EQ(e.fichiers, nombre) << e.id;
        EXPECT_EQ(e.taille, attendu) << e.id;
        octets += attendu;
    }
    // fait must equal the sum of all element sizes, so every stored byte is counted once and
    // nothing else is counted.
    EXPECT_EQ(progression.fait.load(), octets);
}

// Runs the same capture twice into one folder and expects the second run to rewrite nothing that
// is already stored.
TEST(Capture, UneSecondeCaptureReprendSansRienReecrire) {
    essai::ProfilWindows profil;
    DossierEssai destination;
    auto options = options_de(catalogue_elements(profil.chemin(), false), profil.chemin());
    Progression premiere;
    ASSERT_TRUE(capturer_vers_dossier(options, premiere, destination.chemin()).ok());

    // Keyed by path, with the inode and change time of every regular file after the first run. A
    // change time moves on any write, rename onto the name or metadata change, and a new inode
    // means a replaced file, so an equal pair means the file was left untouched.
    std::map<std::string, std::pair<ino_t, timespec>> avant;
    for (const auto& e : fs::recursive_directory_iterator(destination.chemin())) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        // stat runs on every entry, folders included, but only regular files are recorded.
        if (e.is_regular_file()) avant[e.path().string()] = {st.st_ino, st.st_ctim};
    }

    Progression seconde;
    const auto rapport = capturer_vers_dossier(options, seconde, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    // The resumed run still counts the bytes of the files it skips, so both runs report the same
    // fait.
    EXPECT_EQ(seconde.fait.load(), premiere.fait.load());
    for (const auto& [chemin, identite] : avant) {
        // These two files are written again by every run, so they are left out of the comparison.
        if (nom_de_fichier(chemin) == "manifest.json" || nom_de_fichier(chemin) == "controle.json") continue;
        struct stat st {};
        ASSERT_EQ(::stat(chemin.c_str(), &st), 0) << chemin;
        EXPECT_EQ(st.st_ino, identite.first) << chemin;
        EXPECT_EQ(st.st_ctim.tv_sec, identite.second.tv_sec) << chemin;
        EXPECT_EQ(st.st_ctim.tv_nsec, identite.second.tv_nsec) << chemin;
    }
    std::set<std::string> stockages;
    for (const auto& [stockage, fichiers] : profil.attendus()) stockages.insert(stockage);
    EXPECT_EQ(essai::ecarts_migration(destination.chemin(), profil, stockages), std::vector<std::string>{});
}

// A file another program changes while the capture reads it is read again: once
// it holds still, it is stored as it then stands, with its own size and time,
// and a capture resumed afterwards finds it unchanged; while it keeps moving,
// nothing is stored under its name and the journal says why. Never a copy of
// bytes the file never held together.
TEST(Capture, UnFichierModifiePendantSaLectureEstReluOuLaisseDeCote) {
    // Each named pattern of change gets its own source and destination; SCOPED_TRACE attaches the
    // name to any failure.
    for (const auto& [nom, changement] : essai::cas_changements) {
        SCOPED_TRACE(nom);
        DossierEssai source, destination;
        // Six bytes. This neighbour is why the total is 6 when the moving file is dropped, and the
        // file's size plus 6 when it is kept.
        ecrire_fichier(source / "voisin.txt", "stable");
        // Starts changing boite.pst according to the pattern; when that cannot be set up here, the
        // reason goes to BV_IMPOSSIBLE_ICI.
        essai::FichierQuiChange boite(source / "boite.pst", changement);
        if (boite.erreur()) BV_IMPOSSIBLE_ICI(*boite.erreur());
        const auto options = options_de({documents(source)});
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        // Stopped only after the capture returns, so the file moves throughout the run and the
        // source read below is its final state.
        boite.arreter();
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();
        const Controle controle = essai::controle_stocke(destination.chemin());
        EXPECT_EQ(controle.at("fichiers/Documents/voisin.txt"), blake3_hex("stable"));
        const fs::path copie = destination / "fichiers/Documents/boite.pst";
        const ManElement& element = rapport->manifeste.elements.at(0);
        // se_stabilise says which outcome this pattern must give: dropped with a journal line, or
        // stored as it finally stands.
        if (!boite.se_stabilise()) {
            EXPECT_EQ(rapport->manifeste.erreurs,
                      std::vector<std::string>{"fichiers/Documents/boite.pst : modifié pendant la copie (fermez le "
                                               "programme qui l'utilise, puis relancez la capture)"});
            // Nor any temporary file.
            std::set<std::string> stockes;
            // Lists the stored folder itself, so neither boite.pst nor a partial file under any
            // other name may remain beside voisin.txt.
            for (const auto& e : fs::directory_iterator(destination / "fichiers/Documents"))
                stockes.insert(e.path().filename());
            EXPECT_EQ(stockes, std::set<std::string>{"voisin.txt"});
            EXPECT_EQ(controle.size(), 1u);
            EXPECT_EQ(element.fichiers, 1u);
            // Only the neighbour's six bytes: bytes read from the moving file count for nothing
            // when the file is not stored.
            EXPECT_EQ(progression.fait.load(), 6u);
            continue;
        }
        const std::string contenu = lire_fichier(source / "boite.pst");
        EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
        EXPECT_TRUE(lire_fichier(copie) == contenu);
        EXPECT_EQ(controle.at("fichiers/Documents/boite.pst"), blake3_hex(contenu));
        // The stored copy carries the source's own size and modification time, and the resume
        // below must find it unchanged.
        EXPECT_EQ(taille_et_date_modif(copie), taille_et_date_modif(source / "boite.pst"));
        EXPECT_EQ(element.taille, contenu.size() + 6);
        EXPECT_EQ(progression.fait.load(), contenu.size() + 6);
        // Grown between two copies, it grows the total with it.
        EXPECT_LE(progression.fait.load(), progression.total.load());

        // DestinationEspion counts what it stores; zero means both files were taken as already
        // present.
        DestinationEspion reprise(destination.chemin());
        Progression seconde;
        ASSERT_TRUE(capturer(options, reprise, seconde).ok());
        EXPECT_EQ(reprise.stockes.load(), 0);
        EXPECT_EQ(essai::controle_stocke(destination.chemin()), controle);
    }
}

// Two captures into one folder at once would mix two profiles under one
// manifest: the second is refused at once, and the first ends as if alone.
TEST(Capture, UneSecondeCaptureDansLeMemeDossierEstRefuseeAussitot) {
    // Two source profiles and one destination shared by both captures.
    DossierEssai ana, bob, destination;
    ecrire_fichier(ana / "lettre.txt", "d'Ana");
    ecrire_fichier(bob / "facture.txt", "de Bob");
    std::optional<ResultatCapture> seconde;
    // Held while the first reads its file.
    essai::AvantLecture pendant(ana / "lettre.txt", [&](int lecture) {
        // The hook runs before each read of the file. Reacting only to the first read starts the
        // second capture once, while the first capture still holds the folder.
        if (lecture != 1) return;
        Progression progression;
        // Runs synchronously inside the first capture's read, so it has to end on its own, here by
        // refusal, before the first capture can go on.
        seconde = capturer_vers_dossier(options_de({documents(bob)}, "/home/bob"), progression, destination.chemin());
    });
    // When the hook cannot be placed, the reason goes to BV_IMPOSSIBLE_ICI.
    if (pendant.erreur) BV_IMPOSSIBLE_ICI(*pendant.erreur);
    Progression progression;
    const auto premiere = capturer_vers_dossier(options_de({documents(ana)}), progression, destination.chemin());
    // Removed before the assertions, so no later read triggers the hook.
    pendant.arreter();
    ASSERT_TRUE(premiere.ok()) << premiere.erreur();
    ASSERT_TRUE(seconde.has_value());
    ASSERT_FALSE(seconde->ok());
    EXPECT_EQ(seconde->erreur(), "Une autre capture écrit déjà dans " + texte_chemin(destination.chemin()) +
                                     " : attends qu'elle se termine, ou choisis un autre dossier.");
    // Only the first profile's file is recorded, and the second profile's file never reached the
    // folder.
    EXPECT_EQ(essai::controle_stocke(destination.chemin()),
              (Controle{{"fichiers/Documents/lettre.txt", blake3_hex("d'Ana")}}));
    EXPECT_FALSE(fs::exists(destination / "fichiers/Documents/facture.txt"));
    // The manifest names the first capture's profile path, not the second's.
    EXPECT_EQ(lire_manifeste(destination.chemin())->profil, "/home/ana");
    // Once it has ended, the folder is free again.
    Progression apres;
    // The folder is held only for the length of a capture, so a new capture after the first one
    // succeeds.
    EXPECT_TRUE(capturer_vers_dossier(options_de({documents(ana)}), apres, destination.chemin()).ok());
}

// Cancels while a file of several blocks is being sent. Nothing of that file may remain, nor
// anything that would pass for a finished migration.
TEST(Capture, UneAnnulationEnCoursDeFichierNeLaisseNiFichierCoupeNiMigrationComplete) {
    TemporairePropre temporaire;
    DossierEssai source, destination;
    ecrire_fichier(source / "a.txt", "premier");
    // Three blocks plus five bytes, so the file takes several reads and the cancel falls inside
    // it.
    ecrire_fichier(source / "gros.bin", std::string(3 * taille_bloc + 5, 'g'));
    auto options = options_de({documents(source)});
    Progression progression;
    DestinationEspion espion(destination.chemin());
    // DestinationEspion raises the cancel while this stored path is being transferred.
    espion.annuler_pendant = "fichiers/Documents/gros.bin";
    const auto annule = capturer(options, espion, progression);
    ASSERT_FALSE(annule.ok());
    EXPECT_EQ(annule.erreur(), "Transfert annulé.");
    // Neither the file nor a partial copy under the ".qmxpart" name may stay.
    EXPECT_FALSE(fs::exists(destination / "fichiers/Documents/gros.bin"));
    EXPECT_FALSE(fs::exists(destination / "fichiers/Documents/gros.bin.qmxpart"));
    // Without controle.json and manifest.json, the folder cannot be taken for a complete capture.
    EXPECT_FALSE(fs::exists(destination / "controle.json"));
    EXPECT_FALSE(fs::exists(destination / "manifest.json"));
    EXPECT_TRUE(temporaire.sans_dossier_travail());
}

// Cancels at a moment that depends on timing, while the only element is being listed, and checks
// that the outcome is consistent whatever happens.
TEST(Capture, UneAnnulationPendantLaListeDuDernierElementNeLeDitPasComplet) {
    DossierEssai source, destination;
    // Many empty folders, so that listing the element takes a while.
    for (int i = 0; i < 300; ++i) fs::create_directory(source / ("d" + std::to_string(i)));
    // The one file lies in the folder listed first, which the walk enters last.
    std::string premier;
    // Reads the raw directory order to find its first entry; skipping names that begin with '.'
    // leaves out "." and "..".
    DIR* liste = ::opendir(source.chemin().c_str());
    // Stops at the first such name, or when readdir returns null at the end of the folder.
    for (const dirent* e; premier.empty() && (e = ::readdir(liste));)
        if (e->d_name[0] != '.') premier = e->d_name;
    ::closedir(liste);
    // This folder is entered last, so the only file is met near the end of the listing.
    ecrire_fichier(source / premier / "fin.txt", "fin");

    const auto options = options_de({documents(source)});
    Progression progression;
    // Set once the capture returns, so the helper thread stops waiting even if it never saw the
    // element's step.
    std::atomic<bool> fini{false};
    std::jthread clic([&] {
        while (!fini && progression.etape() != options.elements[0].nom) std::this_thread::yield();
        // Set once the progression reports the element's name as its step, that is, while that
        // element is being handled.
        progression.annuler = true;
    });
    const auto r = capturer_vers_dossier(options, progression, destination.chemin());
    // Without this, the helper could spin forever when the capture finishes before the step shows,
    // and the jthread's join at the end of the test would never return.
    fini = true;
    // Whenever the cancel came, a capture said to be complete holds every file.
    if (r.ok()) {
        EXPECT_EQ(r->manifeste.elements.at(0).fichiers, 1u);
    } else {
        EXPECT_EQ(r.erreur(), "Transfert annulé.");
        EXPECT_FALSE(fs::exists(destination / "manifest.json"));
    }
}

// The folder already holds a manifest and a control file from an earlier capture; a run cancelled
// at its start must remove both.
TEST(Capture, UneCaptureCoupeeRetireLeManifesteDUneCaptureAnterieure) {
    DossierEssai source, destination;
    ecrire_fichier(source / "a.txt", "premier");
    ecrire_fichier(destination / "manifest.json", "{}");
    ecrire_fichier(destination / "controle.json", "{}");
    Progression progression;
    // Set before the call, so the capture meets the cancel at its first check.
    progression.annuler = true;
    const auto r = capturer_vers_dossier(
        options_de({documents(source)}), progression,
        destination.chemin());
    EXPECT_EQ(r.erreur(), "Transfert annulé.");
    EXPECT_FALSE(fs::exists(destination / "manifest.json"));
    EXPECT_FALSE(fs::exists(destination / "controle.json"));
}

// Files that cannot be read are logged and skipped, while the other files of the same element and
// the next element still go through.
TEST(Capture, LesFichiersIllisiblesSontJournalisesEtLaCaptureContinue) {
    DossierEssai source, destination;
    ecrire_fichier(source / "a.txt", "a");
    ecrire_fichier(source / "verrouille.pst", "b");
    ecrire_fichier(source / "refuse.txt", "c");
    ecrire_fichier(source / "z.txt", "z");
    DestinationEspion espion(destination.chemin());
    // DestinationEspion injects these errors when reading the two sources. The first code turns
    // into a sentence about a file held open by a program; the second text is logged as it stands.
    espion.erreurs_source["fichiers/Documents/verrouille.pst"] = "VERROU:32";
    espion.erreurs_source["fichiers/Documents/refuse.txt"] = "Permission refusée";

    // Reading it fails with EIO although it opens and says it is a regular file.
    Element memoire = element_dossier("autre.memoire", "/proc/self/mem", "autres/memoire");
    // The second element's only source is a file that opens but fails on read, so that element
    // ends with no files.
    auto options = options_de(
        {documents(source), std::move(memoire)});
    Progression progression;
    const auto rapport = capturer(options, espion, progression);
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    // Compared as a set, because the order of the journal lines is not part of the expectation.
    const std::set<std::string> journal(rapport->manifeste.erreurs.begin(), rapport->manifeste.erreurs.end());
    EXPECT_EQ(journal, (std::set<std::string>{
                           "fichiers/Documents/verrouille.pst : fichier ouvert par un programme (fermez-le, ou "
                           "cochez la copie par cliché)",
                           "fichiers/Documents/refuse.txt : Permission refusée",
                           "autres/memoire : Erreur d'entrée-sortie",
                       }));
    const Controle controle = essai::controle_stocke(destination.chemin());
    // Only the two readable files get an entry; element 0 counts them, and element 1 counts none.
    EXPECT_EQ(controle.size(), 2u);
    EXPECT_TRUE(controle.contains("fichiers/Documents/a.txt"));
    EXPECT_TRUE(controle.contains("fichiers/Documents/z.txt"));
    EXPECT_EQ(rapport->manifeste.elements[0].fichiers, 2u);
    EXPECT_EQ(rapport->manifeste.elements[1].fichiers, 0u);
    EXPECT_FALSE(fs::exists(destination / "autres/memoire"));
    EXPECT_FALSE(fs::exists(destination / "autres/memoire.qmxpart"));
}

// Two source names that turn into the same stored text must not silently overwrite each other.
TEST(Capture, DeuxNomsQuiDeviennentLeMemeTexteNeSEcrasentPas) {
    DossierEssai source, destination;
    // Latin-1 "é" and "è": both become U+FFFD in the stored name.
    ecrire_fichier(source / "caf\xE9.txt", "premier");
    // Second of the two names that both become the same stored name.
    ecrire_fichier(source / "caf\xE8.txt", "second");
    Progression progression;
    const auto rapport = capturer_vers_dossier(
        options_de({documents(source)}), progression,
        destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    // The stored name, with U+FFFD in place of the undecodable byte.
    const std::string relatif = "fichiers/Documents/caf\xEF\xBF\xBD.txt";
    const std::string stocke = lire_fichier(destination / relatif);
    // Either of the two may win. The test only requires that one whole file is stored and hashed
    // in controle.
    EXPECT_TRUE(stocke == "premier" || stocke == "second") << stocke;
    EXPECT_EQ(essai::controle_stocke(destination.chemin()).at(relatif), blake3_hex(stocke));
    EXPECT_EQ(rapport->manifeste.elements[0].fichiers, 1u);
    // The file left out is logged under the shared stored name.
    EXPECT_EQ(rapport->manifeste.erreurs,
              std::vector<std::string>{
                  relatif + " : non copié : un autre fichier de la capture est déjà enregistré sous ce nom"});
}

// Password exports travel only encrypted under the code; with effacer_exports_clairs set, the
// clear file is overwritten and then removed.
TEST(Capture, LesExportsDeMotsDePasseSontChiffresSousLeCode) {
    DossierEssai exports, destination;
    // 53 bytes: the header line takes 27 and the data row 26, which is why the witness expects 53
    // zero bytes.
    ecrire_fichier(exports / "edge.csv", "name,url,username,password\nx,https://x.ca,ana,secret\n");
    // Kept open, it shows whether its bytes were overwritten or only unlinked.
    const essai::TemoinOuvert temoin(exports / "edge.csv");
    auto options = options_de({});
    options.code = "ABCD-EFGH";
    options.effacer_exports_clairs = true;
    // Three rows: one names a missing file, one has an id made of parent components, and one is
    // valid. Only the last is sealed. The first two each give a journal line, labelled with the
    // browser's name or the raw id.
    options.fichiers_mots_de_passe = {{"chrome", (exports / "absent.csv").string()},
                                      {"../../evade", (exports / "edge.csv").string()},
                                      {"edge", (exports / "edge.csv").string()}};
    Progression progression;
    const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    // Only the valid row is sealed, under its id.
    EXPECT_EQ(rapport->manifeste.mots_de_passe, std::vector<std::string>{"edge"});
    EXPECT_EQ(rapport->manifeste.erreurs,
              (std::vector<std::string>{"Mots de passe Google Chrome : Aucun fichier ou dossier de ce nom",
                                        "Mots de passe ../../evade : Chemin refusé : ../../evade"}));
    // The row that could not seal it does not send the person to look for a file wiped since.
    EXPECT_TRUE(rapport->exports.laisses.empty());
    // The stored name is the id followed by ".csv.chiffre", and the code decrypts it back to the
    // exact original text.
    const auto clair = dechiffrer("ABCD-EFGH", lire_fichier(destination / "secrets/motsdepasse/edge.csv.chiffre"));
    ASSERT_TRUE(clair.ok()) << clair.erreur();
    EXPECT_EQ(*clair, "name,url,username,password\nx,https://x.ca,ana,secret\n");
    // The export's name is gone from the source folder.
    EXPECT_FALSE(fs::exists(exports / "edge.csv"));
    // Read through the descriptor opened before the capture: the 53 bytes now read as zeros, so
    // they were overwritten in place and not only unlinked.
    EXPECT_EQ(temoin.contenu(), std::string(53, '\0'));
    // Secrets have no entry: the restore checks them by decrypting.
    EXPECT_TRUE(essai::controle_stocke(destination.chemin()).empty());
}

// Without a code there is no witness and no stored secret, and the export stays on disk. The test
// also checks that other options reach the manifest under their JSON keys.
TEST(Capture, SansCodeNiTemoinNiSecret) {
    DossierEssai exports, destination;
    ecrire_fichier(exports / "edge.csv", "x");
    auto options = options_de({});
    options.fichiers_mots_de_passe = {{"edge", (exports / "edge.csv").string()}};
    // Each of these three options must appear in manifest.json under the keys listed below.
    options.octets_liberes = 1234;
    options.cliche_windows = true;
    options.mode = "formatage";
    Progression progression;
    const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    // No file was stored, so the control file is the empty JSON object.
    EXPECT_EQ(lire_fichier(destination / "controle.json"), "{}");
    const auto texte = lire_fichier(destination / "manifest.json");
    // Matched in the raw text, so the exact key names, spacing and literal values are part of the
    // expectation.
    for (const char* attendu : {"\"elements\": []", "\"temoin\": null", "\"mots_de_passe\": []",
                                "\"nettoyage\": 1234", "\"vss\": true", "\"mode\": \"formatage\""})
        EXPECT_NE(texte.find(attendu), std::string::npos) << attendu;
    // The export did not travel, and the journal says why.
    EXPECT_EQ(rapport->manifeste.erreurs,
              std::vector<std::string>{
                  "Mots de passe Microsoft Edge : code de protection requis pour les mots de passe des sites"});
    // Nothing is encrypted without a code, and the source export is left in place.
    EXPECT_FALSE(fs::exists(destination / "secrets"));
    EXPECT_TRUE(fs::exists(exports / "edge.csv"));
}

// A profile whose Downloads folder holds a site-password export, met again
// under a second name in Documents and through a link on the Desktop.
struct ProfilAvecExport {
    // Profile folder whose Downloads, Documents and Desktop subfolders hold the test files.
    DossierEssai profil{"bv-profil"};
    // A header line and 40 data rows whose passwords differ by index. The tests search the
    // destination for this text to prove it never arrived in clear.
    const std::string csv_texte = [] {
        std::string texte = "name,url,username,password,note\n";
        for (int i = 0; i < 40; ++i)
            texte += "Banque " + std::to_string(i) + ",https://banque" + std::to_string(i) +
                     ".example.ca/connexion,ana.tremblay,Hx7-tRuite-" + std::to_string(i * 7919) + "-Qc,\n";
        return texte;
    }();

    // The export's own path, where most tests attach it.
    fs::path csv() const { return profil / "Downloads/Chrome Passwords.csv"; }
    // Path of the symbolic link on the Desktop that leads to the export.
    fs::path lien() const { return profil / "Desktop/Chrome Passwords.csv"; }

    ProfilAvecExport() {
        ecrire_fichier(csv(), csv_texte);
        ecrire_fichier(profil / "Downloads/facture.pdf", "facture");
        ecrire_fichier(profil / "Documents/lettre.txt", "lettre");
        // A hard link: the same file under a second name, so its bytes stay on disk while this
        // name exists.
        fs::create_hard_link(csv(), profil / "Documents/copie de sûreté.csv");
        fs::create_directories(profil / "Desktop");
        // Symbolic link to the export; the Desktop folder is created first because the link is
        // placed inside it.
        fs::create_symlink(csv(), lien());
    }

    // Four elements in this order: Downloads, Documents, Desktop and the link on its own. The
    // tests that compare element counts rely on this order.
    std::vector<Element> elements() const {
        return {element_dossier("fichiers.Téléchargements", profil / "Downloads", "fichiers/Téléchargements"),
                element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents"),
                element_dossier("fichiers.Bureau", profil / "Desktop", "fichiers/Bureau"),
                // The link named as an element's own source leads to the export.
                element_dossier("autre.00000000ab", lien(), "autres/Chrome Passwords.csv")};
    }
};

// Whatever the row that names the export, its clear text never reaches the destination; it is
// sealed only when a usable code and id are given.
TEST(Capture, UnExportDeMotsDePasseNEntreDansLaMigrationQueChiffre) {
    const std::string sans_code =
        "Mots de passe Google Chrome : code de protection requis pour les mots de passe des sites";
    struct Cas {
        std::string nom;
        std::optional<std::string> code;
        std::string id;
        bool par_le_lien;  // the export named by the link on the Desktop
        std::vector<std::string> mots_de_passe;
        std::vector<std::string> erreurs;
    } cas[] = {
        {"chiffré", "ABCD-EFGH", "chrome", false, {"chrome"}, {}},
        {"nommé par un lien", "ABCD-EFGH", "chrome", true, {"chrome"}, {}},
        {"sans code", std::nullopt, "chrome", false, {}, {sans_code}},
        {"id refusé", "ABCD-EFGH", "../chrome", false, {}, {"Mots de passe ../chrome : Chemin refusé : ../chrome"}},
    };
    // Each case rebuilds the profile and the destination, so no case sees another's sealed or
    // removed files.
    for (const auto& c : cas) {
        ProfilAvecExport profil;
        DossierEssai destination;
        auto options = options_de(profil.elements(), profil.profil.chemin());
        options.code = c.code;
        // Either the export's own path or the Desktop link that leads to it.
        options.fichiers_mots_de_passe = {{c.id, (c.par_le_lien ? profil.lien() : profil.csv()).string()}};
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << c.nom << " : " << rapport.erreur();

        // Searches every stored file for the export's text; an empty list means no clear copy
        // exists under any name.
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), profil.csv_texte), std::vector<std::string>{})
            << c.nom;
        EXPECT_EQ(rapport->manifeste.mots_de_passe, c.mots_de_passe) << c.nom;
        EXPECT_EQ(rapport->manifeste.erreurs, c.erreurs) << c.nom;
        if (!c.mots_de_passe.empty()) {
            const auto clair =
                dechiffrer(*c.code, lire_fichier(destination / "secrets/motsdepasse/chrome.csv.chiffre"));
            ASSERT_TRUE(clair.ok()) << c.nom << " : " << clair.erreur();
            EXPECT_EQ(*clair, profil.csv_texte) << c.nom;
        }
        // Everything else of the folders travels as before.
        std::vector<std::uint64_t> fichiers;
        for (const auto& e : rapport->manifeste.elements) fichiers.push_back(e.fichiers);
        // One file each in Downloads and Documents (the invoice and the letter), and none on the
        // Desktop, whose only entry is the link, nor for the link element. Every path to the
        // export is kept out, whether it was sealed or not.
        EXPECT_EQ(fichiers, (std::vector<std::uint64_t>{1, 1, 0, 0})) << c.nom;
        std::set<std::string> stockes;
        for (const auto& [relatif, empreinte] : essai::controle_stocke(destination.chemin())) stockes.insert(relatif);
        EXPECT_EQ(stockes,
                  (std::set<std::string>{"fichiers/Téléchargements/facture.pdf", "fichiers/Documents/lettre.txt"}))
            << c.nom;
        // effacer_exports_clairs is not set here, so the source export is never touched.
        EXPECT_EQ(lire_fichier(profil.csv()), profil.csv_texte) << c.nom;
    }
}

// Every ordinary form of a browser's export saved again by a spreadsheet or an
// editor, on the folder road: left where it is when nobody attached it, sealed
// when it is attached, and never stored in clear.
TEST(Capture, ToutesLesFormesDUnExportSontReconnuesSurLeDossier) {
    // The list of export forms. The loop runs once leaving them unattached and once attaching each
    // of them.
    const auto formes = essai::formes_d_export();
    for (const bool joints : {false, true}) {
        SCOPED_TRACE(joints ? "joints" : "laissés");
        DossierEssai profil("bv-profil"), destination;
        // Writes each form into Downloads and returns their paths in the same order as formes.
        const auto chemins = essai::poser_formes_d_export(profil / "Downloads", formes);
        ecrire_fichier(profil / "Downloads/facture.pdf", "facture");
        auto options = options_de(
            {element_dossier("fichiers.Téléchargements", profil / "Downloads", "fichiers/Téléchargements")},
            profil.chemin());
        options.code = "ABCD-EFGH";
        std::vector<std::string> ids;
        // The loop condition includes joints, so the unattached pass adds no row and ids stays
        // empty.
        for (std::size_t i = 0; joints && i < chemins.size(); ++i) {
            ids.push_back("forme" + std::to_string(i));
            options.fichiers_mots_de_passe.emplace_back(ids.back(), chemins[i].string());
        }
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();

        std::set<std::string> stockes;
        for (const auto& [relatif, empreinte] : essai::controle_stocke(destination.chemin())) stockes.insert(relatif);
        // Only the invoice is stored: every form, attached or not, is kept out of the ordinary
        // files.
        EXPECT_EQ(stockes, std::set<std::string>{"fichiers/Téléchargements/facture.pdf"});
        EXPECT_EQ(rapport->manifeste.mots_de_passe, ids);
        std::vector<std::string> laisses;
        for (std::size_t i = 0; i < formes.size(); ++i) {
            EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), formes[i].contenu), std::vector<std::string>{})
                << formes[i].nom;
            // Unattached: the form must appear in the journal with its stored path and in the list
            // of files left on the PC.
            if (!joints) {
                laisses.push_back(texte_chemin(chemins[i]));
                EXPECT_NE(std::find(rapport->manifeste.erreurs.begin(), rapport->manifeste.erreurs.end(),
                                    "fichiers/Téléchargements/" + nom_de_fichier(chemins[i]) +
                                        " : non copié : export de mots de passe, qui ne voyage que chiffré"),
                          rapport->manifeste.erreurs.end())
                    << formes[i].nom;
                continue;
            }
            // Attached: row i was named "forme" followed by i, and its sealed copy decrypts to the
            // form's exact content.
            const auto clair = dechiffrer(
                "ABCD-EFGH", lire_fichier(destination / ("secrets/motsdepasse/" + ids[i] + ".csv.chiffre")));
            ASSERT_TRUE(clair.ok()) << formes[i].nom << " : " << clair.erreur();
            EXPECT_EQ(*clair, formes[i].contenu) << formes[i].nom;
        }
        // Both sides are sorted, since the order of laisses is not part of the expectation; in the
        // attached pass both are empty.
        std::sort(laisses.begin(), laisses.end());
        auto vus = rapport->exports.laisses;
        std::sort(vus.begin(), vus.end());
        EXPECT_EQ(vus, laisses);
    }
}

// Swapping the export under names already listed must not let its clear text be read as an
// ordinary file.
TEST(Capture, UnExportDeplaceSurUnNomDejaListeNEstPasLu) {
    ProfilAvecExport profil;
    DossierEssai source, destination;
    ecrire_fichier(source / "a.txt", "premier");
    ecrire_fichier(source / "b.txt", "second");
    auto options = options_de({documents(source)});
    options.code = "ABCD-EFGH";
    options.fichiers_mots_de_passe = {{"chrome", profil.csv().string()}};
    DestinationEspion espion(destination.chemin());
    // Once the folder is listed and its first file open, the export is put in
    // place of both names.
    espion.avant_premier = [&] {
        for (const char* nom : {"a.txt", "b.txt"}) {
            // A fresh hard link each time, because the rename below uses up the "export" name.
            fs::create_hard_link(profil.csv(), source / "export");
            // rename replaces the target atomically, so the listed name now points at the export's
            // file.
            fs::rename(source / "export", source / nom);
        }
    };
    Progression progression;
    const auto rapport = capturer(options, espion, progression);
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), profil.csv_texte), std::vector<std::string>{});
    EXPECT_EQ(rapport->manifeste.mots_de_passe, std::vector<std::string>{"chrome"});
    // One file is stored, the one already open before the swap; the other name now leads to the
    // export and is refused.
    EXPECT_EQ(rapport->manifeste.elements.at(0).fichiers, 1u);
    ASSERT_EQ(rapport->manifeste.erreurs.size(), 1u);
    // Which of the two names is refused is not fixed, so only the end of the line is checked.
    EXPECT_TRUE(rapport->manifeste.erreurs[0].ends_with(
        ".txt : non copié : export de mots de passe, qui ne voyage que chiffré"))
        << rapport->manifeste.erreurs[0];
}

// Only ASCII letters and digits make the key: a code without any (empty, blanks,
// punctuation, accented letters, an invisible space) would seal everything under
// the one key every such text opens. The capture takes it for no code, so nothing
// is sealed under it and the export the user attached is neither sealed nor wiped.
TEST(Capture, UnTexteSansLettreNiChiffreNEstPasUnCode) {
    // None of these codes holds an ASCII letter or digit. The Wi-Fi element is added so that the
    // missing code shows in two journal lines.
    for (const char* code : {"", "   ", "\t\u00A0", "--", "?", "éé-à", "\u200B"}) {
        ProfilAvecExport profil;
        DossierEssai destination;
        // A special element whose capture needs a code, as its journal line below shows.
        Element wifi = nouvel_element("reglages.wifi", "Réglages Windows", "Wi-Fi");
        wifi.special = true;
        auto elements = profil.elements();
        elements.push_back(wifi);
        auto options = options_de(elements, profil.profil.chemin());
        options.code = code;
        options.effacer_exports_clairs = true;
        options.fichiers_mots_de_passe = {{"chrome", profil.csv().string()}};
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << rapport.erreur();

        // litteral_debug shows the code as an escaped literal, so invisible characters stay
        // readable in a failure message.
        EXPECT_FALSE(rapport->manifeste.temoin) << litteral_debug(code);
        EXPECT_TRUE(rapport->manifeste.mots_de_passe.empty()) << litteral_debug(code);
        EXPECT_FALSE(fs::exists(destination / "secrets")) << litteral_debug(code);
        EXPECT_EQ(rapport->manifeste.erreurs,
                  (std::vector<std::string>{
                      "Wi-Fi : code de protection requis pour les mots de passe Wi-Fi",
                      "Mots de passe Google Chrome : code de protection requis pour les mots de passe des sites"}))
            << litteral_debug(code);
        // Neither sealed nor wiped: the export keeps its text even with effacer_exports_clairs
        // set.
        EXPECT_EQ(lire_fichier(profil.csv()), profil.csv_texte) << litteral_debug(code);
        // Listed once, by its Downloads path, although the same file is also reached through its
        // Documents name and through the two links.
        EXPECT_EQ(rapport->exports.laisses, std::vector<std::string>{texte_chemin(profil.csv())});
        EXPECT_TRUE(rapport->exports.scelles.empty());
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), profil.csv_texte), std::vector<std::string>{});
    }
}

// Only the very file the user attached is sealed and wiped, and only while its
// first line is still an export's: through a link the passwords are where it
// leads; another file put under the name, or one that is no export, is neither
// sealed nor destroyed, and the walk judges it like any other file. The export
// here has a second name in Documents, someone's file: only the attached name
// goes, the other keeps its bytes, and the sentence says what remains.
TEST(Capture, UnExportJointNEstScelleEtEffaceQueSIlEstResteLeFichierJoint) {
    // A header with no password column, used both as an ordinary document and, in one case, as a
    // wrongly attached file.
    const std::string budget = "date,montant,description\n2024-01-03,1250.00,loyer de janvier\n";
    const std::string nouvel_export = "name,url,username,password\nCourriel,https://courriel.example.ca,ana,Pw-9k2-Xq7-zz\n";
    // "1 autre(s) nom(s)" refers to the export's hard link in Documents, the one other name left.
    const std::string scelle_telechargements =
        "Google Chrome : le fichier est chiffré dans la migration et retiré de Téléchargements, mais il n'est pas "
        "effacé : il garde 1 autre(s) nom(s) sur le disque, où les mots de passe restent en clair.";
    const std::string laisse_telechargements =
        "fichiers/Téléchargements/Chrome Passwords.csv : non copié : export de mots de passe, qui ne voyage que chiffré";
    const std::string laisse_documents =
        "fichiers/Documents/copie de sûreté.csv : non copié : export de mots de passe, qui ne voyage que chiffré";
    // Rien keeps the export as it was made; Remplace puts a new file under its name after its
    // identity was taken.
    enum class Apres { Rien, Remplace };
    struct Cas {
        std::string nom;
        std::string chemin;  // relative to the profile
        bool identite_au_joint;
        Apres apres;
        std::vector<std::string> mots_de_passe;
        std::vector<std::string> scelles;
        std::vector<std::string> erreurs;
        bool nom_retire;
    } cas[] = {
        {"joint", "Downloads/Chrome Passwords.csv", true, Apres::Rien, {"chrome"}, {scelle_telechargements}, {}, true},
        {"par un lien", "Desktop/Chrome Passwords.csv", false, Apres::Rien, {"chrome"}, {scelle_telechargements}, {}, true},
        // The export the person did not attach is then met by the walk, under both its names.
        {"pas un export", "Documents/Budget.csv", false, Apres::Rien, {}, {},
         {laisse_telechargements, laisse_documents,
          "Mots de passe Google Chrome : le fichier joint n'est plus un export de mots de passe : ni chiffré ni "
          "effacé"},
         false},
        {"remplacé depuis", "Downloads/Chrome Passwords.csv", true, Apres::Remplace, {}, {},
         {laisse_telechargements, laisse_documents,
          "Mots de passe Google Chrome : le fichier joint a été remplacé depuis : ni chiffré ni effacé"},
         false},
    };
    for (const auto& c : cas) {
        ProfilAvecExport profil;
        DossierEssai destination;
        ecrire_fichier(profil.profil / "Documents/Budget.csv", budget);
        // The link named as an element's source is left out: this case is about the Desktop link.
        auto elements = profil.elements();
        // Drops the fourth element, the link used as its own source.
        elements.pop_back();
        auto options = options_de(elements, profil.profil.chemin());
        options.code = "ABCD-EFGH";
        options.effacer_exports_clairs = true;
        const fs::path joint = profil.profil / c.chemin;
        options.fichiers_mots_de_passe = {{"chrome", joint.string()}};
        // Records the identity examiner_export sees at attach time, keyed by the attached path
        // string. In the replaced case, the file found later under that name no longer matches it.
        if (c.identite_au_joint) {
            const auto examine = examiner_export(joint);
            ASSERT_TRUE(examine.ok()) << c.nom << " : " << examine.erreur();
            options.identites_exports[joint.string()] = examine->identite;
        }
        if (c.apres == Apres::Remplace) {
            // The browser wrote a new export under the same name.
            ecrire_fichier(profil.profil / "nouveau.csv", nouvel_export);
            // The rename gives the name a new file. The old file lives on through its Documents
            // hard link, which the check on "copie de sûreté.csv" below relies on.
            fs::rename(profil.profil / "nouveau.csv", profil.csv());
        }
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << c.nom << " : " << rapport.erreur();

        // Neither the original export nor its replacement may appear anywhere in the destination.
        for (const auto& secret : {profil.csv_texte, nouvel_export})
            EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), secret), std::vector<std::string>{}) << c.nom;
        EXPECT_EQ(rapport->manifeste.mots_de_passe, c.mots_de_passe) << c.nom;
        EXPECT_EQ(rapport->exports.scelles, c.scelles) << c.nom;
        EXPECT_EQ(rapport->manifeste.erreurs, c.erreurs) << c.nom;
        EXPECT_EQ(lire_fichier(profil.profil / "Documents/copie de sûreté.csv"), profil.csv_texte) << c.nom;
        // The attached name is removed only in the two sealed cases.
        EXPECT_EQ(fs::exists(profil.csv()), !c.nom_retire) << c.nom;
        EXPECT_EQ(lire_fichier(profil.profil / "Documents/Budget.csv"), budget) << c.nom;
        if (c.apres == Apres::Remplace) {
            EXPECT_EQ(lire_fichier(profil.csv()), nouvel_export) << c.nom;
        }
        // An ordinary document travels as one, attached or not.
        EXPECT_EQ(lire_fichier(destination / "fichiers/Documents/Budget.csv"), budget) << c.nom;
        // Only the sealed cases have an encrypted file to check.
        if (c.mots_de_passe.empty()) continue;
        const auto clair =
            dechiffrer("ABCD-EFGH", lire_fichier(destination / "secrets/motsdepasse/chrome.csv.chiffre"));
        ASSERT_TRUE(clair.ok()) << c.nom << " : " << clair.erreur();
        EXPECT_EQ(*clair, profil.csv_texte) << c.nom;
    }
}

// The attached export is overwritten in its own blocks on the old PC's disk:
// once the capture is over, the disk holds no run of its passwords. Where the
// file system keeps earlier copies whatever is written, the sentence says so.
TEST(Capture, LExportJointEstEcraseSurLeDisqueDeLAncienPc) {
    // One disk image per file system under this folder; the ext4 check below scans the whole
    // folder raw.
    DossierEssai racine("bv-disques");
    // Copied into a std::string so it can be compared and joined with "+".
    for (const std::string systeme : {"ext4", "btrfs"}) {
        const fs::path point = racine / systeme;
        fs::create_directory(point);
        std::string mots_de_passe;
        // 80 rows, each with a distinct password built from its index.
        for (int i = 0; i < 80; ++i)
            mots_de_passe += "Banque " + std::to_string(i) + ",https://banque" + std::to_string(i) +
                             ".example.ca/connexion,ana.tremblay,Hx7-tRuite-" + std::to_string(i * 7919) + "-Qc\n";
        // Empty until the callback runs, so a callback that never ran fails the check after it.
        std::optional<ResultatCapture> rapport;
        DossierEssai destination;
        // sur_image_disque gives a reason when the image cannot be used here; otherwise it runs
        // the callback, which builds the profile under point and runs the capture.
        const auto impossible = essai::sur_image_disque(systeme, racine / (systeme + ".img"), point, [&] {
            const fs::path profil = point / "Users/Ana";
            const fs::path csv = profil / "Downloads/Chrome Passwords.csv";
            ecrire_fichier(csv, "name,url,username,password\n" + mots_de_passe);
            // On the disk, as an export saved a while ago is, not only in the page cache.
            {
                // The descriptor closes when this block ends; fsync has to succeed first.
                const Descripteur fichier(::open(csv.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::fsync(fichier.fd()), 0);
            }
            ecrire_fichier(profil / "Documents/lettre.txt", "lettre");
            auto options = options_de({documents_de(profil)}, profil);
            options.code = "ABCD-EFGH";
            options.effacer_exports_clairs = true;
            options.fichiers_mots_de_passe = {{"chrome", (profil / "Downloads/Chrome Passwords.csv").string()}};
            Progression progression;
            rapport = capturer_vers_dossier(options, progression, destination.chemin());
        });
        // An ASSERT inside the callback leaves only the callback, which is why the result is
        // checked again here.
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        ASSERT_TRUE(rapport && rapport->ok()) << systeme << " : " << (rapport ? rapport->erreur() : "");
        // The shared start of the sentence: btrfs adds a note that earlier copies may remain, and
        // ext4 ends it with a full stop.
        const std::string phrase = "Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements";
        EXPECT_EQ((*rapport)->exports.scelles,
                  std::vector<std::string>{systeme == "btrfs"
                                               ? phrase + " ; le système de fichiers (btrfs) peut en garder des copies "
                                                          "antérieures."
                                               : phrase + "."})
            << systeme;
        // No clear copy in the destination on either file system.
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), mots_de_passe), std::vector<std::string>{});
        if (systeme == "ext4") {
            // Scans everything under racine, the image file included, so any run of the passwords
            // left on the raw disk would be found. Only ext4 is held to this, since the btrfs
            // sentence admits that copies may remain.
            EXPECT_EQ(essai::fichiers_avec_extrait(racine.chemin(), mots_de_passe, 16), std::vector<std::string>{});
        }
    }
}

// Password exports nobody attached (a browser's second export, one saved in
// another folder or under another name, one a spreadsheet saved again) are
// never copied in clear: each is left where it is, said in the journal and
// listed for the person, once however many elements hold it. Ordinary CSV
// files travel as documents.
TEST(Capture, UnExportNonJointResteSurLePcEtNeVoyageJamaisEnClair) {
    // Seven exports in various forms and three ordinary documents, none of them attached. Every
    // export must stay in place and be listed exactly once.
    DossierEssai profil("bv-profil"), destination;
    // A header, then 20 rows joined by the given separator and line ending. graine keeps each
    // export's passwords distinct; for instance, graine 2 and row 3 give "Mdp-15841-secret-Qc".
    const auto lignes = [](const std::string& entete, const std::string& fin_de_ligne, int graine,
                           const std::string& separateur = ",") {
        std::string texte = entete + fin_de_ligne;
        for (int i = 0; i < 20; ++i)
            texte += "https://site" + std::to_string(i) + ".example.ca" + separateur + "ana" + std::to_string(graine) +
                     separateur + "Mdp-" + std::to_string(graine * 7919 + i) + "-secret-Qc" + fin_de_ligne;
        return texte;
    };
    // Keyed by path relative to the profile; these are the files that must be recognised as
    // exports.
    const std::map<std::string, std::string> exports = {
        {"Downloads/Chrome Passwords (1).csv", lignes("name,url,username,password,note", "\n", 1)},
        {"Documents/mots de passe.csv",
         "\xEF\xBB\xBF" +
             lignes("\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                    "\"timeLastUsed\",\"timePasswordChanged\"",
                    "\r\n", 2)},
        {"Documents/à lire.txt", lignes("\"name\",\"url\",\"username\",\"password\"", "\n", 3)},
        {"Desktop/export.csv", lignes("name,url,username,password", "\n", 4)},
        // Saved again by a spreadsheet: French separators, its Unicode text, added columns.
        {"Documents/Sauvegardes/mots de passe (Excel).csv", lignes("\nNAME;URL;USERNAME;PASSWORD", "\r\n", 5, ";")},
        {"Documents/Sauvegardes/Texte Unicode.txt",
         "\xFF\xFE" + utf16_depuis_utf8(lignes("name\turl\tusername\tpassword", "\r\n", 6, "\t"), false)},
        {"Documents/presque.csv", lignes("url,username,password,extra", "\n", 7)},
    };
    // These must travel as documents: "sans mot de passe.csv" has name, url and username but no
    // password column.
    const std::map<std::string, std::string> documents = {
        {"Documents/budget.csv", "date,montant\n2024-01-03,1250.00\n"},
        {"Documents/sans mot de passe.csv", "name,url,username\nx,y,z\n"},
        {"Downloads/facture.pdf", "facture"},
    };
    for (const auto& [relatif, texte] : exports) {
        ecrire_fichier(profil / relatif, texte);
        // Every export gets mode 0644, readable by all.
        fs::permissions(profil / relatif, fs::perms(0644));
    }
    for (const auto& [relatif, texte] : documents) ecrire_fichier(profil / relatif, texte);
    // Desktop/export.csv is a source on its own, and Documents/Sauvegardes is reached both through
    // Documents and through its own element.
    auto options = options_de(
        {element_dossier("fichiers.Téléchargements", profil / "Downloads", "fichiers/Téléchargements"),
         element_dossier("fichiers.Documents", profil / "Documents", "fichiers/Documents"),
         // A source that is the export itself.
         element_dossier("autre.00000000ab", profil / "Desktop/export.csv", "autres/export.csv"),
         // A folder of Documents added again by hand.
         element_dossier("autre.00000000cd", profil / "Documents/Sauvegardes", "autres/Sauvegardes")},
        profil.chemin());
    options.code = "ABCD-EFGH";
    Progression progression;
    const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    std::vector<std::string> laisses_attendus;
    for (const auto& [relatif, texte] : exports) {
        // The passwords, far below the header line that an ordinary document may share.
        const std::string lignes_secretes = texte.substr(texte.size() / 2);
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), lignes_secretes), std::vector<std::string>{})
            << relatif;
        // Still on the PC with its exact text.
        EXPECT_EQ(lire_fichier(profil / relatif), texte) << relatif;  // not deleted
        // One expected entry per file, however many elements reach it.
        laisses_attendus.push_back(texte_chemin(profil / relatif));
    }
    std::vector<std::string> laisses = rapport->exports.laisses;
    std::sort(laisses.begin(), laisses.end());
    std::sort(laisses_attendus.begin(), laisses_attendus.end());
    EXPECT_EQ(laisses, laisses_attendus);
    const std::string raison = " : non copié : export de mots de passe, qui ne voyage que chiffré";
    // Nine lines for seven files: the two files in Sauvegardes appear under both stored paths, and
    // Desktop/export.csv under its own element's path.
    EXPECT_EQ(std::set<std::string>(rapport->manifeste.erreurs.begin(), rapport->manifeste.erreurs.end()),
              (std::set<std::string>{"fichiers/Téléchargements/Chrome Passwords (1).csv" + raison,
                                     "fichiers/Documents/mots de passe.csv" + raison,
                                     "fichiers/Documents/à lire.txt" + raison, "autres/export.csv" + raison,
                                     "fichiers/Documents/Sauvegardes/mots de passe (Excel).csv" + raison,
                                     "fichiers/Documents/Sauvegardes/Texte Unicode.txt" + raison,
                                     "autres/Sauvegardes/mots de passe (Excel).csv" + raison,
                                     "autres/Sauvegardes/Texte Unicode.txt" + raison,
                                     "fichiers/Documents/presque.csv" + raison}));
    std::set<std::string> stockes;
    for (const auto& [relatif, empreinte] : essai::controle_stocke(destination.chemin())) stockes.insert(relatif);
    // Only the three documents are stored.
    EXPECT_EQ(stockes, (std::set<std::string>{"fichiers/Documents/budget.csv",
                                              "fichiers/Documents/sans mot de passe.csv",
                                              "fichiers/Téléchargements/facture.pdf"}));
    EXPECT_TRUE(rapport->manifeste.mots_de_passe.empty());
}

// One file is sealed for one browser: joined again to another browser (by the
// same path, a second name or a link), it is sealed and taken away once, and
// the journal names both browsers by their labels.
TEST(Capture, UnFichierJointADeuxNavigateursNEstScelleQuUneFois) {
    // Three ways for a second row to name the export already attached for chrome: its same path,
    // its hard link in Documents, or the Desktop link.
    const struct {
        std::string nom;
        std::string second;  // how the Edge row names the file, relative to the profile
    } cas[] = {
        {"même chemin", "Downloads/Chrome Passwords.csv"},
        {"second nom", "Documents/copie de sûreté.csv"},
        {"par un lien", "Desktop/Chrome Passwords.csv"},
    };
    // Each case rebuilds the profile and the destination.
    for (const auto& c : cas) {
        ProfilAvecExport profil;
        DossierEssai destination;
        auto options = options_de(profil.elements(), profil.profil.chemin());
        options.code = "ABCD-EFGH";
        options.effacer_exports_clairs = true;
        options.fichiers_mots_de_passe = {{"chrome", profil.csv().string()},
                                          {"edge", (profil.profil / c.second).string()}};
        Progression progression;
        const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
        ASSERT_TRUE(rapport.ok()) << c.nom << " : " << rapport.erreur();

        // Only the first row is sealed.
        EXPECT_EQ(rapport->manifeste.mots_de_passe, std::vector<std::string>{"chrome"}) << c.nom;
        EXPECT_EQ(rapport->manifeste.erreurs,
                  std::vector<std::string>{
                      "Mots de passe Microsoft Edge : ce fichier est déjà joint pour Google Chrome"})
            << c.nom;
        // The export keeps its second name in Documents: that name alone stays.
        EXPECT_EQ(rapport->exports.scelles,
                  std::vector<std::string>{
                      "Google Chrome : le fichier est chiffré dans la migration et retiré de Téléchargements, mais "
                      "il n'est pas effacé : il garde 1 autre(s) nom(s) sur le disque, où les mots de passe restent "
                      "en clair."})
            << c.nom;
        // Nothing is listed as left behind; the Documents name is reported in the sealed sentence
        // instead.
        EXPECT_TRUE(rapport->exports.laisses.empty()) << c.nom;
        EXPECT_EQ(lire_fichier(profil.profil / "Documents/copie de sûreté.csv"), profil.csv_texte) << c.nom;
        // The attached Downloads name is gone, whatever name the second row used.
        EXPECT_FALSE(fs::exists(profil.csv())) << c.nom;
        EXPECT_FALSE(fs::exists(destination / "secrets/motsdepasse/edge.csv.chiffre")) << c.nom;
        EXPECT_EQ(essai::fichiers_avec_extrait(destination.chemin(), profil.csv_texte), std::vector<std::string>{})
            << c.nom;
        const auto clair = dechiffrer("ABCD-EFGH", lire_fichier(destination / "secrets/motsdepasse/chrome.csv.chiffre"));
        ASSERT_TRUE(clair.ok()) << c.nom << " : " << clair.erreur();
        EXPECT_EQ(*clair, profil.csv_texte) << c.nom;
    }
}

// Captures the software list through fake programs added by ajouter_faux_winget and
// ajouter_faux_powershell, along with the companion profile built from it.
TEST(Capture, LaListeDesLogicielsEtLeProfilCompagnon) {
    TemporairePropre temporaire;
    essai::FauxProgrammes faux;
    // SystemRoot points at a path that does not exist.
    VariableEnv racine("SystemRoot", "/nulle-part");
    // The companion profile's name below must contain this computer name.
    VariableEnv ordinateur("COMPUTERNAME", "PC-ANA");
    essai::ajouter_faux_winget(faux, essai::liste_winget_francaise());
    essai::ajouter_faux_powershell(faux, {{"CurrentVersion\\Uninstall", essai::sortie_registre_powershell()}});
    DossierEssai destination;
    // A special element with no source folder; the capture itself produces its files.
    Element logiciels = nouvel_element("reglages.logiciels", "Paramètres Windows", "Liste des logiciels installés");
    logiciels.special = true;
    Progression progression;
    const auto rapport = capturer_vers_dossier(options_de({logiciels}), progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    EXPECT_TRUE(temporaire.sans_dossier_travail());

    const auto inventaire = lire_inventaire_logiciels(destination.chemin());
    // The counts 8, 10 and 4 are fixed by the fake list and registry output given above.
    EXPECT_EQ(inventaire.winget.size(), 8u);
    EXPECT_EQ(inventaire.registre.size(), 10u);
    EXPECT_EQ(inventaire.manuels.size(), 4u);
    const auto profil = nlohmann::json::parse(lire_fichier(destination / "reglages/profil-ostaro.json"));
    EXPECT_TRUE(profil["name"].get<std::string>().starts_with("Vodezevur PC-ANA 20"));
    EXPECT_EQ(profil["packages"].size(), 7u);  // the msstore package is not one of the companion's
    const auto controle = essai::controle_stocke(destination.chemin());
    // Both produced files have control entries matching their stored bytes.
    for (const char* relatif : {"reglages/logiciels.json", "reglages/profil-ostaro.json"})
        EXPECT_EQ(controle.at(relatif), blake3_hex(lire_fichier(destination / relatif))) << relatif;
    ASSERT_EQ(rapport->manifeste.elements.size(), 1u);
    // Two files: the inventory and the companion profile.
    EXPECT_EQ(rapport->manifeste.elements[0].fichiers, 2u);
}

// Permission bits of a path, without following a link.
unsigned droits_de(const fs::path& chemin) {
    // Zeroed first, so a failed lstat returns 0 after the expectation has reported the path.
    struct stat st {};
    EXPECT_EQ(::lstat(chemin.c_str(), &st), 0) << chemin;
    // 07777 keeps the setuid, setgid and sticky bits along with the nine permission bits.
    return st.st_mode & 07777;
}

// Files whose names look like the capture's own temporaries are stored like any other file, except
// the one made by nom_temporaire.
TEST(Capture, UnFichierNommeCommeUnTemporaireEstStockeAvecCeluiDontIlPorteLeNom) {
    DossierEssai source, destination;
    // Beside their namesake, written before or after it, small or copied by
    // several workers side by side.
    std::map<std::string, std::string> contenus;
    // Writes the file and records its expected stored path and content.
    const auto poser = [&](const std::string& nom, std::string contenu) {
        ecrire_fichier(source / nom, contenu);
        contenus["fichiers/Documents/" + nom] = std::move(contenu);
    };
    // Each set of names is laid once in "petits", at 12 bytes each, and once in "gros", at (5 <<
    // 20) + 3 = 5242883 bytes each: five files per folder, ten in all.
    for (const auto& [dossier, taille] : {std::pair<std::string, std::size_t>{"petits", 12}, {"gros", (5u << 20) + 3}}) {
        poser(dossier + "/a", std::string(taille, 'a'));
        // "a.qmxpart" is written after "a" and "b.qmxpart" before "b", so both orders are covered.
        poser(dossier + "/a.qmxpart", std::string(taille, 'A'));
        poser(dossier + "/b.qmxpart", std::string(taille, 'B'));
        poser(dossier + "/b", std::string(taille, 'b'));
        // Named as anyone can name a file so that an earlier build took it for
        // one it was writing.
        poser(dossier + "/" + essai::nom_contrefait("thèse.docx"), std::string(taille, 't'));
    }
    // A file this program was writing when it was cut, in a profile restored
    // before: not the user's, never captured.
    ecrire_fichier(source / "petits" / nom_temporaire("c"), "moitié");

    Progression progression;
    const auto rapport = capturer_vers_dossier(options_de({documents(source)}), progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    EXPECT_TRUE(rapport->manifeste.erreurs.empty());
    const Controle controle = essai::controle_stocke(destination.chemin());
    // Ten entries: the file from nom_temporaire is not in contenus and must not be stored.
    EXPECT_EQ(controle.size(), contenus.size());
    for (const auto& [relatif, contenu] : contenus) {
        EXPECT_EQ(blake3_hex(lire_fichier(destination / relatif)), blake3_hex(contenu)) << relatif;
        // count() guards at(), which would throw on a missing entry; a missing entry gives "" and
        // fails the check.
        EXPECT_EQ(controle.count(relatif) ? controle.at(relatif) : "", blake3_hex(contenu)) << relatif;
    }
    std::set<std::string> stockes;
    for (const auto& e : fs::recursive_directory_iterator(destination / "fichiers"))
        if (e.is_regular_file()) stockes.insert("fichiers/" + e.path().lexically_relative(destination / "fichiers").string());
    std::set<std::string> attendus;
    for (const auto& [relatif, contenu] : contenus) attendus.insert(relatif);
    EXPECT_EQ(stockes, attendus);
}

// A resume removes only the temporaries this program writes, and completes gros.bin.
TEST(Capture, UneRepriseRetireCeQuUneCaptureCoupeeEcrivaitEtRienDAutre) {
    DossierEssai source, destination;
    ecrire_fichier(source / "a.txt", "déjà là");
    ecrire_fichier(source / "gros.bin", std::string(3 * taille_bloc, 'g'));
    // What a capture killed in the middle of gros.bin and of its manifest left.
    ecrire_fichier(destination / "fichiers/Documents/a.txt", "déjà là");
    // Gives the stored a.txt the source's modification time, as an interrupted capture would have
    // left it.
    fixer_date_modif(destination / "fichiers/Documents/a.txt", taille_et_date_modif(source / "a.txt").second);
    // The names nom_temporaire gives for gros.bin and manifest.json, filled as a cut capture would
    // have left them: one block of gros.bin and a truncated manifest.
    const std::string reste = nom_temporaire("gros.bin");
    const std::string reste_manifeste = nom_temporaire("manifest.json");
    ecrire_fichier(destination / "fichiers/Documents" / reste, std::string(taille_bloc, 'g'));
    ecrire_fichier(destination / reste_manifeste, "{");
    // What is not the program's own stays, however it is named.
    const std::string sosie = ".gros.bin.0123456789abcdef0123456789abcdef.qmxpart";
    // A name built by nom_contrefait for gros.bin, which must survive like the sosie.
    const std::string contrefait = essai::nom_contrefait("gros.bin");
    for (const auto& nom : {sosie, contrefait, std::string("gros.bin.qmxpart")})
        ecrire_fichier(destination / "fichiers/Documents" / nom, "à quelqu'un");
    // All five get the same fixed modification time, so time alone cannot tell the program's
    // temporaries from the other files.
    for (const auto& nom : {reste, sosie, contrefait, std::string("gros.bin.qmxpart")})
        fixer_date_modif(destination / "fichiers/Documents" / nom, 1600000000);
    fixer_date_modif(destination / reste_manifeste, 1600000000);

    Progression progression;
    const auto rapport = capturer_vers_dossier(options_de({documents(source)}), progression, destination.chemin());
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();
    // gros.bin is written in full, despite the block left in its temporary.
    EXPECT_EQ(lire_fichier(destination / "fichiers/Documents/gros.bin"), std::string(3 * taille_bloc, 'g'));
    EXPECT_FALSE(fs::exists(destination / "fichiers/Documents" / reste));
    EXPECT_FALSE(fs::exists(destination / reste_manifeste));
    // Files not made by nom_temporaire keep their content.
    for (const auto& nom : {sosie, contrefait, std::string("gros.bin.qmxpart")})
        EXPECT_EQ(lire_fichier(destination / "fichiers/Documents" / nom), "à quelqu'un") << nom;
    // The manifest is readable again after the resume.
    EXPECT_TRUE(lire_manifeste(destination.chemin()).ok());
}

// Stored permission bits follow the source's, limited by the umask, while secrets are owner-only.
TEST(Capture, CeQueSeulLeProprietairePouvaitLireLeResteDansLaMigration) {
    // umask 022 fixes the expected modes; the old mask is kept so it can be restored.
    const auto masque = ::umask(022);
    DossierEssai source, exports, destination;
    const fs::path profil = source / "Profiles/abc.default";
    ecrire_fichier(profil / "logins.json", "{}");
    ecrire_fichier(profil / "key4.db", "clé");
    ecrire_fichier(profil / "prefs.js", "pref");
    ecrire_fichier(source / "Public/lisez.txt", "à tous");
    ecrire_fichier(source / "Public/groupe.txt", "au groupe");
    ecrire_fichier(source / "Public/ouvert.txt", "à tous, en écriture");
    fs::permissions(profil / "logins.json", fs::perms(0600));
    fs::permissions(profil / "key4.db", fs::perms(0600));
    fs::permissions(profil / "prefs.js", fs::perms(0644));
    // The profile folder is made owner-only after its files are written.
    fs::permissions(profil, fs::perms(0700));
    fs::permissions(source / "Public/groupe.txt", fs::perms(0640));
    fs::permissions(source / "Public/ouvert.txt", fs::perms(0666));
    ecrire_fichier(exports / "firefox.csv", "url,username,password\n");
    auto options = options_de({documents(source)});
    options.code = "ABCD-EFGH";
    options.fichiers_mots_de_passe = {{"firefox", (exports / "firefox.csv").string()}};
    Progression progression;
    const auto rapport = capturer_vers_dossier(options, progression, destination.chemin());
    ::umask(masque);
    ASSERT_TRUE(rapport.ok()) << rapport.erreur();

    const fs::path stocke = destination / "fichiers/Documents";
    // Expected modes: 0666 & ~022 gives 0644 for ouvert.txt, and 0755 for Public is 0777 with the
    // same mask removed.
    const std::pair<fs::path, unsigned> cas[] = {
        {stocke / "Profiles/abc.default", 0700},
        {stocke / "Profiles/abc.default/logins.json", 0600},
        {stocke / "Profiles/abc.default/key4.db", 0600},
        {stocke / "Profiles/abc.default/prefs.js", 0644},
        {stocke / "Public", 0755},
        {stocke / "Public/lisez.txt", 0644},
        {stocke / "Public/groupe.txt", 0640},
        // Never wider than what the umask lets a new file have.
        {stocke / "Public/ouvert.txt", 0644},
        {destination / "secrets", 0700},
        {destination / "secrets/motsdepasse", 0700},
        {destination / "secrets/motsdepasse/firefox.csv.chiffre", 0600},
    };
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(droits_de(chemin), attendu) << chemin;
}

// With no wallpaper, capturer_fond_ecran yields an empty list, and a special element with an
// unlisted id yields no files and writes nothing. Then a wallpaper is copied with its fractional
// modification time.
TEST(FichiersReglages, SansFondDEcranNiEtapeConnueRienNEstProduit) {
    DossierEssai profil, travail;
    const auto fond = capturer_fond_ecran(profil.chemin(), travail.chemin());
    ASSERT_TRUE(fond) << fond.erreur();
    EXPECT_TRUE(fond->empty());
    Element autre = nouvel_element("reglages.inconnu", "Paramètres Windows", "Autre");
    autre.special = true;
    // produire_fichiers_reglages gets an id that produces nothing, and must still succeed.
    const auto rien = produire_fichiers_reglages(autre, travail.chemin(), options_de({}));
    ASSERT_TRUE(rien);
    EXPECT_TRUE(rien->empty());
    EXPECT_TRUE(fs::is_empty(travail.chemin()));

    ecrire_fichier(profil / "AppData/Roaming/Microsoft/Windows/Themes/TranscodedWallpaper", "jpeg");
    // Half a second on the time, so the check below shows whether the fraction survives the copy.
    fixer_date_modif(profil / "AppData/Roaming/Microsoft/Windows/Themes/TranscodedWallpaper", 1600000000.5);
    const auto copie = capturer_fond_ecran(profil.chemin(), travail.chemin());
    ASSERT_TRUE(copie);
    ASSERT_EQ(copie->size(), 1u);
    // Stored under a fixed name, whatever the source's name.
    EXPECT_EQ(copie->front().stockage, "reglages/fond/fond_ecran.jpg");
    EXPECT_EQ(lire_fichier(copie->front().local), "jpeg");
    // The copy keeps the source's time, fraction included.
    EXPECT_DOUBLE_EQ(taille_et_date_modif(copie->front().local).second, 1600000000.5);
}

// Keeps what it is sent, read into buffers of its own in pieces smaller than
// the first read of a file, as a destination may.
class DestinationParMorceaux final : public Destination {
public:
    // Maps each stored path to the bytes received for it; envoyer_fichier fills it.
    std::map<std::string, std::string> recus;

    // Drains the reader in pieces of 100000 bytes, appending each piece, until a read returns 0. A
    // read error is returned as a source error; otherwise the result is blake3_hex of the bytes
    // received.
    ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double, std::uint64_t,
                                  Progression&) override {
        // operator[] creates an empty entry, so a zero-byte file is still recorded.
        std::string& recu = recus[std::string(relatif)];
        std::vector<char> morceau(100000);
        for (;;) {
            auto lu = source.lire(morceau.data(), morceau.size());
            if (!lu) return ErreurTransfert::source(lu.erreur());
            // A read of 0 ends the file. For instance, a 100000-byte file read as one full piece
            // is followed by this empty read.
            if (*lu == 0) break;
            recu.append(morceau.data(), *lu);
        }
        return blake3_hex(recu);
    }
    // Accepts whole contents without keeping them.
    Statut ecrire_contenu(std::string_view, std::string_view) override { return {}; }
    // Finishes with no paths to report.
    Resultat<std::vector<std::string>> terminer() override { return std::vector<std::string>{}; }
    // Reports no hash for any path, size or time it is asked about.
    std::optional<std::string> empreinte_existante(std::string_view, std::uint64_t, double) override {
        return std::nullopt;
    }
};

// Sizes around the first read of a file and around the blocks: each byte
// arrives where it was, read in place by the folder destination or copied out
// piece by piece by another.
TEST(Capture, ChaqueOctetArriveASaPlaceAutourDuPremierBlocEtDesBlocs) {
    // Files with sizes chosen around the first read and the block size, filled with random bytes
    // and then captured two ways.
    DossierEssai source;
    std::map<std::string, std::string> contenus;
    // Fixed seed: the bytes are the same on every run, so a failure repeats.
    std::mt19937 aleas(20240601);
    // 262143, 262144 and 262145 straddle one value by a byte, taille_bloc + 7 passes one block,
    // and 5242883 bytes spans several.
    for (const std::size_t taille : {std::size_t{1}, std::size_t{100000}, std::size_t{262143}, std::size_t{262144},
                                     std::size_t{262145}, taille_bloc + 7, std::size_t{(5u << 20) + 3}}) {
        std::string contenu(taille, '\0');
        // Each byte is the low 8 bits of a generator output.
        for (char& c : contenu) c = static_cast<char>(aleas());
        const std::string nom = "f" + std::to_string(taille) + ".bin";
        ecrire_fichier(source / nom, contenu);
        contenus["fichiers/Documents/" + nom] = std::move(contenu);
    }
    {
        SCOPED_TRACE("dossier");
        DossierEssai destination;
        Progression progression;
        // Folder destination: every stored file and every control entry must match.
        ASSERT_TRUE(capturer_vers_dossier(options_de({documents(source)}), progression, destination.chemin()).ok());
        Controle attendu;
        for (const auto& [relatif, contenu] : contenus) {
            EXPECT_TRUE(lire_fichier(destination / relatif) == contenu) << relatif;
            attendu[relatif] = blake3_hex(contenu);
        }
        EXPECT_EQ(essai::controle_stocke(destination.chemin()), attendu);
    }
    {
        SCOPED_TRACE("par morceaux");
        DestinationParMorceaux destination;
        Progression progression;
        // Pieces destination: every file received must equal its source byte for byte.
        ASSERT_TRUE(capturer(options_de({documents(source)}), destination, progression).ok());
        // Map equality also rules out extra or missing paths.
        EXPECT_TRUE(destination.recus == contenus);
    }
}

}  // namespace
}  // namespace bv
