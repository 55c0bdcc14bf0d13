#pragma once
// Read-ahead of the files of one element while they are copied one by one.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "commun/arborescence.hpp"

namespace bv {

// Asks the system, from a second thread, to start reading the next files of the
// list while the current one is copied: on a disk that is not in the cache, the
// reads of many small files then overlap instead of waiting one after the other.
// It stays a bounded distance ahead, and holds back while the copy finds its
// files already stored (a resumed capture reads nothing it does not send).
class Prelecture {
public:
    static constexpr std::size_t fichiers_devant = 256;
    static constexpr std::uint64_t octets_devant = 64u << 20;
    // Only the start of a large file: the system reads on by itself once it is copied.
    static constexpr std::uint64_t debut_max = 1u << 20;

    // `fichiers` must outlive the object.
    explicit Prelecture(const std::vector<EntreeArbre>& fichiers);
    ~Prelecture();
    Prelecture(const Prelecture&) = delete;
    Prelecture& operator=(const Prelecture&) = delete;

    // The copy has reached file `i`.
    void avancer(std::size_t i) { curseur_.store(i, std::memory_order_relaxed); }
    // Whether the last file handled was found already stored.
    void signaler_reprise(bool deja_present) { reprise_.store(deja_present, std::memory_order_relaxed); }

private:
    std::uint64_t debut(std::size_t i) const;
    void boucle();

    const std::vector<EntreeArbre>& fichiers_;
    std::atomic<std::size_t> curseur_{0};
    std::atomic<bool> reprise_{false};
    std::atomic<bool> arret_{false};
    std::thread fil_;
};

}  // namespace bv
