// The restore choice: target, identity of the job, protection code, the plan
// panel in the middle and "Restaurer", whose checks decide whether the job
// starts, a message is shown or the user is asked first.

#include <imgui.h>

#include <algorithm>
#include <cstdlib>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "nettoyeur/mesure.hpp"
#include "travaux/outils_restauration.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// The fixed height reserved for every identity group, whatever its content, so that groups on one
// row line up and rows stack evenly.
constexpr float hauteur_groupe = 58.0f;

// One labelled group of the identity card; a group that no longer fits on the
// row starts the next one.
class RangeeGroupes {
public:
    // `droite_` is the right edge that a group must not pass; `gauche_` is where a new row starts.
    RangeeGroupes(float gauche, float largeur) : gauche_(gauche), droite_(gauche + largeur) {}

    template <class Corps>
    void groupe(float largeur, Couleur couleur, std::string_view libelle, Corps&& corps) {
        // The first group stays where the cursor already is.
        if (premier_) {
            premier_ = false;
        } else {
            // Each later group first tries the same row with no spacing. The half pixel absorbs
            // rounding, so that a group fitting exactly is not pushed down. When it does not fit,
            // the cursor goes to a new line at `gauche_`.
            ImGui::SameLine(0.0f, 0.0f);
            if (ImGui::GetCursorScreenPos().x + largeur > droite_ + 0.5f) {
                ImGui::NewLine();
                ImGui::SetCursorScreenPos(ImVec2(gauche_, ImGui::GetCursorScreenPos().y));
            }
        }
        const ImVec2 debut = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        etiquette(texte_gras(std::string(libelle), 13.0f).avec_couleur(couleur));
        corps();
        ImGui::EndGroup();
        // Back to the group's corner, then exactly `largeur` × `hauteur_groupe` is reserved. The
        // next group's position then depends on the declared width, not on how wide the label or
        // field came out.
        ImGui::SetCursorScreenPos(debut);
        ImGui::Dummy(ImVec2(largeur, hauteur_groupe));
    }

private:
    float gauche_, droite_;
    bool premier_ = true;
};

// The profile folder's name, marked as the current session when its path key equals the home
// folder's key.
std::string libelle_profil(const std::string& dossier) {
    const std::string nom = nom_de_fichier(dossier);
    if (cle_chemin(dossier) == cle_chemin(dossier_maison())) return remplir("{} — session actuelle", {nom});
    return nom;
}

