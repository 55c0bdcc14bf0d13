/*
 * Test helpers for window code that runs without a display. ContexteFaux records every texture
 * upload and hands back a texture numbered by its upload count. ImGuiSansEcran owns an ImGui
 * context with the window's fonts. While it lives it registers `noter` as the button observer, so
 * the buttons drawn during `trame` are gathered into that frame's own list through `boutons_vus`.
 * `cliquer` draws one frame to find a button's rectangle, then clicks its centre through
 * `cliquer_en`.
 */
#include "aide_ui.hpp"

#include "ui/polices.hpp"

namespace bv::essai {

namespace {
// Points at the list of the frame in progress and is null between frames, so buttons reported
// outside `trame` are dropped.
std::vector<RectangleBouton>* boutons_vus = nullptr;
void noter(const RectangleBouton& b) {
    if (boutons_vus) boutons_vus->push_back(b);
}
}  // namespace

PoigneeTexture ContexteFaux::televerser(std::string nom, const ImageRgba& image) {
    televersements.emplace_back(nom, image);
    auto t = std::make_shared<Texture>();
    t->nom = std::move(nom);
    t->largeur = image.largeur;
    t->hauteur = image.hauteur;
    // The id is the upload count, so the first texture gets 1 and no texture gets a null id.
    t->id = reinterpret_cast<void*>(std::intptr_t(televersements.size()));
    return t;
}

ImGuiSansEcran::ImGuiSansEcran(bool englobante) : englobante_(englobante) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1240, 800);
    io.DeltaTime = 1.0f / 60.0f;
    charger_polices(1.0f);
    unsigned char* pixels = nullptr;
    int l = 0, h = 0;
    // This call builds the font atlas, which ImGui needs before `NewFrame`.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &l, &h);
    observer_boutons(noter);
}

ImGuiSansEcran::~ImGuiSansEcran() {
    observer_boutons(nullptr);
    ImGui::DestroyContext();
}

std::vector<RectangleBouton> ImGuiSansEcran::trame(const std::function<void()>& corps) {
    std::vector<RectangleBouton> boutons;
    boutons_vus = &boutons;
    ImGui::NewFrame();
    if (englobante_) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("essai", nullptr, ImGuiWindowFlags_NoDecoration);
        corps();
        ImGui::End();
    } else {
        corps();
    }
    ImGui::Render();
    boutons_vus = nullptr;
    return boutons;
}

// Four frames: hover first, then press, then release, then the mouse moved off-screen so no hover
// carries into later frames.
void ImGuiSansEcran::cliquer_en(ImVec2 point, const std::function<void()>& corps) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point;
    trame(corps);
    io.MouseDown[0] = true;
    trame(corps);
    io.MouseDown[0] = false;
    trame(corps);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    trame(corps);
}

bool ImGuiSansEcran::cliquer(const std::string& libelle, const std::function<void()>& corps) {
    for (const auto& b : trame(corps)) {
        if (b.libelle != libelle) continue;
        // The centre of x 100..200 and y 40..60 is (150, 50). Only the first button with that
        // label is clicked.
        cliquer_en(ImVec2((b.x0 + b.x1) * 0.5f, (b.y0 + b.y1) * 0.5f), corps);
        return true;
    }
    return false;
}

}  // namespace bv::essai
