#include "ui/dialogues.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "commun/veille.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

constexpr std::string_view description =
    "Nettoie l'ancien PC, transfère fichiers, autres dossiers et disques, navigateurs, courriels, Office, "
    "pense-bêtes, réglages Windows et réglages des logiciels, puis réinstalle les logiciels manquants sur le "
    "nouveau PC (winget). Par disque externe ou par le réseau (chiffré). Sert aussi de sauvegarde avant "
    "formatage.";

// Wrapped lines, each centred in `largeur`.
void texte_centre_replie(std::string_view texte, float largeur, Couleur couleur) {
    ImFont* f = police(Famille::Proportionnelle, 14.0f);
    if (!f) f = ImGui::GetFont();
    const float taille = 14.0f;
    const char* debut = texte.data();
    const char* fin = texte.data() + texte.size();
    while (debut < fin) {
        const char* coupe = f->CalcWordWrapPositionA(taille / f->FontSize, debut, fin, largeur);
        if (coupe == debut) coupe = debut + 1;
        std::string_view ligne(debut, std::size_t(coupe - debut));
        while (!ligne.empty() && ligne.back() == ' ') ligne.remove_suffix(1);
        etiquette_centree(texte_normal(std::string(ligne), taille).avec_couleur(couleur));
        debut = coupe;
        while (debut < fin && (*debut == ' ' || *debut == '\n')) ++debut;
    }
}

}  // namespace

float marge_ligne_credit(float largeur_disponible) {
    const float marge = std::max((largeur_disponible - 300.0f) * 0.5f, 0.0f);
    return std::round(marge * 32.0f) / 32.0f;
}

void fenetre_a_propos(const Dialogue& dialogue, const PoigneeTexture& logo, const Palette& palette,
                      std::optional<ActionDialogue>& reponse, bool& ferme) {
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
        texte_centre_replie(description, largeur, palette.couleur(Role::TexteSecondaire));
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 8));
        // The credit line: a label and a link, together about 300 wide.
        ImGui::SetCursorPosX(x0 + marge_ligne_credit(largeur));
        etiquette(texte_normal("Développé par Brenvik ·", 14.0f));
        ImGui::SameLine();
        if (lien(palette, domaine_editeur)) ouvrir_externe(std::string(adresse_editeur));
        ImGui::Dummy(ImVec2(0, 6));
        centre(texte_normal("Écrit en C++ avec Dear ImGui, SDL2 et OpenGL", 12.0f)
                   .avec_couleur(palette.couleur(Role::TexteDiscret)));
        ImGui::Dummy(ImVec2(0, 12));
        const float l_bouton = 14.0f * 2 + largeur_texte(texte_gras("Fermer", 14.0f));
        ImGui::SetCursorPosX(x0 + (largeur - l_bouton) * 0.5f);
        if (bouton_texte(palette, "Fermer", true).clique) ferme = true;
        ImGui::EndGroup();
        ImGui::PopID();
        return;
    }
    if (const auto* message = std::get_if<DialogueMessage>(&dialogue)) {
        const float largeur = std::min(460.0f, std::max(ImGui::GetContentRegionAvail().x, 200.0f));
        ImGui::PushID("message");
        ImGui::BeginGroup();
        etiquette(texte_gras("Brenvik Vodezevur", 16.0f));
        ImGui::Dummy(ImVec2(0, 8));
        etiquette(texte_normal(message->texte, 14.0f), largeur);
        ImGui::Dummy(ImVec2(0, 14));
        const float l_ok = 14.0f * 2 + largeur_texte(texte_gras("OK", 14.0f));
        const float depart = ImGui::GetCursorPosX();
        ImGui::SetCursorPosX(depart + std::max(largeur - l_ok, 0.0f));
        if (bouton_texte(palette, "OK", true).clique) ferme = true;
        ImGui::EndGroup();
        ImGui::PopID();
        return;
    }
    if (const auto* confirmation = std::get_if<DialogueConfirmation>(&dialogue)) {
        const float largeur = std::min(480.0f, std::max(ImGui::GetContentRegionAvail().x, 200.0f));
        ImGui::PushID("confirmation");
        ImGui::BeginGroup();
        etiquette(texte_gras(confirmation->titre, 17.0f));
        ImGui::Dummy(ImVec2(0, 8));
        etiquette(texte_normal(confirmation->texte, 14.0f), largeur);
        ImGui::Dummy(ImVec2(0, 14));
        // From the right: the first button, the second, then "Annuler"; read
        // left to right they come the other way round.
        struct Bouton {
            std::string_view libelle;
            bool primaire;
            int numero;
        };
        std::vector<Bouton> boutons;
        boutons.push_back({"Annuler", false, 0});
        if (confirmation->second_bouton) boutons.push_back({*confirmation->second_bouton, false, 2});
        boutons.push_back({confirmation->bouton, true, 1});
        float total = 0;
        for (const auto& b : boutons) total += 14.0f * 2 + largeur_texte(texte_gras(std::string(b.libelle), 14.0f));
        total += ImGui::GetStyle().ItemSpacing.x * float(boutons.size() - 1);
        const float depart = ImGui::GetCursorPosX();
        ImGui::SetCursorPosX(depart + std::max(largeur - total, 0.0f));
        for (std::size_t i = 0; i < boutons.size(); ++i) {
            if (i) ImGui::SameLine();
            if (bouton_texte(palette, boutons[i].libelle, boutons[i].primaire).clique) {
                if (boutons[i].numero == 1) reponse = confirmation->action;
                if (boutons[i].numero == 2) reponse = confirmation->seconde_action;
                ferme = true;
            }
        }
        ImGui::EndGroup();
        ImGui::PopID();
    }
}

}  // namespace bv
