#include "ui/mise_a_jour.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/theme.hpp"

namespace bv {

namespace {

void relever_reception_appairee(EtatAppli& appli) {
    if (appli.etape != Etape::PageReception || !appli.reception) return;
    const auto resume = appli.reception->etat->resume();
    if (resume && appli.progression_reception)
        appli.afficher_progression(appli.progression_reception, "Réception en cours",
                                   remplir("Depuis : {}", {*resume}), TravailFini::FiniReception);
}

void relever_decouverte(EtatAppli& appli) {
    std::optional<std::vector<PcTrouve>> liste;
    {
        std::lock_guard garde(appli.decouverte->verrou);
        liste = std::exchange(appli.decouverte->liste, std::nullopt);
    }
    if (!liste) return;
    appli.recherche_en_cours = false;
    if (appli.adresse_saisie.empty()) {
        if (!liste->empty())
            appli.adresse_saisie = liste->front().adresse;
        else
            appli.dialogue = DialogueMessage{
                "Aucun nouveau PC trouvé.\n\nSur le nouveau PC : Restaurer > « Recevoir par le réseau ». Tu peux "
                "aussi taper son adresse IP."};
    }
    appli.pcs_trouves = std::move(*liste);
}

void relever_verification_logiciels(EtatAppli& appli) {
    if (!std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer)) return;
    auto resultat = appli.resultat_verif_logiciels->prendre();
    if (!resultat) return;
    if (!*resultat) {
        appli.logiciels_restaurer = VerificationEchouee{};
        appli.logiciels_coches.clear();
        return;
    }
    std::vector<std::string> installes;
    for (const auto& paquet : **resultat) installes.push_back(en_minuscules(paquet.id));
    auto a_restaurer = elements_non_exclus(appli.inventaire.winget, installes);
    appli.logiciels_coches.assign(a_restaurer.size(), true);
    appli.logiciels_restaurer = std::move(a_restaurer);
}

// What the desktop could not open (a sheet to print, a folder, an address): the
// user is told where it is.
void relever_ouvertures_echouees(EtatAppli& appli) {
    std::vector<std::string> messages;
    {
        std::lock_guard garde(appli.ouvertures_echouees->verrou);
        messages.swap(appli.ouvertures_echouees->textes);
    }
    if (!messages.empty()) appli.dialogue = DialogueMessage{std::move(messages.back())};
}

void finir_capture(EtatAppli& appli, const std::optional<std::string>& message) {
    if (auto resultat = appli.resultat_capture->prendre())
        appli.fin_capture = std::move(*resultat);
    else
        appli.fin_capture = ResultatCapture(echec(message.value_or(texte_erreur_inconnue())));
    appli.audit_capture.reset();
    appli.etape = Etape::PageFinCopie;
    if (!appli.dossier_capture) return;
    // The folder just written may be on a slow disk or a share that stops
    // answering: the audit is read on a task while the page says so, and left
    // for good once the page is left.
    appli.lancer_controle(
        std::string(EtatAppli::lecture_audit), [](const EtatAppli&) { return true; },
        [dossier = *appli.dossier_capture]() -> std::function<void(EtatAppli&)> {
            std::optional<Audit> lu;
            // A resumed folder may hold a link planted there: only the file itself is read.
            if (auto texte = lire_fichier_sous(dossier, "reglages/audit-linux.json"))
                if (auto audit = lire_audit(*texte)) lu = std::move(*audit);
            return [lu = std::move(lu)](EtatAppli& a) { a.audit_capture = lu; };
        });
}

void finir_reception(EtatAppli& appli, const std::optional<std::string>& message) {
    auto reception = std::exchange(appli.reception, std::nullopt);
    if (reception) {
        const std::string code = reception->etat->code_appairage();
        reception->etat->arreter();
        if (!message) {
            appli.ouvrir_dossier_migration(reception->dossier_reception, code);
            return;
        }
    }
    if (message) {
        appli.dialogue = DialogueMessage{*message};
        appli.etape = Etape::PageSource;
    }
}

void finir_restauration(EtatAppli& appli, const std::optional<std::string>& message) {
    std::optional<Resultat<FinRestauration>> resultat;
    {
        std::lock_guard garde(appli.resultat_restauration->verrou);
        resultat = std::exchange(appli.resultat_restauration->valeur, std::nullopt);
    }
    if (resultat)
        appli.rapport_restauration = std::move(*resultat);
    else
        appli.rapport_restauration = Resultat<FinRestauration>(echec(message.value_or(texte_erreur_inconnue())));
    appli.chercher_profil_ostaro();
    appli.etape = Etape::PageRapport;
}

// The window's own small jobs: the protection code's check (and "Restaurer"
// waiting for it), the files the end pages wrote, the report page's look for an
// Ostaro profile, a chooser's folder and the desktop's answer, a source profile
// read for the element page and the cleaning page's items.
void relever_taches_fenetre(EtatAppli& appli) {
    if (auto correct = appli.tache_code.prendre(); correct && appli.verification_code)
        appli.verification_code->correct = *correct;
    if (appli.restauration_en_attente) {
        if (appli.etape != Etape::PageChoixRestauration)
            appli.restauration_en_attente.reset();
        else if (appli.verifier_code_saisi())
            demander_restauration(appli, *appli.restauration_en_attente);
    }
    for (auto* tache : {&appli.tache_fiche, &appli.tache_rapport, &appli.tache_ostaro})
        if (auto message = tache->prendre(); message && *message) appli.dialogue = DialogueMessage{std::move(**message)};
    if (auto present = appli.tache_profil_ostaro.prendre()) appli.profil_ostaro = *present;
    appli.relever_choix();
    appli.relever_lecture_profil();
    appli.relever_lecture_nettoyage();
}

void relever_fin_travail(EtatAppli& appli) {
    if (!appli.page_progression || !appli.page_progression->progression->termine) return;
    PageProgression page = std::move(*appli.page_progression);
    appli.page_progression.reset();
    const std::optional<std::string> message = page.progression->message_final();
    switch (page.travail_fini) {
        case TravailFini::FiniNettoyage: {
            appli.octets_liberes = page.progression->fait;
            // The cleaning page tells how each item ended, and whether "Annuler" cut it short.
            auto bilan = appli.resultat_nettoyage->prendre();
            if (!bilan) bilan = BilanNettoyage{{}, appli.octets_liberes, page.progression->annuler.load()};
            appli.bilan_nettoyage = std::move(*bilan);
            appli.etape = Etape::PageNettoyage;
            break;
        }
        case TravailFini::FiniCapture: finir_capture(appli, message); break;
        case TravailFini::FiniReception: finir_reception(appli, message); break;
        case TravailFini::FiniRestauration: finir_restauration(appli, message); break;
    }
}

// The close guard's question is about the job that ran: once the job has
// ended there is nothing left to stop, and the page behind says how it ended.
void retirer_question_sans_objet(EtatAppli& appli) {
    if (appli.page_progression) return;
    if (const auto* question = std::get_if<DialogueConfirmation>(&appli.dialogue);
        question && question->action == ActionDialogue::ArreterEtQuitter)
        appli.dialogue = AucunDialogue{};
}

// Escape cancels a text field's edit, a list or a dialog. Where it has nothing
// to cancel, the toolkit moves the keyboard out to the enclosing area and
// frames it: around a card, or the whole page, a frame that means nothing to a
// person. It shows again as soon as the keyboard is used to move.
void cacher_cadre_apres_echap() {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) GImGui->NavDisableHighlight = true;
}

