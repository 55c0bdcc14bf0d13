/*
 * Tests the winget install step and the Windows restore thread. They cover the command line built
 * for a package, the refusal of malformed identifiers before winget runs, and how winget's output
 * becomes a progress detail and an error message. They also check that a cancel ends a silent
 * winget and its grandchild. Last, they check that fil_restauration_windows installs packages,
 * then restores files, filling the shared Progression and result slot. FauxProgrammes supplies a
 * winget.exe whose output, exit code and delay each test sets, and records its calls.
 */
#include "restauration/travail.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/faux_programmes.hpp"
#include "migration_essai.hpp"

namespace bv {
namespace {

using essai::Comportement;
using essai::DossierEssai;
using essai::FauxProgrammes;
using essai::MigrationEssai;
using essai::VariableEnv;

// Fields go in the order name, identifier, version "1.0", source; the name defaults to empty.
Paquet paquet(std::string id, std::string source = "winget", std::string nom = "") {
    return Paquet{std::move(nom), std::move(id), "1.0", std::move(source)};
}

// The source matches "msstore" in any letter case but only as the whole word; empty, "winget" and
// "msstore2" all give "winget".
TEST(CommandeWinget, SourceMsstoreSeulementPourCeMotExact) {
    const std::pair<std::string, std::string> cas[] = {
        {"MSStore", "msstore"}, {"msstore", "msstore"}, {"", "winget"}, {"winget", "winget"}, {"msstore2", "winget"}};
    for (const auto& [source, attendu] : cas)
        EXPECT_EQ(commande_winget("/w/winget.exe", paquet("Mozilla.Firefox", source)),
                  (std::vector<std::string>{"/w/winget.exe", "install", "--id", "Mozilla.Firefox", "--exact",
                                            "--silent", "--accept-package-agreements", "--accept-source-agreements",
                                            "--disable-interactivity", "--source", attendu}))
            << source;
}

TEST(InstallerPaquet, IdentifiantsHostilesJamaisPassesAWinget) {
    FauxProgrammes faux;
    faux.ajouter("winget.exe", Comportement{.sortie = "ok\n"});
    // Leading dashes, spaces, shell characters, a climbing path, an empty id and a non-ASCII
    // ellipsis are each refused the same way.
    for (const char* id : {"--override", "-h", "", "A B", "Mozilla.Firefox;calc", "$(id)", "X/../Y", "Editeur.Outil\xE2\x80\xA6"}) {
        Progression p;
        const auto r = installer_paquet_winget(paquet(id), p);
        EXPECT_EQ(r.statut, StatutInstallation::Echec) << id;
        EXPECT_EQ(r.message, "identifiant de paquet refusé") << id;
    }
    // The refusal happens before any process starts, so winget must have no recorded call at all.
    EXPECT_TRUE(faux.appels("winget.exe").empty());
}

TEST(InstallerPaquet, LignesUtilesCodeDeSortieEtAbsence) {
    // With LOCALAPPDATA unset, winget is not found and nothing is run.
    VariableEnv local("LOCALAPPDATA", nullptr);
    {
        Progression p;
        EXPECT_EQ(installer_paquet_winget(paquet("A.B"), p).message, "winget absent");
    }
    FauxProgrammes faux;
    Comportement reussite;
    // Spinner frames split by carriage returns, a block progress bar, a 200-character line,
    // non-UTF-8 bytes and an unterminated tail: the detail must end on "Installé avec succès".
    reussite.sortie = "  - \r  \\ \r  | \rTrouvé Firefox [Mozilla.Firefox]\r\n  ██████▒▒▒▒  50%\r\n" +
                      std::string(200, 'x') + "\n\xE9t\xE9\nInstallé avec succès\nsans fin de ligne";
    faux.ajouter("winget.exe", reussite);
    Progression p;
    const auto ok = installer_paquet_winget(paquet("Mozilla.Firefox", "", "Firefox"), p);
    EXPECT_EQ(ok, (InstallationWinget{"Firefox", "Mozilla.Firefox", "1.0", "", StatutInstallation::Installe, ""}));
    EXPECT_EQ(p.detail(), "Mozilla.Firefox — Installé avec succès");
    // An empty source still passes "--source winget" as the last argument.
    EXPECT_EQ(faux.appels("winget.exe").at(0).arguments.back(), "winget");

    Comportement echec;
    echec.sortie = "Téléchargement\n" + std::string(200, 'y') + "\n  ▒▒▒▒\n";
    echec.code = 5;
    faux.ajouter("winget.exe", echec);
    const auto ko = installer_paquet_winget(paquet("X.Y"), p);
    EXPECT_EQ(ko.statut, StatutInstallation::Echec);
    // On a nonzero exit the message is "code N — " plus the last text line cut to 160 characters;
    // the bar line after it is skipped.
    EXPECT_EQ(ko.message, "code 5 — " + std::string(160, 'y'));
    // The progress detail keeps only 140 characters of that same line.
    EXPECT_EQ(p.detail(), "X.Y — " + std::string(140, 'y'));
}

TEST(InstallerPaquet, AnnulableMemeQuandWingetNeDitRien) {
    FauxProgrammes faux;
    Comportement muet;
    muet.attente = 3600;  // only the cancel ends it
    // winget leaves a grandchild behind; the check on the last line needs the cancel to end it
    // too, not only winget.
    muet.petit_enfant = true;
    faux.ajouter("winget.exe", muet);
    Progression p;
    // The cancel lands once winget has started.
    std::jthread annuleur([&] {
        // Waiting for a recorded call makes sure the cancel is seen while winget runs, not before
        // it starts.
        essai::attendre_que([&] { return !faux.appels("winget.exe").empty(); });
        p.annuler = true;
    });
    const auto r = installer_paquet_winget(paquet("Lent.Paquet"), p);
    EXPECT_EQ(r.message, "annulé");
    EXPECT_EQ(r.statut, StatutInstallation::Echec);
    EXPECT_TRUE(essai::processus_disparu("bv-petit-enfant-" + faux.dossier().filename().string()));
}

// One stored file under one element, restored to a fresh profile; the progress starts with a total
// of 2.
struct FilWindows : ::testing::Test {
    MigrationEssai m;
    DossierEssai cible{"bv-cible"};
    FauxProgrammes faux;
    TravailRestauration travail;

