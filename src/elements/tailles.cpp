#include "elements/tailles.hpp"

#include "commun/arborescence.hpp"

#include <sys/stat.h>

namespace bv {

Mesure mesurer_selection(const Element& element, const std::atomic<bool>* annuler) {
    Mesure total;
    for (const auto& source : element.sources) {
        struct stat st {};
        if (::stat(source.chemin.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total.octets += static_cast<std::uint64_t>(st.st_size);
            ++total.fichiers;
            continue;
        }
        for (const auto& entree : parcourir_arborescence(source.chemin, element.exclusions, annuler)) {
            if (entree.en_ligne_seulement) continue;
            total.octets += entree.octets;
            ++total.fichiers;
        }
    }
    return total;
}

void fil_estimation_tailles(std::vector<Element> elements, std::shared_ptr<std::atomic<bool>> annuler,
                            std::shared_ptr<EstimationTailles> estimation) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (annuler && annuler->load()) break;
        const Element& e = elements[i];
        const Mesure mesure = e.special && e.sources.empty() ? Mesure{} : mesurer_selection(e, annuler.get());
        const std::lock_guard garde(estimation->verrou);
        if (i < estimation->tailles.size()) estimation->tailles[i] = mesure;
    }
}

}  // namespace bv
