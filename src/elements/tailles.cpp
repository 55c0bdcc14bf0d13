#include "elements/tailles.hpp"

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace bv {

namespace {

// Only files that may be an export are opened, so that the measure stays a
// walk of the folders: long enough for a header line, and named as a browser
// or a spreadsheet saves one (CSV, text, tab-separated) or as a copy of a CSV
// ("….csv.bak"). The capture judges every file whatever its name.
bool peut_etre_un_export(std::string_view nom, std::uint64_t octets) {
    return octets >= taille_min_export_mots_de_passe && nom_d_export_possible(nom);
}

// A file the measure met that may be an export: judged once the sizes are
// known, by the path it was met under, and only while it is still that file.
struct Candidat {
    std::filesystem::path chemin;
    IdentiteFichier identite;
    // A source named by the person is read where its link leads, as the capture reads it.
    bool suivre_lien = false;
};

// Not blocking, so that a pipe put at the name is not waited for.
std::optional<ExportTrouve> juger(const Candidat& candidat) {
    const int drapeaux = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (candidat.suivre_lien ? 0 : O_NOFOLLOW);
    const Descripteur fichier(sans_interruption([&] { return ::open(candidat.chemin.c_str(), drapeaux); }));
    struct stat st {};
    if (!fichier.valide() || ::fstat(fichier.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
        identite_de(st) != candidat.identite)
        return std::nullopt;
    const auto export_ = est_export_mots_de_passe(fichier.fd());
    if (!export_ || !*export_) return std::nullopt;
    return ExportTrouve{candidat.chemin, candidat.identite, **export_};
}

// `signe`, when given, is told at each source and each folder read: the measure moves.
Mesure mesurer(const Element& element, const std::atomic<bool>* annuler, std::vector<Candidat>* candidats,
               const std::function<void()>& signe = {}) {
    Mesure total;
    for (const auto& source : element.sources) {
        if (signe) signe();
        struct stat st {};
        if (::stat(source.chemin.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            ++total.fichiers;
            const auto octets = static_cast<std::uint64_t>(st.st_size);
            total.octets += octets;
            if (candidats && peut_etre_un_export(source.chemin.filename().native(), octets))
                candidats->push_back({source.chemin, identite_de(st), true});
            continue;
        }
        // Summed folder by folder: a profile of a hundred thousand files is never listed whole.
        const Descripteur dossier(::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dossier.valide()) continue;
        const auto compter = [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
            if (signe) signe();
            for (const auto& f : fichiers) {
                total.octets += f.octets;
                if (candidats && peut_etre_un_export(f.chemin_absolu.native(), f.octets))
                    candidats->push_back({source.chemin / vu.brut / f.chemin_absolu, f.identite});
            }
            total.fichiers += fichiers.size();
            return true;
        };
        parcourir_dossiers(dossier.fd(), element.exclusions, annuler, compter);
    }
    return total;
}

// One element measured on a thread of its own, so that the scan can go on
// without it when a call under it stops answering.
class MesureEnCours {
public:
    enum class Fin { Finie, Immobile, Laissee };

    static std::shared_ptr<MesureEnCours> lancer(Element element, std::size_t rang,
                                                 std::shared_ptr<std::atomic<bool>> annuler,
                                                 std::shared_ptr<EstimationTailles> estimation) {
        auto etat = std::make_shared<MesureEnCours>();
        etat->signe_ = horloge::now().time_since_epoch().count();
        etat->rang_ = rang;
        etat->estimation_ = estimation;
        // It owns what it uses: the scan may be long gone when it ends.
        std::thread([etat, element = std::move(element), rang, annuler = std::move(annuler),
                     estimation = std::move(estimation)] {
            std::vector<Candidat> candidats;
            const Mesure mesure = mesurer(element, annuler.get(), &candidats,
                                          [&] { etat->signe_ = horloge::now().time_since_epoch().count(); });
            {
                const std::lock_guard garde(estimation->verrou);
                if (rang < estimation->tailles.size()) estimation->tailles[rang] = mesure;
                if (rang < estimation->inconnues.size()) estimation->inconnues[rang] = false;
            }
            const std::lock_guard garde(etat->verrou_);
            etat->candidats_ = std::move(candidats);
            etat->finie_ = true;
            etat->fin_.notify_all();
        }).detach();
        return etat;
    }

    // Until the measure ends, stops moving (its element then said unknown),
    // `laisser` holds or `annule` does (both: left).
    Fin attendre(const std::function<bool()>& annule, const std::function<bool()>& laisser) {
        std::unique_lock verrou(verrou_);
        for (;;) {
            if (fin_.wait_for(verrou, std::chrono::milliseconds(100), [&] { return finie_; })) return Fin::Finie;
            if (annule() || laisser()) return Fin::Laissee;
            const auto depuis = horloge::now() - horloge::time_point(horloge::duration(signe_.load()));
            if (depuis >= limite_mesure_immobile) {
                verrou.unlock();
                const std::lock_guard garde(estimation_->verrou);
                // It may have ended meanwhile: its size then stands.
                if (rang_ < estimation_->inconnues.size() && rang_ < estimation_->tailles.size() &&
                    !estimation_->tailles[rang_])
                    estimation_->inconnues[rang_] = true;
                return Fin::Immobile;
            }
        }
    }

    void prendre_candidats(std::vector<Candidat>& candidats) {
        const std::lock_guard garde(verrou_);
        candidats.insert(candidats.end(), candidats_.begin(), candidats_.end());
    }

private:
    using horloge = std::chrono::steady_clock;
    // The last time the measure moved, as a count of the clock's ticks.
    std::atomic<horloge::rep> signe_{0};
    std::size_t rang_ = 0;
    std::shared_ptr<EstimationTailles> estimation_;
    std::mutex verrou_;
    std::condition_variable fin_;
    bool finie_ = false;
    std::vector<Candidat> candidats_;
};

}  // namespace

Mesure mesurer_selection(const Element& element, const std::atomic<bool>* annuler, std::vector<ExportTrouve>* exports) {
    std::vector<Candidat> candidats;
    const Mesure total = mesurer(element, annuler, exports ? &candidats : nullptr);
    for (const auto& candidat : candidats)
        if (auto trouve = juger(candidat)) exports->push_back(std::move(*trouve));
    return total;
}

void fil_estimation_tailles(std::vector<Element> elements, std::shared_ptr<std::atomic<bool>> annuler,
                            std::shared_ptr<EstimationTailles> estimation) {
    const auto annule = [&] { return annuler && annuler->load(); };
    // The sizes first, which the page waits for; then the files that may be
    // exports are read, the first bytes of each, which costs a disk's seek apiece.
    std::vector<Candidat> candidats;
    std::vector<std::shared_ptr<MesureEnCours>> laissees;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (annule()) return;
        const Element& e = elements[i];
        if (e.special && e.sources.empty()) {
            const std::lock_guard garde(estimation->verrou);
            if (i < estimation->tailles.size()) estimation->tailles[i] = Mesure{};
            continue;
        }
        auto mesure = MesureEnCours::lancer(e, i, annuler, estimation);
        switch (mesure->attendre(annule, [&] {
            const std::lock_guard garde(estimation->verrou);
            return i < estimation->voulus.size() && !estimation->voulus[i];
        })) {
            case MesureEnCours::Fin::Finie: mesure->prendre_candidats(candidats); break;
            case MesureEnCours::Fin::Immobile: break;
            case MesureEnCours::Fin::Laissee: laissees.push_back(std::move(mesure)); break;
        }
    }
    // What was left for not being wanted any more is still waited for, as the others were.
    for (auto& mesure : laissees) {
        if (annule()) return;
        if (mesure->attendre(annule, [] { return false; }) == MesureEnCours::Fin::Finie)
            mesure->prendre_candidats(candidats);
    }
    // A file met under two elements (a folder and a subfolder added by hand) is one export.
    std::set<IdentiteFichier> juges;
    for (const auto& candidat : candidats) {
        if (annule()) return;
        if (!juges.insert(candidat.identite).second) continue;
        if (auto trouve = juger(candidat)) {
            const std::lock_guard garde(estimation->verrou);
            estimation->exports.push_back(std::move(*trouve));
        }
    }
}

}  // namespace bv
