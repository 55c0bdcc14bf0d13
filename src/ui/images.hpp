#pragma once
// PNG in and out, for the embedded pictures, the window icon and screenshots.

#include <filesystem>
#include <optional>
#include <span>

#include "ui/contexte.hpp"

namespace bv {

// Any PNG converted to 8-bit RGBA; none when it does not decode.
std::optional<ImageRgba> decoder_png(std::span<const unsigned char> octets);
// Replaces the file; false on any failure (short pixel buffer included).
bool ecrire_png(const std::filesystem::path& chemin, const ImageRgba& image);

// Straight alpha from premultiplied: c x 255 / a, rounded, for 0 < a < 255.
void depremultiplier(ImageRgba& image);

}  // namespace bv
