/*
 * Draws the optional cleaning step: the cleanable items with their measured sizes and checkboxes,
 * then, once appli.bilan_nettoyage holds a result, a per-item summary in their place. Sizes and
 * left-aside notes live in appli.resultats_analyse behind its lock, so each frame first copies
 * them under that lock and then draws from the copy. articles_nettoyage and articles_coches are
 * read in parallel by index, and the loops stay within the shorter of the two or check the index
 * first. The skip button, the Continuer button after a summary, and a cleaning with nothing
 * checked all lead to the element-choice page.
 */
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
    // One size per item, left unset until that item's measure has finished; unset sizes are drawn
    // as "…" and add nothing to totals.
    std::vector<std::optional<std::uint64_t>> tailles;
    std::vector<std::vector<std::string>> laisses;
};

// Takes the lock only for the copy, so drawing never holds it and always reads sizes and notes
// taken at the same moment.
CopieAnalyse copie_analyse(EtatAppli& appli) {
    std::lock_guard garde(appli.resultats_analyse->verrou);
    return {appli.resultats_analyse->tailles, appli.resultats_analyse->laisses};
}

// Sums the measured sizes of checked items, within the shorter vector. For example, checked sizes
// 100 and unset plus an unchecked 50 give 100.
std::uint64_t total_selectionne(const std::vector<bool>& coches, const std::vector<std::optional<std::uint64_t>>& tailles) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < std::min(coches.size(), tailles.size()); ++i)
        if (coches[i] && tailles[i]) total += *tailles[i];
    return total;
}

// The profile is read only when the element list is empty, so an element list that already exists
// is not read again.
void passer_aux_elements(EtatAppli& appli) {
    appli.etape = Etape::PageChoixElements;
    if (appli.elements.empty()) appli.lancer_lecture_profil(appli.dossier_profil, true, true);
}

// Copies every checked item for the job. With none checked it behaves exactly like skipping the
// step; otherwise it passes the expected total, computed from a fresh snapshot of the sizes.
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

// How an item's outcome reads: its icon and colour by what the job made of it.
struct AllureIssue {
    const char* icone;
    Role role;
};

// A null result means the job never reached the item, shown with a discreet info icon. Fait maps
// to success and Avertissement to warning, while AFaire and RienAFaire fall through to a discreet
// ok.
AllureIssue allure(const ResultatArticle* r) {
    if (!r) return {"info", Role::TexteDiscret};
    switch (r->etat) {
        case EtatArticle::Fait: return {"ok", Role::Succes};
        case EtatArticle::Avertissement: return {"attention", Role::Avertissement};
        case EtatArticle::AFaire:
        case EtatArticle::RienAFaire: break;
    }
    return {"ok", Role::TexteDiscret};
}

