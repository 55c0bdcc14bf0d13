#pragma once
// What the pages and the per-frame update may ask of the window around them:
// textures, the frame counter, the desktop theme, closing, repaints and
// screenshots. The real window implements it over SDL2 and OpenGL; tests give
// their own so that the application logic runs without a display.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// An 8-bit RGBA picture, rows from the top, colours not premultiplied.
struct ImageRgba {
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    std::vector<std::uint8_t> pixels;
};

// A picture uploaded for drawing; `id` is what ImGui::Image takes.
struct Texture {
    std::string nom;
    std::uint32_t largeur = 0;
    std::uint32_t hauteur = 0;
    void* id = nullptr;
};
using PoigneeTexture = std::shared_ptr<const Texture>;

class ContexteDessin {
public:
    virtual ~ContexteDessin() = default;

    // Uploads a picture (linear filtering, clamped edges, no mipmaps).
    virtual PoigneeTexture televerser(std::string nom, const ImageRgba& image) = 0;
    // Physical pixels per logical point of the window.
    virtual float pixels_par_point() const = 0;

    // 0 during the first frame, one more in each following frame.
    virtual std::uint64_t numero_trame() const = 0;
    // The desktop's preference: true dark, false light, none when it says nothing.
    virtual std::optional<bool> theme_systeme() const = 0;

    // The user asked, in this frame, to close the window.
    virtual bool fermeture_demandee() const = 0;
    // Keeps the window open after such a request.
    virtual void annuler_fermeture() = 0;
    // Closes the window at the end of this frame.
    virtual void fermer() = 0;

    // Draw another frame within this delay even without input.
    virtual void demander_rafraichissement(std::chrono::milliseconds delai) = 0;
    // A function any thread may call, as often as it likes, to have a frame drawn
    // soon: a background wait that ends hands its result to the next frame. It
    // does nothing once the window is gone. Empty where nothing draws by itself.
    virtual std::function<void()> reveil() { return {}; }
    // Runs `action` once this frame is on the screen, where a picture of the
    // window taken from outside shows it. Where nothing shows, at once.
    virtual void une_fois_affichee(std::function<void()> action) { action(); }
    // Asks for a picture of the window; it arrives in a later frame.
    virtual void demander_capture_ecran() = 0;
    // The picture asked for, in the one frame in which it arrives.
    virtual std::optional<ImageRgba> capture_ecran_recue() = 0;
};

}  // namespace bv
