#pragma once
// What the window's pages and its jobs share, apart from any drawing: where the
// flow stands (step, dialog), every job's parameters and shared slots, and the
// launchers that turn a click into state changes and, where work is needed,
// one task holding copies of what it needs. The window (ui) draws from it and
// calls its launchers; tests drive it without a display. Only the interface
// thread touches it; worker threads see nothing but the shared slots handed
// to them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audit/audit.hpp"
#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "commun/identite.hpp"
#include "commun/progression.hpp"
#include "commun/taches.hpp"
#include "elements/element.hpp"
#include "elements/tailles.hpp"
#include "logiciels/inventaire.hpp"
#include "logiciels/plan.hpp"
#include "modele/manifeste.hpp"
#include "nettoyeur/nettoyeur.hpp"
#include "reseau/decouverte.hpp"
#include "reseau/reception.hpp"
#include "restauration/plan_linux.hpp"
#include "restauration/travail.hpp"
#include "secret/protection.hpp"
#include "travaux/fichiers_prives.hpp"

namespace bv {

// The pages, in the order of their numbers (a value above 9 shows the reception page).
enum class Etape : std::uint8_t {
    PageAccueil = 0,
    PageNettoyage = 1,
    PageChoixElements = 2,
    PageDestination = 3,
    PageCopie = 4,
    PageFinCopie = 5,
    PageSource = 6,
    PageReception = 7,
    PageChoixRestauration = 8,
    PageRapport = 9,
};

enum class Parcours : std::uint8_t { ParcoursMigration, ParcoursSauvegarde, ParcoursRestauration };

// The job the progress page follows, and so what its end leads to.
enum class TravailFini : std::uint8_t { FiniNettoyage = 0, FiniCapture = 1, FiniReception = 2, FiniRestauration = 3 };

// What a confirmation button asks for.
// `RestaurerDansDossiersExistants`: the user agreed that a restoration adds files
// to existing folders outside the target profile; the other checks then go on.
enum class ActionDialogue : std::uint8_t {
    FermerEtCapturer,
    CapturerSansFermer,
    FermerEtRestaurer,
    ArreterEtQuitter,
    RestaurerDansDossiersExistants,
};

struct AucunDialogue {};
struct DialogueMessage {
    std::string texte;
};
struct DialogueConfirmation {
    std::string titre;
    std::string texte;
    std::string bouton;
    ActionDialogue action = ActionDialogue::CapturerSansFermer;
    // The optional second button and its action.
    std::optional<std::string> second_bouton;
    ActionDialogue seconde_action = ActionDialogue::CapturerSansFermer;
};
struct DialogueAPropos {};
using Dialogue = std::variant<AucunDialogue, DialogueMessage, DialogueConfirmation, DialogueAPropos>;

// One browser whose site passwords the user exports by hand and joins to the capture.
struct ExportMotsDePasse {
    // Where the export chosen led when it was joined (links resolved), and the
    // file it was then: the capture seals and wipes only that file.
    std::optional<std::filesystem::path> fichier;
    std::string navigateur;
    std::string nom;
    std::string adresse;
    std::optional<IdentiteFichier> identite;
};

struct EchantillonDebit {
    std::chrono::steady_clock::time_point instant;
    std::uint64_t fait = 0;
};

struct PageProgression {
    std::string titre;
    std::string sous_titre;
    std::vector<EchantillonDebit> echantillons;
    std::shared_ptr<Progression> progression;
    TravailFini travail_fini = TravailFini::FiniCapture;
};

// Client, technician, work order, restore target and date, for the report page.
struct ContexteRapport {
    std::string client;
    std::string technicien;
    std::string numero_bon;
    std::string cible;
    std::string date;
};

// A text a worker writes and the window copies, each under the lock.
struct TextePartage {
    std::mutex verrou;
    std::string texte;
};
struct TexteOptionnelPartage {
    std::mutex verrou;
    std::optional<std::string> texte;
};
struct TextesPartages {
    std::mutex verrou;
    std::vector<std::string> textes;
};

// What tells the user, through `echecs` and a frame woken by `reveil`, that the
// desktop could not open what it was handed: `message`, which names it.
std::function<void(bool)> issue_ouverture(std::shared_ptr<TextesPartages> echecs, std::function<void()> reveil,
                                          std::string message);
// The same for a file handed to the desktop to print: `modele` filled with `chemin`.
std::function<void(bool)> issue_impression(std::shared_ptr<TextesPartages> echecs, std::function<void()> reveil,
                                const std::filesystem::path& chemin, std::string_view modele);

// The Windows software check: still running, ended without a list, or the
// winget packages to reinstall.
struct VerificationEnCours {};
struct VerificationEchouee {};
using LogicielsRestaurer = std::variant<VerificationEnCours, VerificationEchouee, std::vector<Paquet>>;

using DrapeauPartage = std::shared_ptr<std::atomic<bool>>;

struct EtatTravaux;

// A source profile read on a task for a click: its folder may lie on a disk
// that does not answer. The element page shows it in the place of its list,
// with "Annuler"; until it answers, the list and marks of the profile before
// stay as they were, and going back to them is only dropping the read.
struct ProfilLu {
    std::vector<Element> elements;
    std::vector<ExportMotsDePasse> exports;
    // The row a Firefox export is joined to, once one is met (see `ligne_firefox`).
    std::optional<ExportMotsDePasse> ligne_firefox;
};
struct LectureProfil {
    std::filesystem::path dossier;
    bool de_ce_pc = true;
    bool session_actuelle = false;
    Tache<ProfilLu> lu;
};
// A profile whose read "Annuler" dropped while no list had been read: the
// element page offers to read it again, and nothing goes on without a list.
struct ProfilNonLu {
    std::filesystem::path dossier;
    bool de_ce_pc = true;
    bool session_actuelle = false;
};

// A click whose checks, or a page whose contents, read a disk that may not
// answer (a network share, a disk waking up): the reading runs on a task while
// the page of `etape` shows `texte` and stays usable. Its outcome is carried out
// on the interface thread once it has answered, unless by then the window has
// left that page or `toujours_voulu` no longer holds (what was checked has
// changed): the task is then abandoned and whatever it gives is never seen.
struct ControleEnCours {
    Etape etape = Etape::PageAccueil;
    std::string texte;
    std::function<bool(const EtatTravaux&)> toujours_voulu;
    Tache<std::function<void(EtatTravaux&)>> issue;
};

// The restore choice's protection code, checked against the witness on a task
// (one Argon2id run): the last (typed text, witness) pair sent to it and its
// answer once known.
struct VerificationCode {
    std::string code;
    std::string temoin;
    std::optional<bool> correct;
};


struct EtatTravaux {
    EtatTravaux() = default;
    EtatTravaux(const EtatTravaux&) = delete;
    EtatTravaux& operator=(const EtatTravaux&) = delete;
    // Cancels the tasks still running and gives them a moment to stop, then
    // wipes the clear site-password files of the last restoration.
    ~EtatTravaux();