    void SetUp() override {
        m.poser("fichiers/Documents/a.txt", "abc");
        m.ecrire_controle();
        travail.dossier = m.chemin();
        travail.manifeste.elements = {
            ManElement{.id = "fichiers.Documents", .nom = "Documents", .prefixes = {"fichiers/Documents"}}};
        travail.cles = {"fichiers.Documents"};
        travail.profil_cible = cible.chemin();
        travail.progression = std::make_shared<Progression>(2);
        travail.resultat = std::make_shared<EmplacementRestauration>();
    }
};

TEST_F(FilWindows, InstallePuisRestaure) {
    faux.ajouter("winget.exe", Comportement{.sortie = "ok\n"});
    travail.progression->en_logiciels = true;
    travail.paquets_winget = {paquet("Un.Paquet", "", "Un"), paquet("Deux.Paquet", "msstore")};
    // travail is moved into the thread, so the shared progress and result are copied out first.
    const auto progression = travail.progression;
    const auto resultat = travail.resultat;
    fil_restauration_windows(std::move(travail));

    ASSERT_TRUE(resultat->valeur && resultat->valeur->ok());
    const auto& fin = resultat->valeur->valeur();
    ASSERT_EQ(fin.installations.size(), 2u);
    EXPECT_EQ(fin.installations[1].statut, StatutInstallation::Installe);
    EXPECT_EQ(fin.rapport.lignes.at(0).libelle, "Fichiers — Documents");
    EXPECT_TRUE(progression->termine);
    EXPECT_FALSE(progression->message_final());
    EXPECT_FALSE(progression->en_logiciels);
    // With packages to install, the total is set again rather than kept at 2.
    EXPECT_EQ(progression->total.load(), 3u);
    EXPECT_EQ(progression->fait.load(), 3u);
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/a.txt"), "abc");
}

// With nothing to install, the total the window measured just before stands:
// the migration folder is not walked a second time for it.
TEST_F(FilWindows, SansLogicielLaMesureDeLaFenetreReste) {
    travail.progression = std::make_shared<Progression>(7);
    const auto progression = travail.progression;
    const auto resultat = travail.resultat;
    fil_restauration_windows(std::move(travail));
    ASSERT_TRUE(resultat->valeur && resultat->valeur->ok());
    // With no packages, the total of 7 given to Progression stands.
    EXPECT_EQ(progression->total.load(), 7u);
    EXPECT_EQ(progression->fait.load(), 3u);
    EXPECT_EQ(essai::lire_fichier(cible / "Documents/a.txt"), "abc");
}

TEST_F(FilWindows, AnnulerPendantLeDeuxiemeDeTroisPaquets) {
    // The second fake says when it has started: a fixed pause after the step
    // changes can end, on a loaded machine, before that fake has even recorded
    // its call.
    const fs::path commence = faux.dossier() / "deux-commence";
    Comportement c;
    // Only the cancel ends the second.
    c.script = "case \"$*\" in *Deux*) : > '" + commence.string() + "'; sleep 3600;; esac\n";
    faux.ajouter("winget.exe", c);
    travail.paquets_winget = {paquet("Un.Paquet"), paquet("Deux.Paquet"), paquet("Trois.Paquet")};
    const auto progression = travail.progression;
    const auto resultat = travail.resultat;
    bool deux_vu = false;
    std::string etape_vue;
    std::jthread annuleur([&] {
        deux_vu = essai::attendre_que([&] { return fs::exists(commence); });
        etape_vue = progression->etape();
        progression->annuler = true;
    });
    fil_restauration_windows(std::move(travail));
    // Joining before the checks makes the thread's writes to deux_vu and etape_vue visible here.
    annuleur.join();

    EXPECT_TRUE(deux_vu);
    EXPECT_NE(etape_vue.find("(2 sur 3)"), std::string::npos) << etape_vue;
    ASSERT_TRUE(resultat->valeur);
    EXPECT_EQ(resultat->valeur->erreur(), "Restauration annulée (les éléments déjà copiés restent en place).");
    EXPECT_EQ(progression->message_final(), "Restauration annulée (les éléments déjà copiés restent en place).");
    // The third package is never tried once the cancel is seen.
    EXPECT_EQ(faux.appels("winget.exe").size(), 2u);
    // A cancel during installs stops the restore before any file is copied.
    EXPECT_FALSE(fs::exists(cible / "Documents"));
}

}  // namespace
}  // namespace bv
