/*
 * Tests how the window state reacts when background jobs end and when side-panel actions run. Each
 * test builds an EtatAppli, then drops a result into one of its shared result slots or concludes a
 * Progression. It then calls relever_travaux or another entry point and checks the page, dialog
 * and flags that follow. FausseFenetre replaces the window so the close guard can be observed
 * through counters, and fake programs on PATH replace the desktop opener and browsers. Results
 * made on other threads are awaited with attendre_que, which calls relever_travaux each round so
 * the pickup happens as a frame would do it.
 */
#include <gtest/gtest.h>

#include "commun/configuration.hpp"
#include "ui/reglages_interface.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "ui/mise_a_jour.hpp"
#include "ui/pages.hpp"
#include "ui/panneau_lateral.hpp"

namespace bv {
namespace {

using essai::DossierEssai;

// A window that records what the update asks of it.
class FausseFenetre : public ContexteDessin {
public:
    // Gives back a texture with no native handle, holding only the name and size, so nothing is
    // drawn while the update code runs.
    PoigneeTexture televerser(std::string nom, const ImageRgba& image) override {
        return std::make_shared<Texture>(Texture{std::move(nom), image.largeur, image.hauteur, nullptr});
    }
    float pixels_par_point() const override { return 1; }
    // trame is read from the field below; nothing in these tests changes it, so it stays 0.
    std::uint64_t numero_trame() const override { return trame; }
    // No system theme is reported, so the code that reads it sees no preference.
    std::optional<bool> theme_systeme() const override { return std::nullopt; }
    // Reports the test's flag; the close guard in garder_fermeture reacts to it being true.
    bool fermeture_demandee() const override { return fermeture; }
    // Counts each time a close is held back, so a test can tell how often the guard intercepted; 0
    // means the close went through.
    void annuler_fermeture() override { ++annulations; }
    // Records that the update code itself asked the window to close, as the ArreterEtQuitter
    // answer does.
    void fermer() override { ferme = true; }
    // Refresh and screenshot requests are dropped, and no screenshot ever arrives.
    void demander_rafraichissement(std::chrono::milliseconds) override {}
    void demander_capture_ecran() override {}
    std::optional<ImageRgba> capture_ecran_recue() override { return std::nullopt; }

