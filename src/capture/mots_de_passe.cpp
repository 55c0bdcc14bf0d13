#include "capture/mots_de_passe.hpp"

namespace bv {

std::vector<std::pair<std::string, std::string>> iterer_paires_textes(
    const std::vector<std::pair<std::optional<std::filesystem::path>, std::string>>& lignes) {
    std::vector<std::pair<std::string, std::string>> paires;
    for (const auto& [fichier, navigateur] : lignes)
        if (fichier) paires.emplace_back(navigateur, fichier->native());
    return paires;
}

}  // namespace bv