// After the job, in the place of the choices: each item handed to it with how
// it ended (cleaned, failed and why, skipped, what was left aside), and what
// was freed. A cancelled cleaning says so, and which items it never reached.
void page_bilan(EtatAppli& appli) {
    const Palette p = appli.palette;
    const BilanNettoyage& bilan = *appli.bilan_nettoyage;
    titre_page(p.couleur(Role::TexteSecondaire), "Étape 1 : nettoyage (facultatif)",
               bilan.annule ? "Nettoyage annulé : ce qui était déjà supprimé l'est ; le reste est resté tel quel."
                            : "Nettoyage terminé : voici ce qui a été fait pour chaque élément.");

    BarreBas barre("##barre_bilan");
    defilement_neuf("##bilan");
    debut_carte_fixe("##bilan", p, p.couleur(Role::FondCarte), Marges::egales(16), ImVec2(0, barre.hauteur_restante()));
    // Holds the last group header printed. Unchecked items are skipped, so the comparison is
    // against the last item shown rather than the previous index; otherwise a hidden item could
    // trigger a repeated header.
    const std::string* groupe = nullptr;
    const std::size_t n = std::min(appli.articles_nettoyage.size(), appli.articles_coches.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!appli.articles_coches[i]) continue;
        const ArticleNettoyage& article = appli.articles_nettoyage[i];
        if (!groupe || article.groupe != *groupe) {
            espace(8);
            etiquette(texte_gras(en_majuscules(article.groupe), 11.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
            groupe = &article.groupe;
        }
        // Results are matched by id. An item with no result is one that a cancelled job never
        // reached.
        const auto trouve = std::find_if(bilan.resultats.begin(), bilan.resultats.end(),
                                         [&](const ResultatArticle& r) { return r.id == article.id; });
        const ResultatArticle* r = trouve == bilan.resultats.end() ? nullptr : &*trouve;
        const AllureIssue a = allure(r);
        const float largeur = ImGui::GetContentRegionAvail().x;
        const ImVec2 debut = ImGui::GetCursorPos();
        // The freed size is shown right-aligned only when it is known and above zero.
        if (r && r->octets && *r->octets > 0) {
            const TexteRiche taille = texte_normal(remplir("{} libérés", {taille_en_texte(*r->octets)}), 14.0f);
            // (26 - 14 × 1.2) / 2 = 4.6 px centres the 14-point text in the 26-pixel row.
            ImGui::SetCursorPos(ImVec2(debut.x + largeur - largeur_texte(taille), debut.y + (26 - 14 * 1.2f) * 0.5f));
            etiquette(taille.avec_couleur(p.couleur(Role::TexteSecondaire)));
        }
        ImGui::SetCursorPos(ImVec2(debut.x + 2, debut.y + 4));
        image(texture_icone(appli.cache_icones, a.icone, p.couleur(a.role), 18, 1.8f), 18, 18);
        ImGui::SetCursorPos(ImVec2(debut.x + 28, debut.y + (26 - 14 * 1.2f) * 0.5f));
        etiquette(texte_normal(article.libelle, 14.0f));
        // Puts the cursor below the row, at least 26 px under its start, so the text that follows
        // never overlaps the icon.
        ImGui::SetCursorPos(ImVec2(debut.x, std::max(ImGui::GetCursorPosY(), debut.y + 26)));
        // What the job said of it; then the lines its words do not already hold.
        const std::string issue = r ? r->texte : std::string("Non traité : nettoyage annulé avant cet élément");
        ImGui::SetCursorPosX(debut.x + 28);
        etiquette(texte_normal(issue, 13.0f).avec_couleur(p.couleur(a.role)), largeur - 28);
        if (r)
            for (const auto& ligne : r->lignes) {
                // A line already contained in the summary text is not shown a second time.
                if (r->texte.find(ligne) != std::string::npos) continue;
                ImGui::SetCursorPosX(debut.x + 28);
                etiquette(texte_normal(ligne, 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)), largeur - 28);
            }
        espace(4);
    }
    fin_carte_fixe();

    barre.debut();
    RangeeDroite rangee(40);
    rangee.suivant(largeur_bouton("Continuer", true), 36);
    const bool continuer = bouton_icone(p, appli.cache_icones, "fleche", "Continuer", true, true).clique;
    rangee.espace(12);
    const TexteRiche statut = texte_gras(ligne_bilan_nettoyage(bilan), 14.0f);
    rangee.suivant(largeur_texte(statut), 14 * 1.2f);
    etiquette(statut.avec_couleur(p.couleur(Role::Texte)));
    rangee.fin();
    barre.fin();

    if (continuer) {
        // Clearing the summary before moving on means a later visit to this page shows the choices
        // again.
        appli.bilan_nettoyage.reset();
        passer_aux_elements(appli);
    }
}

}  // namespace

void page_nettoyage(EtatAppli& appli) {
    if (appli.bilan_nettoyage) {
        page_bilan(appli);
        return;
    }
    const Palette p = appli.palette;
    titre_page(p.couleur(Role::TexteSecondaire), "Étape 1 : nettoyage (facultatif)",
               "Libère de l'espace sur ce PC avant de copier. Seuls des caches et fichiers temporaires connus sont "
               "supprimés : jamais les documents, favoris, cookies, historique ou mots de passe.");
    const auto [tailles, laisses] = copie_analyse(appli);
    // Read once per frame, so the status line and the clean button agree for that frame.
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
        // The X where the right-aligned texts begin. A note moves it further left by the note's
        // width plus the item spacing, and the checkbox child below stops 8 px short of it, never
        // narrower than 40 px, so a long label cannot run under the size.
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
        // Every checkbox child is named "##case", and the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginChild("##case", ImVec2(std::max(droite - debut.x - 8, 40.0f), 26), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
        // vector<bool> gives no bool reference, so the checkbox works on a local copy that is
        // written back only when it changed and the index is in range.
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
    // While the analysis runs, the status says so instead of giving a partial total.
    const TexteRiche statut = texte_normal(
        finie ? remplir("Espace récupérable sélectionné : {}",
                        {taille_en_texte(total_selectionne(appli.articles_coches, tailles))})
              : std::string("Analyse en cours…"),
        14.0f);
    rangee.suivant(largeur_texte(statut), 14 * 1.2f);
    etiquette(statut.avec_couleur(p.couleur(Role::TexteSecondaire)));
    rangee.fin();
    barre.fin();

    // The buttons act only after the bottom bar has been closed.
    if (nettoyer) nettoyer_et_continuer(appli);
    if (passer) passer_aux_elements(appli);
}

}  // namespace bv