    // trame and fermeture are inputs set by the tests; annulations and ferme are outputs the
    // assertions read back.
    std::uint64_t trame = 0;
    bool fermeture = false;
    int annulations = 0;
    bool ferme = false;
};

// Gives the text of the dialog when it is a DialogueMessage and the empty string otherwise, so one
// string comparison covers both the message case and the no-message case.
std::string texte_message(const Dialogue& d) {
    const auto* m = std::get_if<DialogueMessage>(&d);
    return m ? m->texte : "";
}

// Puts the app on its progress page with a fresh Progression tagged with the job kind; the tests
// expect the step to stay PageCopie until the job is collected.
void lancer_travail(EtatAppli& appli, TravailFini travail) {
    appli.afficher_progression(std::make_shared<Progression>(), "Travail", "", travail);
}

// Ends the running job as its worker would; nullopt means no message. lancer_travail must come
// first, because page_progression is dereferenced here.
void terminer(EtatAppli& appli, std::optional<std::string> message) {
    appli.page_progression->progression->conclure(std::move(message));
}

// A search counts as running until decouverte->liste holds a value. The new list then replaces
// earlier finds. An empty typed address takes the first find, and a typed one is kept. Only an
// empty address with nothing found brings up the 'Aucun nouveau PC trouvé' message.
TEST(MiseAJour, RechercheReseau) {
    const std::vector<PcTrouve> deux{{"10.0.0.2", "Bureau"}, {"10.0.0.3", "Salon"}};
    struct Cas {
        std::string adresse;
        std::vector<PcTrouve> trouves;
        std::string adresse_apres;
        bool message;
    };
    // Each row gives the typed address, the list found, the address expected afterwards, and
    // whether the message shows. In row one nothing is typed and two PCs are found, so the address
    // becomes the first find's.
    const Cas cas[] = {
        {"", deux, "10.0.0.2", false},
        {"192.168.1.9", deux, "192.168.1.9", false},
        {"192.168.1.9", {}, "192.168.1.9", false},
        {"", {}, "", true},
    };
    for (const auto& c : cas) {
        EtatAppli appli;
        appli.adresse_saisie = c.adresse;
        appli.recherche_en_cours = true;
        // A stale find that the new list must replace, even when the new list is empty.
        appli.pcs_trouves = {{"1.1.1.1", "Ancien"}};
        relever_travaux(appli);
        EXPECT_TRUE(appli.recherche_en_cours);  // nothing arrived yet
        // Simulates the search worker's answer arriving.
        appli.decouverte->liste = c.trouves;
        relever_travaux(appli);
        EXPECT_FALSE(appli.recherche_en_cours);
        EXPECT_EQ(appli.adresse_saisie, c.adresse_apres);
        EXPECT_EQ(appli.pcs_trouves, c.trouves);
        // The answer is consumed on pickup, so a later frame cannot apply it a second time.
        EXPECT_FALSE(appli.decouverte->liste.has_value());
        // rfind from position 0 checks only that the message starts with this prefix; the rest of
        // its text is free.
        EXPECT_EQ(texte_message(appli.dialogue).rfind("Aucun nouveau PC trouvé.\n\nSur le nouveau PC : Restaurer", 0) ==
                      0,
                  c.message);
    }
}

// With no report in resultat_capture, the end page shows an error: the conclusion message if one
// was given, else 'Erreur inconnue.'. When a report was deposited it wins over any message, and
// the slot is emptied.
TEST(MiseAJour, FinDeCapture) {
    {
        EtatAppli appli;
        lancer_travail(appli, TravailFini::FiniCapture);
        // Collecting before conclure changes nothing, because the job is still running.
        relever_travaux(appli);
        EXPECT_EQ(appli.etape, Etape::PageCopie);  // not finished yet
        terminer(appli, std::nullopt);
        relever_travaux(appli);
        EXPECT_FALSE(appli.page_progression);
        EXPECT_EQ(appli.etape, Etape::PageFinCopie);
        ASSERT_TRUE(appli.fin_capture && !appli.fin_capture->ok());
        EXPECT_EQ(appli.fin_capture->erreur(), "Erreur inconnue.");
    }
    {
        EtatAppli appli;
        lancer_travail(appli, TravailFini::FiniCapture);
        terminer(appli, "Transfert annulé.");
        relever_travaux(appli);
        EXPECT_EQ(appli.fin_capture->erreur(), "Transfert annulé.");
    }
    {
        EtatAppli appli;
        lancer_travail(appli, TravailFini::FiniCapture);
        RapportCapture rapport;
        rapport.manifeste.pc = "PC-1";
        // The report is deposited before conclure, as a worker does before it ends.
        appli.resultat_capture->deposer(rapport);
        // This message must be ignored because a report is present.
        terminer(appli, "ignoré");
        relever_travaux(appli);
        ASSERT_TRUE(appli.fin_capture && appli.fin_capture->ok());
        EXPECT_EQ(appli.fin_capture->valeur().manifeste.pc, "PC-1");
        EXPECT_FALSE(appli.resultat_capture->rempli());
    }
}

// After a capture to a folder, reglages/audit-linux.json is read back into audit_capture. A
// malformed, missing or symlinked file leaves it empty, as do a symlinked reglages folder and a
// network send with no folder.
TEST(MiseAJour, ApresUneCaptureVersUnDossierLAuditEstRelu) {
    DossierEssai dossier;
    Audit audit;
    audit.verdict = "warn";
    audit.constats = {Constat{"gpu.optimus", "warn", "Deux cartes graphiques", "", "", ""}};
    essai::ecrire_fichier(dossier / "bon/reglages/audit-linux.json", ecrire_audit(audit));
    // A verdict that is a number rather than a string must fail to parse.
    essai::ecrire_fichier(dossier / "abime/reglages/audit-linux.json", "{\"verdict\": 3}");
    // A folder resumed by the capture may hold links planted there: never read through.
    std::filesystem::create_directories(dossier / "lien/reglages");
    std::filesystem::create_symlink(dossier / "bon/reglages/audit-linux.json", dossier / "lien/reglages/audit-linux.json");
    std::filesystem::create_directories(dossier / "lien-dossier");
    std::filesystem::create_symlink(dossier / "bon/reglages", dossier / "lien-dossier/reglages");
    // Each case gives the capture folder, nullopt for a network send, and whether the audit should
    // be read.
    const std::pair<std::optional<std::string>, bool> cas[] = {
        {(dossier / "bon").string(), true},
        {(dossier / "abime").string(), false},
        {(dossier / "absent").string(), false},
        {(dossier / "lien").string(), false},
        {(dossier / "lien-dossier").string(), false},
        {std::nullopt, false},  // a network send
    };
    for (const auto& [capture, lu] : cas) {
        EtatAppli appli;
        // Starts non-empty, so a case that reads nothing shows up as the value being cleared.
        appli.audit_capture = Audit{};
        lancer_travail(appli, TravailFini::FiniCapture);
        // Set after lancer_travail and before collection, because the end-of-capture handling is
        // what reads it.
        appli.dossier_capture = capture;
        // The capture ends in failure, yet the good folder is still read, so the read-back does
        // not depend on the capture succeeding.
        terminer(appli, "Échec");
        relever_travaux(appli);
        EXPECT_EQ(appli.etape, Etape::PageFinCopie);
        // Read back on a task, at a later frame.
        ASSERT_TRUE(essai::attendre_que([&] {
            relever_travaux(appli);
            return !appli.controle;
        }));
        EXPECT_EQ(appli.audit_capture.has_value(), lu) << capture.value_or("réseau");
        if (lu) {
            EXPECT_EQ(*appli.audit_capture, audit);
        }
    }
}

// The end of a cleaning goes back to its page, which tells how each item ended
// (the job's own account, or without one what its progress says); the element
// list already built stays as it was.
TEST(MiseAJour, FinDuNettoyageMontreSonBilanEtGardeLaListeDejaFaite) {
    // Runs once with the job's own account deposited and once without. Without one, the summary is
    // built from the progress: bytes done, the cancel flag, and no per-item results.
    for (const bool compte_rendu : {false, true}) {
        SCOPED_TRACE(compte_rendu);
        EtatAppli appli;
        appli.elements = {nouvel_element("a", "Fichiers", "A")};
        appli.elements_coches = {false};
        lancer_travail(appli, TravailFini::FiniNettoyage);
        // 3 MiB done means 3 * 1024 * 1024 = 3145728 bytes, expected both in octets_liberes and in
        // the summary.
        appli.page_progression->progression->fait = 3 * 1024 * 1024;
        // Without a deposited account the summary takes annule true from this flag; with one, the
        // account's own false is kept.
        appli.page_progression->progression->annuler = true;
        if (compte_rendu)
            appli.resultat_nettoyage->deposer(BilanNettoyage{
                {ResultatArticle{.octets = 3 * 1024 * 1024, .texte = "Nettoyé", .etat = EtatArticle::Fait, .id = "a"}},
                3 * 1024 * 1024, false});
        // The conclusion message does not become a dialog, since the cleaning page reports the
        // outcome.
        terminer(appli, "rien");
        relever_travaux(appli);
        EXPECT_EQ(appli.octets_liberes, 3u * 1024 * 1024);
        EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue));
        EXPECT_EQ(appli.etape, Etape::PageNettoyage);
        ASSERT_TRUE(appli.bilan_nettoyage);
        EXPECT_EQ(appli.bilan_nettoyage->liberes, 3u * 1024 * 1024);
        EXPECT_EQ(appli.bilan_nettoyage->annule, !compte_rendu);
        EXPECT_EQ(appli.bilan_nettoyage->resultats.size(), compte_rendu ? 1u : 0u);
        ASSERT_EQ(appli.elements.size(), 1u);
        EXPECT_EQ(appli.elements_coches, std::vector<bool>{false});
    }
}

