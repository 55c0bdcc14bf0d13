#include "audit/regles.hpp"

#include <cstddef>

#include "commun/motif.hpp"

namespace bv::donnees {
extern const std::string_view regles_audit;
}  // namespace bv::donnees

namespace bv {

std::string_view texte_regles() {
    return donnees::regles_audit;
}

const nlohmann::json& tables_regles() {
    // A static local is initialised once, concurrent first callers waiting.
    static const nlohmann::json tables = [] {
        auto valeur = nlohmann::json::parse(texte_regles(), nullptr, false);
        return valeur.is_discarded() ? nlohmann::json() : valeur;
    }();
    return tables;
}

bool famille_correspond(std::string_view texte, std::string_view cle) {
    const auto& tables = tables_regles();
    if (!tables.is_object()) return false;
    const auto it = tables.find(std::string(cle));
    if (it == tables.end() || !it->is_array()) return false;
    for (const auto& element : *it) {
        if (!element.is_string()) continue;
        // Letters match without regard to case, as the table expects.
        const auto motif = Motif::compiler("(?i)" + element.get<std::string>());
        if (motif && motif->trouve(texte)) return true;
    }
    return false;
}

}  // namespace bv
