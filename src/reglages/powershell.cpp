#include "reglages/powershell.hpp"

namespace bv {

std::string litteral_powershell(std::string_view valeur) {
    std::string sortie = "'";
    for (std::size_t i = 0; i < valeur.size(); ++i) {
        const char c = valeur[i];
        if (c == '\'') {
            sortie += "''";
            continue;
        }
        // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8.
        if (c == '\xE2' && i + 2 < valeur.size() && valeur[i + 1] == '\x80' &&
            static_cast<unsigned char>(valeur[i + 2]) >= 0x98 && static_cast<unsigned char>(valeur[i + 2]) <= 0x9B) {
            const std::string_view guillemet = valeur.substr(i, 3);
            sortie += guillemet;
            sortie += guillemet;
            i += 2;
            continue;
        }
        sortie.push_back(c);
    }
    sortie += "'";
    return sortie;
}

}  // namespace bv