// The receiving state is stopped, appli.reception is reset, the message is shown, and the step
// returns to PageSource.
TEST(MiseAJour, FinDeReceptionAvecMessage) {
    EtatAppli appli;
    appli.reception = Reception{"/nulle/part", std::make_shared<EtatReception>("123456")};
    // Kept so the stop flag can still be checked after appli.reception is cleared.
    auto etat = appli.reception->etat;
    lancer_travail(appli, TravailFini::FiniReception);
    terminer(appli, "Connexion perdue.");
    relever_travaux(appli);
    EXPECT_FALSE(appli.reception);
    EXPECT_TRUE(etat->arret);
    EXPECT_EQ(texte_message(appli.dialogue), "Connexion perdue.");
    EXPECT_EQ(appli.etape, Etape::PageSource);
}

// The receive page moves to the progress page only once a summary is set on the receiving state;
// that summary becomes the subtitle after 'Depuis : '.
TEST(MiseAJour, ReceptionAppareeMontreLaProgression) {
    EtatAppli appli;
    appli.etape = Etape::PageReception;
    appli.reception = Reception{"/nulle/part", std::make_shared<EtatReception>("123456")};
    appli.progression_reception = std::make_shared<Progression>();
    // No summary yet, so the page stays.
    relever_travaux(appli);
    EXPECT_EQ(appli.etape, Etape::PageReception);
    appli.reception->etat->fixer_resume("VIEUX-PC (10.0.0.5)");
    relever_travaux(appli);
    EXPECT_EQ(appli.etape, Etape::PageCopie);
    ASSERT_TRUE(appli.page_progression);
    EXPECT_EQ(appli.page_progression->titre, "Réception en cours");
    EXPECT_EQ(appli.page_progression->sous_titre, "Depuis : VIEUX-PC (10.0.0.5)");
    EXPECT_EQ(appli.page_progression->travail_fini, TravailFini::FiniReception);
}

