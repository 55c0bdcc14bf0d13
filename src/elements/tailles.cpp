#include "elements/tailles.hpp"

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

using horloge = std::chrono::steady_clock;

// One runner of a scan: it measures the elements from one on, in order, on
// its own thread, telling what it measures and when it last moved.
struct Coureur {
    std::atomic<std::size_t> rang{0};
    // The last time it moved, as a count of the clock's ticks.
    std::atomic<horloge::rep> signe{0};
    std::atomic<bool> mesure{false};
    // Another runner goes on after its element: it stops once that one ends.
    std::atomic<bool> releve{false};
    std::atomic<bool> fini{false};

    void bouger() { signe = horloge::now().time_since_epoch().count(); }
    bool immobile() const {
        return horloge::now() - horloge::time_point(horloge::duration(signe.load())) >= limite_mesure_immobile;
    }
};

// What the runners of one scan share; each owns a reference, so that a runner
// held in a call that never returns keeps what it uses.
struct Releve {
    std::vector<Element> elements;
    std::shared_ptr<std::atomic<bool>> annuler;
    std::shared_ptr<EstimationTailles> estimation;
    std::mutex verrou;
    // Files met that may be exports, not yet read; and the ones read (a file
    // met under two elements, a folder and a subfolder added by hand, is one export).
    std::vector<Candidat> candidats;
    std::set<IdentiteFichier> juges;

    bool annule() const { return annuler && annuler->load(); }
    void inconnue(std::size_t rang) {
        const std::lock_guard garde(estimation->verrou);
        // It may have ended meanwhile: its size then stands.
        if (rang < estimation->tailles.size() && !estimation->tailles[rang] && rang < estimation->inconnues.size())
            estimation->inconnues[rang] = true;
    }
    bool voulu(std::size_t rang) {
        const std::lock_guard garde(estimation->verrou);
        return rang >= estimation->voulus.size() || estimation->voulus[rang];
    }
};

// The sizes first, which the page waits for, each published at once; then the
// files met that may be exports are read, the first bytes of each, which costs
// a disk's seek apiece.
void courir(const std::shared_ptr<Releve>& r, const std::shared_ptr<Coureur>& c, std::size_t debut) {
    for (std::size_t i = debut; i < r->elements.size() && !r->annule() && !c->releve; ++i) {
        const Element& e = r->elements[i];
        c->rang = i;
        c->bouger();
        c->mesure = true;
        std::vector<Candidat> candidats;
        const Mesure mesure = e.special && e.sources.empty()
                                  ? Mesure{}
                                  : mesurer(e, r->annuler.get(), &candidats, [&c] { c->bouger(); });
        c->mesure = false;
        {
            const std::lock_guard garde(r->estimation->verrou);
            if (i < r->estimation->tailles.size()) r->estimation->tailles[i] = mesure;
            if (i < r->estimation->inconnues.size()) r->estimation->inconnues[i] = false;
        }
        const std::lock_guard garde(r->verrou);
        r->candidats.insert(r->candidats.end(), candidats.begin(), candidats.end());
    }
    // What a runner held meanwhile adds later, it reads itself once it ends.
    std::vector<Candidat> a_lire;
    {
        const std::lock_guard garde(r->verrou);
        a_lire.swap(r->candidats);
    }
    for (const auto& candidat : a_lire) {
        if (r->annule()) break;
        {
            const std::lock_guard garde(r->verrou);
            if (!r->juges.insert(candidat.identite).second) continue;
        }
        if (auto trouve = juger(candidat)) {
            const std::lock_guard garde(r->estimation->verrou);
            r->estimation->exports.push_back(std::move(*trouve));
        }
    }
    c->fini = true;
}

// The scan's watch, ten times a second: a runner held on an element that has
// not moved for the limit, or that is no longer wanted, is relieved, its
// element is said unknown at once, and the next runner begins after it.
// Whether a measure left behind is slow or will never end cannot be told: the
// page says so now, and the size comes should it end.
void veiller(std::shared_ptr<Releve> r, std::shared_ptr<Coureur> courant) {
    while (!r->annule()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t rang = courant->rang;
        if (courant->mesure && courant->rang == rang && !courant->releve &&
            (courant->immobile() || !r->voulu(rang))) {
            courant->releve = true;
            r->inconnue(rang);
            courant = std::make_shared<Coureur>();
            std::thread([r, suivant = courant, rang] { courir(r, suivant, rang + 1); }).detach();
            continue;
        }
        if (courant->fini) return;
    }
}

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
    auto releve = std::make_shared<Releve>();
    releve->elements = std::move(elements);
    releve->annuler = std::move(annuler);
    releve->estimation = std::move(estimation);
    auto premier = std::make_shared<Coureur>();
    std::thread(veiller, releve, premier).detach();
    courir(releve, premier, 0);
}

}  // namespace bv