// Fills the central part of the window with palette colour 0 and the page's margins.
void panneau_des_pages(EtatAppli& appli) {
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    constexpr float largeur_laterale = 250.0f;
    debut_fenetre_fixe("##panneau_central",
                       {.position = ImVec2(vue->WorkPos.x + largeur_laterale, vue->WorkPos.y),
                        .taille = ImVec2(vue->WorkSize.x - largeur_laterale, vue->WorkSize.y),
                        .fond = couleur_imgui(appli.palette.couleur(Role::FondPage))});
    // Inner margins 32 left and right, 26 top and 22 bottom: a child placed inside them.
    ImGui::SetCursorPos(ImVec2(32, 26));
    const ImVec2 taille = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("##marges", ImVec2(taille.x - 32, taille.y - 22), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    panneau_central(appli);
    ImGui::EndChild();
    ImGui::End();
}

}  // namespace

std::string texte_erreur_inconnue() { return "Erreur inconnue."; }

std::vector<Paquet> elements_non_exclus(const std::vector<Paquet>& paquets, const std::vector<std::string>& exclus) {
    const std::set<std::string> ensemble(exclus.begin(), exclus.end());
    std::vector<Paquet> gardes;
    for (const auto& paquet : paquets)
        if (!ensemble.count(en_minuscules(paquet.id))) gardes.push_back(paquet);
    return gardes;
}