// Ids are compared without regard to case: winget reporting MOZILLA.FIREFOX removes
// Mozilla.Firefox from what is left to restore, and 7-Zip stays, ticked. A nullopt answer marks
// the check failed and clears the ticks.
TEST(MiseAJour, VerificationDesLogicielsSansEgardALaCasse) {
    EtatAppli appli;
    appli.inventaire.winget = {{"Firefox", "Mozilla.Firefox", "1", "winget"}, {"7-Zip", "7zip.7zip", "2", "winget"}};
    // With an inventory and no answer yet, collecting shows the check as running.
    relever_travaux(appli);
    EXPECT_TRUE(std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer));
    appli.resultat_verif_logiciels->deposer(std::vector<Paquet>{{"", "MOZILLA.FIREFOX", "", ""}});
    relever_travaux(appli);
    const auto* restants = std::get_if<std::vector<Paquet>>(&appli.logiciels_restaurer);
    ASSERT_TRUE(restants);
    ASSERT_EQ(restants->size(), 1u);
    EXPECT_EQ(restants->front().id, "7zip.7zip");
    EXPECT_EQ(appli.logiciels_coches, std::vector<bool>{true});

    EtatAppli sans_winget;
    sans_winget.logiciels_coches = {true};
    sans_winget.resultat_verif_logiciels->deposer(std::nullopt);
    relever_travaux(sans_winget);
    EXPECT_TRUE(std::holds_alternative<VerificationEchouee>(sans_winget.logiciels_restaurer));
    EXPECT_TRUE(sans_winget.logiciels_coches.empty());
}

// Every native and flatpak package arrives ticked unless QMX_SANS_LOGICIELS is set to any value,
// empty included. deja_installes is copied over.
TEST(MiseAJour, PlanLinuxCocheSaufAvecQmxSansLogiciels) {
    ResultatPlanLinux resultat;
    resultat.plan.natifs.resize(2);
    resultat.plan.flatpaks.resize(1);
    resultat.deja_installes = {"VLC"};
    // nullptr leaves the variable unset; an empty string sets it to empty, which still counts as
    // set.
    for (const char* sans : {static_cast<const char*>(nullptr), "", "1"}) {
        essai::VariableEnv variable("QMX_SANS_LOGICIELS", sans);
        EtatAppli appli;
        appli.resultat_plan->deposer(resultat);
        relever_travaux(appli);
        ASSERT_TRUE(appli.plan_linux.has_value());
        EXPECT_EQ(appli.paquets_coches, std::vector<bool>(2, sans == nullptr));
        EXPECT_EQ(appli.flatpaks_coches, std::vector<bool>(1, sans == nullptr));
        EXPECT_EQ(appli.deja_installes, std::vector<std::string>{"VLC"});
        // A plan already there is not replaced by a later one.
        appli.resultat_plan->deposer(ResultatPlanLinux{});
        relever_travaux(appli);
        EXPECT_EQ(appli.plan_linux->natifs.size(), 2u);
    }
}