    // Every job the window starts, as a task.
    Taches taches;

    Parcours parcours = Parcours::ParcoursMigration;
    Etape etape = Etape::PageAccueil;
    Dialogue dialogue = AucunDialogue{};
    bool quitter_confirme = false;

    // Cleaning step
    std::vector<ArticleNettoyage> articles_nettoyage;
    std::vector<bool> articles_coches;
    std::shared_ptr<ResultatsAnalyse> resultats_analyse = std::make_shared<ResultatsAnalyse>();
    DrapeauPartage analyse_finie = std::make_shared<std::atomic<bool>>(false);
    // The items of a flow just started, read on a task; taken while the page shows.
    Tache<std::vector<ArticleNettoyage>> lecture_nettoyage;
    std::uint64_t octets_liberes = 0;
    // The cleaning job's account of each item, and once it has ended, what the
    // cleaning page shows in the place of its choices.
    std::shared_ptr<EmplacementNettoyage> resultat_nettoyage = std::make_shared<EmplacementNettoyage>();
    std::optional<BilanNettoyage> bilan_nettoyage;

    // Capture source and elements
    std::vector<std::string> profils_source;
    std::string dossier_profil;
    bool session_actuelle = true;
    bool profil_de_ce_pc = true;
    std::vector<Element> elements;
    std::vector<bool> elements_coches;
    std::shared_ptr<EstimationTailles> estimation_tailles = std::make_shared<EstimationTailles>();
    DrapeauPartage annuler_estimation = std::make_shared<std::atomic<bool>>(false);
    std::vector<ExportMotsDePasse> exports_mdp;
    // Firefox's passwords travel with its profile, so it has no row of its own;
    // when the measure meets an export Firefox wrote, this row (the session's
    // Firefox-family browser) joins the others to take it.
    std::optional<ExportMotsDePasse> ligne_firefox;
    std::optional<LectureProfil> lecture_profil;
    std::optional<ProfilNonLu> profil_non_lu;
    bool cliche_windows = false;
    bool effacer_exports_clairs = true;

