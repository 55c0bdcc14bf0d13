#pragma once
// The window's files embedded at build time: "icone.png", "logo.png" and the
// line drawings "icones/<name>.svg".

#include <span>
#include <string_view>

namespace bv {

// Empty for a name that was not embedded.
std::span<const unsigned char> donnee_embarquee(std::string_view nom);

}  // namespace bv
