#include "capture/prelecture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "commun/descripteur.hpp"

namespace bv {

Prelecture::Prelecture(const std::vector<EntreeArbre>& fichiers) : fichiers_(fichiers) {
    if (fichiers.size() > 1) fil_ = std::thread([this] { boucle(); });
}

Prelecture::~Prelecture() {
    {
        std::lock_guard garde(verrou_);
        arret_ = true;
    }
    signal_.notify_one();
    if (fil_.joinable()) fil_.join();
}

void Prelecture::reveiller() {
    // Taken, so that a thread between its last look and its wait is already waiting.
    { std::lock_guard garde(verrou_); }
    signal_.notify_one();
}

std::uint64_t Prelecture::debut(std::size_t i) const { return std::min(fichiers_[i].octets, debut_max); }

std::size_t Prelecture::place_pour(std::size_t i, std::size_t curseur, std::size_t sortis,
                                   std::uint64_t devant) const {
    const std::size_t par_nombre = std::max(curseur + 1, i + 1 > fichiers_devant ? i + 1 - fichiers_devant : 0);
    std::size_t s = sortis;
    while (s < i && (s < par_nombre || devant + debut(i) > octets_devant)) devant -= debut(s++);
    return std::max(par_nombre, s);
}

void Prelecture::boucle() {
    // Bytes asked for between the copy's position and `i`; files below `sortis`
    // have been reached by the copy and left that sum.
    std::uint64_t devant = 0;
    std::size_t sortis = 0;
    for (std::size_t i = 0; i < fichiers_.size(); ++i) {
        bool depasse = false;
        {
            std::unique_lock verrou(verrou_);
            for (;;) {
                if (arret_) return;
                const std::size_t curseur = curseur_.load();
                for (; sortis < std::min(curseur, i); ++sortis) devant -= debut(sortis);
                depasse = i <= curseur;
                const bool place = i < curseur + fichiers_devant && devant + debut(i) <= octets_devant;
                if (depasse || (place && !reprise_.load())) break;
                // With room, held back by a resumed copy: until the copy reaches
                // `i` or finds a file missing. Without: until the copy has gone
                // far enough.
                const std::size_t seuil = place ? i : place_pour(i, curseur, sortis, devant);
                reveil_.store(seuil);
                if (curseur_.load() < seuil && (!place || reprise_.load())) signal_.wait(verrou);
                reveil_.store(SIZE_MAX);
            }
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