void champ_cible(EtatAppli& appli) {
    // On Linux the target is not chosen: it is the first profile, shown as text cut to 240 px,
    // with the full path as a tooltip. An empty list shows an empty text and no tooltip.
    if (appli.sur_linux) {
        const std::string cible =
            appli.profils_cible.empty() ? std::string() : utf8_avec_remplacement(appli.profils_cible.front());
        const ImVec2 debut = ImGui::GetCursorScreenPos();
        const TexteRiche texte = texte_normal(cible, 14.0f);
        const float h = ImGui::GetTextLineHeight();
        // Centres the text line in a 28-px band. Clamped so that a line taller than 28 starts at
        // the top.
        ImGui::SetCursorScreenPos(ImVec2(debut.x, debut.y + std::max(0.0f, (28.0f - h) * 0.5f)));
        etiquette(texte_normal(couper_texte(texte, 240.0f), 14.0f));
        if (ImGui::IsItemHovered() && !cible.empty()) ImGui::SetTooltip("%s", cible.c_str());
        // Reserves 240 × 28 whatever the text's size, the same footprint as the combo on Windows.
        ImGui::SetCursorScreenPos(debut);
        ImGui::Dummy(ImVec2(240.0f, 28.0f));
        return;
    }
    // On Windows an `index_cible` outside the list gives an empty preview instead of indexing past
    // the end.
    const std::string apercu = appli.index_cible < appli.profils_cible.size()
                                   ? libelle_profil(appli.profils_cible[appli.index_cible])
                                   : std::string();
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::BeginCombo("##profil_cible", apercu.c_str())) {
        for (std::size_t i = 0; i < appli.profils_cible.size(); ++i) {
            // The index is the ID, so two profiles with the same label stay separate selectables.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(libelle_profil(appli.profils_cible[i]).c_str(), i == appli.index_cible))
                appli.index_cible = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void carte_identite(EtatAppli& appli, const Palette& palette) {
    const float largeur = ImGui::GetContentRegionAvail().x;
    debut_carte(palette, palette.couleur(Role::FondCarte), Marges::egales(16.0f), largeur);
    RangeeGroupes rangee(ImGui::GetCursorScreenPos().x, largeur - 32.0f);
    // The target group gives up a little of its width before the code group
    // would have to go to a second row.
    const float total = 260.0f + 200.0f + 160.0f + 110.0f + (appli.manifeste.temoin ? 170.0f : 0.0f);
    const float manque = total - (largeur - 32.0f);
    const float largeur_cible = manque > 0 && manque <= 20.0f ? 260.0f - manque : 260.0f;
    rangee.groupe(largeur_cible, palette.couleur(Role::TexteSecondaire),
                  appli.sur_linux ? "Restaurer dans" : "Restaurer dans le profil", [&] { champ_cible(appli); });
    rangee.groupe(200.0f, palette.couleur(Role::TexteSecondaire), "Client",
                  [&] { cadre_theme(palette, appli.client, false, true, 180.0f, ""); });
    rangee.groupe(160.0f, palette.couleur(Role::TexteSecondaire), "Technicien",
                  [&] { cadre_theme(palette, appli.technicien, false, true, 140.0f, ""); });
    rangee.groupe(110.0f, palette.couleur(Role::TexteSecondaire), "No de bon",
                  [&] { cadre_theme(palette, appli.numero_bon, false, true, 90.0f, ""); });
    if (appli.manifeste.temoin) {
        rangee.groupe(170.0f, palette.couleur(Role::TexteSecondaire), "Code de protection", [&] {
            cadre_theme(palette, appli.code_restauration, true, true, 100.0f, "");
            // Nothing is shown next to the field until its text is one worth checking.
            if (!code_a_essayer(appli.code_restauration)) return;
            // The mark shows once the check of this text has answered.
            const std::optional<bool> reponse = appli.verifier_code_saisi();
            if (!reponse) return;
            const bool bon = *reponse;
            ImGui::SameLine(0.0f, 6.0f);
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            // Lowers the 18-px mark by 6 so it sits level with the field.
            ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + 6.0f));
            image(texture_icone(appli.cache_icones, bon ? "ok" : "erreur",
                                palette.couleur(bon ? Role::Succes : Role::Avertissement), 18.0f, 1.8f),
                  18.0f, 18.0f);
        });
    }
    fin_carte();
}

// Walks only up to the shorter of the elements and their ticks. A tick list of another size never
// indexes past either one.
std::vector<std::string> ids_coches(const EtatAppli& appli) {
    std::vector<std::string> ids;
    const std::size_t n = std::min(appli.manifeste.elements.size(), appli.elements_restaurer_coches.size());
    for (std::size_t i = 0; i < n; ++i)
        if (appli.elements_restaurer_coches[i]) ids.push_back(appli.manifeste.elements[i].id);
    return ids;
}

bool une_marque(const std::vector<bool>& marques) {
    return std::find(marques.begin(), marques.end(), true) != marques.end();
}

// Joins the names with ", ". An empty list gives an empty text.
std::string joindre(const std::vector<std::string>& noms) {
    std::string texte;
    for (const auto& n : noms) texte += (texte.empty() ? "" : ", ") + n;
    return texte;
}

// On Linux the plan must have arrived. On Windows the button is held back only while the software
// check is still running and the winget inventory is not empty.
bool restauration_possible(const EtatAppli& appli) {
    if (appli.sur_linux) return appli.plan_linux.has_value();
    return !(std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer) &&
             !appli.inventaire.winget.empty());
}

// What the running programs' list gave: the programs to close first, or the job.
void restaurer_ou_fermer_d_abord(EtatAppli& appli, const std::vector<std::string>& ouverts) {
    // Linux only tells the user which programs to close. Windows keeps the names in
    // `programmes_montres` and asks to close them, with `FermerEtRestaurer` as the dialog's
    // action.
    if (!ouverts.empty()) {
        if (appli.sur_linux) {
            appli.dialogue = DialogueMessage{
                remplir("Fermer d'abord : {}.\n\nLeur profil va être remplacé par celui de l'ancien PC (l'actuel est "
                        "gardé à côté).",
                        {joindre(ouverts)})};
        } else {
            appli.programmes_montres = ouverts;
            appli.dialogue = DialogueConfirmation{
                "Programmes ouverts",
                remplir("Ces programmes doivent être fermés : {}.\n\nLes fermer maintenant ?", {joindre(ouverts)}),
                "Les fermer et restaurer", ActionDialogue::FermerEtRestaurer, std::nullopt,
                ActionDialogue::FermerEtRestaurer};
        }
        return;
    }
    // No open program: the restore starts at once.
    appli.lancer_restauration();
}