void relever_travaux(EtatAppli& appli) {
    appli.taches.relever();
    relever_reception_appairee(appli);
    relever_decouverte(appli);
    relever_plan_linux(appli);
    relever_verification_logiciels(appli);
    relever_fin_travail(appli);
    retirer_question_sans_objet(appli);
    relever_taches_fenetre(appli);
    appli.relever_controle();
    relever_ouvertures_echouees(appli);
}

void garder_fermeture(EtatAppli& appli, ContexteDessin& contexte) {
    if (!contexte.fermeture_demandee() || appli.quitter_confirme) return;
    if (!appli.page_progression) {
        appli.effacer_exports();
        appli.fiches_privees->effacer();
    } else {
        contexte.annuler_fermeture();
        // A cleaning resumes nothing: it says what stopping it leaves.
        const bool nettoyage = appli.page_progression->travail_fini == TravailFini::FiniNettoyage;
        appli.dialogue = DialogueConfirmation{
            nettoyage ? "Un nettoyage est en cours" : "Un transfert est en cours",
            nettoyage ? "L'arrêter et quitter ? Ce qui a déjà été supprimé ne revient pas ; le reste est laissé tel quel."
                      : "L'arrêter et quitter ? Une copie vers un dossier pourra reprendre là où elle s'est arrêtée.",
            "Arrêter et quitter", ActionDialogue::ArreterEtQuitter, std::nullopt, ActionDialogue::ArreterEtQuitter};
    }
    if (appli.reception) appli.reception->etat->arreter();
}

bool rafraichir_sans_saisie(const EtatAppli& appli) {
    if (appli.page_progression) return true;
    // The chooser says what it reads once the reading takes its time.
    if (appli.choix && appli.choix->ouverture.en_cours()) return true;
    // A page is repainted only while it waits for a worker: an idle window costs nothing.
    switch (appli.etape) {
        case Etape::PageNettoyage: return !*appli.analyse_finie;
        case Etape::PageChoixElements: {
            // Until each size is measured or known to be unknown.
            const EstimationTailles& e = *appli.estimation_tailles;
            std::lock_guard garde(appli.estimation_tailles->verrou);
            if (e.tailles.size() < appli.elements.size()) return true;
            for (std::size_t i = 0; i < e.tailles.size(); ++i)
                if (!e.tailles[i] && !(i < e.inconnues.size() && e.inconnues[i])) return true;
            return false;
        }
        case Etape::PageDestination: return appli.recherche_en_cours;
        case Etape::PageReception:
        case Etape::PageChoixRestauration: return true;
        default: return false;
    }
}

void mise_a_jour_trame(EtatAppli& appli, ContexteDessin& contexte) {
    cacher_cadre_apres_echap();
    verifier_theme(appli, contexte.theme_systeme());
    relever_travaux(appli);
    garder_fermeture(appli, contexte);
    panneau_lateral(appli, contexte);
    panneau_des_pages(appli);
    selecteur_dessine(appli);
    dialogue_modal(appli, contexte);
    automatisation_captures(appli, contexte);
    if (rafraichir_sans_saisie(appli)) contexte.demander_rafraichissement(std::chrono::milliseconds(250));
}

}  // namespace bv
