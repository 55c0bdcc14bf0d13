/*
 * Draws the progress page of a running job from the `Progression` that `appli.page_progression`
 * points to. The page shows the job's title, then a card with the current step, a progress bar, a
 * summary line and the end of the detail text, then a row with a cancel button and a note on
 * sleep. The job's counters are read each frame. The only thing the page writes back is
 * `progression.annuler`, set once and never cleared here. The page also keeps its own rate
 * samples, which are dropped while the job waits for an answer. Nothing is drawn when there is no
 * progress page.
 */
#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// A 10-px rounded track with its filled part on top. The fill is never narrower than the bar is
// high, so its rounded ends still draw. Example: 1% of 400 px gives 4, drawn as 10. A fraction of
// 0 draws only the track.
void barre_progression(const Palette& p, float fraction, float largeur) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float hauteur = 10;
    ImGui::Dummy(ImVec2(largeur, hauteur));
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + largeur, a.y + hauteur);
    dessin->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), hauteur * 0.5f);
    if (fraction > 0) {
        const float rempli = std::max(largeur * fraction, hauteur);
        dessin->AddRectFilled(a, ImVec2(a.x + rempli, b.y), p.couleur(Role::Accent).imgui(), hauteur * 0.5f);
    }
}

// A hand-drawn button. An invisible button takes the click and the hover, and the frame and label
// are drawn over it. Once cancelled, it is disabled and reads "Annulation…".
void rangee_annulation(Progression& progression, const Palette& p, std::string_view note_veille) {
    const bool annule = progression.annuler;
    RangeeDroite rangee(40, largeur_colonne());
    const TexteRiche libelle = texte_gras(annule ? "Annulation…" : "Annuler", 14.0f)
                                   .avec_couleur(p.couleur(annule ? Role::TexteDiscret : Role::Texte));
    // 14 px of padding on each side of the label, which is drawn at `a.x + 14`.
    const float largeur = 28 + largeur_texte(libelle);
    rangee.suivant(largeur, 36);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(annule);
    const bool clique = ImGui::InvisibleButton("##annuler", ImVec2(largeur, 36));
    ImGui::EndDisabled();
    // Drawn by hand below: told here, like every other button, to whoever watches.
    noter_texte_dessine(libelle.texte, "bouton");
    temoigner_bouton(libelle.texte, a.x, a.y, a.x + largeur, a.y + 36);
    const bool survole = ImGui::IsItemHovered();
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + largeur, a.y + 36);
    dessin->AddRectFilled(a, b, p.couleur(Role::FondCarte).imgui(), 9);
    dessin->AddRect(a, b, p.couleur(Role::Bordure).imgui(), 9, 0, 1);
    // Falls back to the current font when the bold 14 font is not loaded.
    ImFont* f = police(Famille::Gras, 14.0f);
    if (!f) f = ImGui::GetFont();
    const ImVec2 t = f->CalcTextSizeA(14.0f, 1e9f, 0, libelle.texte.c_str());
    // The label is centred vertically in the 36-px button, at the size that was measured.
    dessin->AddText(f, 14.0f, ImVec2(a.x + 14, a.y + (36 - t.y) * 0.5f), libelle.couleur->imgui(), libelle.texte.c_str());
    if (survole && !annule) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Only sets the flag. From the next frame the button is disabled, so further clicks do
    // nothing.
    if (clique && !annule) progression.annuler = true;

    rangee.espace(12);
    const TexteRiche note = texte_normal(std::string(note_veille), 12.5f);
    // The space, in window coordinates, between the start of the content and the left of the
    // button with its spacing, never less than 20. The note is cut to that width so it never runs
    // under the button.
    const float place = std::max(rangee.bord_gauche() - ImGui::GetWindowPos().x - ImGui::GetCursorStartPos().x, 20.0f);
    const std::string coupee = couper_texte(note, place);
    const float l = largeur_texte(texte_normal(coupee, 12.5f));
    // One line of 12.5-px text at a 1.2 line height.
    rangee.suivant(l, 12.5f * 1.2f);
    etiquette(texte_normal(coupee, 12.5f).avec_couleur(p.couleur(Role::TexteDiscret)));
    rangee.fin();
}

}  // namespace

void page_copie(EtatAppli& appli) {
    if (!appli.page_progression) return;
    const Palette p = appli.palette;
    PageProgression& page = *appli.page_progression;
    Progression& progression = *page.progression;
    titre_page(p.couleur(Role::TexteSecondaire), page.titre, page.sous_titre);

    const std::uint64_t fait = progression.fait;
    const std::uint64_t total = progression.total;
    // The largest of `fait`, `total` and 1. A total of 0 never divides by zero, and a `fait` above
    // `total` gives a full bar. Example: 50 of 200 gives 0.25.
    const std::uint64_t denominateur = std::max<std::uint64_t>(std::max(fait, total), 1);
    const bool en_programmes = progression.en_logiciels;

    // While the job waits for an answer, the samples of what came before would
    // make a rate of it: the rate starts anew once the answer comes.
    std::optional<double> debit;
    // While waiting, the samples are cleared and no rate is shown.
    if (progression.en_attente) {
        page.echantillons.clear();
    } else {
        // Otherwise each frame adds one timestamped sample of `fait`, and the rate is computed
        // from the kept samples.
        ajouter_echantillon(page.echantillons, {std::chrono::steady_clock::now(), fait});
        debit = debit_echantillons(page.echantillons);
    }

    const float disponible = largeur_colonne();
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(22), disponible);
    const float interieur = disponible - 44;
    etiquette(texte_gras(progression.etape(), 16.0f));
    espace(8);
    // Clamped to 1 for safety. The bar is never narrower than 96 px.
    barre_progression(p, std::min(static_cast<float>(static_cast<double>(fait) / static_cast<double>(denominateur)), 1.0f),
                      std::max(interieur, 96.0f));
    espace(6);
    etiquette(texte_normal(ligne_progression(fait, total, en_programmes, debit, progression.nombre_lignes_journal(),
                                             progression.echecs_logiciels.load()),
                           14.0f));
    // Only the last 150 characters of the detail are kept, then cut again to the card's inner
    // width.
    const TexteRiche detail = texte_normal(fin_de_texte(progression.detail(), 150), 12.0f);
    etiquette(texte_normal(couper_texte(detail, interieur), 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
    fin_carte();
    espace(12);
    // Scopes the `##annuler` ID of the hand-drawn button.
    ImGui::PushID("annulation");
    // The sleep note depends on whether the finished work will be a cleanup or a transfer.
    rangee_annulation(progression, p,
                      page.travail_fini == TravailFini::FiniNettoyage
                          ? "La mise en veille est bloquée pendant le nettoyage."
                          : "La mise en veille est bloquée pendant le transfert.");
    ImGui::PopID();
}

}  // namespace bv
