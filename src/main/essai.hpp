#pragma once
// Headless modes chosen by the first command-line argument.

#include <string>
#include <vector>

namespace bv {

// True when the mode named by the first argument ran to its end.
bool lancer_essai(const std::vector<std::string>& arguments);

}  // namespace bv