// With no job running, the close goes through and a running receive is stopped. With a job
// running, each close request is cancelled and the same confirmation is shown. Answering
// ArreterEtQuitter cancels the job, records the confirmation and closes the window; after that,
// requests are no longer held back.
TEST(MiseAJour, FermetureGardeeQuandUnTravailTourne) {
    {
        EtatAppli appli;
        FausseFenetre fenetre;
        appli.reception = Reception{"/nulle/part", std::make_shared<EtatReception>("123456")};
        fenetre.fermeture = true;
        garder_fermeture(appli, fenetre);
        EXPECT_EQ(fenetre.annulations, 0);  // no job: the window closes
        // The receive is stopped even though the close is allowed.
        EXPECT_TRUE(appli.reception->etat->arret);
        EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue));
    }
    EtatAppli appli;
    FausseFenetre fenetre;
    lancer_travail(appli, TravailFini::FiniCapture);
    fenetre.fermeture = true;
    // Asked twice: each request is cancelled again and the same question is shown again.
    for (int fois = 1; fois <= 2; ++fois) {
        garder_fermeture(appli, fenetre);
        EXPECT_EQ(fenetre.annulations, fois);
        const auto* c = std::get_if<DialogueConfirmation>(&appli.dialogue);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->titre, "Un transfert est en cours");
        EXPECT_EQ(c->bouton, "Arrêter et quitter");
        EXPECT_EQ(c->action, ActionDialogue::ArreterEtQuitter);
        EXPECT_FALSE(c->second_bouton);
    }
    // Taken before answering, so the cancel flag can be checked on the job's own Progression.
    auto progression = appli.page_progression->progression;
    executer_reponse(appli, ActionDialogue::ArreterEtQuitter, fenetre);
    EXPECT_TRUE(progression->annuler);
    EXPECT_TRUE(appli.quitter_confirme);
    EXPECT_TRUE(fenetre.ferme);
    garder_fermeture(appli, fenetre);
    EXPECT_EQ(fenetre.annulations, 2);  // confirmed: no longer intercepted
}

// The close guard speaks of the job that runs: a cleaning resumes nothing,
// and is no transfer.
TEST(MiseAJour, LaQuestionDeFermetureParleDuTravailQuiTourne) {
    // A cleaning gets its own title and text, with no mention of a copy to a folder and with the
    // word supprimé. Every transfer kind gets the transfer wording.
    const std::pair<TravailFini, std::string> cas[] = {
        {TravailFini::FiniNettoyage, "Un nettoyage est en cours"},
        {TravailFini::FiniCapture, "Un transfert est en cours"},
        {TravailFini::FiniReception, "Un transfert est en cours"},
        {TravailFini::FiniRestauration, "Un transfert est en cours"},
    };
    for (const auto& [travail, titre] : cas) {
        EtatAppli appli;
        FausseFenetre fenetre;
        lancer_travail(appli, travail);
        fenetre.fermeture = true;
        garder_fermeture(appli, fenetre);
        const auto* c = std::get_if<DialogueConfirmation>(&appli.dialogue);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->titre, titre);
        const bool nettoyage = travail == TravailFini::FiniNettoyage;
        // Both checks run both ways: a transfer must name the folder copy and must not say
        // supprimé.
        EXPECT_EQ(c->texte.find("Une copie vers un dossier") == std::string::npos, nettoyage) << titre;
        EXPECT_EQ(c->texte.find("supprimé") != std::string::npos, nettoyage) << titre;
    }
}

