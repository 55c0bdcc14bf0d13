#include "atelier.hpp"

#include <algorithm>

namespace bv {

unsigned AtelierOrdonne::ouvriers_conseilles(unsigned plafond) {
    const unsigned coeurs = std::thread::hardware_concurrency();
    return std::clamp(coeurs == 0 ? 2u : coeurs, 1u, std::max(plafond, 1u));
}

AtelierOrdonne::AtelierOrdonne(unsigned ouvriers, std::size_t en_cours_max)
    : en_cours_max_(std::max<std::size_t>(en_cours_max, 1)) {
    if (ouvriers < 2) return;
    fils_.reserve(ouvriers);
    for (unsigned i = 0; i < ouvriers; ++i) fils_.emplace_back([this] { boucle(); });
}

AtelierOrdonne::~AtelierOrdonne() {
    {
        std::unique_lock verrou(verrou_);
        abandonner(verrou);
        arret_ = true;
    }
    a_faire_.notify_all();
    for (auto& fil : fils_) fil.join();
}

void AtelierOrdonne::boucle() {
    std::unique_lock verrou(verrou_);
    for (;;) {
        a_faire_.wait(verrou, [&] { return arret_ || a_prendre_ > 0; });
        if (arret_) return;
        while (taches_[suivante_].prise) ++suivante_;
        Tache& tache = taches_[suivante_++];
        tache.prise = true;
        --a_prendre_;
        verrou.unlock();
        tache.travail();
        verrou.lock();
        tache.finie = true;
        fait_.notify_all();
    }
}

bool AtelierOrdonne::reprendre_premiere(std::unique_lock<std::mutex>& verrou) {
    fait_.wait(verrou, [&] { return taches_.front().finie; });
    // Only this thread removes tasks: the front stays in place while its reprise runs.
    Tache& tache = taches_.front();
    verrou.unlock();
    const bool ok = tache.reprise();
    verrou.lock();
    taches_.pop_front();
    if (suivante_ > 0) --suivante_;
    if (!ok) {
        echec_ = true;
        abandonner(verrou);
    }
    return ok;
}

void AtelierOrdonne::abandonner(std::unique_lock<std::mutex>& verrou) {
    // Those not started never will be; those running are waited for, since they
    // use what the caller is about to drop.
    a_prendre_ = 0;
    fait_.wait(verrou, [&] {
        return std::all_of(taches_.begin(), taches_.end(), [](const Tache& t) { return !t.prise || t.finie; });
    });
    taches_.clear();
    suivante_ = 0;
}

bool AtelierOrdonne::soumettre(Travail travail, Reprise reprise) {
    if (echec_) return false;
    if (fils_.empty()) {
        travail();
        if (!reprise()) echec_ = true;
        return !echec_;
    }
    std::unique_lock verrou(verrou_);
    taches_.push_back({std::move(travail), std::move(reprise)});
    ++a_prendre_;
    a_faire_.notify_one();
    // What is done is taken back at once, so that log lines come out while the work goes on.
    while (!taches_.empty() && (taches_.size() > en_cours_max_ || taches_.front().finie))
        if (!reprendre_premiere(verrou)) return false;
    return true;
}

bool AtelierOrdonne::attendre() {
    if (echec_) return false;
    std::unique_lock verrou(verrou_);
    while (!taches_.empty())
        if (!reprendre_premiere(verrou)) return false;
    return true;
}

}  // namespace bv
