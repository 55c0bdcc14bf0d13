#include <imgui.h>

#include "ui/pages.hpp"
#include "ui/theme.hpp"

namespace bv {

void mise_a_jour_trame(EtatAppli& appli, ContexteDessin& contexte) {
    verifier_theme(appli, contexte.theme_systeme());
    panneau_lateral(appli, contexte);

    const ImGuiViewport* vue = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vue->WorkPos.x + 250, vue->WorkPos.y));
    ImGui::SetNextWindowSize(ImVec2(vue->WorkSize.x - 250, vue->WorkSize.y));
    ImGui::Begin("##panneau_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    panneau_central(appli);
    ImGui::End();

    dialogue_modal(appli, contexte);
    automatisation_captures(appli, contexte);
}

}  // namespace bv
