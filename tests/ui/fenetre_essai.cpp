// A window drawn by the real runner with a frame function chosen by the test:
// "apropos" shows the about box, anything else the bare page background. It
// takes a picture of itself at frame 10, writes it to the given PNG path and closes.

#include <imgui.h>

#include <cstdio>
#include <string>

#include "commun/demarrage.hpp"
#include "ui/appli.hpp"
#include "ui/dialogues.hpp"
#include "ui/fenetre.hpp"
#include "ui/images.hpp"

namespace {

std::string sortie;
bool avec_a_propos = false;

void trame(bv::EtatAppli& appli, bv::ContexteDessin& contexte) {
    bv::verifier_theme(appli, contexte.theme_systeme());
    if (avec_a_propos) {
        const ImGuiViewport* vue = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vue->WorkPos.x + vue->WorkSize.x * 0.5f, vue->WorkPos.y + vue->WorkSize.y * 0.5f),
                                ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, appli.palette.couleur(bv::Role::FondCarte).imgui());
        ImGui::Begin("##a_propos", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        std::optional<bv::ActionDialogue> reponse;
        bool ferme = false;
        bv::fenetre_a_propos(bv::DialogueAPropos{}, appli.logo, appli.palette, reponse, ferme);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
    if (auto image = contexte.capture_ecran_recue()) {
        bv::ecrire_png(sortie, *image);
        contexte.fermer();
        return;
    }
    if (contexte.numero_trame() == 10) contexte.demander_capture_ecran();
    contexte.demander_rafraichissement(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
    bv::preparer_processus();
    if (argc < 2) return 2;
    sortie = argv[1];
    avec_a_propos = argc > 2 && std::string(argv[2]) == "apropos";
    const bv::Statut issue = bv::lancer_fenetre(bv::options_fenetre(), trame);
    if (!issue) std::fprintf(stderr, "%s\n", issue.erreur().c_str());
    return issue ? 0 : 1;
}
