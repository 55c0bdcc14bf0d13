#include "nettoyeur/articles.hpp"

namespace bv {

CheminArticle CheminArticle::fichier(std::filesystem::path chemin) { return {Fichier{std::move(chemin)}}; }

CheminArticle CheminArticle::dossier(std::filesystem::path chemin) {
    Dossier d;
    d.chemin = std::move(chemin);
    return {std::move(d)};
}

ArticleNettoyage copier_article_nettoyage(const ArticleNettoyage& article) { return article; }

}  // namespace bv
