/*
 * Decodes PNG bytes into 8-bit RGBA with stb_image, writes RGBA pictures back to PNG with
 * stb_image_write, and turns premultiplied pixels into straight alpha in place. The decoder copies
 * stb's buffer into the picture's vector and frees it at once, so callers only ever hold the
 * vector.
 */
#include "ui/images.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace bv {

std::optional<ImageRgba> decoder_png(std::span<const unsigned char> octets) {
    // stb takes the length as an int, so a buffer longer than INT_MAX is refused before the cast.
    if (octets.empty() || octets.size() > std::size_t(INT_MAX)) return std::nullopt;
    int l = 0, h = 0, canaux = 0;
    // The last argument 4 asks for four channels whatever the file stores, so the row size is
    // always width times 4.
    unsigned char* pixels = stbi_load_from_memory(octets.data(), int(octets.size()), &l, &h, &canaux, 4);
    if (!pixels) return std::nullopt;
    ImageRgba image;
    image.largeur = std::uint32_t(l);
    image.hauteur = std::uint32_t(h);
    image.pixels.assign(pixels, pixels + std::size_t(l) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return image;
}

bool ecrire_png(const std::filesystem::path& chemin, const ImageRgba& image) {
    const std::size_t attendu = std::size_t(image.largeur) * image.hauteur * 4;
    if (image.largeur == 0 || image.hauteur == 0 || image.pixels.size() < attendu) return false;
    // The stride handed to stb is largeur × 4 as an int, so a width above INT_MAX / 4 would
    // overflow it.
    if (image.largeur > INT_MAX / 4 || image.hauteur > INT_MAX) return false;
    return stbi_write_png(chemin.c_str(), int(image.largeur), int(image.hauteur), 4, image.pixels.data(),
                          int(image.largeur) * 4) != 0;
}

void depremultiplier(ImageRgba& image) {
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint8_t a = image.pixels[i + 3];
        if (a == 0 || a == 255) continue;
        const float facteur = 255.0f / float(a);
        for (std::size_t k = 0; k < 3; ++k) {
            // Example: a = 128 and a stored value of 64 give 64 × 255 / 128 + 0.5 = 128. The clamp
            // caps any channel stored above its alpha at 255.
            const float c = float(image.pixels[i + k]) * facteur + 0.5f;
            image.pixels[i + k] = std::uint8_t(std::clamp(c, 0.0f, 255.0f));
        }
    }
}

}  // namespace bv
