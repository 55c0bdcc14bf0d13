// The new PC's launchers: opening a migration folder, receiving one over the
// network, the Windows software check and the restoration job.

#include <fcntl.h>

#include <algorithm>

#include "capture/profils.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "restauration/plan_linux.hpp"
#include "restauration/rapport.hpp"
#include "restauration/rapport_migration.hpp"
#include "travaux/outils_restauration.hpp"
#include "travaux/travaux.hpp"
#include "veille/veille.hpp"
#include "vers_linux/bureau.hpp"
#include "vers_linux/installation.hpp"

namespace bv {

namespace {

// Elements a Linux target leaves alone, so they start unticked there.
bool non_restaure_sous_linux(std::string_view id) {
    // Only this one case starts unticked on Linux: any id under "appdata." and three exact office
    // ids; every other element starts ticked there.
    return id.starts_with("appdata.") || id == "office.autocomplete" || id == "office.pensebetes" ||
           id == "office.blocs";
}

}  // namespace

// When the manifest cannot be read, the software inventory is not read at all, and an empty one
// goes back with the error.
DossierLu lire_dossier_migration(const std::filesystem::path& dossier) {
    auto lu = lire_manifeste(dossier);
    if (!lu) return {std::move(lu), {}};
    auto inventaire = lire_inventaire_logiciels(dossier);
    return {std::move(lu), std::move(inventaire)};
}

// The folder is read on the calling thread; the result then goes through the same path as a folder
// read elsewhere.
void EtatTravaux::ouvrir_dossier_migration(std::filesystem::path dossier, std::optional<std::string> code) {
    DossierLu lu = lire_dossier_migration(dossier);
    ouvrir_dossier_lu(std::move(dossier), std::move(lu.manifeste), std::move(lu.inventaire), std::move(code));
}

void EtatTravaux::ouvrir_dossier_lu(std::filesystem::path dossier, Resultat<Manifeste> lu, Inventaire inventaire_lu,
                                    std::optional<std::string> code) {
    // An unreadable manifest only shows its error: the folder already open, its ticks and the
    // current page all stay as they were.
    if (!lu) {
        dialogue = DialogueMessage{lu.erreur()};
        return;
    }
    Manifeste m = std::move(lu).valeur();
    // One tick per manifest element, in the same order: elements_restaurer_coches[i] stands for
    // m.elements[i], and cles_cochees relies on that pairing.
    elements_restaurer_coches.clear();
    for (const auto& element : m.elements)
        elements_restaurer_coches.push_back(!(sur_linux && non_restaure_sous_linux(element.id)));
    client = m.client;
    technicien = m.tech;
    // No code given becomes the empty string here; demarrer_restauration turns a blank back into
    // no code through code_a_essayer.
    code_restauration = code.value_or(std::string());
    inventaire = std::move(inventaire_lu);
    manifeste = std::move(m);
    dossier_migration = dossier;

    profils_cible.clear();
    // On Linux the only target is QMX_CIBLE when that variable is set, else the home folder. On
    // Windows every profile lister_profils finds is offered, and index_cible 0 picks the first.
    if (sur_linux) {
        if (const char* cible = std::getenv("QMX_CIBLE"))
            profils_cible.push_back(cible);
        else
            profils_cible.push_back(texte_chemin(dossier_maison()));
    } else {
        for (const auto& profil : lister_profils()) profils_cible.push_back(texte_chemin(profil));
    }
    index_cible = 0;
    // Software state from an earlier folder is dropped. Until a list arrives, logiciels_restaurer
    // holds no vector, so lignes_a_restaurer yields nothing.
    restauration_en_attente.reset();
    logiciels_restaurer = VerificationEnCours{};
    logiciels_coches.clear();

    if (sur_linux) {
        // A new slot: a plan still being made for an earlier folder is never seen.
        plan_linux.reset();
        obstacle_plan.reset();
        // The task gets these shared slots by copy. A task of an earlier folder still fills its
        // own old slots, which no longer reach the window.
        resultat_plan = std::make_shared<EmplacementPlanLinux>();
        resultat_obstacle_plan = std::make_shared<EmplacementResultat<std::optional<std::string>>>();
        taches.lancer([dossier = dossier_migration, resultat = resultat_plan, obstacle = resultat_obstacle_plan] {
            // What stands in the way of the packages is looked at here, off the
            // window's thread, and handed over before the plan it is shown with.
            auto prive = std::make_shared<EmplacementPlanLinux>();
            fil_plan_linux(dossier, prive);
            auto plan = prive->prendre();
            if (!plan) return;
            obstacle->deposer(obstacle_paquets(plan->plan.distribution.famille));
            resultat->deposer(std::move(*plan));
        });
    } else if (!inventaire.winget.empty()) {
        verifier_logiciels();
    }
    etape = Etape::PageChoixRestauration;
}

void EtatTravaux::lancer_reception() {
    // The receiving folder lies under the home folder and is named from the local date and time to
    // the minute; dossier_reception_libre decides the final path.
    recevoir_dans(dossier_reception_libre(dossier_maison() / "Brenvik-Vodezevur", date_locale("%Y-%m-%d_%H%M")));
}

void EtatTravaux::recevoir_dans(const std::filesystem::path& dossier) {
    auto progression = std::make_shared<Progression>(0);
    // Its server and announcer are tasks of the window, ended when it closes.
    auto demarree = demarrer_reception(dossier, progression, taches);
    // When reception cannot start, only its error is shown: the folder is not remembered and the
    // page stays.
    if (!demarree) {
        dialogue = DialogueMessage{demarree.erreur()};
        return;
    }
    retenir_dossier_reception(dossier);
    reception = std::move(demarree).valeur();
    progression_reception = std::move(progression);
    etape = Etape::PageReception;
}

void EtatTravaux::verifier_logiciels() {
    // The status and error texts are reached under their own locks, as the listing task may touch
    // them. The old error is cleared so that it does not appear next to the new check.
    logiciels_restaurer = VerificationEnCours{};
    resultat_verif_logiciels = std::make_shared<EmplacementListeWinget>();
    {
        std::lock_guard garde(statut_verif_logiciels->verrou);
        statut_verif_logiciels->texte = "Vérification des logiciels déjà installés sur ce PC…";
    }
    {
        std::lock_guard garde(erreur_verif_logiciels->verrou);
        erreur_verif_logiciels->texte.reset();
    }
    taches.lancer([resultat = resultat_verif_logiciels] { fil_liste_winget(resultat); });
}

// Ticks pair with packages by index. Only the shorter length counts: with 5 packages and 3 ticks,
// packages 4 and 5 are never chosen.
std::vector<Paquet> EtatTravaux::lignes_a_restaurer() const {
    std::vector<Paquet> lignes;
    const auto* liste = std::get_if<std::vector<Paquet>>(&logiciels_restaurer);
    if (!liste) return lignes;
    const std::size_t n = std::min(liste->size(), logiciels_coches.size());
    for (std::size_t i = 0; i < n; ++i)
        if (logiciels_coches[i]) lignes.push_back((*liste)[i]);
    return lignes;
}

namespace {

// The same pairing by index gives the ids of the ticked manifest elements, in manifest order.
std::vector<std::string> cles_cochees(const Manifeste& manifeste, const std::vector<bool>& coches) {
    std::vector<std::string> cles;
    const std::size_t n = std::min(manifeste.elements.size(), coches.size());
    for (std::size_t i = 0; i < n; ++i)
        if (coches[i]) cles.push_back(manifeste.elements[i].id);
    return cles;
}

// The rows of a plan list the user left ticked.
std::vector<EntreePlan> entrees_cochees(const std::vector<EntreePlan>& liste, const std::vector<bool>& marques) {
    std::vector<EntreePlan> gardes;
    for (std::size_t i = 0; i < std::min(liste.size(), marques.size()); ++i)
        if (marques[i]) gardes.push_back(liste[i]);
    return gardes;
}

// What a restoration is asked for, as the restore choice page holds it.
struct DemandeRestauration {
    std::filesystem::path dossier;
    std::vector<bool> elements, paquets, flatpaks, logiciels;
    std::vector<std::string> profils;
    std::size_t index_cible = 0;
    std::string code;
    // The defaulted comparison covers every field, so any change of folder, tick, target or code
    // makes two requests differ.
    bool operator==(const DemandeRestauration&) const = default;
};

DemandeRestauration demande_restauration(const EtatTravaux& a) {
    return {a.dossier_migration, a.elements_restaurer_coches, a.paquets_coches, a.flatpaks_coches,
            a.logiciels_coches,  a.profils_cible,             a.index_cible,    a.code_restauration};
}

}  // namespace

std::function<bool(const EtatTravaux&)> EtatTravaux::restauration_inchangee() const {
    // Snapshots the request as it stands now. The predicate stays true only while the state still
    // matches it; after any change, relever_controle drops the running measurement.
    return [demande = demande_restauration(*this)](const EtatTravaux& a) { return demande_restauration(a) == demande; };
}

void EtatTravaux::lancer_restauration() {
    // Without a plan, the empty plan counts no packages.
    const PlanLinux plan = plan_linux.value_or(PlanLinux{});
    const std::size_t logiciels = sur_linux ? entrees_cochees(plan.natifs, paquets_coches).size() +
                                                  entrees_cochees(plan.flatpaks, flatpaks_coches).size()
                                            : lignes_a_restaurer().size();
    // With software to install, the restore starts at once without measuring bytes, because its
    // progress then counts packages.
    if (logiciels > 0) {
        demarrer_restauration(std::nullopt);
        return;
    }
    // The migration folder may lie on a share that stops answering: measured on a
    // task while the page says so; leaving the page or changing the choice drops it.
    lancer_controle(std::string(preparation_restauration), restauration_inchangee(),
                    [dossier = dossier_migration, elements = manifeste.elements,
                     cles = cles_cochees(manifeste, elements_restaurer_coches),
                     linux = sur_linux]() -> std::function<void(EtatTravaux&)> {
                        // The measuring runs on the task; only the returned function runs on the
                        // window, and it starts the restore with the byte count.
                        const std::uint64_t octets = linux ? taille_a_restaurer_linux(dossier, elements, cles)
                                                           : taille_a_restaurer(dossier, elements, cles);
                        return [octets](EtatTravaux& appli) { appli.demarrer_restauration(octets); };
                    });
}

void EtatTravaux::demarrer_restauration(std::optional<std::uint64_t> octets) {
    const std::vector<std::string> cles = cles_cochees(manifeste, elements_restaurer_coches);
    const std::filesystem::path maison = dossier_maison();
    // When the index points past the listed profiles (for example, none were found), the home
    // folder is the target.
    const std::filesystem::path cible =
        index_cible < profils_cible.size() ? std::filesystem::path(profils_cible[index_cible]) : maison;
    // Blanks are stripped first, so a code made only of blanks reaches the restore as no code at
    // all.
    const std::optional<std::string> code = code_a_essayer(sans_blancs(code_restauration));
    // The report context is fixed when the restore starts, including its local date and time.
    contexte_rapport = ContexteRapport{sans_blancs(client), sans_blancs(technicien), sans_blancs(numero_bon),
                                       texte_chemin(cible), date_locale("%Y-%m-%d %H:%M")};

    auto progression = std::make_shared<Progression>(0);
    resultat_restauration = std::make_shared<EmplacementRestauration>();

    TravailRestauration travail;
    travail.dossier = dossier_migration;
    travail.manifeste = manifeste;
    travail.cles = cles;
    travail.profil_cible = cible;
    travail.code = code;
    travail.progression = progression;
    travail.resultat = resultat_restauration;
    if (sur_linux) {
        // The plan as shown, and its rows the user left ticked.
        travail.plan = plan_linux.value_or(PlanLinux{});
        travail.natifs_choisis = entrees_cochees(travail.plan.natifs, paquets_coches);
        travail.flatpaks_choisis = entrees_cochees(travail.plan.flatpaks, flatpaks_coches);
        const std::size_t logiciels = travail.natifs_choisis.size() + travail.flatpaks_choisis.size();
        if (logiciels > 0) {
            // Progress counts packages when any are chosen: 3 ticked rows make a total of 3 with
            // en_logiciels set. Otherwise it counts the measured bytes, or 0 when there is no
            // count.
            progression->en_logiciels.store(true);
            progression->total.store(logiciels);
        } else {
            progression->total.store(octets.value_or(0));
        }
        taches.lancer([travail = std::move(travail)]() mutable { fil_restauration_linux(std::move(travail)); },
                      [progression] { progression->annuler = true; });
    } else {
        travail.paquets_winget = lignes_a_restaurer();
        // Path keys are compared, so the restore knows whether the target profile is the one
        // running this program.
        travail.session_courante = cle_chemin(cible) == cle_chemin(maison);
        if (!travail.paquets_winget.empty()) {
            progression->en_logiciels.store(true);
            progression->total.store(travail.paquets_winget.size());
        } else {
            progression->total.store(octets.value_or(0));
        }
        taches.lancer([travail = std::move(travail)]() mutable { fil_restauration_windows(std::move(travail)); },
                      [progression] { progression->annuler = true; });
    }

    afficher_progression(progression, "Restauration en cours", remplir("Dans : {}", {contexte_rapport->cible}),
                         TravailFini::FiniRestauration);
}

std::optional<bool> EtatTravaux::verifier_code_saisi() {
    // A manifest without a witness gives nothing to check the code against.
    if (!manifeste.temoin) return std::nullopt;
    const std::string& temoin = *manifeste.temoin;
    // The same code against the same witness is answered from the last check. Its correct field
    // stays none while that check is still running.
    if (verification_code && verification_code->code == code_restauration && verification_code->temoin == temoin)
        return verification_code->correct;
    // One check at a time: a text typed meanwhile is checked once it ends.
    if (tache_code.en_cours()) return std::nullopt;
    // The pair is recorded before the task starts, with no answer yet, so later calls with this
    // same code wait for it instead of starting another check.
    verification_code = VerificationCode{code_restauration, temoin, std::nullopt};
    tache_code = taches.calculer<bool>(
        [code = code_restauration, temoin](const std::atomic<bool>&) { return verifier_code(code, temoin); });
    return std::nullopt;
}

void EtatTravaux::enregistrer_rapport() {
    // Only one save at a time, and only for a restore that ended well and has its report context.
    if (tache_rapport.en_cours() || !rapport_restauration || !rapport_restauration->ok() || !contexte_rapport) return;
    const FinRestauration& fin = **rapport_restauration;
    tache_rapport = taches.calculer<std::optional<std::string>>(
        [rapport = fin.rapport, installations = fin.installations, installations_linux = fin.installations_linux,
         contexte = *contexte_rapport, manifeste = manifeste,
         manuels = inventaire.manuels, linux = sur_linux, echecs = ouvertures_echouees,
         reveil = reveil](const std::atomic<bool>&) -> std::optional<std::string> {
            const fs::path cible(contexte.cible);
            // The Documents folder of the target profile, looked up the Linux or the Windows way.
            const fs::path documents =
                linux ? dossier_linux_pour(cible, "Documents") : dossier_connu(cible, "Documents");
            const std::string html = rapport_migration(rapport, manifeste, contexte.client, contexte.technicien,
                                                       contexte.numero_bon, cible, contexte.date, manuels,
                                                       installations, installations_linux);
            // Run as the administrator for someone else's profile, the report is theirs.
            const Descripteur dossier_cible(::open(cible.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const auto a_qui = dossier_cible.valide() ? proprietaire_a_donner(dossier_cible.fd()) : std::nullopt;
            const auto ecrit = enregistrer_rapport_html(
                documents, nom_fichier_rapport(contexte.client, manifeste.utilisateur, date_locale("%Y-%m-%d")), html,
                a_qui);
            // A returned text is an error for the window. Success returns none, and a failed
            // opening is reported through issue_impression instead.
            if (!ecrit) return remplir("Rapport non enregistré : {}", {ecrit.erreur()});
            const fs::path& chemin = *ecrit;
            ouvrir_externe(chemin.string(),
                           issue_impression(echecs, reveil, chemin,
                                            "Rapport enregistré, mais il n'a pas pu s'ouvrir :\n{}\n\nOuvre ce "
                                            "fichier dans un navigateur pour l'imprimer."));
            return std::nullopt;
        });
}

void EtatTravaux::exporter_ostaro(fs::path dossier) {
    // A click while an export is still running is ignored.
    if (tache_ostaro.en_cours()) return;
    tache_ostaro = taches.calculer<std::optional<std::string>>(
        [migration = dossier_migration, dossier = std::move(dossier),
         nom = nom_profil_ostaro(manifeste.pc, client)](const std::atomic<bool>&) -> std::optional<std::string> {
            auto ecrit = exporter_profil_ostaro(migration, dossier, nom);
            // The three outcomes are an error text, no message when the result holds no path, or a
            // message naming the saved path.
            if (!ecrit) return ecrit.erreur();
            if (!*ecrit) return std::nullopt;
            return remplir("Profil enregistré :\n{}\n\nIl s'ouvre dans Ostaro.", {texte_chemin(**ecrit)});
        });
}

void EtatTravaux::chercher_profil_ostaro() {
    // The earlier answer is cleared so it is not shown while the new look runs on the task.
    profil_ostaro.reset();
    tache_profil_ostaro = taches.calculer<bool>(
        [migration = dossier_migration](const std::atomic<bool>&) { return profil_ostaro_present(migration); });
}

void EtatTravaux::effacer_exports() {
    // Nothing is wiped unless the restore ended well and listed plain password exports.
    if (!rapport_restauration || !rapport_restauration->ok()) return;
    auto& rapport = rapport_restauration->valeur().rapport;
    auto& fichiers = rapport.fichiers_mots_de_passe;
    if (fichiers.empty()) return;
    effacer_mots_de_passe_clairs(fichiers);
    // Once wiped, the list is emptied, so a second call stops at the empty check above.
    fichiers.clear();
    // Nothing is left to import: the page and the saved report no longer ask for it.
    std::erase_if(rapport.a_faire,
                  [](const std::string& ligne) { return ligne == a_faire_import_windows || ligne == a_faire_import_linux; });
}

}  // namespace bv
