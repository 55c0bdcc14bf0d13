/*
 * Tests the pieces a capture session sets up around the copy. They cover a private working folder
 * made under TMPDIR that goes away with its contents, and the capture thread that leaves its
 * result in a shared slot before it marks the work done. They also cover the snapshot registry,
 * which deletes each snapshot it recorded through powershell when destroyed, and the filters that
 * pick profiles, programs, text pairs and element ids. Environment values hold for the scope of a
 * VariableEnv, and FauxProgrammes stands in for powershell and records each call it gets.
 */
#include "capture/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "capture/profils.hpp"
#include "capture/mots_de_passe.hpp"
#include "capture/selection_essai.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::lire_fichier;
using essai::VariableEnv;

TEST(DossierTravail, PriveUniqueEtRetireAvecToutCeQuIlContient) {
    DossierEssai temporaire("bv-tmp");
    // TMPDIR names a subfolder that does not exist yet; since the stat below succeeds with that
    // subfolder as parent, creer has to make the missing parent as well.
    VariableEnv tmpdir("TMPDIR", (temporaire / "sous").c_str());
    fs::path chemin;
    {
        auto a = DossierTravail::creer();
        auto b = DossierTravail::creer();
        ASSERT_TRUE(a.ok() && b.ok());
        chemin = a->chemin();
        EXPECT_NE(a->chemin(), b->chemin());
        EXPECT_EQ(chemin.parent_path(), temporaire / "sous");
        const std::string nom = nom_de_fichier(chemin);
        EXPECT_EQ(nom.size(), std::string("qmx_mig_").size() + 12);
        EXPECT_TRUE(nom.starts_with("qmx_mig_"));
        struct stat st {};
        ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A file two levels down makes the check after the block prove a removal of the whole
        // tree, not of an empty folder.
        ecrire_fichier(chemin / "wifi/Maison.xml", "<clé/>");
    }
    // Both objects died at the closing brace, and their destruction removed the folder with what
    // it held.
    EXPECT_FALSE(fs::exists(chemin));

    ecrire_fichier(temporaire / "fichier", "x");
    // With TMPDIR on a regular file creation fails, and the error is the bare system text with no
    // path in front, unlike the capture errors below.
    VariableEnv impossible("TMPDIR", (temporaire / "fichier").c_str());
    const auto echoue = DossierTravail::creer();
    ASSERT_FALSE(echoue.ok());
    EXPECT_EQ(echoue.erreur(), "N'est pas un dossier");
}