    // Identity
    std::string client;
    std::string technicien;
    std::string numero_bon;

    // Destination
    bool vers_reseau = false;
    std::string dossier_destination;
    std::vector<PcTrouve> pcs_trouves;
    bool recherche_en_cours = false;
    std::shared_ptr<ResultatDecouverte> decouverte = std::make_shared<ResultatDecouverte>();
    std::string adresse_saisie;
    std::string code_saisi;
    CodeProtection code_protection;

    // Capture job and its end
    std::string libelle_destination;
    std::optional<std::string> dossier_capture;
    std::shared_ptr<EmplacementCapture> resultat_capture = std::make_shared<EmplacementCapture>();
    std::optional<ResultatCapture> fin_capture;
    std::optional<Audit> audit_capture;
    std::optional<PageProgression> page_progression;

    // Reception
    std::optional<Reception> reception;
    std::shared_ptr<Progression> progression_reception;  // null when no reception runs

    // Restoration source and choices
    std::filesystem::path dossier_migration;
    Manifeste manifeste;
    Inventaire inventaire;
    std::vector<bool> elements_restaurer_coches;
    std::vector<std::string> profils_cible;
    std::size_t index_cible = 0;
    std::string code_restauration;
    std::vector<std::string> deja_installes;
    // Restore choice and plan panel: the Linux plan of the opened folder, absent
    // until its worker has answered, and that worker's slot.
    std::optional<PlanLinux> plan_linux;
    std::shared_ptr<EmplacementPlanLinux> resultat_plan = std::make_shared<EmplacementPlanLinux>();
    // Why the plan may be empty: the folder's software list could not be read.
    std::string avertissement_plan;
    // Why the plan's packages cannot be installed on this PC (pkexec or the
    // package manager missing), looked at by the plan's worker and handed over
    // before the plan itself; its packages then start unticked.
    std::optional<std::string> obstacle_plan;
    std::shared_ptr<EmplacementResultat<std::optional<std::string>>> resultat_obstacle_plan =
        std::make_shared<EmplacementResultat<std::optional<std::string>>>();
    std::vector<bool> paquets_coches;
    std::vector<bool> flatpaks_coches;
    LogicielsRestaurer logiciels_restaurer = VerificationEnCours{};
    std::vector<bool> logiciels_coches;
    // No list when winget is missing or failed.
    std::shared_ptr<EmplacementListeWinget> resultat_verif_logiciels = std::make_shared<EmplacementListeWinget>();
    std::shared_ptr<TextePartage> statut_verif_logiciels = std::make_shared<TextePartage>();
    std::shared_ptr<TexteOptionnelPartage> erreur_verif_logiciels = std::make_shared<TexteOptionnelPartage>();

    // Restoration job and report
    std::shared_ptr<EmplacementRestauration> resultat_restauration = std::make_shared<EmplacementRestauration>();
    std::optional<Resultat<FinRestauration>> rapport_restauration;
    std::optional<ContexteRapport> contexte_rapport;