// "Arrêter et quitter ?" is about the job: once it has ended, the question
// goes, leaving the page (or the message) that says how it ended; a dialog
// about something else stays.
TEST(MiseAJour, LaQuestionDeFermeturePartAvecSonTravail) {
    // Each case gives the job kind, the conclusion message, whether the close question is up or an
    // unrelated message is shown instead, and the message expected after the end.
    struct Cas {
        TravailFini travail;
        std::optional<std::string> message_final;
        bool question;  // the close guard's question, else a message shown meanwhile
        std::string message_apres;
    };
    // A receive ending with a message replaces the question with that message. A capture's message
    // goes to its end page, not to a dialog. An unrelated message survives the end.
    const Cas cas[] = {
        {TravailFini::FiniCapture, std::nullopt, true, ""},
        {TravailFini::FiniCapture, "Transfert annulé.", true, ""},
        {TravailFini::FiniRestauration, std::nullopt, true, ""},
        {TravailFini::FiniReception, "Le nouveau PC a arrêté le transfert.", true,
         "Le nouveau PC a arrêté le transfert."},
        // The cleaning page tells how the cleaning ended.
        {TravailFini::FiniNettoyage, std::nullopt, true, ""},
        {TravailFini::FiniCapture, std::nullopt, false, "Aucun nouveau PC trouvé."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(static_cast<int>(c.travail));
        EtatAppli appli;
        FausseFenetre fenetre;
        lancer_travail(appli, c.travail);
        if (c.question) {
            fenetre.fermeture = true;
            garder_fermeture(appli, fenetre);
        } else {
            appli.dialogue = DialogueMessage{"Aucun nouveau PC trouvé."};
        }
        // Collecting while the job still runs leaves the question in place.
        relever_travaux(appli);
        EXPECT_EQ(std::holds_alternative<DialogueConfirmation>(appli.dialogue), c.question);  // still running
        terminer(appli, c.message_final);
        relever_travaux(appli);
        EXPECT_FALSE(std::holds_alternative<DialogueConfirmation>(appli.dialogue));
        EXPECT_EQ(texte_message(appli.dialogue), c.message_apres);
    }
}

// rafraichir_sans_saisie tells whether the window must redraw with no input. Static pages never
// do; the receive and restore-choice pages always do. The other waiting pages do only while their
// data is awaited, and any page does while a job runs.
TEST(MiseAJour, RepeintSeulementLesPagesQuiAttendent) {
    EtatAppli appli;
    for (Etape e : {Etape::PageAccueil, Etape::PageSource, Etape::PageFinCopie, Etape::PageRapport, Etape::PageCopie}) {
        appli.etape = e;
        EXPECT_FALSE(rafraichir_sans_saisie(appli)) << int(e);
    }
    for (Etape e : {Etape::PageReception, Etape::PageChoixRestauration}) {
        appli.etape = e;
        EXPECT_TRUE(rafraichir_sans_saisie(appli)) << int(e);
    }
    // The other waiting pages, only while their data is still coming.
    appli.etape = Etape::PageNettoyage;
    // Analysis not yet finished, so the cleaning page keeps redrawing.
    EXPECT_TRUE(rafraichir_sans_saisie(appli));
    *appli.analyse_finie = true;
    EXPECT_FALSE(rafraichir_sans_saisie(appli));
    appli.etape = Etape::PageDestination;
    EXPECT_FALSE(rafraichir_sans_saisie(appli));
    appli.recherche_en_cours = true;
    EXPECT_TRUE(rafraichir_sans_saisie(appli));
    appli.etape = Etape::PageChoixElements;
    appli.elements = {nouvel_element("a", "Fichiers", "A")};
    // One size slot, not yet measured; filling it with a Mesure ends the wait.
    appli.estimation_tailles = std::make_shared<EstimationTailles>(1);
    EXPECT_TRUE(rafraichir_sans_saisie(appli));
    appli.estimation_tailles->tailles[0] = Mesure{10, 1};
    EXPECT_FALSE(rafraichir_sans_saisie(appli));

    appli.etape = Etape::PageAccueil;
    // A running job forces redraws even on the home page.
    lancer_travail(appli, TravailFini::FiniCapture);
    EXPECT_TRUE(rafraichir_sans_saisie(appli));
}

// The opener's end comes from another thread: it asks for a frame, and that
// frame shows the message naming the file.
TEST(MiseAJour, UneImpressionQuiNAboutitPasReveilleLaFenetreEtLeDit) {
    // xdg-open exits with code 3, so the opening fails.
    essai::FauxProgrammes faux;
    faux.ajouter("xdg-open", {.code = 3});
    EtatAppli appli;
    std::atomic<int> reveils{0};
    // Counts wake-ups from the opener's thread, which is why the counter is atomic.
    appli.reveil = [&reveils] { ++reveils; };
    // The braces in the path show that only the {} of the template is replaced; the path's own {1}
    // is kept as is.
    appli.ouvrir_sur_le_bureau("/tmp/Rapport {1}.html", "Pas ouvert :\n{}");
    // The failure arrives from another thread, and the wake-up signals that a result is waiting to
    // be collected.
    ASSERT_TRUE(essai::attendre_que([&] { return reveils.load() > 0; }));
    relever_travaux(appli);
    EXPECT_EQ(texte_message(appli.dialogue), "Pas ouvert :\n/tmp/Rapport {1}.html");
    // Taken once.
    appli.dialogue = AucunDialogue{};
    relever_travaux(appli);
    EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue));
}