// The last check, then the job: programs that hold the selected data open. The
// list walks /proc, on a task while the page says it prepares; one that does
// not come in time names none.
void fermer_ou_restaurer(EtatAppli& appli) {
    // The task captures the ticked ids and the platform by value, because it runs off the
    // interface thread. What it returns is applied later, on the interface thread, to the live
    // state. `restauration_inchangee()` is handed over with it as the predicate on that state.
    appli.lancer_controle(std::string(EtatAppli::preparation_restauration), appli.restauration_inchangee(),
                          [ids = ids_coches(appli), sur_linux = appli.sur_linux]() -> std::function<void(EtatAppli&)> {
                              // `programmes_en_cours_au_plus` may give nothing in time. `value_or`
                              // then passes an empty set, so no program is reported open and the
                              // restore goes ahead.
                              const auto en_cours = programmes_en_cours_au_plus(delai_liste_programmes);
                              auto ouverts = programmes_ouverts(ids, en_cours.value_or(std::set<std::string>{}),
                                                                sur_linux);
                              return [ouverts = std::move(ouverts)](EtatAppli& a) {
                                  restaurer_ou_fermer_d_abord(a, ouverts);
                              };
                          });
}

// Paths are turned into display text before joining, so the dialog lists every existing folder.
void demander_dossiers_existants(EtatAppli& appli, const std::vector<fs::path>& dossiers) {
    std::vector<std::string> noms;
    for (const auto& d : dossiers) noms.push_back(texte_chemin(d));
    appli.dialogue = DialogueConfirmation{
        "Dossiers existants",
        remplir("Des fichiers de l'ancien PC seront ajoutés dans ces dossiers existants : {}.\n\nLes fichiers "
                "déjà présents ne sont pas remplacés. Continuer ?",
                {joindre(noms)}),
        "Continuer", ActionDialogue::RestaurerDansDossiersExistants, std::nullopt,
        ActionDialogue::RestaurerDansDossiersExistants};
}

// True only while a check started from this page is running. A check belonging to another step
// does not grey this button.
bool preparation_en_cours(const EtatAppli& appli) {
    return appli.controle && appli.controle->etape == Etape::PageChoixRestauration;
}

}  // namespace

// The order is fixed: first an empty selection, then the protection code, then (Windows only) the
// folders outside the profile, then the open programs. Each failing step shows a dialog or waits,
// and returns before the next one runs.
void demander_restauration(EtatAppli& appli, bool dossiers_acceptes) {
    const std::vector<std::string> ids = ids_coches(appli);
    const std::vector<Paquet> logiciels = appli.lignes_a_restaurer();
    // Files and software come first. On Linux the ticked native packages and flatpaks also count,
    // so ticking only a package is enough.
    bool rien = ids.empty() && logiciels.empty();
    if (appli.sur_linux) rien = rien && !une_marque(appli.paquets_coches) && !une_marque(appli.flatpaks_coches);
    if (rien) {
        appli.dialogue = DialogueMessage{"Coche au moins un élément."};
        return;
    }
    // Clears any earlier pending request, so that only the wait set just below can resume a
    // restore.
    appli.restauration_en_attente.reset();
    if (appli.manifeste.temoin && code_a_essayer(appli.code_restauration)) {
        const std::optional<bool> correct = appli.verifier_code_saisi();
        if (!correct) {
            // The check is on its way: the update comes back here when it answers.
            appli.restauration_en_attente = dossiers_acceptes;
            return;
        }
        if (!*correct) {
            appli.dialogue = DialogueMessage{
                "Code de protection incorrect. Corrige-le, ou vide la case pour restaurer sans les mots de passe "
                "Wi-Fi et des sites."};
            return;
        }
    }
    // With `dossiers_acceptes` true, or on Linux, the folder question is skipped.
    if (!appli.sur_linux && !dossiers_acceptes) {
        // A target index outside the list falls back to the home folder.
        const fs::path cible = appli.index_cible < appli.profils_cible.size()
                                   ? fs::path(appli.profils_cible[appli.index_cible])
                                   : dossier_maison();
        // The old PC's folders may lie on another disk or a share that does not
        // answer: looked for on a task while the page says so.
        appli.lancer_controle(
            std::string(EtatAppli::preparation_restauration), appli.restauration_inchangee(),
            [manifeste = appli.manifeste, ids, cible]() -> std::function<void(EtatAppli&)> {
                // The task works on its own copy of the manifest, the ids and the target. The user
                // may change them while it runs.
                auto dossiers = dossiers_hors_profil_existants(manifeste, ids, cible);
                return [dossiers = std::move(dossiers)](EtatAppli& a) {
                    // With no existing folder to write into, the next check follows directly.
                    // Otherwise the user is asked first.
                    if (dossiers.empty())
                        fermer_ou_restaurer(a);
                    else
                        demander_dossiers_existants(a, dossiers);
                };
            });
        return;
    }
    fermer_ou_restaurer(appli);
}

