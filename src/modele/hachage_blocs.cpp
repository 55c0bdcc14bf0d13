#include "hachage_blocs.hpp"

#include <memory>


namespace bv {

namespace {

// Blocks kept by each copying thread for its whole life: allocating and clearing
// 1 MiB for each of tens of thousands of small files would cost more than
// copying them. Left uncleared, so that only the pages a read fills count in
// memory: eight copying threads of small files then hold a few pages each.
char* tampon_du_fil(std::size_t i) {
    thread_local std::array<std::unique_ptr<char[]>, 4> tampons;
    if (!tampons[i]) tampons[i].reset(new char[HachageBlocs::bloc]);
    return tampons[i].get();
}

}  // namespace

char* HachageBlocs::premier_tampon() { return tampon_du_fil(0); }

HachageBlocs::HachageBlocs(std::uint64_t taille_prevue) {
    if (taille_prevue < seuil_parallele) {
        courant_ = tampon_du_fil(0);
        return;
    }
    for (std::size_t i = 0; i < anneau; ++i) tampons_[i] = tampon_du_fil(i);
    fil_ = std::thread([this] { boucle(); });
}

HachageBlocs::~HachageBlocs() {
    if (!fil_.joinable()) return;
    {
        std::lock_guard garde(verrou_);
        fini_ = true;
    }
    signal_.notify_all();
    fil_.join();
}

char* HachageBlocs::tampon_libre() {
    if (!fil_.joinable()) return courant_;
    std::unique_lock garde(verrou_);
    // The buffer comes back round once its earlier block has been hashed.
    signal_.wait(garde, [&] { return confies_ - haches_ < anneau; });
    courant_ = tampons_[confies_ % anneau];
    return courant_;
}

void HachageBlocs::confier(std::size_t n) {
    if (!fil_.joinable()) {
        hacheur_.ajouter(courant_, n);
        return;
    }
    {
        std::lock_guard garde(verrou_);
        longueurs_[confies_ % anneau] = n;
        ++confies_;
    }
    signal_.notify_all();
}

std::string HachageBlocs::hex() {
    if (fil_.joinable()) {
        std::unique_lock garde(verrou_);
        signal_.wait(garde, [&] { return haches_ == confies_; });
    }
    return hacheur_.hex();
}

void HachageBlocs::boucle() {
    std::unique_lock garde(verrou_);
    for (;;) {
        signal_.wait(garde, [&] { return haches_ < confies_ || fini_; });
        if (haches_ == confies_) return;
        const std::size_t i = haches_ % anneau;
        garde.unlock();
        hacheur_.ajouter(tampons_[i], longueurs_[i]);
        garde.lock();
        ++haches_;
        signal_.notify_all();
    }
}

}  // namespace bv
