#include "elements/tailles.hpp"

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Summed folder by folder: a profile of a hundred thousand files is never listed whole.
        const Descripteur dossier(::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dossier.valide()) continue;
        parcourir_dossiers(dossier.fd(), element.exclusions, annuler, [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
            for (const auto& f : fichiers) total.octets += f.octets;
            total.fichiers += fichiers.size();
            return true;
        });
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