// Runs only on Linux and only until the plan has arrived. Later calls return at once.
void relever_plan_linux(EtatAppli& appli) {
    if (!appli.sur_linux || appli.plan_linux) return;
    // The result is taken out of its slot, so each result is handled once. An empty slot means the
    // plan is not ready yet.
    auto resultat = appli.resultat_plan->prendre();
    if (!resultat) return;
    // When `QMX_SANS_LOGICIELS` is set to valid UTF-8 text, no package or flatpak starts ticked.
    const char* sans = std::getenv("QMX_SANS_LOGICIELS");
    const bool marque = !(sans && utf8_valide(sans));
    // Taken at the same time as the plan. An empty slot clears any earlier obstacle.
    auto obstacle = appli.resultat_obstacle_plan->prendre();
    appli.obstacle_plan = obstacle ? std::move(*obstacle) : std::nullopt;
    // Packages that cannot be installed here are not offered as chosen.
    appli.paquets_coches.assign(resultat->plan.natifs.size(), marque && !appli.obstacle_plan);
    appli.flatpaks_coches.assign(resultat->plan.flatpaks.size(), marque);
    appli.deja_installes = std::move(resultat->deja_installes);
    appli.avertissement_plan = std::move(resultat->avertissement);
    // Set last. From then on this function returns early and `restauration_possible` lets the
    // button through on Linux.
    appli.plan_linux = std::move(resultat->plan);
}

void page_choix_restauration(EtatAppli& appli) {
    const Palette palette = appli.palette;
    titre_page(palette.couleur(Role::TexteSecondaire), "Choisir quoi restaurer",
               sous_titre_choix_restauration(appli.manifeste));
    carte_identite(appli, palette);
    espace(10);

    // The plan panel fills the height left above the bottom bar, so the bar stays at the bottom of
    // the window.
    BarreBas barre("##barre_restaurer");
    panneau_plan(appli, barre.hauteur_restante());
    barre.debut();
    const float gauche = ImGui::GetCursorScreenPos().x;
    RangeeDroite rangee(40);
    // `RangeeDroite` places items from the right: the button first, then the hint to its left.
    rangee.suivant(largeur_bouton("Restaurer", true), 36);
    // While "Restaurer" is being prepared the button waits, and the hint's place says so.
    const bool preparation = preparation_en_cours(appli);
    const bool restaurer = bouton_icone(palette, appli.cache_icones, "recevoir", "Restaurer", true,
                                        restauration_possible(appli) && !preparation)
                               .clique;
    rangee.espace(12);
    const TexteRiche indice =
        preparation
            ? texte_normal(appli.controle->texte, 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire))
            : texte_normal("Les fichiers identiques déjà présents sont sautés ; les versions différentes sont gardées "
                           "toutes les deux.",
                           12.5f)
                  .avec_couleur(palette.couleur(Role::TexteSecondaire));
    // What is left of the row once the button and its spaces are placed; a
    // narrow window folds the hint onto two lines, centred on the button.
    const float place = std::max(rangee.bord_gauche() - gauche, 40.0f);
    // The hint takes its one-line width when that fits, otherwise the space left, where it wraps.
    const float largeur_indice = std::min(mesurer_texte(indice).ligne, place);
    pousser_police(indice.famille, indice.taille);
    // The hint's height is its number of wrapped lines times the line height. It is measured with
    // the hint's own font pushed, at the same width + 1 used to draw it, so the measure and the
    // drawing wrap alike.
    const float hauteur_indice =
        float(lignes_repliees(indice, largeur_indice + 1.0f).size()) * ImGui::GetTextLineHeight();
    ImGui::PopFont();
    rangee.suivant(largeur_indice, hauteur_indice);
    etiquette(indice, largeur_indice + 1.0f);
    rangee.fin();
    barre.fin();
    // Acted on after the bar is closed, so the dialogs or checks it starts come after this frame's
    // layout.
    if (restaurer) demander_restauration(appli, false);
}

}  // namespace bv