// "Ouvrir l'import" opens the browser's import and the folder of the exported
// file; a folder the desktop does not open is named for the user.
TEST(MiseAJour, UnDossierDImportQuiNeSOuvrePasEstNomme) {
    // The browser starts but the folder opener fails.
    essai::FauxProgrammes faux;
    faux.ajouter("firefox");
    faux.ajouter("xdg-open", {.code = 3});
    EtatAppli appli;
    appli.sur_linux = true;
    std::atomic<int> reveils{0};
    appli.reveil = [&reveils] { ++reveils; };
    // The expected message names the exported file's parent folder, not the file itself.
    ouvrir_import(appli, FichierMotsDePasse{.navigateur = "firefox", .chemin = "/nulle/part/mots-de-passe.csv"});
    ASSERT_TRUE(essai::attendre_que([&] { return reveils.load() > 0; }));
    relever_travaux(appli);
    EXPECT_EQ(texte_message(appli.dialogue),
              "Le dossier n'a pas pu s'ouvrir :\n/nulle/part\n\nOuvre-le dans le gestionnaire de fichiers.");
}

// On Linux "Ouvrir l'import" opens the browser the export came from, at its
// password page, under whichever of its package names this PC has; when it has
// none, it says so rather than open another browser.
TEST(MiseAJour, LImportOuvreLeNavigateurDOuVientLExportOuDitQuIlManque) {
    const std::string manque = "Google Chrome n'est pas installé sur ce PC : l'installer, ou importer le fichier dans "
                               "un autre navigateur (Firefox : about:logins > ⋯ > Importer depuis un fichier).";
    // Each case gives the exporting browser, the fake browsers present, the one expected to start
    // with its arguments, and the message. When only other browsers are present, nothing starts
    // and the message names the missing one.
    const struct {
        const char* navigateur;
        std::vector<std::string> presents;
        std::string lance;  // the program started, empty for none
        std::vector<std::string> arguments;
        std::string message;
    } cas[] = {
        {"chrome", {"firefox", "google-chrome-stable"}, "google-chrome-stable", {"chrome://password-manager/passwords"}, ""},
        {"chrome", {"firefox"}, "", {}, manque},
        {"firefox", {"firefox-esr", "chromium"}, "firefox-esr", {"about:logins"}, ""},
        {"operagx", {"opera", "firefox"}, "", {}, "Opera GX n'est pas installé sur ce PC : l'installer, ou importer le "
                                                   "fichier dans un autre navigateur (Firefox : about:logins > ⋯ > "
                                                   "Importer depuis un fichier)."},
    };
    // Only the fakes and the few tools they run: whatever browsers this machine has are not asked.
    essai::DossierEssai outils("bv-outils");
    // Links each tool the fakes run into a scratch folder, taking the first of /usr/bin and /bin
    // that has it, so PATH can exclude this machine's real browsers.
    for (const char* outil : {"sh", "date", "env", "mv", "cat"})
        for (const char* dossier : {"/usr/bin", "/bin"})
            if (std::filesystem::exists(std::filesystem::path(dossier) / outil)) {
                std::filesystem::create_symlink(std::filesystem::path(dossier) / outil, outils / outil);
                break;
            }
    for (const auto& c : cas) {
        essai::FauxProgrammes faux;
        // PATH holds only the fakes, then these tools.
        const std::string seuls = (faux.dossier() / "bin").string() + ":" + outils.chemin().string();
        essai::VariableEnv path("PATH", seuls.c_str());
        for (const auto& p : c.presents) faux.ajouter(p);
        faux.ajouter("xdg-open");
        EtatAppli appli;
        appli.sur_linux = true;
        ouvrir_import(appli, FichierMotsDePasse{.navigateur = c.navigateur, .chemin = "/nulle/part/export.csv"});
        // The folder is opened in every case, after the browser when one starts.
        ASSERT_TRUE(essai::attendre_que([&] { return !faux.appels("xdg-open").empty(); })) << c.navigateur;
        // Only when a browser should start is its call awaited and its password-page argument
        // checked.
        if (!c.lance.empty()) {
            ASSERT_TRUE(essai::attendre_que([&] { return !faux.appels(c.lance).empty(); })) << c.navigateur;
            EXPECT_EQ(faux.appels(c.lance).front().arguments, c.arguments) << c.navigateur;
        }
        // No other present browser may be started, even one that could take the file.
        for (const auto& p : c.presents)
            if (p != c.lance) {
                EXPECT_TRUE(faux.appels(p).empty()) << c.navigateur << " " << p;
            }
        // An empty string means no message dialog.
        EXPECT_EQ(texte_message(appli.dialogue), c.message) << c.navigateur;
    }
}

