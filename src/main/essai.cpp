#include "main/essai.hpp"

namespace bv {

bool lancer_essai(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty()) return false;
    return false;
}

}  // namespace bv