    // Platform: false makes the window behave as on the old Windows PC.
    bool sur_linux = true;

    // Capture pages: the programs the last "Programmes ouverts" dialog named (its
    // answer closes no others), and the printable sheets that carry the
    // protection code, removed on the way out (shared with the task writing them).
    std::vector<std::string> programmes_montres;
    std::shared_ptr<FichiersPrives> fiches_privees = std::make_shared<FichiersPrives>();

    // The check a page waits for, at most one.
    std::optional<ControleEnCours> controle;

    // Restore choice: the code's check, and "Restaurer" waiting for its answer
    // (with whether the user already agreed to the existing folders).
    std::optional<VerificationCode> verification_code;
    Tache<bool> tache_code;
    std::optional<bool> restauration_en_attente;

    // The files the end pages write, each then opened, on tasks: the message to
    // show when one fails (or, for the Ostaro profile, where it went).
    Tache<std::optional<std::string>> tache_fiche;
    Tache<std::optional<std::string>> tache_rapport;
    Tache<std::optional<std::string>> tache_ostaro;
    // Report page: the opened folder holds a profile for Ostaro; none until known.
    std::optional<bool> profil_ostaro;
    Tache<bool> tache_profil_ostaro;
    // A file, folder or address handed to the desktop whose opener failed: the
    // message naming it, filled by the opener's waiter, shown by the update.
    std::shared_ptr<TextesPartages> ouvertures_echouees = std::make_shared<TextesPartages>();
    // Called from any thread to have a frame drawn (the window's `reveil`).
    std::function<void()> reveil;
    // Hands `cible` (a path or an address) to the desktop; when the opener cannot
    // start or fails, the message `modele` filled with `cible` is shown, so that
    // the user can open it by hand.
    void ouvrir_sur_le_bureau(const std::string& cible, std::string_view modele);
    static constexpr std::string_view dossier_non_ouvert =
        "Le dossier n'a pas pu s'ouvrir :\n{}\n\nOuvre-le dans le gestionnaire de fichiers.";

    // The end-of-capture page while it reads back the audit of the written folder.
    static constexpr std::string_view lecture_audit = "Lecture de l'audit Linux…";

    // --- Capture-side launchers (lanceurs_capture.cpp)
    void commencer_parcours(Parcours choix);
    // The cleaning page's items once read, and their analysis started; a list
    // read for a page that was left is dropped.
    void relever_lecture_nettoyage();
    void lancer_nettoyage(std::vector<ArticleNettoyage> choisis, std::uint64_t total);
    void choisir_profil_source(std::filesystem::path profil, bool de_ce_pc, bool tester_session);
    // The same for a click: the profile is read on a task (`lecture_profil`),
    // its list taken at a later frame, unless the page was left or the read
    // dropped by then.
    void lancer_lecture_profil(std::filesystem::path profil, bool de_ce_pc, bool tester_session);
    void relever_lecture_profil();
    void estimer_tailles();
    std::vector<Element> elements_choisis();
    void lancer_capture(std::vector<Element> choisis);
    // The 3.5-second search of the new PCs, one per press of "Chercher".
    void lancer_recherche();
    void afficher_progression(std::shared_ptr<Progression> progression, std::string titre, std::string sous_titre,
                              TravailFini travail);
    // Closes programs on a task, as a check of the page (`ControleEnCours`) that
    // says so: `a_fermer` names them there (it may walk /proc), then
    // `fermer_programmes_maintenant` closes them; `ensuite` is carried out once
    // they are closed, unless by then the page was left or `toujours_voulu`
    // no longer holds.
    void fermer_programmes(std::function<std::vector<std::string>()> a_fermer,
                           std::function<bool(const EtatTravaux&)> toujours_voulu,
                           std::function<void(EtatTravaux&)> ensuite);
    static constexpr std::string_view fermeture_programmes = "Fermeture des programmes…";
    // Joins `fichier` to the password row `ligne` when it is a browser's
    // password export, named by what a link leads to; a message says what was
    // joined and where it will be wiped from, or why nothing was. The file may
    // lie on a share that does not answer: it is read as a check of the page.
    void joindre_export_mots_de_passe(std::size_t ligne, std::filesystem::path fichier);
    static constexpr std::string_view verification_export = "Vérification du fichier…";
    // Runs `verification` on a task as `ControleEnCours` says, replacing a check
    // still running; what it returns is carried out at a later frame.
    void lancer_controle(std::string texte, std::function<bool(const EtatTravaux&)> toujours_voulu,
                         std::function<std::function<void(EtatTravaux&)>()> verification);
    // The same, for work that stops when the check is abandoned (`annule` rises).
    void lancer_controle_annulable(
        std::string texte, std::function<bool(const EtatTravaux&)> toujours_voulu,
        std::function<std::function<void(EtatTravaux&)>(const std::atomic<bool>& annule)> travail);
    // Each frame: the check abandoned, or its outcome carried out.
    void relever_controle();
    // "Imprimer la fiche": writes "Fiche-de-sauvegarde.html" into the capture
    // folder without the protection code, and opens for printing a private copy
    // that carries it (the folder's own copy when the capture has no code).
    void imprimer_fiche();

