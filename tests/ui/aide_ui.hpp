#pragma once
// What the window tests share: a drawing context without a display, and an
// ImGui context in which frames can be drawn and clicked.

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/contexte.hpp"
#include "ui/widgets.hpp"

namespace bv::essai {

class ContexteFaux final : public ContexteDessin {
public:
    PoigneeTexture televerser(std::string nom, const ImageRgba& image) override;
    float pixels_par_point() const override { return ppp; }
    std::uint64_t numero_trame() const override { return trame; }
    std::optional<bool> theme_systeme() const override { return systeme; }
    bool fermeture_demandee() const override { return fermeture; }
    void annuler_fermeture() override { fermeture_annulee = true; }
    void fermer() override { ferme = true; }
    void demander_rafraichissement(std::chrono::milliseconds delai) override { rafraichissements.push_back(delai); }
    void demander_capture_ecran() override { capture_demandee = true; }
    std::optional<ImageRgba> capture_ecran_recue() override { return capture; }

    float ppp = 1.0f;
    std::uint64_t trame = 0;
    std::optional<bool> systeme;
    bool fermeture = false, fermeture_annulee = false, ferme = false, capture_demandee = false;
    std::optional<ImageRgba> capture;
    std::vector<std::chrono::milliseconds> rafraichissements;
    // Every upload, in order, with its pixels.
    std::vector<std::pair<std::string, ImageRgba>> televersements;
};

// An ImGui context with the window's fonts, for frames drawn without a display.
class ImGuiSansEcran {
public:
    // `englobante`: the frames' content is drawn inside a full-screen window of
    // the test's; without it, the content opens its own windows (the whole
    // window's update), which then get the mouse.
    explicit ImGuiSansEcran(bool englobante = true);
    ~ImGuiSansEcran();
    ImGuiSansEcran(const ImGuiSansEcran&) = delete;
    ImGuiSansEcran& operator=(const ImGuiSansEcran&) = delete;

    // One frame whose content `corps` draws inside a full-screen window; returns
    // the buttons drawn in it.
    std::vector<RectangleBouton> trame(const std::function<void()>& corps);
    // A click (press, then release a frame later) at the centre of the button of
    // that label; false when no such button was drawn.
    bool cliquer(const std::string& libelle, const std::function<void()>& corps);
    // A click at a point.
    void cliquer_en(ImVec2 point, const std::function<void()>& corps);

private:
    bool englobante_ = true;
};

}  // namespace bv::essai
