#include "ui/dialogues.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/cadres.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {


// The room a message or a confirmation takes: its text's own width, up to the
// dialog's maximum, never less than its title and its buttons; a piece of the
// text that may not break (a word, an address) widens it as far as the window
// can show.
float largeur_contenu(const TexteRiche& titre, const TexteRiche& texte, float boutons, float maximum) {
    const MesureTexte mesure = mesurer_texte(texte);
    const float plafond = std::max(maximum, ImGui::GetMainViewport()->WorkSize.x - 4 * 24.0f);
    float largeur = std::max({std::min(mesure.ligne, maximum), std::min(largeur_texte(titre), maximum), boutons});
    largeur = std::max(largeur, std::min(mesure.mot, plafond));
    return std::ceil(largeur);
}

// The buttons of a row read from left to right, the last one primary.
struct Bouton {
    std::string_view libelle;
    bool primaire;
    int numero;  // 0 "Annuler", 1 the first button, 2 the second
};

float largeur_rangee(const std::vector<Bouton>& boutons) {
    float total = 0;
    for (const auto& b : boutons) total += largeur_bouton(b.libelle, false);
    return total + ImGui::GetStyle().ItemSpacing.x * float(boutons.size() - 1);
}

// Title, text wrapped at the content width, then the buttons at its right edge;
// the number of the button pressed, or -1.
int corps_dialogue(const Palette& palette, const TexteRiche& titre, const TexteRiche& texte,
                   const std::vector<Bouton>& boutons, float maximum) {
    const float rangee = largeur_rangee(boutons);
    const float largeur = largeur_contenu(titre, texte, rangee, maximum);
    int presse = -1;
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(largeur, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    etiquette(titre);
    ImGui::Dummy(ImVec2(0, 8));
    etiquette(texte, largeur);
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(largeur - rangee, 0.0f));
    for (std::size_t i = 0; i < boutons.size(); ++i) {
        if (i) ImGui::SameLine();
        if (bouton_texte(palette, boutons[i].libelle, boutons[i].primaire).clique) presse = boutons[i].numero;
    }
    ImGui::EndGroup();
    return presse;
}

}  // namespace

std::string description_programme(bool sur_linux) {
    return std::string(
               "Nettoie l'ancien PC, transfère fichiers, autres dossiers et disques, navigateurs, courriels, Office, "
               "pense-bêtes, réglages Windows et réglages des logiciels, puis réinstalle les logiciels manquants sur "
               "le nouveau PC (") +
           (sur_linux ? "paquets de la distribution et Flathub" : "winget") +
           "). Par disque externe ou par le réseau (chiffré). Sert aussi de sauvegarde avant formatage.";
}

float marge_ligne_credit(float largeur_disponible) {
    const float marge = std::max((largeur_disponible - 300.0f) * 0.5f, 0.0f);
    return std::round(marge * 32.0f) / 32.0f;
}

void fenetre_a_propos(const Dialogue& dialogue, const PoigneeTexture& logo, const Palette& palette,
                      std::optional<ActionDialogue>& reponse, bool& ferme,
                      const std::function<void(std::string_view)>& ouvrir, bool sur_linux) {
    if (std::holds_alternative<DialogueAPropos>(dialogue)) {
        const float largeur = 420.0f;
        ImGui::PushID("a_propos");
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(largeur, 0));
        const float x0 = ImGui::GetCursorPosX();
        ImGui::SetCursorPosX(x0 + (largeur - 180.0f) * 0.5f);
        image(logo, 180.0f, 198.0f);
        ImGui::Dummy(ImVec2(0, 10));
        auto centre = [&](const TexteRiche& t) {
            ImGui::SetCursorPosX(x0 + std::max((largeur - largeur_texte(t)) * 0.5f, 0.0f));
            etiquette(t);
        };
        centre(texte_gras("Brenvik Vodezevur", 20.0f));
        centre(texte_normal("Version " + std::string(version_programme), 14.0f)
                   .avec_couleur(palette.couleur(Role::TexteSecondaire)));
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::SetCursorPosX(x0);
        ImGui::BeginGroup();
        etiquette_repliee_centree(
            texte_normal(description_programme(sur_linux), 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire)),
            largeur);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 8));
        // The credit line: a label and a link, together about 300 wide.
        ImGui::SetCursorPosX(x0 + marge_ligne_credit(largeur));
        etiquette(texte_normal("Développé par Brenvik ·", 14.0f));
        ImGui::SameLine();
        if (lien(palette, domaine_editeur) && ouvrir) ouvrir(adresse_editeur);
        ImGui::Dummy(ImVec2(0, 6));
        centre(texte_normal("Écrit en C++ avec Dear ImGui, SDL2 et OpenGL", 12.0f)
                   .avec_couleur(palette.couleur(Role::TexteDiscret)));
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::SetCursorPosX(x0 + (largeur - largeur_bouton("Fermer", false)) * 0.5f);
        if (bouton_texte(palette, "Fermer", true).clique) ferme = true;
        ImGui::EndGroup();
        ImGui::PopID();
        return;
    }
    if (const auto* message = std::get_if<DialogueMessage>(&dialogue)) {
        ImGui::PushID("message");
        if (corps_dialogue(palette, texte_gras("Brenvik Vodezevur", 16.0f), texte_normal(message->texte, 14.0f),
                           {{"OK", true, 1}}, 460.0f) >= 0)
            ferme = true;
        ImGui::PopID();
        return;
    }
    if (const auto* confirmation = std::get_if<DialogueConfirmation>(&dialogue)) {
        // From the right: the first button, the second, then "Annuler"; read
        // left to right they come the other way round.
        std::vector<Bouton> boutons{{"Annuler", false, 0}};
        if (confirmation->second_bouton) boutons.push_back({*confirmation->second_bouton, false, 2});
        boutons.push_back({confirmation->bouton, true, 1});
        ImGui::PushID("confirmation");
        const int presse = corps_dialogue(palette, texte_gras(confirmation->titre, 17.0f),
                                          texte_normal(confirmation->texte, 14.0f), boutons, 480.0f);
        ImGui::PopID();
        if (presse == 1) reponse = confirmation->action;
        if (presse == 2) reponse = confirmation->seconde_action;
        if (presse >= 0) ferme = true;
    }
}

std::optional<ActionDialogue> reponse_par_defaut(const Dialogue& dialogue) {
    if (const auto* confirmation = std::get_if<DialogueConfirmation>(&dialogue)) return confirmation->action;
    return std::nullopt;
}

}  // namespace bv
