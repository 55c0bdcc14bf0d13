#include <imgui.h>

#include <algorithm>

#include "commun/affichage.hpp"
#include "commun/texte.hpp"
#include "nettoyeur/nettoyeur.hpp"
#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// The sizes and what each item's measure left aside, copied together.
struct CopieAnalyse {
    std::vector<std::optional<std::uint64_t>> tailles;
    std::vector<std::vector<std::string>> laisses;
};

CopieAnalyse copie_analyse(EtatAppli& appli) {
    std::lock_guard garde(appli.resultats_analyse->verrou);
    return {appli.resultats_analyse->tailles, appli.resultats_analyse->laisses};
}

std::uint64_t total_selectionne(const std::vector<bool>& coches, const std::vector<std::optional<std::uint64_t>>& tailles) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < std::min(coches.size(), tailles.size()); ++i)
        if (coches[i] && tailles[i]) total += *tailles[i];
    return total;
}

void passer_aux_elements(EtatAppli& appli) {
    appli.etape = Etape::PageChoixElements;
    if (appli.elements.empty()) appli.lancer_lecture_profil(appli.dossier_profil, true, true);
}

void nettoyer_et_continuer(EtatAppli& appli) {
    std::vector<ArticleNettoyage> choisis;
    for (std::size_t i = 0; i < std::min(appli.articles_nettoyage.size(), appli.articles_coches.size()); ++i)
        if (appli.articles_coches[i]) choisis.push_back(copier_article_nettoyage(appli.articles_nettoyage[i]));
    if (choisis.empty()) {
        passer_aux_elements(appli);
        return;
    }
    appli.lancer_nettoyage(std::move(choisis), total_selectionne(appli.articles_coches, copie_analyse(appli).tailles));
}

}  // namespace

void page_nettoyage(EtatAppli& appli) {
    const Palette p = appli.palette;
    titre_page(p.couleur(Role::TexteSecondaire), "Étape 1 : nettoyage (facultatif)",
               "Libère de l'espace sur ce PC avant de copier. Seuls des caches et fichiers temporaires connus sont "
               "supprimés : jamais les documents, favoris, cookies, historique ou mots de passe.");
    const auto [tailles, laisses] = copie_analyse(appli);
    const bool finie = *appli.analyse_finie;

    BarreBas barre("##barre_nettoyage");
    defilement_neuf("##articles");
    debut_carte_fixe("##articles", p, p.couleur(Role::FondCarte), Marges::egales(16),
                     ImVec2(0, barre.hauteur_restante()));
    for (std::size_t i = 0; i < appli.articles_nettoyage.size(); ++i) {
        const ArticleNettoyage& article = appli.articles_nettoyage[i];
        if (i == 0 || article.groupe != appli.articles_nettoyage[i - 1].groupe) {
            espace(8);
            etiquette(texte_gras(en_majuscules(article.groupe), 11.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
        }
        const float largeur = ImGui::GetContentRegionAvail().x;
        const ImVec2 debut = ImGui::GetCursorPos();
        const TexteRiche taille = texte_normal(
            i < tailles.size() && tailles[i] ? taille_en_texte(*tailles[i]) : std::string("…"), 14.0f);
        float droite = debut.x + largeur - largeur_texte(taille);
        ImGui::SetCursorPos(ImVec2(droite, debut.y + (26 - 14 * 1.2f) * 0.5f));
        etiquette(taille.avec_couleur(p.couleur(Role::TexteSecondaire)));
        if (!article.note.empty()) {
            const TexteRiche note = texte_normal(article.note, 12.0f);
            droite -= largeur_texte(note) + ImGui::GetStyle().ItemSpacing.x;
            ImGui::SetCursorPos(ImVec2(droite, debut.y + (26 - 12 * 1.2f) * 0.5f));
            etiquette(note.avec_couleur(p.couleur(Role::TexteDiscret)));
        }
        ImGui::SetCursorPos(debut);
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginChild("##case", ImVec2(std::max(droite - debut.x - 8, 40.0f), 26), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
        bool coche = i < appli.articles_coches.size() && appli.articles_coches[i];
        if (case_a_cocher(p, coche, article.libelle, true).change && i < appli.articles_coches.size())
            appli.articles_coches[i] = coche;
        ImGui::EndChild();
        ImGui::PopID();
        // What the measure left aside (a link, a mounted folder), under the
        // label: the person sees why a folder they expected is not counted.
        if (i < laisses.size()) {
            for (const auto& ligne : laisses[i]) {
                ImGui::SetCursorPosX(debut.x + 28);
                etiquette(texte_normal(ligne, 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)), largeur - 28);
            }
        }
    }
    fin_carte_fixe();

    barre.debut();
    RangeeDroite rangee(40);
    rangee.suivant(largeur_bouton("Nettoyer et continuer", true), 36);
    const bool nettoyer =
        bouton_icone(p, appli.cache_icones, "etincelle", "Nettoyer et continuer", true, finie).clique;
    rangee.suivant(largeur_bouton("Passer cette étape", false), 36);
    const bool passer = bouton_texte(p, "Passer cette étape", false, true).clique;
    rangee.espace(12);
    const TexteRiche statut = texte_normal(
        finie ? remplir("Espace récupérable sélectionné : {}",
                        {taille_en_texte(total_selectionne(appli.articles_coches, tailles))})
              : std::string("Analyse en cours…"),
        14.0f);
    rangee.suivant(largeur_texte(statut), 14 * 1.2f);
    etiquette(statut.avec_couleur(p.couleur(Role::TexteSecondaire)));
    rangee.fin();
    barre.fin();

    if (nettoyer) nettoyer_et_continuer(appli);
    if (passer) passer_aux_elements(appli);
}

}  // namespace bv