// ligne_active maps a route and a step to the highlighted row of the step bar. The same step can
// light different rows on different routes: PageCopie is row 4 on a save and row 3 on a restore.
TEST(PanneauLateral, LigneActiveDeLaBarreDEtapes) {
    using P = Parcours;
    using E = Etape;
    const std::tuple<P, E, int> cas[] = {
        {P::ParcoursMigration, E::PageNettoyage, 1},      {P::ParcoursMigration, E::PageDestination, 3},
        {P::ParcoursMigration, E::PageFinCopie, 4},       {P::ParcoursSauvegarde, E::PageCopie, 4},
        {P::ParcoursRestauration, E::PageReception, 1},   {P::ParcoursRestauration, E::PageCopie, 3},
        {P::ParcoursRestauration, E::PageRapport, 4},     {P::ParcoursRestauration, E::PageChoixElements, 1},
    };
    for (const auto& [parcours, etape, ligne] : cas) EXPECT_EQ(ligne_active(parcours, etape), ligne) << int(etape);
    // On the progress page a cleaning lights its own row, a capture the copy's.
    for (const auto& [travail, ligne] :
         {std::pair{TravailFini::FiniNettoyage, 1}, std::pair{TravailFini::FiniCapture, 4}}) {
        // On the progress page, etape_montree picks the step to highlight from the running job's
        // kind.
        EtatAppli appli;
        lancer_travail(appli, travail);
        EXPECT_EQ(ligne_active(appli.parcours, etape_montree(appli)), ligne) << int(travail);
    }
}

// Going home is refused while a job runs, and the step stays on the progress page. Once the job is
// gone, it goes home, stops and drops the receive, and sets the flag that cancels size estimation.
TEST(PanneauLateral, AccueilRefuseTantQuUnTravailTourne) {
    EtatAppli appli;
    appli.etape = Etape::PageReception;
    appli.reception = Reception{"/nulle/part", std::make_shared<EtatReception>("123456")};
    auto etat = appli.reception->etat;
    lancer_travail(appli, TravailFini::FiniCapture);
    revenir_accueil(appli);
    EXPECT_EQ(appli.etape, Etape::PageCopie);
    // Removes the job as if it had ended, without collecting it.
    appli.page_progression.reset();
    appli.etape = Etape::PageReception;
    revenir_accueil(appli);
    EXPECT_EQ(appli.etape, Etape::PageAccueil);
    EXPECT_FALSE(appli.reception);
    EXPECT_TRUE(etat->arret);
    EXPECT_TRUE(*appli.annuler_estimation);
}

// Clicks cycle the theme from Clair to sombre, then auto, then clair. Each choice is written to
// interface.json, and the file's other keys are kept.
TEST(PanneauLateral, TroisClicsDeThemeReviennentAuDepart) {
    DossierEssai config;
    // Points the config folder at a scratch folder, so the test reads and writes only there.
    essai::VariableEnv xdg("XDG_CONFIG_HOME", config.chemin().c_str());
    // The cycle starts from theme_choisi rather than the stored theme, and the autre key must
    // survive every write.
    essai::ecrire_fichier(dossier_config() / "interface.json", R"({"autre": [1, 2], "theme": "sombre"})");
    EtatAppli appli;
    appli.theme_choisi = ChoixTheme::Clair;
    const char* attendus[] = {"sombre", "auto", "clair"};
    for (const char* attendu : attendus) {
        changer_theme(appli);
        const auto reglages = charger_interface();
        EXPECT_EQ(reglages["theme"], attendu);
        EXPECT_EQ(reglages["autre"], nlohmann::json::array({1, 2}));
    }
    EXPECT_EQ(appli.theme_choisi, ChoixTheme::Clair);
}

TEST(PanneauLateral, FermerAvantRestaurerSeulementCeQueLeDialogueNommaitEtUneFois) {
    // Unknown names are dropped and the rest are lowercased. The result follows a fixed order,
    // outlook before chrome before opera, not the input's order, and empty input gives an empty
    // list.
    EXPECT_EQ(programmes_a_fermer_restauration({"CHROME.EXE", "outlook.exe", "inconnu.exe", "Opera.exe"}),
              (std::vector<std::string>{"outlook.exe", "chrome.exe", "opera.exe"}));
    EXPECT_TRUE(programmes_a_fermer_restauration({}).empty());
}

}  // namespace
}  // namespace bv
