#include "capture/prelecture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "commun/descripteur.hpp"

namespace bv {

Prelecture::Prelecture(const std::vector<EntreeArbre>& fichiers) : fichiers_(fichiers) {
    if (fichiers.size() > 1) fil_ = std::thread([this] { boucle(); });
}

Prelecture::~Prelecture() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
}

std::uint64_t Prelecture::debut(std::size_t i) const { return std::min(fichiers_[i].octets, debut_max); }

void Prelecture::boucle() {
    // Bytes asked for between the copy's position and `i`; files below `sortis`
    // have been reached by the copy and left that sum.
    std::uint64_t devant = 0;
    std::size_t sortis = 0;
    for (std::size_t i = 0; i < fichiers_.size(); ++i) {
        bool depasse = false;
        for (;;) {
            if (arret_) return;
            const std::size_t curseur = curseur_.load(std::memory_order_relaxed);
            for (; sortis < std::min(curseur, i); ++sortis) devant -= debut(sortis);
            depasse = i <= curseur;
            const bool place = i < curseur + fichiers_devant && devant + debut(i) <= octets_devant;
            if (depasse || (place && !reprise_.load(std::memory_order_relaxed))) break;
            // Polled rather than signalled: the copy then pays nothing per file.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        devant += debut(i);
        if (depasse || debut(i) == 0) continue;
        // Non-blocking, so that a pipe put in place of the file cannot hold the thread.
        const Descripteur fichier(::openat(fichiers_[i].dossier, fichiers_[i].chemin_absolu.c_str(),
                                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (fichier.valide()) ::posix_fadvise(fichier.fd(), 0, static_cast<off_t>(debut(i)), POSIX_FADV_WILLNEED);
    }
}

}  // namespace bv
