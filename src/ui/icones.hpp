#pragma once
// The 29 line drawings of the window (small SVG files embedded at build time),
// rasterised with librsvg into textures cached by name, colour, size and stroke.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/contexte.hpp"
#include "ui/theme.hpp"

namespace bv {

struct CleIcone {
    std::string nom;
    std::uint32_t rgba = 0;
    std::uint32_t pixels = 0;
    std::uint32_t trait_x10 = 0;
    bool operator==(const CleIcone&) const = default;
};

struct HachageCleIcone {
    std::size_t operator()(const CleIcone& cle) const;
};

// The icon textures drawn so far; never pruned (the pages use a bounded set).
struct CacheIcones {
    ContexteDessin* contexte = nullptr;
    std::unordered_map<CleIcone, PoigneeTexture, HachageCleIcone> textures;
};

// The names of the drawings, in table order.
const std::vector<std::string_view>& noms_icones();
// The inner content of a drawing ("" for an unknown name).
std::string_view contenu_icone(std::string_view nom);
// The whole SVG document of a drawing in that colour and stroke width.
std::string document_icone(std::string_view nom, Couleur couleur, float trait);
// Pixel side of an icon: at least twice its logical size, never 0.
std::uint32_t pixels_icone(float taille, float pixels_par_point);
// A square picture of that side; fully transparent when the document does not parse.
ImageRgba rasteriser_svg(std::string_view document, std::uint32_t pixels);

PoigneeTexture texture_icone(CacheIcones& cache, std::string_view nom, Couleur couleur, float taille, float trait);

}  // namespace bv
