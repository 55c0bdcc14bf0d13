#include "elements/tailles.hpp"

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace bv {

namespace {

// Only names that say CSV are opened: the measure stays a walk of the folders.
bool nomme_csv(const std::string& nom) {
    return nom.size() >= 4 && egal_sans_casse_ascii(std::string_view(nom).substr(nom.size() - 4), ".csv");
}

// The file `nom` of the folder open as `dossier` (AT_FDCWD: a path), when it is
// a password export. Not blocking, so that a pipe put at the name is not waited
// for; a link is followed only with `suivre_lien` (a source named by the person).
std::optional<IdentiteFichier> export_nomme(int dossier, const std::string& nom, bool suivre_lien = false) {
    const int drapeaux = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (suivre_lien ? 0 : O_NOFOLLOW);
    const Descripteur fichier(sans_interruption([&] { return ::openat(dossier, nom.c_str(), drapeaux); }));
    struct stat st {};
    if (!fichier.valide() || ::fstat(fichier.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto export_ = est_export_mots_de_passe(fichier.fd());
    if (!export_ || !*export_) return std::nullopt;
    return IdentiteFichier{st.st_dev, st.st_ino};
}

}  // namespace

Mesure mesurer_selection(const Element& element, const std::atomic<bool>* annuler, std::vector<ExportTrouve>* exports) {
    Mesure total;
    for (const auto& source : element.sources) {
        struct stat st {};
        if (::stat(source.chemin.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total.octets += static_cast<std::uint64_t>(st.st_size);
            ++total.fichiers;
            // A source named by a link is read where it leads, as the capture reads it.
            if (exports && nomme_csv(source.chemin.filename().native())) {
                if (export_nomme(AT_FDCWD, source.chemin.native(), true))
                    exports->push_back({source.chemin, {st.st_dev, st.st_ino}});
            }
            continue;
        }
        // Summed folder by folder: a profile of a hundred thousand files is never listed whole.
        const Descripteur dossier(::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dossier.valide()) continue;
        const auto compter = [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
            for (const auto& f : fichiers) {
                total.octets += f.octets;
                if (!exports || !nomme_csv(f.chemin_absolu.native())) continue;
                if (auto identite = export_nomme(vu.fd, f.chemin_absolu.native()))
                    exports->push_back({source.chemin / vu.brut / f.chemin_absolu, *identite});
            }
            total.fichiers += fichiers.size();
            return true;
        };
        parcourir_dossiers(dossier.fd(), element.exclusions, annuler, compter);
    }
    return total;
}

void fil_estimation_tailles(std::vector<Element> elements, std::shared_ptr<std::atomic<bool>> annuler,
                            std::shared_ptr<EstimationTailles> estimation) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (annuler && annuler->load()) break;
        const Element& e = elements[i];
        std::vector<ExportTrouve> exports;
        const Mesure mesure = e.special && e.sources.empty() ? Mesure{} : mesurer_selection(e, annuler.get(), &exports);
        const std::lock_guard garde(estimation->verrou);
        if (i < estimation->tailles.size()) estimation->tailles[i] = mesure;
        // A file met under two elements (a folder and a subfolder added by hand) is one export.
        for (auto& trouve : exports)
            if (std::none_of(estimation->exports.begin(), estimation->exports.end(),
                             [&](const ExportTrouve& deja) { return deja.identite == trouve.identite; }))
                estimation->exports.push_back(std::move(trouve));
    }
}

}  // namespace bv
