#pragma once
// The window's embedded files: the program icon and the line drawings of
// donnees/icones by name.

#include <span>
#include <string_view>

namespace bv::donnees {
extern const std::string_view icone_png;
}  // namespace bv::donnees

namespace bv {

inline std::span<const unsigned char> octets_de(std::string_view donnee) {
    return {reinterpret_cast<const unsigned char*>(donnee.data()), donnee.size()};
}

// The SVG file of a drawing ("maison"); empty for an unknown name.
std::string_view dessin_embarque(std::string_view nom);

}  // namespace bv
