/*
 * Runs the background tasks of Taches: each thread sets its own flag and wakes the owner through
 * state held by shared pointer, so a thread that outlives its Taches still finds a live mutex. The
 * owner joins ended threads in relever, waits in attendre, and in arreter cancels, waits and
 * detaches the rest.
 */
#include "commun/taches.hpp"

#include <algorithm>
#include <condition_variable>

namespace bv {

struct Taches::Commun {
    std::mutex verrou;
    std::condition_variable fin;
    std::function<void()> reveil;
};

Taches::Taches() : commun_(std::make_shared<Commun>()) {}

Taches::~Taches() {
    arreter(delai_fermeture);
    // A task left running must no longer wake an owner that is gone.
    std::lock_guard garde(commun_->verrou);
    commun_->reveil = nullptr;
}

void Taches::definir_reveil(std::function<void()> reveil) {
    std::lock_guard garde(commun_->verrou);
    commun_->reveil = std::move(reveil);
}

// fini is set under the lock that attendre waits on, so its predicate cannot miss the
// notification; reveil also runs under that lock and must not call definir_reveil or attendre,
// which take it.
void Taches::signaler_fin(Commun& commun, std::atomic<bool>& fini) {
    std::lock_guard garde(commun.verrou);
    fini = true;
    commun.fin.notify_all();
    if (commun.reveil) commun.reveil();
}

void Taches::ajouter(std::thread fil, std::shared_ptr<std::atomic<bool>> fini, std::function<void()> annuler) {
    fils_.push_back(Fil{std::move(fil), std::move(fini), std::move(annuler)});
}

void Taches::relever() {
    const auto fin = std::remove_if(fils_.begin(), fils_.end(), [](Fil& f) {
        if (!*f.fini) return false;
        f.fil.join();
        return true;
    });
    fils_.erase(fin, fils_.end());
}

bool Taches::attendre(std::chrono::milliseconds limite) {
    {
        std::unique_lock verrou(commun_->verrou);
        commun_->fin.wait_for(verrou, limite, [this] {
            return std::all_of(fils_.begin(), fils_.end(), [](const Fil& f) { return f.fini->load(); });
        });
    }
    relever();
    return fils_.empty();
}

bool Taches::arreter(std::chrono::milliseconds limite) {
    for (auto& f : fils_)
        if (f.annuler) f.annuler();
    const bool tous = attendre(limite);
    for (auto& f : fils_) f.fil.detach();
    fils_.clear();
    return tous;
}

}  // namespace bv
