// Runs the cleaner's analysis (which measures, never deletes) over the folders
// given as arguments, as one item, and prints the bytes it found.

#include <cstdio>

#include "commun/demarrage.hpp"
#include "nettoyeur/nettoyeur.hpp"

int main(int argc, char** argv) {
    bv::preparer_processus();
    bv::ArticleNettoyage article = bv::nouvel_article("banc", "Banc", "Banc", true);
    for (int i = 1; i < argc; ++i) article.chemins.push_back(bv::CheminArticle::dossier(argv[i]));
    std::uint64_t fichiers = 0;
    const std::uint64_t octets = bv::executer_nettoyage(
        false, {article},
        [&](bv::EvenementNettoyage e) {
            if (auto* r = std::get_if<bv::EvenementNettoyage::Resultat>(&e.valeur)) {
                fichiers = r->resultat.fichiers.value_or(0);
            }
        },
        false);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(octets), static_cast<unsigned long long>(fichiers));
    return 0;
}
