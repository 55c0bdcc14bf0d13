/*
 * Keeps a manifest's element ids in order, dropping those in a fixed list of four unless the
 * QMX_TOUT environment variable holds valid UTF-8 text.
 */
#include "capture/selection_essai.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "commun/texte.hpp"

namespace bv {

namespace {

constexpr std::array<std::string_view, 4> reglages_de_ce_pc = {"reglages.wifi", "reglages.imprimantes",
                                                               "reglages.fond", "office.polices"};

bool variable_texte(const char* nom) {
    const char* valeur = std::getenv(nom);
    // A variable that is set but not valid UTF-8 counts as unset.
    return valeur && utf8_valide(valeur);
}

}  // namespace

std::vector<std::string> filtrer_ids_elements(const std::vector<ManElement>& elements) {
    std::vector<std::string> ids;
    // The variable is read only for ids in the list, and duplicate ids are all kept.
    for (const auto& element : elements)
        if (std::find(reglages_de_ce_pc.begin(), reglages_de_ce_pc.end(), element.id) == reglages_de_ce_pc.end() ||
            variable_texte("QMX_TOUT"))
            ids.push_back(element.id);
    return ids;
}

}  // namespace bv
