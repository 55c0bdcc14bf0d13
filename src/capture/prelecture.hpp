#pragma once
// Read-ahead of the files of one element while they are copied one by one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

    // The copy has reached file `i`. Wakes the thread only when it waits for
    // that very position, so the copy pays a store and a load per file.
    void avancer(std::size_t i) {
        curseur_.store(i);
        if (i >= reveil_.load()) reveiller();
    }
    // Whether the last file handled was found already stored.
    void signaler_reprise(bool deja_present) {
        if (reprise_.exchange(deja_present) && !deja_present) reveiller();
    }

private:
    std::uint64_t debut(std::size_t i) const;
    // The first position of the copy, past `curseur`, at which file `i` has room
    // ahead of it, given the bytes `devant` asked for from file `sortis` on.
    std::size_t place_pour(std::size_t i, std::size_t curseur, std::size_t sortis, std::uint64_t devant) const;
    void boucle();
    void reveiller();

    const std::vector<EntreeArbre>& fichiers_;
    // Sequentially consistent with `reveil_`: the copy stores its position and
    // then reads the thread's wish, the thread the other way round, so one of
    // them always sees the other.
    std::atomic<std::size_t> curseur_{0};
    std::atomic<bool> reprise_{false};
    // The position of the copy the thread waits for; SIZE_MAX while it does not.
    std::atomic<std::size_t> reveil_{SIZE_MAX};
    std::mutex verrou_;
    std::condition_variable signal_;
    bool arret_ = false;  // under verrou_
    std::thread fil_;
};

}  // namespace bv
