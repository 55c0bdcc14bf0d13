// The middle of the restore choice: what will be installed first, what each
// element of the migration folder becomes here, and the site passwords; the
// check marks the restoration takes.

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "commun/affichage.hpp"
#include "commun/texte.hpp"
#include "travaux/outils_restauration.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// Draws one wrapped note line, indented by 28 px so that it sits under the label of the check box
// above it.
void ligne_note(std::string_view texte, Couleur couleur) {
    ImGui::Dummy(ImVec2(28.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    // The wrap width is never below 20 px, so a very narrow card still gives the text a positive
    // width to wrap in.
    etiquette(texte_normal(std::string(texte), 12.0f).avec_couleur(couleur),
              std::max(ImGui::GetContentRegionAvail().x, 20.0f));
}

void titre_section(std::string texte, const Palette& palette) {
    etiquette(texte_gras(std::move(texte), 11.5f).avec_couleur(palette.couleur(Role::TexteDiscret)));
}

void ligne_attente(std::string_view texte, const Palette& palette) {
    ImGui::Dummy(ImVec2(8.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    // A small turning arc, the toolkit having no spinner of its own.
    const float rayon = 7.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The arc is centred on the middle of the text line, so it lines up with the label drawn after
    // it.
    const ImVec2 centre(pos.x + rayon, pos.y + ImGui::GetTextLineHeight() * 0.5f);
    // One step per timed repaint (four a second): frames drawn in between draw
    // the same, so that the window can tell it has settled.
    const float depart = static_cast<float>(std::floor(ImGui::GetTime() * 4.0)) * 1.5f;
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    // An arc of 4.2 radians (about two thirds of a turn) in 20 segments, whose start moves 1.5
    // radians every quarter second.
    dessin->PathArcTo(centre, rayon, depart, depart + 4.2f, 20);
    dessin->PathStroke(palette.couleur(Role::Accent).imgui(), 0, 2.0f);
    // Drawing on the draw list does not move the cursor, so this empty item reserves the arc's
    // space before the label goes beside it.
    ImGui::Dummy(ImVec2(rayon * 2.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine(0.0f, 8.0f);
    etiquette(texte_normal(std::string(texte), 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire)));
}

// Joins the names with ", ". Without windows_seuls the Linux label is used, and the Windows name
// only when the label is empty. For example, {label "GIMP", windows "Photoshop"} and {label "",
// windows "Paint"} give "GIMP, Paint".
std::string noms_entrees(const std::vector<EntreePlan>& entrees, bool windows_seuls) {
    std::string noms;
    for (const auto& e : entrees) {
        const std::string& nom = (windows_seuls || e.label.empty()) ? e.windows : e.label;
        noms += (noms.empty() ? "" : ", ") + nom;
    }
    return noms;
}

// A package row: its check box in a box of its own width, then what it is for.
void ligne_entree(const EntreePlan& entree, std::vector<bool>& marques, std::size_t i, std::string_view quoi,
                  const Palette& palette) {
    // The check box column takes 45 % of the width but never less than 200 px. With 600 px free it
    // is 270 px; with 300 px free, 135 would be too narrow, so it is 200.
    const float boite = std::max(0.45f * ImGui::GetContentRegionAvail().x, 200.0f);
    const ImVec2 debut = ImGui::GetCursorScreenPos();
    bool marque = i < marques.size() && marques[i];
    // The index ID keeps each row's child "case" distinct. The caller's "natifs" and "flatpaks"
    // IDs keep the same index in the two lists apart.
    ImGui::PushID(static_cast<int>(i));
    // A child window of fixed width clips a long label, so every description starts at the same x.
    ImGui::BeginChild("case", ImVec2(boite, 26.0f), false, ImGuiWindowFlags_NoScrollbar);
    const bool change = case_a_cocher(palette, marque, entree.label, true).change;
    ImGui::EndChild();
    ImGui::PopID();
    if (change && i < marques.size()) marques[i] = marque;
    // The description goes to the right of the box, centred vertically in the 26 px row.
    ImGui::SetCursorScreenPos(ImVec2(debut.x + boite, debut.y + (26.0f - ImGui::GetTextLineHeight()) * 0.5f));
    etiquette(texte_normal(remplir("{} — pour {}", {quoi, entree.windows}), 12.0f)
                  .avec_couleur(palette.couleur(Role::TexteDiscret)));
    // The cursor goes back to the row's left edge, 26 px down. The empty item after it makes ImGui
    // take that position into account for the next row and for the card's extent.
    ImGui::SetCursorScreenPos(ImVec2(debut.x, debut.y + 26.0f));
    ImGui::Dummy(ImVec2(0, 0));
}

void section_linux(EtatAppli& appli, const Palette& palette) {
    // The plan is not ready yet, so only the heading and the spinner are shown until it arrives.
    if (!appli.plan_linux) {
        titre_section("LOGICIELS LINUX — AVANT LES DONNÉES", palette);
        ligne_attente("Recherche des équivalents Linux et vérification des dépôts…", palette);
        return;
    }
    const PlanLinux& plan = *appli.plan_linux;
    titre_section(remplir("LOGICIELS POUR {} — AVANT LES DONNÉES", {en_majuscules(plan.distribution.nom)}), palette);
    if (!appli.avertissement_plan.empty()) ligne_note(appli.avertissement_plan, palette.couleur(Role::Avertissement));
    if (plan.distribution.famille.empty())
        ligne_note("Distribution non reconnue : les paquets ne peuvent pas être installés automatiquement.",
                   palette.couleur(Role::Avertissement));
    // Said before the restore rather than found on its report.
    const bool paquets_impossibles = appli.obstacle_plan && !plan.natifs.empty();
    if (paquets_impossibles) ligne_note(*appli.obstacle_plan, palette.couleur(Role::Avertissement));
    ImGui::PushID("natifs");
    for (std::size_t i = 0; i < plan.natifs.size(); ++i)
        ligne_entree(plan.natifs[i], appli.paquets_coches, i, remplir("paquet {}", {plan.natifs[i].paquet}), palette);
    ImGui::PopID();
    ImGui::PushID("flatpaks");
    for (std::size_t i = 0; i < plan.flatpaks.size(); ++i)
        ligne_entree(plan.flatpaks[i], appli.flatpaks_coches, i, "Flatpak", palette);
    ImGui::PopID();
    // The single-password note is shown only when native packages exist and can be installed.
    // "Nothing to install" is shown only when both the native and the Flatpak lists are empty.
    if (!plan.natifs.empty()) {
        if (!paquets_impossibles)
            ligne_note("Une seule demande du mot de passe administrateur pour tous les paquets.",
                       palette.couleur(Role::TexteDiscret));
    } else if (plan.flatpaks.empty()) {
        etiquette(texte_normal("   Rien à installer automatiquement.", 14.0f)
                      .avec_couleur(palette.couleur(Role::TexteSecondaire)));
    }
    if (!appli.deja_installes.empty()) {
        std::string noms;
        for (const auto& n : appli.deja_installes) noms += (noms.empty() ? "" : ", ") + n;
        ligne_note(remplir("Déjà installés : {}", {noms}), palette.couleur(Role::Succes));
    }
    // Each of these four lists gets one line, and only when it is not empty. Its entries are named
    // by their Linux label where they have one.
    const std::pair<const char*, const std::vector<EntreePlan>*> listes[] = {
        {"À télécharger chez l'éditeur", &plan.editeur},
        {"Absents des dépôts", &plan.absents_depots},
        {"Version navigateur", &plan.web},
        {"Avec Wine", &plan.wine},
    };
    for (const auto& [titre, liste] : listes)
        if (!liste->empty())
            ligne_note(remplir("{} : {}", {titre, noms_entrees(*liste, false)}), palette.couleur(Role::TexteDiscret));
    // These entries have no Linux counterpart, so they are named by their Windows names only.
    if (!plan.sans_equivalent.empty())
        ligne_note(remplir("Sans équivalent sous Linux : {}", {noms_entrees(plan.sans_equivalent, true)}),
                   palette.couleur(Role::Avertissement));
    ImGui::Dummy(ImVec2(0, 4));
}

void section_windows(EtatAppli& appli, const Palette& palette) {
    // When the old PC's inventory lists no winget software, the section is not drawn at all.
    if (appli.inventaire.winget.empty()) return;
    titre_section("LOGICIELS À RÉINSTALLER (WINGET) — AVANT LES DONNÉES", palette);
    bool reessayer = false;
    // The check's state decides the view: a running check shows its live status, a failed one
    // shows its error and a retry link, and a finished one shows the packages to tick.
    if (std::holds_alternative<VerificationEnCours>(appli.logiciels_restaurer)) {
        std::string statut;
        {
            std::lock_guard garde(appli.statut_verif_logiciels->verrou);
            statut = appli.statut_verif_logiciels->texte;
        }
        ligne_attente(statut, palette);
    } else if (std::holds_alternative<VerificationEchouee>(appli.logiciels_restaurer)) {
        std::optional<std::string> erreur;
        {
            std::lock_guard garde(appli.erreur_verif_logiciels->verrou);
            erreur = appli.erreur_verif_logiciels->texte;
        }
        // When the error holds no text, the default message says winget is missing.
        ligne_note(erreur.value_or("winget est absent sur ce PC."), palette.couleur(Role::Avertissement));
        ImGui::Dummy(ImVec2(28.0f, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
        reessayer = bouton_sans_cadre(
            texte_gras("Réessayer l'installation de winget", 13.0f).avec_couleur(palette.couleur(Role::AccentFort)),
            "##reessayer");
        ImGui::SameLine(0.0f, 6.0f);
        etiquette(texte_normal("— ou restaurer sans réinstaller les logiciels (liste au rapport).", 12.5f)
                      .avec_couleur(palette.couleur(Role::TexteDiscret)));
    } else {
        const auto& paquets = std::get<std::vector<Paquet>>(appli.logiciels_restaurer);
        if (paquets.empty())
            etiquette(texte_normal("   Tous les logiciels winget de l'ancien PC sont déjà installés.", 14.0f)
                          .avec_couleur(palette.couleur(Role::Succes)));
        for (std::size_t i = 0; i < paquets.size(); ++i) {
            // As in ligne_entree, an index past the end of the marks shows unchecked and any
            // change to it is not stored.
            bool marque = i < appli.logiciels_coches.size() && appli.logiciels_coches[i];
            ImGui::PushID(static_cast<int>(i));
            const bool change =
                case_a_cocher(palette, marque, paquets[i].nom.empty() ? paquets[i].id : paquets[i].nom, true).change;
            ImGui::PopID();
            if (change && i < appli.logiciels_coches.size()) appli.logiciels_coches[i] = marque;
            ImGui::SameLine(0.0f, 8.0f);
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (26.0f - ImGui::GetTextLineHeight()) * 0.5f);
            etiquette(texte_normal(paquets[i].id, 12.0f).avec_couleur(palette.couleur(Role::TexteDiscret)));
        }
    }
    // The retry is started only after the section has been drawn, so the state read above changes
    // only after this frame has used it.
    if (reessayer) appli.verifier_logiciels();
}

void section_elements(EtatAppli& appli, const Palette& palette) {
    const auto& elements = appli.manifeste.elements;
    // Holds the index of the element where the clicked "tout / rien" sits. The category is toggled
    // after the loop, so the marks do not change while rows are still being drawn.
    std::optional<std::size_t> groupe;
    std::string categorie_precedente;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const ManElement& e = elements[i];
        ImGui::PushID(static_cast<int>(i));
        // A heading is drawn each time the category differs from the previous element's, so a
        // category whose elements are not adjacent gets more than one heading.
        if (e.cat != categorie_precedente) {
            ImGui::Dummy(ImVec2(0, 8));
            titre_section(en_majuscules(e.cat), palette);
            ImGui::SameLine(0.0f, 10.0f);
            if (bouton_sans_cadre(texte_gras("tout / rien", 13.0f).avec_couleur(palette.couleur(Role::AccentFort)),
                                  "##tout_rien"))
                groupe = i;
        }
        categorie_precedente = e.cat;

        const bool restaurable = restaurable_sur_cible(e.id, appli.sur_linux);
        const ImVec2 debut = ImGui::GetCursorScreenPos();
        const float disponible = ImGui::GetContentRegionAvail().x;
        bool montre = restaurable && i < appli.elements_restaurer_coches.size() && appli.elements_restaurer_coches[i];
        // The box leaves 110 px on the right for the size, and it is never narrower than 40 px.
        ImGui::BeginChild("case", ImVec2(std::max(disponible - 110.0f, 40.0f), 26.0f), false,
                          ImGuiWindowFlags_NoScrollbar);
        case_a_cocher(palette, montre, e.nom, restaurable);
        ImGui::EndChild();
        // The mark is written back on every frame, not only on a change. It becomes whatever the
        // box left in montre, which starts out false for an element not restorable here.
        if (i < appli.elements_restaurer_coches.size()) appli.elements_restaurer_coches[i] = montre;
        // A size of 0 shows no size.
        if (e.taille != 0) {
            const TexteRiche taille =
                texte_normal(taille_en_texte(e.taille), 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire));
            // Right-aligned: with 500 px available and a text 60 px wide, the size starts 440 px
            // from the row's left edge.
            ImGui::SetCursorScreenPos(ImVec2(debut.x + disponible - largeur_texte(taille),
                                             debut.y + (26.0f - ImGui::GetTextLineHeight()) * 0.5f));
            etiquette(taille);
        }
        ImGui::SetCursorScreenPos(ImVec2(debut.x, debut.y + 26.0f));
        ImGui::Dummy(ImVec2(0, 0));
        if (const std::string ligne = ligne_explicative(e, appli.sur_linux); !ligne.empty())
            ligne_note(ligne, palette.couleur(Role::TexteDiscret));
        ImGui::PopID();
    }
    if (groupe) basculer_categorie_restauration(elements, appli.elements_restaurer_coches, *groupe, appli.sur_linux);
}

}  // namespace

void panneau_plan(EtatAppli& appli, float hauteur) {
    const Palette palette = appli.palette;
    defilement_neuf("##plan_restauration", appli.dossier_migration.native());
    debut_carte_fixe("##plan_restauration", palette, palette.couleur(Role::FondCarte), Marges{16, 8, 10, 10},
                     ImVec2(0, hauteur));
    // Software comes first on the card, then the data elements, matching the "before the data"
    // headings.
    if (appli.sur_linux)
        section_linux(appli, palette);
    else
        section_windows(appli, palette);
    section_elements(appli, palette);
    // The password line appears only when the manifest holds passwords, and it counts the browsers
    // they came from.
    if (!appli.manifeste.mots_de_passe.empty()) {
        espace(8);
        titre_section("MOTS DE PASSE DES SITES", palette);
        etiquette(texte_normal(remplir("   {} navigateur(s) : déchiffrés à la fin pour l'import (code de protection "
                                       "requis).",
                                       {std::to_string(appli.manifeste.mots_de_passe.size())}),
                               14.0f)
                      .avec_couleur(palette.couleur(Role::TexteSecondaire)));
    }
    // Closes the card opened above. Nothing in between returns early, so the two calls always
    // pair.
    fin_carte_fixe();
}

}  // namespace bv
