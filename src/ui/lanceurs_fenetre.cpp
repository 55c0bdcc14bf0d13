// The launchers' ends that wait on the window itself: the folder and file
// choosers, and the checks whose answer holds only while no chooser opens.

#include <iterator>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "travaux/outils_restauration.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"

namespace bv {

namespace {

// A check started by a page is carried out on the record that started it: this
// window's, of which `EtatTravaux` is the part its launchers know.
std::function<bool(const EtatTravaux&)> voulu_par_la_fenetre(std::function<bool(const EtatAppli&)> voulu) {
    return [voulu = std::move(voulu)](const EtatTravaux& etat) { return voulu(static_cast<const EtatAppli&>(etat)); };
}

std::function<void(EtatTravaux&)> issue_pour_la_fenetre(std::function<void(EtatAppli&)> issue) {
    return [issue = std::move(issue)](EtatTravaux& etat) { issue(static_cast<EtatAppli&>(etat)); };
}

}  // namespace

void EtatAppli::lancer_controle(std::string texte, std::function<bool(const EtatAppli&)> toujours_voulu,
                                std::function<std::function<void(EtatAppli&)>()> verification) {
    EtatTravaux::lancer_controle(std::move(texte), voulu_par_la_fenetre(std::move(toujours_voulu)),
                                 [verification = std::move(verification)] {
                                     return issue_pour_la_fenetre(verification());
                                 });
}

void EtatAppli::lancer_controle_annulable(
    std::string texte, std::function<bool(const EtatAppli&)> toujours_voulu,
    std::function<std::function<void(EtatAppli&)>(const std::atomic<bool>& annule)> travail) {
    EtatTravaux::lancer_controle_annulable(std::move(texte), voulu_par_la_fenetre(std::move(toujours_voulu)),
                                           [travail = std::move(travail)](const std::atomic<bool>& annule) {
                                               return issue_pour_la_fenetre(travail(annule));
                                           });
}

void EtatAppli::fermer_programmes(std::function<std::vector<std::string>()> a_fermer,
                                  std::function<bool(const EtatAppli&)> toujours_voulu,
                                  std::function<void(EtatAppli&)> ensuite) {
    EtatTravaux::fermer_programmes(std::move(a_fermer), voulu_par_la_fenetre(std::move(toujours_voulu)),
                                   issue_pour_la_fenetre(std::move(ensuite)));
}

void EtatAppli::choisir_chemin(DemandeChoix demande, std::function<void(EtatAppli&, std::filesystem::path)> suite) {
    // One chooser at a time: the page behind it waits.
    if (choix) return;
    // A page may hand over what the person typed: the choosers open on the folder it names.
    auto ouverture = taches.calculer<std::filesystem::path>(
        [depart = demande.depart](const std::atomic<bool>&) {
            return depart.empty() ? std::filesystem::path() : dossier_d_ouverture(depart);
        });
    choix = ChoixEnCours{std::move(demande), std::move(suite), {}, std::nullopt, std::move(ouverture)};
}

void EtatAppli::relever_choix() {
    if (!choix || choix->dessine) return;
    if (choix->ouverture.en_cours()) {
        auto depart = choix->ouverture.prendre();
        if (!depart) return;
        choix->demande.depart = std::move(*depart);
        choix->bureau = taches.calculer<std::optional<std::optional<std::filesystem::path>>>(
            [demande = choix->demande](const std::atomic<bool>& annule) { return choisir_par_le_bureau(demande, annule); });
        return;
    }
    auto fini = choix->bureau.prendre();
    if (!fini) return;
    // Neither the portal nor zenity answered: the window draws its own chooser.
    if (!*fini) {
        ouvrir_selecteur_dessine(*this);
        return;
    }
    terminer_choix(*this, std::move(**fini));
}

void EtatAppli::choisir_export_mots_de_passe(std::size_t ligne) {
    if (ligne >= exports_mdp.size()) return;
    // Every name the element page may give an export: a spreadsheet saves it as text too.
    DemandeChoix demande{"Fichier des mots de passe exporté (.csv, .txt ou .tsv)", false, "Fichier CSV ou texte",
                         std::vector<std::string>(std::begin(motifs_export_mots_de_passe),
                                                  std::end(motifs_export_mots_de_passe)),
                         dossier_connu(dossier_profil, "Téléchargements")};
    choisir_chemin(std::move(demande), [ligne](EtatAppli& appli, std::filesystem::path fichier) {
        appli.joindre_export_mots_de_passe(ligne, std::move(fichier));
    });
}

void EtatAppli::lancer_ouverture_dossier(std::filesystem::path dossier) {
    std::string texte = remplir("Lecture de {}…", {texte_chemin(dossier)});
    // Choosing another folder meanwhile drops this one.
    lancer_controle(std::move(texte), [](const EtatAppli& a) { return !a.choix; },
                    [dossier = std::move(dossier)]() -> std::function<void(EtatAppli&)> {
                        auto lu = std::make_shared<DossierLu>(lire_dossier_migration(dossier));
                        return [dossier, lu](EtatAppli& appli) {
                            appli.ouvrir_dossier_lu(dossier, std::move(lu->manifeste), std::move(lu->inventaire),
                                                    std::nullopt);
                        };
                    });
}

void EtatAppli::preparer_reception() {
    const std::filesystem::path base = dossier_maison() / "Brenvik-Vodezevur";
    std::string texte = remplir("Lecture de {}…", {texte_chemin(base)});
    // Choosing a folder meanwhile drops the reception.
    lancer_controle(std::move(texte), [](const EtatAppli& a) { return !a.choix; },
                    [base, date = date_locale("%Y-%m-%d_%H%M")]() -> std::function<void(EtatAppli&)> {
                        const std::filesystem::path dossier = dossier_reception_libre(base, date);
                        return [dossier](EtatAppli& appli) { appli.recevoir_dans(dossier); };
                    });
}

}  // namespace bv