TEST(FilCaptureDossier, RangeLeResultatAvantDeConclure) {
    DossierEssai racine;
    ecrire_fichier(racine / "source/a.txt", "a");
    ecrire_fichier(racine / "occupe", "un fichier");
    // The link points at its own name, so any path through it fails on too many levels of links.
    fs::create_symlink("boucle", racine / "boucle");
    // A 300-character component is too long for one name, so creation fails before anything is
    // written.
    const fs::path trop_long = racine / std::string(300, 'x') / "Migration";

    struct Cas {
        fs::path destination;
        std::optional<std::string> message;
    };
    // Each failing case expects "Impossible de créer <path> : <system text>"; the last one
    // succeeds even though none of its parent folders exist.
    const Cas cas[] = {
        {racine / "occupe/Migration", remplir("Impossible de créer {} : N'est pas un dossier",
                                              {(racine / "occupe/Migration").string()})},
        {trop_long, remplir("Impossible de créer {} : Nom de fichier trop long", {trop_long.string()})},
        {racine / "boucle/Migration", remplir("Impossible de créer {} : Trop de niveaux de liens symboliques",
                                              {(racine / "boucle/Migration").string()})},
        {racine / "nouveau/Migration_PC_ana", std::nullopt},
    };
    for (const auto& c : cas) {
        OptionsCapture options;
        Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
        e.sources.push_back({racine / "source", "fichiers/Documents"});
        options.elements.push_back(e);
        auto progression = std::make_shared<Progression>();
        auto emplacement = std::make_shared<EmplacementCapture>();
        // Joining at once means every shared value read below was written by a thread that has
        // finished.
        std::thread(fil_capture_dossier, c.destination, options, progression, emplacement, false).join();

        EXPECT_TRUE(progression->termine.load());
        // On failure the stage is still the preparation one, so the destination is made before any
        // element starts; on success the last stage is the element's label.
        EXPECT_EQ(progression->etape(), c.message ? "Préparation…" : "Documents") << c.destination;
        EXPECT_EQ(progression->message_final(), c.message);
        // The result is already in the slot when termine is true, and prendre empties the slot,
        // which is why rempli is false afterwards.
        auto resultat = emplacement->prendre();
        ASSERT_TRUE(resultat.has_value());
        EXPECT_FALSE(emplacement->rempli());
        if (c.message) {
            EXPECT_EQ(resultat->erreur(), *c.message);
        } else {
            ASSERT_TRUE(resultat->ok()) << resultat->erreur();
            EXPECT_EQ((*resultat)->manifeste.elements.size(), 1u);
            EXPECT_EQ(lire_fichier(c.destination / "fichiers/Documents/a.txt"), "a");
            // What the capture holds is the user's alone.
            struct stat st {};
            ASSERT_EQ(::stat(c.destination.c_str(), &st), 0);
            // The destination gets mode 0700 even when it was made together with its parents.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST(RegistreCliches, SupprimeChaqueClicheParPowershellEnCitantLIdentifiant) {
    // Single quotes in the id are doubled, which keeps the whole id inside one quoted literal; the
    // second case shows a command tucked in the id staying part of the compared text.
    EXPECT_EQ(commande_suppression_cliche("{3A1B}"),
              "Get-WmiObject Win32_ShadowCopy | Where-Object { $_.ID -eq '{3A1B}' } | ForEach-Object { "
              "$_.Delete() }");
    EXPECT_EQ(commande_suppression_cliche("x' ; Remove-Item C:\\ ; '"),
              "Get-WmiObject Win32_ShadowCopy | Where-Object { $_.ID -eq 'x'' ; Remove-Item C:\\ ; ''' } | "
              "ForEach-Object { $_.Delete() }");

    essai::FauxProgrammes faux;
    // The fake copies the file given after -File, so each recorded call exposes the script it ran
    // in its fichier field.
    faux.ajouter("powershell", {.copier_apres = "-File"});
    {
        // An empty registry runs nothing when destroyed.
        RegistreCliches vide;
    }
    EXPECT_TRUE(faux.appels("powershell").empty());
    {
        RegistreCliches registre;
        registre.enregistrer("C:\\", {"{AAA}", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1"});
        registre.enregistrer("D:\\", {"{BBB}", "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy2"});
    }
    // Destroying a registry with two snapshots gives one call per snapshot, in the order they were
    // registered.
    const auto appels = faux.appels("powershell");
    ASSERT_EQ(appels.size(), 2u);
    EXPECT_NE(appels[0].fichier.find("$_.ID -eq '{AAA}'"), std::string::npos);
    EXPECT_NE(appels[1].fichier.find("$_.ID -eq '{BBB}'"), std::string::npos);
}

// Profiles are the folders beside HOME's folder: HOME's own comes first, then the others sorted
// without regard to case (compta, lien-compta, Poste-2), a link to a folder counting as a profile.
// Hidden folders, Public, Default User and plain files are left out.
TEST(Filtres, ListerProfilsMetLaMaisonDEnPremierPuisLesAutresTries) {
    DossierEssai racine;
    for (const char* nom : {"atelier", "Poste-2", ".cache", "Public", "compta", "Default User"})
        fs::create_directories(racine / nom);
    ecrire_fichier(racine / "fichier.txt", "pas un profil");
    fs::create_directory_symlink(racine / "compta", racine / "lien-compta");
    {
        VariableEnv maison("HOME", (racine / "atelier").c_str());
        EXPECT_EQ(lister_profils(), (std::vector<fs::path>{racine / "atelier", racine / "compta",
                                                           racine / "lien-compta", racine / "Poste-2"}));
    }
    {
        // A trailing slash on HOME finds the same four profiles.
        VariableEnv maison("HOME", (racine / "atelier/").c_str());
        EXPECT_EQ(lister_profils().size(), 4u);
    }
    // An empty HOME, or one holding a lone stray byte, gives just ".".
    for (const char* valeur : {"", "\xFF"}) {
        VariableEnv maison("HOME", valeur);
        EXPECT_EQ(lister_profils(), std::vector<fs::path>{"."});
    }
}

TEST(Filtres, ProgrammesPairesEtIdsDeRestauration) {
    // FIREFOX.EXE and firefox.exe give one entry between them.
    EXPECT_EQ(programmes_a_fermer({"firefox.exe", "chrome.exe", "thunderbird.exe", "zen.exe.exe", "FIREFOX.EXE"},
                                  {"firefox", "zen", "chrome"}),
              (std::vector<std::string>{"firefox", "zen"}));

    // Entries with no path are dropped; the others come back as (name, path text) in input order.
    EXPECT_EQ(iterer_paires_textes({{fs::path("/t/chrome.csv"), "chrome"}, {std::nullopt, "edge"},
                                    {fs::path("/t/brave.csv"), "brave"}}),
              (std::vector<std::pair<std::string, std::string>>{{"chrome", "/t/chrome.csv"},
                                                                {"brave", "/t/brave.csv"}}));

    std::vector<ManElement> elements;
    for (const char* id : {"reglages.wifi", "fichiers.Documents", "reglages.imprimantes", "reglages.fond",
                           "office.polices", "office.modeles"})
        elements.push_back({.id = id});
    {
        // With QMX_TOUT unset only fichiers.Documents and office.modeles are kept, in input order.
        VariableEnv tout("QMX_TOUT", nullptr);
        EXPECT_EQ(filtrer_ids_elements(elements), (std::vector<std::string>{"fichiers.Documents", "office.modeles"}));
    }
    {
        // Once QMX_TOUT is set, even to an empty value, every id is kept: what counts is that the
        // variable exists.
        VariableEnv tout("QMX_TOUT", "");
        EXPECT_EQ(filtrer_ids_elements(elements).size(), elements.size());
    }
}

}  // namespace
}  // namespace bv
