#pragma once
// Hashes a file's blocks while they are being stored. For a large file the hash
// runs on a second thread, so that reading, hashing and writing overlap; for a
// small one a thread would cost more than it saves.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "empreinte.hpp"

namespace bv {

class HachageBlocs {
public:
    static constexpr std::size_t bloc = 1 << 20;
    // Files from this size on are hashed on a second thread.
    static constexpr std::uint64_t seuil_parallele = 4u << 20;

    explicit HachageBlocs(std::uint64_t taille_prevue);
    ~HachageBlocs();
    HachageBlocs(const HachageBlocs&) = delete;
    HachageBlocs& operator=(const HachageBlocs&) = delete;

    // A buffer of `bloc` bytes for the next block; it stays valid until the next call.
    char* tampon_libre();
    // The calling thread's buffer that the first `tampon_libre` of its next
    // object gives: a block read there beforehand is already in place. Only
    // those blocks write to it.
    static char* premier_tampon();
    // The `n` bytes just read into the buffer of `tampon_libre`, in file order. The
    // caller may go on reading the buffer (to write it) while it is hashed.
    void confier(std::size_t n);
    // The hash of every byte handed over (64 lower-case hex digits).
    std::string hex();

private:
    static constexpr std::size_t anneau = 4;

    void boucle();

    Hacheur hacheur_;
    char* courant_ = nullptr;
    // Second-thread mode only.
    std::array<char*, anneau> tampons_{};
    std::array<std::size_t, anneau> longueurs_{};
    std::mutex verrou_;
    std::condition_variable signal_;
    std::uint64_t confies_ = 0;
    std::uint64_t haches_ = 0;
    bool fini_ = false;
    std::thread fil_;
};

}  // namespace bv