    // --- Restoration-side launchers (lanceurs_restauration.cpp)
    void ouvrir_dossier_migration(std::filesystem::path dossier, std::optional<std::string> code);
    // The opening once the manifest and the software inventory are read.
    void ouvrir_dossier_lu(std::filesystem::path dossier, Resultat<Manifeste> lu, Inventaire inventaire_lu,
                           std::optional<std::string> code);
    void lancer_reception();
    // The reception into that folder, named already.
    void recevoir_dans(const std::filesystem::path& dossier);
    void verifier_logiciels();
    std::vector<Paquet> lignes_a_restaurer() const;
    // Without software to install first, the progress starts from the bytes to
    // restore, counted in the migration folder: on a task, as a check of the
    // restore choice page, the job starting once they are known.
    void lancer_restauration();
    // The job itself; `octets` is the count of bytes to restore when no software comes first.
    void demarrer_restauration(std::optional<std::uint64_t> octets);
    // For a check of "Restaurer": whether the page still asks for the restoration
    // it asked for when the check started (same folder, target, ticks and code).
    std::function<bool(const EtatTravaux&)> restauration_inchangee() const;
    static constexpr std::string_view preparation_restauration = "Préparation de la restauration…";
    void effacer_exports();
    // The answer for `code_restauration` against the manifest's witness; none
    // while unknown, the check then started unless one runs already.
    std::optional<bool> verifier_code_saisi();
    // The report page: the report written then opened, the Ostaro profile
    // written into `dossier`, and whether the folder holds such a profile.
    void enregistrer_rapport();
    void exporter_ostaro(std::filesystem::path dossier);
    void chercher_profil_ostaro();
};

// What opening a migration folder reads of it: the manifest, then, when it
// reads, the software inventory. Nothing of the record: it may run on a task.
struct DossierLu {
    Resultat<Manifeste> manifeste;
    Inventaire inventaire;
};
DossierLu lire_dossier_migration(const std::filesystem::path& dossier);

// "taskkill /IM <name> /F /T" for each name in turn, all of them within
// `delai_fermeture_programmes` (a taskkill that hangs leaves the names after it
// open), then the wait that lets the closed programs let go of their files.
// Stops at once when `annule` rises. For a task: it takes seconds.

inline constexpr std::chrono::seconds delai_fermeture_programmes{10};
void fermer_programmes_maintenant(const std::vector<std::string>& programmes, const std::atomic<bool>& annule);
// The running programs (`processus_en_cours`), unless the walk of /proc takes
// longer than `limite` (a process whose memory is locked holds the read of its
// command line): then none. For a task.
inline constexpr std::chrono::seconds delai_liste_programmes{10};
std::optional<std::set<std::string>> programmes_en_cours_au_plus(std::chrono::milliseconds limite);

}  // namespace bv
