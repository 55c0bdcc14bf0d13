#pragma once
// ChaCha20-Poly1305 (RFC 8439, no associated data) for large frames, spread over
// helper threads: the ChaCha20 stream runs in 64 KiB pieces on the helpers while
// the calling thread runs Poly1305, which cannot be split, over the pieces as
// they come. The output is exactly libsodium's ietf AEAD; one core alone would
// cap a transfer at about the speed of that AEAD.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bv {

using NonceAead = std::array<unsigned char, 12>;
using CleAead = std::array<std::uint8_t, 32>;

class ScelleurParallele {
public:
    static constexpr std::size_t taille_morceau = 64 * 1024;

    // Helpers for this machine: up to two, none on a single core.
    static unsigned fils_conseilles();

    // At least one helper.
    explicit ScelleurParallele(unsigned fils);
    ~ScelleurParallele();
    ScelleurParallele(const ScelleurParallele&) = delete;
    ScelleurParallele& operator=(const ScelleurParallele&) = delete;

    // Encrypts `taille` bytes in place and writes the 16-byte tag.
    void sceller(unsigned char* donnees, std::size_t taille, unsigned char* etiquette, const NonceAead& nonce,
                 const CleAead& cle);
    // Checks the tag and decrypts in place; false (contents then meaningless) when the tag is wrong.
    bool ouvrir(unsigned char* donnees, std::size_t taille, const unsigned char* etiquette, const NonceAead& nonce,
                const CleAead& cle);

private:
    struct Travail {
        unsigned char* donnees = nullptr;
        std::size_t taille = 0;
        const NonceAead* nonce = nullptr;
        const CleAead* cle = nullptr;
        std::size_t morceaux = 0;
    };

    void boucle_fil();
    // Hands the pieces of `travail` to the helpers, which may take the first
    // `liberes` at once and each later one once `liberer` has let it go.
    void distribuer(const Travail& travail, std::size_t liberes);
    void liberer(std::size_t morceaux);
    void attendre_morceau(std::size_t k);
    void attendre_fils();

    std::vector<std::thread> fils_;
    std::mutex verrou_;
    std::condition_variable reveil_;
    std::condition_variable fin_;
    std::uint64_t generation_ = 0;
    unsigned fils_termines_ = 0;
    bool arret_ = false;
    Travail travail_;
    std::atomic<std::size_t> prochain_{0};
    // Opening must authenticate a piece before a helper decrypts it in place.
    std::atomic<std::size_t> liberes_{0};
    std::unique_ptr<std::atomic<bool>[]> prets_;
    std::size_t capacite_prets_ = 0;
};

}  // namespace bv
