#include <imgui.h>

#include "ui/dialogues.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

void panneau_lateral(EtatAppli& appli, ContexteDessin&) {
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vue->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(250, vue->WorkSize.y));
    ImGui::Begin("##panneau_lateral", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    image(appli.icone_appli, 38, 38);
    if (entree_laterale(appli.palette, appli.cache_icones, "info", "À propos", false).clique)
        appli.dialogue = DialogueAPropos{};
    ImGui::End();
}

void dialogue_modal(EtatAppli& appli, ContexteDessin&) {
    if (std::holds_alternative<AucunDialogue>(appli.dialogue)) return;
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vue->WorkPos.x + vue->WorkSize.x * 0.5f, vue->WorkPos.y + vue->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("##dialogue", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    std::optional<ActionDialogue> reponse;
    bool ferme = false;
    fenetre_a_propos(appli.dialogue, appli.logo, appli.palette, reponse, ferme);
    ImGui::End();
    if (ferme) appli.dialogue = AucunDialogue{};
}

}  // namespace bv
