/*
 * An unset CI, or one set to "", "0" or "false", means a developer's run; any other value means
 * CI.
 */
#include "kit/impossible_ici.hpp"

#include <cstdlib>
#include <string_view>

namespace bv::essai {

bool en_integration_continue() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    const std::string_view valeur = ci;
    return !valeur.empty() && valeur != "0" && valeur != "false";
}

}  // namespace bv::essai
