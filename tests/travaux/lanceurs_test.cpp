/*
 * Drives the EtatTravaux launchers end to end against fixtures: a fake Windows profile, temporary
 * folders, fake programs, environment overrides and, for some tests, a sandbox or private network.
 * Each launcher starts work on tasks. The test follows that work either by polling shared progress
 * objects with attendre_que or by calling the matching relever_ method, and some results are
 * dropped when the page that asked for them was left meanwhile. Capture tests cover choosing a
 * source profile, background size estimates, captures to a folder or over the network, encrypted
 * password exports and closing programs. Restoration tests cover opening a migration folder, the
 * Linux plan or Windows software check, the copy and its report, receiving, and wiping plain
 * exports.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/processus.hpp"
#include "elements/catalogue.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "modele/empreinte.hpp"
#include "restauration/rapport.hpp"
#include "secret/protection.hpp"
#include "travaux/travaux.hpp"
#include "vers_linux/installation.hpp"

namespace {

using namespace bv;
using essai::DossierEssai;
using essai::VariableEnv;
namespace fs = std::filesystem;

// True once every element slot of the shared estimate holds a size, and an empty list counts as
// finished. The lock is taken because the background measure writes the slots.
bool estimation_finie(EtatTravaux& appli) {
    std::lock_guard garde(appli.estimation_tailles->verrou);
    for (const auto& t : appli.estimation_tailles->tailles)
        if (!t) return false;
    return true;
}

TEST(LanceursCapture, ChoisirLeProfilDeLaSessionOuDUnAncienDisque) {
    essai::ProfilWindows profil;
    // Each case sets HOME and says whether the session test is asked for and whether the profile
    // should then count as the session's own. Only a HOME naming the profile folder, with the test
    // asked for, yields it.
    struct Cas {
        std::string home;
        bool tester_session;
        bool session_attendue;
    } cas[] = {
        {profil.chemin().string(), true, true},
        {profil.chemin().string() + "/", true, true},  // a trailing "/" names the same folder
        {profil.chemin().string(), false, false},      // an old disk: no session test
        {"/ailleurs", true, false},
    };
    for (const auto& c : cas) {
        VariableEnv home("HOME", c.home.c_str());
        EtatTravaux appli;
        // Kept so that the test can see that choosing a profile sets the previous scan's cancel
        // flag and installs a fresh one.
        const auto ancien = appli.annuler_estimation;
        // A leftover export row, to show that choosing a profile rebuilds the export list rather
        // than appending to it.
        appli.exports_mdp.push_back({});
        appli.choisir_profil_source(profil.chemin(), false, c.tester_session);
        EXPECT_TRUE(ancien->load()) << c.home;  // the previous scan is told to stop
        EXPECT_FALSE(appli.annuler_estimation->load());
        EXPECT_EQ(appli.session_actuelle, c.session_attendue) << c.home;
        EXPECT_FALSE(appli.profil_de_ce_pc);
        EXPECT_EQ(appli.dossier_profil, profil.chemin().string());

        // The element list and default marks must be exactly the catalogue's for this profile and
        // session flag, in the same order.
        const auto attendus = catalogue_elements(profil.chemin(), c.session_attendue);
        ASSERT_EQ(appli.elements.size(), attendus.size());
        ASSERT_EQ(appli.elements_coches.size(), attendus.size());
        for (std::size_t i = 0; i < attendus.size(); ++i) {
            EXPECT_EQ(appli.elements[i].id, attendus[i].id);
            EXPECT_EQ(appli.elements_coches[i], attendus[i].coche);
        }
        // The fixture has Chrome and Edge data; only the session's own profile
        // offers their password export.
        std::vector<std::string> navigateurs;
        for (const auto& ligne : appli.exports_mdp) {
            navigateurs.push_back(ligne.navigateur);
            EXPECT_FALSE(ligne.fichier);
        }
        const std::vector<std::string> attendus_mdp =
            c.session_attendue ? std::vector<std::string>{"chrome", "edge"} : std::vector<std::string>{};
        EXPECT_EQ(navigateurs, attendus_mdp) << c.home;

        ASSERT_TRUE(essai::attendre_que([&] { return estimation_finie(appli); }));
        // The marked elements come back with their measured sizes.
        appli.elements_coches.assign(appli.elements.size() + 3, false);
        appli.elements_coches[0] = true;
        const auto choisis = appli.elements_choisis();
        ASSERT_EQ(choisis.size(), 1u);
        EXPECT_EQ(choisis[0].id, appli.elements[0].id);
        // The chosen copy carries the measured size and file count, while the element in
        // appli.elements is left without a size.
        EXPECT_TRUE(choisis[0].taille_estimee);
        EXPECT_TRUE(choisis[0].fichiers_estimes);
        EXPECT_FALSE(appli.elements[0].taille_estimee);
    }
}

// A profile chosen by a click is read on a task: until it answers, the list,
// marks and running measure of the profile before stay as they were; a read
// whose page was left is never seen; one that answers replaces the list as the
// launcher always did.
TEST(LanceursCapture, UnProfilChoisiParUnClicRemplaceLaListeQuandIlARepondu) {
    essai::ProfilWindows profil;
    // An old disk holding one document, read below with no session test.
    DossierEssai ancien_disque("bv-ancien-disque");
    essai::ecrire_fichier(ancien_disque / "Documents/lettre.txt", "Bonjour\n");
    VariableEnv home("HOME", profil.chemin().c_str());
    EtatTravaux appli;
    appli.etape = Etape::PageChoixElements;
    // Starts from a chosen profile whose list, marks and running measure the reads below must
    // leave alone until they answer.
    appli.choisir_profil_source(profil.chemin(), true, true);
    appli.elements_coches.assign(appli.elements.size(), false);
    const auto ids = [](const std::vector<Element>& elements) {
        std::vector<std::string> liste;
        for (const auto& e : elements) liste.push_back(e.id);
        return liste;
    };
    const auto avant = ids(appli.elements);
    const auto mesure = appli.annuler_estimation;

    // In the first round the page is left for the home page, so that read is dropped. In the
    // second it stays on the element page, so that read replaces the list.
    for (const Etape quittee : {Etape::PageAccueil, Etape::PageChoixElements}) {
        appli.etape = Etape::PageChoixElements;
        // While the read runs, lecture_profil is set, and the folder, list, marks, both export
        // rows and the old measure's flag are all unchanged.
        appli.lancer_lecture_profil(ancien_disque.chemin(), false, false);
        ASSERT_TRUE(appli.lecture_profil);
        EXPECT_EQ(appli.dossier_profil, profil.chemin().string());
        EXPECT_EQ(ids(appli.elements), avant);
        EXPECT_EQ(appli.elements_coches, std::vector<bool>(avant.size(), false));
        EXPECT_EQ(appli.exports_mdp.size(), 2u);
        EXPECT_FALSE(mesure->load());
        appli.etape = quittee;
        // Every task must have ended before relever_lecture_profil looks at the read's outcome;
        // two minutes bound a read that hangs.
        ASSERT_TRUE(appli.taches.attendre(std::chrono::minutes(2)));
        appli.relever_lecture_profil();
        EXPECT_FALSE(appli.lecture_profil);
    }
    // The last read answered on its page.
    EXPECT_TRUE(mesure->load());
    EXPECT_EQ(appli.dossier_profil, ancien_disque.chemin().string());
    EXPECT_FALSE(appli.profil_de_ce_pc);
    EXPECT_FALSE(appli.session_actuelle);
    // The new list is the catalogue of the old disk with no session test.
    EXPECT_EQ(ids(appli.elements), ids(catalogue_elements(ancien_disque.chemin(), false)));
    EXPECT_TRUE(appli.exports_mdp.empty());
    ASSERT_TRUE(essai::attendre_que([&] { return estimation_finie(appli); }));
}

TEST(LanceursCapture, UneCaptureVersUnDossierVaJusquAuBout) {
    essai::ProfilWindows profil;
    DossierEssai destination("bv-dest");
    VariableEnv home("HOME", profil.chemin().c_str());
    VariableEnv pc("COMPUTERNAME", "Bureau de Jean");
    // Both flows produce the same folder name on the same day, so each round removes the folder at
    // its end.
    for (Parcours parcours : {Parcours::ParcoursMigration, Parcours::ParcoursSauvegarde}) {
        EtatTravaux appli;
        appli.code_protection = "ABCD-EFGH";
        appli.parcours = parcours;
        appli.client = "  Jean Tremblay ";
        // The spaces around the client and the destination are trimmed, as the manifest and path
        // checks below show.
        appli.dossier_destination = "  " + destination.chemin().string() + "  ";
        appli.choisir_profil_source(profil.chemin(), true, true);
        appli.elements_coches.assign(appli.elements.size(), false);
        for (std::size_t i = 0; i < appli.elements.size(); ++i)
            if (appli.elements[i].id == "fichiers.Documents") appli.elements_coches[i] = true;
        const auto estimation = appli.annuler_estimation;
        appli.lancer_capture(appli.elements_choisis());
        // Starting the capture cancels the size estimate that choosing the profile started.
        EXPECT_TRUE(estimation->load());

        // The folder is named from fixed parts, the computer name with its spaces turned into
        // hyphens, and today's date.
        const fs::path attendu = destination.chemin() / ("Migration_Bureau-de-Jean_Ana_" + date_locale("%Y-%m-%d"));
        EXPECT_EQ(appli.libelle_destination, attendu.string());
        EXPECT_EQ(appli.dossier_capture, attendu.string());
        // The progress page opens at once, with a title that depends on the flow and a subtitle
        // that names the target folder.
        EXPECT_EQ(appli.etape, Etape::PageCopie);
        ASSERT_TRUE(appli.page_progression);
        EXPECT_EQ(appli.page_progression->titre,
                  parcours == Parcours::ParcoursSauvegarde ? "Sauvegarde en cours" : "Capture en cours");
        EXPECT_EQ(appli.page_progression->sous_titre, "Vers : " + attendu.string());
        EXPECT_EQ(appli.page_progression->travail_fini, TravailFini::FiniCapture);
        auto progression = appli.page_progression->progression;
        ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
        auto resultat = appli.resultat_capture->prendre();
        // resultat_capture is taken once; the error text is printed when the capture failed.
        ASSERT_TRUE(resultat && resultat->ok()) << (resultat ? resultat->erreur() : "vide");
        const Manifeste& m = (*resultat)->manifeste;
        // The backup flow records mode "formatage", and the migration flow records "migration".
        EXPECT_EQ(m.mode, parcours == Parcours::ParcoursSauvegarde ? "formatage" : "migration");
        EXPECT_EQ(m.client, "Jean Tremblay");
        ASSERT_EQ(m.elements.size(), 1u);
        EXPECT_EQ(m.elements[0].id, "fichiers.Documents");
        // The witness is under the run's protection code.
        ASSERT_TRUE(m.temoin);
        EXPECT_TRUE(verifier_code("ABCDEFGH", *m.temoin));
        EXPECT_TRUE(fs::exists(attendu / "manifest.json"));
        // Removed so that the next flow, which names the same folder, starts clean.
        fs::remove_all(attendu);
    }
}

// The site-password exports joined on the element page travel encrypted under
// the run's code, one per row that has a file, whatever bytes their names hold;
// the plain export is deleted once sealed.
TEST(LanceursCapture, LesExportsJointsPartentChiffresLesAutresLignesNon) {
    essai::ProfilWindows profil;
    DossierEssai destination("bv-dest");
    DossierEssai telechargements("bv-telechargements");
    VariableEnv home("HOME", profil.chemin().c_str());
    // The name holds Latin-1 bytes that are not valid UTF-8, to show that such a name is still
    // read and sealed.
    const fs::path csv = telechargements / "Mots de passe Chrome \xE9t\xE9.csv";
    const std::string contenu = "name,url,username,password\nbanque,https://banque.test,ana,s3cret\n";
    essai::ecrire_fichier(csv, contenu);

    EtatTravaux appli;
    appli.code_protection = "ABCD-EFGH";
    appli.dossier_destination = destination.chemin().string();
    appli.choisir_profil_source(profil.chemin(), true, true);
    ASSERT_EQ(appli.exports_mdp.size(), 2u);  // Chrome and Edge, as the fixture holds them
    // Only the first row gets a file; the second row has none and must produce nothing.
    appli.exports_mdp[0].fichier = csv;
    appli.elements_coches.assign(appli.elements.size(), false);
    // No element is marked, so the capture carries only the joined export.
    appli.lancer_capture(appli.elements_choisis());
    auto progression = appli.page_progression->progression;
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    auto resultat = appli.resultat_capture->prendre();
    ASSERT_TRUE(resultat && resultat->ok()) << (resultat ? resultat->erreur() : "vide");
    // The manifest lists only the row that had a file.
    EXPECT_EQ((*resultat)->manifeste.mots_de_passe, std::vector<std::string>{"chrome"});
    const fs::path secrets = fs::path(*appli.dossier_capture) / "secrets/motsdepasse";
    EXPECT_FALSE(fs::exists(secrets / "edge.csv.chiffre"));
    const auto clair = dechiffrer("ABCDEFGH", essai::lire_fichier(secrets / "chrome.csv.chiffre"));
    ASSERT_TRUE(clair) << clair.erreur();
    EXPECT_EQ(*clair, contenu);
    // The plain file is gone from the downloads folder once it has been sealed.
    EXPECT_FALSE(fs::exists(csv));
}

TEST(LanceursCapture, UnEnvoiReseauGardeLesChiffresDuCodeEtRapporteSonEchec) {
    BV_RESEAU_PRIVE();
    essai::ProfilWindows profil;
    VariableEnv home("HOME", profil.chemin().c_str());
    EtatTravaux appli;
    // The address and the code are typed with spaces and a hyphen.
    appli.vers_reseau = true;
    appli.adresse_saisie = " 127.0.0.1 ";
    appli.code_saisi = "12 34-56";
    appli.choisir_profil_source(profil.chemin(), true, true);
    // An empty element list: only the send itself is exercised.
    appli.lancer_capture({});
    EXPECT_EQ(appli.libelle_destination, "nouveau PC (127.0.0.1)");
    // The label and subtitle use the trimmed address, and a network send has no capture folder.
    EXPECT_FALSE(appli.dossier_capture);
    ASSERT_TRUE(appli.page_progression);
    EXPECT_EQ(appli.page_progression->sous_titre, "Vers : nouveau PC (127.0.0.1)");
    auto progression = appli.page_progression->progression;
    // Nobody listens in this private network: the send fails and says so.
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    auto resultat = appli.resultat_capture->prendre();
    ASSERT_TRUE(resultat);
    EXPECT_FALSE(resultat->ok());
}

TEST(LanceursCapture, FermerLesProgrammesAppelleTaskkillPuisAttend) {
    essai::FauxProgrammes faux;
    // taskkill answers with a byte that is not valid UTF-8 and exit status 128. The checks below
    // show that the closing goes on to the next name regardless.
    faux.ajouter("taskkill", {.sortie = "\x82", .code = 128});
    const std::atomic<bool> annule{false};
    // A two-name list and an empty one: both must still wait at least 1.5 seconds, so the pause
    // does not depend on any kill having run.
    for (const std::vector<std::string>& liste :
         {std::vector<std::string>{"outlook.exe", "chrome.exe"}, std::vector<std::string>{}}) {
        const auto debut = std::chrono::steady_clock::now();
        fermer_programmes_maintenant(liste, annule);
        EXPECT_GE(std::chrono::steady_clock::now() - debut, std::chrono::milliseconds(1500));
    }
    // Only the first list calls taskkill, once per name, in list order, with the arguments /IM
    // name /F /T.
    const auto appels = faux.appels("taskkill");
    ASSERT_EQ(appels.size(), 2u);
    EXPECT_EQ(appels[0].arguments, (std::vector<std::string>{"/IM", "outlook.exe", "/F", "/T"}));
    EXPECT_EQ(appels[1].arguments, (std::vector<std::string>{"/IM", "chrome.exe", "/F", "/T"}));
}

// The page left while a taskkill hangs: the closing stops at once, the names
// after it are not tried, and nothing of it stays running.
TEST(LanceursCapture, QuitterLaPagePendantUnTaskkillSansFinArreteLaFermeture) {
    essai::FauxProgrammes faux;
    const std::string marque = "bv-taskkill-quitte-" + faux.dossier().filename().string();
    // The fake taskkill never ends. It runs a shell whose $0 is the marker, so the process can be
    // found by its command line, and the trailing ':' keeps that shell waiting on sleep instead of
    // replacing itself with it.
    faux.ajouter("taskkill", {.script = "exec sh -c 'sleep infinity; :' " + marque});
    std::atomic<bool> annule{false};
    // Stands in for the page: once the hung taskkill shows up, it sets the cancel flag.
    std::thread page([&] {
        essai::attendre_que([&] { return essai::processus_existe(marque); });
        annule = true;
    });
    const auto debut = std::chrono::steady_clock::now();
    // dans_la_borne gives a value only when the call returned within its bound, so an empty result
    // means the closing never stopped.
    const auto fini = essai::dans_la_borne([&] {
        fermer_programmes_maintenant({"outlook.exe", "chrome.exe"}, annule);
        return true;
    });
    page.join();
    ASSERT_TRUE(fini.has_value()) << "toujours en cours";
    // It must also return sooner than delai_fermeture_programmes.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, delai_fermeture_programmes);
    // Only the first name was tried, and the marked shell must be gone afterwards.
    EXPECT_EQ(faux.appels("taskkill").size(), 1u);
    EXPECT_TRUE(essai::processus_disparu(marque));
}

// The cleaner's analysis measures this PC's temporary folders, caches and trash:
// in the sandbox they hold only what the test made, however full the machine's are.
TEST(LanceursCapture, CommencerUnParcours) {
    BV_BAC_A_SABLE();
    EtatTravaux appli;
    appli.vers_reseau = true;
    // The restoration flow keeps vers_reseau and goes to the source page. The backup flow goes to
    // the cleaner page and turns vers_reseau off.
    appli.commencer_parcours(Parcours::ParcoursRestauration);
    EXPECT_EQ(appli.etape, Etape::PageSource);
    EXPECT_TRUE(appli.vers_reseau);
    appli.commencer_parcours(Parcours::ParcoursSauvegarde);
    EXPECT_EQ(appli.parcours, Parcours::ParcoursSauvegarde);
    EXPECT_EQ(appli.etape, Etape::PageNettoyage);
    EXPECT_FALSE(appli.vers_reseau);

    // This PC's available cleaner items, without the application caches, each
    // with its default mark, read then measured in the background.
    ASSERT_TRUE(essai::attendre_que([&] {
        // The items come from a task and are taken only by this call; the poll stops once no read
        // is pending.
        appli.relever_lecture_nettoyage();
        return !appli.lecture_nettoyage.en_cours();
    }));
    std::vector<std::string> attendus;
    // Expected ids: the catalogue's available items outside the "Applications" group, in catalogue
    // order.
    for (const auto& article : catalogue_nettoyage())
        if (article.disponible && article.groupe != "Applications") attendus.push_back(article.id);
    std::vector<std::string> ids;
    for (const auto& article : appli.articles_nettoyage) ids.push_back(article.id);
    EXPECT_EQ(ids, attendus);
    ASSERT_EQ(appli.articles_coches.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(appli.articles_coches[i], appli.articles_nettoyage[i].coche);
    // Sizes are measured after the list is taken; once the analysis ends there is one result per
    // item.
    ASSERT_TRUE(essai::attendre_que([&] { return appli.analyse_finie->load(); }));
    std::lock_guard garde(appli.resultats_analyse->verrou);
    EXPECT_EQ(appli.resultats_analyse->tailles.size(), ids.size());
}

// The items of a flow are read on a task: a page left before they come never
// takes them nor measures them, and the flow started again lists and measures its own.
TEST(LanceursCapture, LesArticlesDUnParcoursQuitteNeSontJamaisPris) {
    BV_BAC_A_SABLE();
    EtatTravaux appli;
    appli.commencer_parcours(Parcours::ParcoursMigration);
    // Kept to show that the first flow's analysis never completes once its items have been
    // dropped.
    const auto premiere_analyse = appli.analyse_finie;
    // The home page is shown before the items arrive.
    appli.etape = Etape::PageAccueil;
    // Waits for the read task, so relever_lecture_nettoyage then sees a finished read and takes
    // nothing from it.
    ASSERT_TRUE(appli.taches.attendre(std::chrono::seconds(120)));
    appli.relever_lecture_nettoyage();
    EXPECT_FALSE(appli.lecture_nettoyage.en_cours());
    EXPECT_TRUE(appli.articles_nettoyage.empty());
    EXPECT_TRUE(appli.articles_coches.empty());
    // Any measure started by the dropped read would have ended by now, and the first flag staying
    // false shows that none ran.
    ASSERT_TRUE(appli.taches.attendre(std::chrono::seconds(120)));
    EXPECT_FALSE(premiere_analyse->load());

    // Starting the same flow again reads, takes and measures its own items.
    appli.commencer_parcours(Parcours::ParcoursMigration);
    ASSERT_TRUE(essai::attendre_que([&] {
        appli.relever_lecture_nettoyage();
        return appli.analyse_finie->load();
    }));
    EXPECT_FALSE(appli.articles_nettoyage.empty());
    EXPECT_EQ(appli.articles_coches.size(), appli.articles_nettoyage.size());
    std::lock_guard garde(appli.resultats_analyse->verrou);
    EXPECT_EQ(appli.resultats_analyse->tailles.size(), appli.articles_nettoyage.size());
}

// A flow started again from the home page measures the kept element list
// anew: files added since count, and a scan stopped by "Accueil" is not left
// half done (its elements would wait for a size forever).
TEST(LanceursCapture, UnNouveauParcoursMesureDeNouveauLesElements) {
    // Each flow starts the cleaner's analysis too.
    BV_BAC_A_SABLE();
    essai::ProfilWindows profil;
    VariableEnv home("HOME", profil.chemin().c_str());
    // Size of the Documents element from the shared estimate, or nullopt when it has no slot or is
    // not measured yet.
    const auto taille_documents = [](EtatTravaux& appli) -> std::optional<std::uint64_t> {
        std::lock_guard garde(appli.estimation_tailles->verrou);
        for (std::size_t i = 0; i < appli.elements.size(); ++i)
            if (appli.elements[i].id == "fichiers.Documents" && i < appli.estimation_tailles->tailles.size() &&
                appli.estimation_tailles->tailles[i])
                return appli.estimation_tailles->tailles[i]->octets;
        return std::nullopt;
    };
    // Without interruption, the first measure ends before the restart. With it, the home page
    // cancels the measure half way, so avant may be empty and only the later size is checked.
    for (bool interrompue : {false, true}) {
        EtatTravaux appli;
        appli.commencer_parcours(Parcours::ParcoursMigration);
        appli.choisir_profil_source(profil.chemin(), true, true);
        if (!interrompue) {
            ASSERT_TRUE(essai::attendre_que([&] { return estimation_finie(appli); }));
        }
        const auto avant = taille_documents(appli);
        const auto coches = appli.elements_coches;
        // Home, a new file, and a new flow: the list and its marks stay, the sizes are new.
        appli.etape = Etape::PageAccueil;
        *appli.annuler_estimation = true;
        // 4 * 1024 * 1024 + 17 = 4194321 bytes, the exact amount the Documents size must grow by.
        const std::string nouveau(4 * 1024 * 1024 + 17, 'v');
        essai::ecrire_fichier(profil.chemin() / "Documents/vacances.mov", nouveau);
        // The restarted flow keeps the list and marks but starts a fresh measure, which must fill
        // every slot even after the earlier one was cancelled.
        appli.commencer_parcours(Parcours::ParcoursMigration);
        EXPECT_EQ(appli.elements_coches, coches);
        ASSERT_TRUE(essai::attendre_que([&] { return estimation_finie(appli); })) << interrompue;
        ASSERT_TRUE(taille_documents(appli));
        if (avant) {
            // A Documents size of N bytes before becomes N + 4194321 after.
            EXPECT_EQ(*taille_documents(appli), *avant + nouveau.size()) << interrompue;
        }
        fs::remove(profil.chemin() / "Documents/vacances.mov");
    }
}

// A migration folder of the elements `ids`, the first holding Documents/lettre.txt (7 bytes).
void ecrire_migration_lettre(const fs::path& dossier, std::vector<std::string> ids) {
    // manifeste_de supplies the rest of the manifest; the first element is tied to the Documents
    // prefix.
    Manifeste m = essai::manifeste_de(std::move(ids));
    m.elements[0].prefixes = {"fichiers/Documents"};
    essai::ecrire_fichier(dossier / "fichiers/Documents/lettre.txt", "Bonjour");
    // controle.json maps the file's relative path to blake3_hex of its exact content.
    essai::ecrire_fichier(dossier / "controle.json",
                          texte_controle(Controle{{"fichiers/Documents/lettre.txt", blake3_hex("Bonjour")}}));
    essai::ecrire_fichier(dossier / "manifest.json", texte_manifeste(m));
}

TEST(LanceursRestauration, OuvrirUnDossierSansManifesteMontreLErreur) {
    DossierEssai dossier("bv-sans");
    EtatTravaux appli;
    appli.etape = Etape::PageSource;
    // Opening a folder without manifest.json shows the message dialog, keeps the source page and
    // records no folder.
    appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<DialogueMessage>(appli.dialogue));
    EXPECT_EQ(std::get<DialogueMessage>(appli.dialogue).texte,
              "Ce dossier ne contient pas de migration complète (manifest.json absent).");
    EXPECT_EQ(appli.etape, Etape::PageSource);
    EXPECT_TRUE(appli.dossier_migration.empty());
}

TEST(LanceursRestauration, OuvrirUnDossierCocheSelonLeSystemeCible) {
    DossierEssai dossier("bv-ouvrir");
    DossierEssai cible("bv-cible");
    essai::ecrire_fichier(dossier / "manifest.json",
                          texte_manifeste(essai::manifeste_de({"appdata.Roaming.Exemple", "office.blocs",
                                                               "fichiers.Documents", "appdata.", "office.blocs2"})));
    {
        // With QMX_CIBLE set, the target list holds exactly that folder.
        VariableEnv qmx_cible("QMX_CIBLE", cible.chemin().c_str());
        EtatTravaux appli;
        appli.ouvrir_dossier_migration(dossier.chemin(), std::string("123456"));
        // Only the third and fifth ids are marked here. The code passed in is kept, and the client
        // and technician come from the manifest that manifeste_de built.
        EXPECT_EQ(appli.elements_restaurer_coches, (std::vector<bool>{false, false, true, false, true}));
        EXPECT_EQ(appli.profils_cible, std::vector<std::string>{cible.chemin().string()});
        EXPECT_EQ(appli.code_restauration, "123456");
        EXPECT_EQ(appli.client, "Client");
        EXPECT_EQ(appli.technicien, "Tech");
        EXPECT_EQ(appli.etape, Etape::PageChoixRestauration);
        EXPECT_EQ(appli.dossier_migration, dossier.chemin());
    }
    {
        EtatTravaux appli;
        appli.sur_linux = false;
        // On the Windows side every element is marked, and when no code is given the code is
        // empty.
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        EXPECT_EQ(appli.elements_restaurer_coches, std::vector<bool>(5, true));
        EXPECT_EQ(appli.code_restauration, "");
        EXPECT_FALSE(appli.profils_cible.empty());
        // No winget package in the folder: no software check.
        EXPECT_TRUE(std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer));
    }
}

TEST(LanceursRestauration, OuvrirUnDossierLanceLePlanLinuxOuLaVerificationWindows) {
    DossierEssai dossier("bv-plan");
    essai::ecrire_fichier(dossier / "manifest.json", texte_manifeste(essai::manifeste_de({"fichiers.Documents"})));
    Inventaire inventaire;
    inventaire.winget = {{"Firefox", "Mozilla.Firefox", "120", "winget"}};
    essai::ecrire_fichier(dossier / "reglages/logiciels.json", ecrire_inventaire_logiciels(inventaire));
    {
        EtatTravaux appli;
        // A leftover plan, to show that opening a folder clears it and replaces the plan result
        // with a new one.
        appli.plan_linux = PlanLinux{};
        const auto ancien = appli.resultat_plan;
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        EXPECT_FALSE(appli.plan_linux);
        EXPECT_NE(appli.resultat_plan, ancien);
        EXPECT_TRUE(std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer));
        // The new plan result must be filled within the wait.
        ASSERT_TRUE(essai::attendre_que([&] { return appli.resultat_plan->rempli(); }));
    }
    {
        // The Windows side checks what winget already has; without winget, no list.
        EtatTravaux appli;
        appli.sur_linux = false;
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        // The Windows side reads the inventory from reglages/logiciels.json and shows the checking
        // status with no error. The check ends with an empty winget list.
        EXPECT_EQ(appli.inventaire, inventaire);
        EXPECT_EQ(appli.statut_verif_logiciels->texte, "Vérification des logiciels déjà installés sur ce PC…");
        EXPECT_FALSE(appli.erreur_verif_logiciels->texte);
        ASSERT_TRUE(essai::attendre_que([&] { return appli.resultat_verif_logiciels->rempli(); }));
        EXPECT_EQ(appli.resultat_verif_logiciels->prendre(), std::optional<ResultatListeWinget>(ResultatListeWinget{}));
    }
}

TEST(LanceursRestauration, UneRestaurationLinuxInstalleLesLogicielsCochesPuisCopie) {
    essai::FauxProgrammes faux;
    // flatpak is faked so that the chosen Flatpak install can run in the test.
    faux.ajouter("flatpak");
    DossierEssai dossier("bv-restaurer");
    DossierEssai maison("bv-maison");
    VariableEnv home("HOME", maison.chemin().c_str());
    VariableEnv cible("QMX_CIBLE", nullptr);
    ecrire_migration_lettre(dossier.chemin(), {"fichiers.Documents", "appdata.Roaming.Exemple"});

    // Once without and once with software chosen, each time restoring the same folder into the
    // same HOME.
    for (bool avec_logiciels : {false, true}) {
        EtatTravaux appli;
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        // The plan as it arrives, on a PC whose package tool is unknown, so that
        // no administrator run can start.
        PlanLinux plan;
        plan.distribution.nom = "Linux";
        plan.natifs = {{"a", "paquet-a", "A", "A.exe", "", ""}, {"b", "paquet-b", "B", "B.exe", "", ""},
                       {"c", "paquet-c", "C", "C.exe", "", ""}};
        plan.flatpaks = {{"org.exemple.F", "", "F", "F.exe", "", ""}};
        appli.plan_linux = plan;
        // With software, this picks native package "a" and the one Flatpak; "b" is unmarked.
        appli.paquets_coches = {avec_logiciels, false};  // shorter than the list: "c" is not chosen
        appli.flatpaks_coches = {avec_logiciels};
        appli.lancer_restauration();
        // Without software the bytes to restore are measured first, on a task.
        EXPECT_EQ(appli.page_progression.has_value(), avec_logiciels);
        // relever_controle takes the measure's result and opens the progress page; with software
        // the page is already open.
        ASSERT_TRUE(essai::attendre_que([&] {
            appli.relever_controle();
            return appli.page_progression.has_value();
        }));
        auto progression = appli.page_progression->progression;
        EXPECT_EQ(progression->en_logiciels.load(), avec_logiciels);
        if (avec_logiciels) {
            // Two installs: paquet-a and org.exemple.F.
            EXPECT_EQ(progression->total.load(), 2u);
        }
        ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
        std::lock_guard garde(appli.resultat_restauration->verrou);
        ASSERT_TRUE(appli.resultat_restauration->valeur && appli.resultat_restauration->valeur->ok());
        const auto& installations = appli.resultat_restauration->valeur->valeur().installations_linux;
        std::vector<std::string> noms;
        for (const auto& i : installations) noms.push_back(i.paquet);
        const std::vector<std::string> attendus =
            avec_logiciels ? std::vector<std::string>{"paquet-a", "org.exemple.F"} : std::vector<std::string>{};
        EXPECT_EQ(noms, attendus);
        EXPECT_EQ(essai::lire_fichier(maison / "Documents/lettre.txt"), "Bonjour");
        // Emptied so that the next round restores the letter afresh.
        fs::remove_all(maison / "Documents");
    }
}

// The report saved after a Linux restoration whose packages all failed lists
// them with their reason, and does not say that everything is settled.
TEST(LanceursRestauration, LeRapportEnregistreDitLesLogicielsEnEchec) {
    essai::FauxProgrammes faux;
    // xdg-open is faked; its first argument is the saved report file, which is read back below.
    faux.ajouter("xdg-open");
    DossierEssai dossier("bv-restaurer");
    DossierEssai maison("bv-maison");
    VariableEnv home("HOME", maison.chemin().c_str());
    VariableEnv cible("QMX_CIBLE", nullptr);
    ecrire_migration_lettre(dossier.chemin(), {"fichiers.Documents"});
    EtatTravaux appli;
    appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
    // A package tool this PC does not know: every package fails.
    PlanLinux plan;
    plan.distribution.nom = "Linux";
    plan.natifs = {{"a", "paquet-a", "A", "A.exe", "", ""}, {"b", "paquet-b", "B", "B.exe", "", ""}};
    appli.plan_linux = plan;
    // Both packages are marked, so both are attempted and both fail.
    appli.paquets_coches = {true, true};
    appli.lancer_restauration();
    ASSERT_TRUE(appli.page_progression);
    auto progression = appli.page_progression->progression;
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    {
        std::lock_guard garde(appli.resultat_restauration->verrou);
        ASSERT_TRUE(appli.resultat_restauration->valeur);
        // Moved into rapport_restauration, which is what enregistrer_rapport writes out.
        appli.rapport_restauration = std::move(*appli.resultat_restauration->valeur);
    }
    appli.enregistrer_rapport();
    // The report is saved on a task, so the test waits for the open call with a longer bound.
    ASSERT_TRUE(essai::attendre_que([&] { return !faux.appels("xdg-open").empty(); }, 120));
    const std::string rapport = essai::lire_fichier(faux.appels("xdg-open")[0].arguments.at(0));
    EXPECT_NE(rapport.find("<h2>Logiciels réinstallés (0 sur 2)</h2><table><tr><td><b>A</b></td><td>Échec — "
                           "gestionnaire de paquets inconnu</td></tr><tr><td><b>B</b></td><td>Échec — gestionnaire de "
                           "paquets inconnu</td></tr></table>"),
              std::string::npos);
    // The report must not carry the wording for software that is all settled.
    EXPECT_EQ(rapport.find("équivalent installé ou installable"), std::string::npos);
}

TEST(LanceursRestauration, UneRestaurationWindowsVaJusquAuRapport) {
    DossierEssai dossier("bv-restaurer");
    DossierEssai maison("bv-maison");
    VariableEnv home("HOME", maison.chemin().c_str());
    ecrire_migration_lettre(dossier.chemin(), {"fichiers.Documents"});

    EtatTravaux appli;
    appli.sur_linux = false;
    appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
    appli.index_cible = appli.profils_cible.size() + 2;  // past the end: the home folder
    // A blank code and a padded order number; the report context keeps "42" trimmed.
    appli.code_restauration = "   ";
    appli.numero_bon = " 42 ";
    appli.lancer_restauration();
    ASSERT_TRUE(essai::attendre_que([&] {
        appli.relever_controle();
        return appli.page_progression.has_value();
    }));
    ASSERT_TRUE(appli.contexte_rapport);
    // The target past the end falls back to HOME, which also names the progress page's subtitle.
    EXPECT_EQ(appli.contexte_rapport->cible, maison.chemin().string());
    EXPECT_EQ(appli.contexte_rapport->numero_bon, "42");
    EXPECT_EQ(appli.contexte_rapport->client, "Client");
    ASSERT_TRUE(appli.page_progression);
    EXPECT_EQ(appli.page_progression->titre, "Restauration en cours");
    EXPECT_EQ(appli.page_progression->sous_titre, "Dans : " + maison.chemin().string());
    auto progression = appli.page_progression->progression;
    EXPECT_FALSE(progression->en_logiciels.load());
    // 7 is the length of "Bonjour", the only file to restore.
    EXPECT_EQ(progression->total.load(), 7u);
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    std::lock_guard garde(appli.resultat_restauration->verrou);
    ASSERT_TRUE(appli.resultat_restauration->valeur);
    ASSERT_TRUE(appli.resultat_restauration->valeur->ok()) << appli.resultat_restauration->valeur->erreur();
    EXPECT_EQ(essai::lire_fichier(maison / "Documents/lettre.txt"), "Bonjour");
}

// The bytes to restore are measured before the job starts; what the page asks
// for may change meanwhile, and only a change of what the job takes drops it.
TEST(LanceursRestauration, UnChoixChangePendantLaMesureLaLaisseSansSuite) {
    DossierEssai dossier("bv-restaurer");
    DossierEssai maison("bv-maison");
    VariableEnv home("HOME", maison.chemin().c_str());
    VariableEnv cible("QMX_CIBLE", nullptr);
    ecrire_migration_lettre(dossier.chemin(), {"fichiers.Documents", "fichiers.Images"});

    // Each case changes one choice while the measure runs. Changes to elements, packages,
    // Flatpaks, winget software, the target, the target list, the code or the folder drop the job,
    // and a change of client does not.
    struct Cas {
        const char* change;
        bool abandon;
        std::function<void(EtatTravaux&)> changer;
    };
    const Cas cas[] = {
        {"rien", false, [](EtatTravaux&) {}},
        {"le client", false, [](EtatTravaux& a) { a.client = "Autre client"; }},
        {"un élément", true, [](EtatTravaux& a) { a.elements_restaurer_coches[1] = true; }},
        {"un paquet", true, [](EtatTravaux& a) { a.paquets_coches[0] = true; }},
        {"un Flatpak", true, [](EtatTravaux& a) { a.flatpaks_coches.push_back(true); }},
        {"un logiciel winget", true, [](EtatTravaux& a) { a.logiciels_coches.push_back(true); }},
        {"la cible", true, [](EtatTravaux& a) { a.index_cible = 1; }},
        {"la liste des cibles", true, [](EtatTravaux& a) { a.profils_cible.push_back("/ailleurs"); }},
        {"le code", true, [](EtatTravaux& a) { a.code_restauration = "ABCD-EFGH"; }},
        {"le dossier", true, [](EtatTravaux& a) { a.dossier_migration = "/ailleurs"; }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.change);
        EtatTravaux appli;
        appli.ouvrir_dossier_migration(dossier.chemin(), std::nullopt);
        PlanLinux plan;
        plan.natifs = {{"a", "paquet-a", "A", "A.exe", "", ""}};
        appli.plan_linux = plan;
        appli.paquets_coches = {false};
        // Only Documents is marked, and the Images element has no files in the folder.
        appli.elements_restaurer_coches = {true, false};
        appli.lancer_restauration();
        // The control state shows its text while the bytes are measured.
        ASSERT_TRUE(appli.controle);
        EXPECT_EQ(appli.controle->texte, "Préparation de la restauration…");
        c.changer(appli);
        // Done once relever_controle has cleared the control state, either by opening the job's
        // page or by dropping the job.
        ASSERT_TRUE(essai::attendre_que([&] {
            appli.relever_controle();
            return !appli.controle;
        }));
        // A progress page exists exactly when the change left the job alone.
        EXPECT_EQ(appli.page_progression.has_value(), !c.abandon);
        if (!appli.page_progression) continue;
        auto progression = appli.page_progression->progression;
        // A kept job still measures the 7 bytes of the letter.
        EXPECT_EQ(progression->total.load(), 7u);
        ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
        fs::remove_all(maison / "Documents");
    }
}

TEST(LanceursRestauration, LesLignesARestaurerSuiventLesCoches) {
    EtatTravaux appli;
    // With no software list, there are no lines.
    EXPECT_TRUE(appli.lignes_a_restaurer().empty());
    appli.logiciels_restaurer = std::vector<Paquet>{{"A", "a.a", "", "winget"}, {"B", "b.b", "", "winget"},
                                                    {"C", "c.c", "", "winget"}};
    // The marks are shorter than the list: "C" has no mark and is not restored.
    appli.logiciels_coches = {false, true};
    const auto lignes = appli.lignes_a_restaurer();
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].id, "b.b");
    // A failed check yields no lines, whatever the marks say.
    appli.logiciels_restaurer = VerificationEchouee{};
    EXPECT_TRUE(appli.lignes_a_restaurer().empty());
}

TEST(LanceursRestauration, RecevoirOuvreLePortEtNommeLeDossier) {
    BV_RESEAU_PRIVE();
    DossierEssai maison("bv-maison");
    VariableEnv home("HOME", maison.chemin().c_str());
    EtatTravaux appli;
    appli.etape = Etape::PageSource;
    // The minute may turn during the call, so the folder name is checked against the date both
    // before and after it.
    const std::string avant = date_locale("%Y-%m-%d_%H%M");
    appli.lancer_reception();
    const std::string apres = date_locale("%Y-%m-%d_%H%M");
    ASSERT_TRUE(appli.reception);
    EXPECT_EQ(appli.etape, Etape::PageReception);
    ASSERT_TRUE(appli.progression_reception);
    const auto dossier = appli.reception->dossier_reception;
    // The folder sits in a fixed folder under HOME.
    EXPECT_EQ(dossier.parent_path(), maison.chemin() / "Brenvik-Vodezevur");
    const std::string nom = dossier.filename().string();
    EXPECT_TRUE(nom == "Reception_" + avant || nom == "Reception_" + apres) << nom;
    EXPECT_FALSE(fs::exists(dossier));  // created only once an old PC has paired
    // A six-character pairing code is shown.
    EXPECT_EQ(appli.reception->etat->code_appairage().size(), 6u);

    // The port is now taken: a second reception says so and stays put.
    EtatTravaux autre;
    autre.etape = Etape::PageSource;
    autre.lancer_reception();
    ASSERT_TRUE(std::holds_alternative<DialogueMessage>(autre.dialogue));
    // rfind at position 0 tests that the message starts with this text; the rest of the message is
    // the system's reason.
    EXPECT_EQ(std::get<DialogueMessage>(autre.dialogue).texte.rfind("Impossible d'ouvrir le port 47290 : ", 0), 0u);
    EXPECT_EQ(autre.etape, Etape::PageSource);
    EXPECT_FALSE(autre.reception);

    // "Annuler" then "Recevoir" at once: the port is free, and the failed try
    // above used up no name.
    appli.reception->etat->arreter();
    appli.reception.reset();
    const std::string date_avant = date_locale("%Y-%m-%d_%H%M");
    autre.lancer_reception();
    const std::string date_apres = date_locale("%Y-%m-%d_%H%M");
    ASSERT_TRUE(autre.reception);
    EXPECT_EQ(autre.etape, Etape::PageReception);
    // When the second name falls in the same minute as the first, it gets "_2". It is not "_3",
    // because the failed try reserved nothing.
    const auto attendu = [&](const std::string& date) {
        return "Reception_" + date + (nom == "Reception_" + date ? "_2" : "");
    };
    const std::string obtenu = autre.reception->dossier_reception.filename().string();
    EXPECT_TRUE(obtenu == attendu(date_avant) || obtenu == attendu(date_apres)) << obtenu;
    autre.reception->etat->arreter();
}

TEST(LanceursRestauration, EffacerLesExportsEcritDesZerosPuisSupprime) {
    DossierEssai dossier("bv-exports");
    const fs::path prive = dossier / "prive";
    // 31 bytes: "site,motdepasse\n" (16) and "exemple,secret\n" (15).
    essai::ecrire_fichier(prive / "Mots de passe Chrome.csv", "site,motdepasse\nexemple,secret\n");
    essai::ecrire_fichier(prive / "Mots de passe Edge.csv", "x");
    // Kept open, the first file shows what was written over it.
    const essai::TemoinOuvert temoin(prive / "Mots de passe Chrome.csv");
    const fs::path dossier_seul = dossier / "seul";
    fs::create_directories(dossier_seul);

    EtatTravaux appli;
    appli.effacer_exports();  // no report: nothing
    appli.rapport_restauration = Resultat<FinRestauration>(echec("erreur"));
    appli.effacer_exports();  // an error report: nothing
    FinRestauration fin;
    // The third path does not exist; wiping must skip it and still remove its empty folder.
    fin.rapport.fichiers_mots_de_passe = {{"chrome", prive / "Mots de passe Chrome.csv"},
                                          {"edge", prive / "Mots de passe Edge.csv"},
                                          {"brave", dossier_seul / "déjà effacé.csv"}};
    appli.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
    appli.effacer_exports();

    // The open handle still reads the unlinked file's data: 31 zeros where the text was.
    EXPECT_EQ(temoin.contenu(), std::string(31, '\0'));
    EXPECT_FALSE(fs::exists(prive));
    EXPECT_FALSE(fs::exists(dossier_seul));  // a file already gone: its empty folder still goes
    // The list is emptied after wiping, so a later call finds nothing to do.
    EXPECT_TRUE(appli.rapport_restauration->valeur().rapport.fichiers_mots_de_passe.empty());
    appli.effacer_exports();  // idempotent
}

// Once the files are wiped, nothing is left to import: the to-do that asked for
// it goes (from the page and from the report saved afterwards); the others stay.
TEST(LanceursRestauration, EffacerLesExportsRetireLAFaireDeLesImporter) {
    // For each target system, the matching import to-do is removed and the unrelated one is kept.
    for (const auto cible : {SystemeCible::Windows, SystemeCible::Linux}) {
        DossierEssai dossier("bv-exports");
        essai::ecrire_fichier(dossier / "prive/Mots de passe Google Chrome.csv", "name,url,username,password\n");
        FinRestauration fin;
        const std::string autre = "Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : Maison.";
        fin.rapport.a_faire = {autre, std::string(cible == SystemeCible::Windows ? a_faire_import_windows
                                                                                 : a_faire_import_linux)};
        fin.rapport.fichiers_mots_de_passe = {{"chrome", dossier / "prive/Mots de passe Google Chrome.csv"}};
        EtatTravaux appli;
        appli.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
        appli.effacer_exports();
        EXPECT_EQ(appli.rapport_restauration->valeur().rapport.a_faire, std::vector<std::string>{autre});
        EXPECT_FALSE(fs::exists(dossier / "prive"));
    }
}

TEST(LanceursRestauration, EffacerLesExportsEcritLesZerosSurLesBlocsMemesDuFichier) {
    DossierEssai dossier("bv-ext4");
    const fs::path point = dossier / "disque";
    fs::create_directories(point);
    const fs::path prive = point / "Brenvik-mots-de-passe-0a1b2c";
    const fs::path csv = prive / "Mots de passe Google Chrome.csv";
    std::string texte = "name,url,username,password\n";
    for (int i = 0; i < 300; ++i)
        texte += "Banque " + std::to_string(i) + ",https://banque.example.ca/,ana,Hx7-tRuite-" + std::to_string(i) + "\n";
    const std::string marque = "Hx7-tRuite-";

    EtatTravaux appli;
    FinRestauration fin;
    fin.rapport.fichiers_mots_de_passe = {{"chrome", csv}};
    appli.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> avant;
    // sur_image_disque runs the lambda with an ext4 image mounted at point. When that cannot be
    // done here, it returns a reason and the test is reported as impossible instead of failed.
    const auto impossible = essai::sur_image_disque("ext4", dossier / "disque.img", point, [&] {
        fs::create_directory(prive);
        essai::ecrire_fichier(csv, texte);
        // Records the file's extents, as disk offset and length, before wiping, so that those very
        // bytes are checked afterwards.
        avant = essai::etendues(csv);
        appli.effacer_exports();
        EXPECT_FALSE(fs::exists(csv));
        EXPECT_FALSE(fs::exists(prive));
    });
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);

    // Read back from the disk itself once unmounted: the blocks that held the
    // passwords hold zeros, and no copy of them is left anywhere on it.
    ASSERT_FALSE(avant.empty());
    const std::string disque = essai::lire_fichier(dossier / "disque.img");
    std::uint64_t reste = texte.size();
    for (const auto& [debut, longueur] : avant) {
        // An extent may run past the end of the text, so only the bytes the text occupied are
        // checked.
        const std::uint64_t n = std::min(longueur, reste);
        ASSERT_LE(debut + n, disque.size());
        const auto bloc = std::string_view(disque).substr(debut, n);
        EXPECT_EQ(std::count(bloc.begin(), bloc.end(), '\0'), static_cast<std::ptrdiff_t>(n))
            << "octets non effacés entre " << debut << " et " << debut + n;
        reste -= n;
    }
    // The extents together must cover the whole text, so no written byte escapes the check.
    EXPECT_EQ(reste, 0u);
    EXPECT_EQ(disque.find(marque), std::string::npos) << "un mot de passe reste sur le disque";
}

TEST(LanceursRestauration, EffacerLesExportsNeSuitPasUnLien) {
    DossierEssai dossier("bv-exports");
    const fs::path prive = dossier / "prive";
    const fs::path autre = dossier / "autre.csv";
    const std::string garde = "ce fichier n'est pas un export\n";
    struct Cas {
        // Each case puts a non-regular file where the export should be.
        std::string nom;
        std::function<void(const fs::path&)> poser;
    } cas[] = {
        {"lien vers un autre fichier", [&](const fs::path& p) { fs::create_symlink(autre, p); }},
        // Nothing reads it: opening it to write must not hold the window.
        {"tuyau", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cas) {
        // Rewritten each round so that a write through the link would show.
        essai::ecrire_fichier(autre, garde);
        fs::create_directories(prive);
        const fs::path liste = prive / "Mots de passe Google Chrome.csv";
        c.poser(liste);
        EtatTravaux appli;
        FinRestauration fin;
        fin.rapport.fichiers_mots_de_passe = {{"chrome", liste}};
        appli.rapport_restauration = Resultat<FinRestauration>(std::move(fin));
        appli.effacer_exports();
        // The link's target is untouched, the link itself is removed, the export folder goes, and
        // its parent stays.
        EXPECT_EQ(essai::lire_fichier(autre), garde) << c.nom;
        EXPECT_FALSE(fs::exists(fs::symlink_status(liste))) << c.nom;
        EXPECT_FALSE(fs::exists(prive)) << c.nom;
        EXPECT_TRUE(fs::exists(dossier.chemin())) << c.nom;
    }
}

}  // namespace
