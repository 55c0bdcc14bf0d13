/*
 * Encrypts or decrypts one large buffer in place with ChaCha20-Poly1305, the ChaCha20 keystream
 * spread over helper threads while the calling thread computes the Poly1305 tag. `sceller` and
 * `ouvrir` publish a `Travail` through `distribuer`, which bumps `generation_` to wake the
 * helpers. Each helper claims piece numbers from the shared `prochain_`, XORs that piece and
 * raises its flag in `prets_`. Sealing lets every piece go at once and hashes each one once its
 * flag is up. Opening lets piece k go only after its ciphertext has entered the tag, through
 * `liberes_`. Both calls then block in `attendre_fils` until every helper reports, so the caller's
 * buffer, nonce and key outlive the job; calls on one object must not overlap, since `travail_`,
 * `prochain_` and `prets_` hold a single job.
 */
#include "scelleur.hpp"

#include <sodium.h>

#include <algorithm>

namespace bv {

namespace {

// The Poly1305 key of a message: the first 32 bytes of ChaCha20 block 0.
struct Authentifiant {
    // Running Poly1305 state, wiped by the destructor.
    crypto_onetimeauth_poly1305_state etat;

    // Block 0 is spent here only: the encryption starts at block counter 1 (see `boucle_fil`). It
    // is wiped at once so the one-time key does not stay on the stack.
    Authentifiant(const NonceAead& nonce, const CleAead& cle) {
        unsigned char bloc_zero[64] = {};
        crypto_stream_chacha20_ietf(bloc_zero, sizeof bloc_zero, nonce.data(), cle.data());
        crypto_onetimeauth_poly1305_init(&etat, bloc_zero);
        sodium_memzero(bloc_zero, sizeof bloc_zero);
    }
    ~Authentifiant() { sodium_memzero(&etat, sizeof etat); }

    void ajouter(const unsigned char* octets, std::size_t n) { crypto_onetimeauth_poly1305_update(&etat, octets, n); }

    // No associated data: padding of the ciphertext, then both lengths, little-endian.
    void finir(std::size_t taille, unsigned char* etiquette) {
        static const unsigned char zeros[16] = {};
        // Pads the ciphertext to a multiple of 16: 100 bytes take 12 zeros, and 32 bytes take
        // none, the outer `% 16` turning 16 into 0.
        ajouter(zeros, (16 - taille % 16) % 16);
        unsigned char longueurs[16] = {};
        // Bytes 0 to 7 hold the associated data length and stay zero; the ciphertext length goes
        // in bytes 8 to 15, so 100 bytes give 0x64 in byte 8 and zeros after it.
        for (int i = 0; i < 8; ++i) longueurs[8 + i] = static_cast<unsigned char>(std::uint64_t{taille} >> (8 * i));
        ajouter(longueurs, sizeof longueurs);
        crypto_onetimeauth_poly1305_final(&etat, etiquette);
    }
};

}  // namespace

// `hardware_concurrency` may answer 0 when unknown, which counts as one core. Eight cores give
// min(7, 2) = 2 helpers; two cores give 1.
unsigned ScelleurParallele::fils_conseilles() {
    const unsigned coeurs = std::thread::hardware_concurrency();
    // Poly1305 on the calling thread caps the gain: past two helpers, more threads only compete.
    return coeurs <= 1 ? 0 : std::min(coeurs - 1, 2u);
}

ScelleurParallele::ScelleurParallele(unsigned fils) {
    // Zero asked still starts one helper, so the flags `sceller` waits on always have someone to
    // raise them.
    for (unsigned i = 0; i < std::max(fils, 1u); ++i) fils_.emplace_back([this] { boucle_fil(); });
}

ScelleurParallele::~ScelleurParallele() {
    {
        // Set under the lock so that a helper between its predicate check and its wait cannot miss
        // the stop.
        std::lock_guard verrou(verrou_);
        arret_ = true;
    }
    reveil_.notify_all();
    for (auto& fil : fils_) fil.join();
}

void ScelleurParallele::boucle_fil() {
    // The last generation this helper served; it starts equal to `generation_`, so a new helper
    // sleeps until the first `distribuer`.
    std::uint64_t vue = 0;
    for (;;) {
        Travail travail;
        {
            std::unique_lock verrou(verrou_);
            reveil_.wait(verrou, [&] { return arret_ || generation_ != vue; });
            if (arret_) return;
            vue = generation_;
            // A copy of the job; the pointers in it stay valid because the caller blocks in
            // `attendre_fils`.
            travail = travail_;
        }
        // `fetch_add` gives each piece to exactly one helper. A helper whose claim lands past the
        // end stops and still counts itself done, even with no piece taken, since `attendre_fils`
        // expects every helper once per job.
        for (std::size_t k; (k = prochain_.fetch_add(1)) < travail.morceaux;) {
            // Piece k may go only once `liberes_` exceeds k: never a wait when sealing, where all
            // pieces are released; when opening, this waits for the caller to hash the ciphertext.
            for (std::size_t vus; (vus = liberes_.load(std::memory_order_acquire)) <= k;) liberes_.wait(vus);
            const std::size_t debut = k * taille_morceau;
            unsigned char* morceau = travail.donnees + debut;
            // Pieces start on 64-byte block boundaries, so piece 2, at byte 131072, starts at
            // block counter 1 + 2048 = 2049. The last piece is shorter when the size is not a
            // multiple of the piece size.
            crypto_stream_chacha20_ietf_xor_ic(morceau, morceau, std::min(taille_morceau, travail.taille - debut),
                                               travail.nonce->data(), static_cast<std::uint32_t>(1 + debut / 64),
                                               travail.cle->data());
            // The release store pairs with the acquire wait in `attendre_morceau`, so the caller
            // sees the bytes written.
            prets_[k].store(true, std::memory_order_release);
            prets_[k].notify_one();
        }
        {
            std::lock_guard verrou(verrou_);
            ++fils_termines_;
        }
        fin_.notify_one();
    }
}

void ScelleurParallele::distribuer(const Travail& travail, std::size_t liberes) {
    if (capacite_prets_ < travail.morceaux) {
        // The flag array only grows and is reused by later jobs.
        prets_ = std::make_unique<std::atomic<bool>[]>(travail.morceaux);
        capacite_prets_ = travail.morceaux;
    }
    // Flags are reset before the generation bump; helpers read the job only after taking the
    // mutex, which orders these stores before their work.
    for (std::size_t k = 0; k < travail.morceaux; ++k) prets_[k].store(false, std::memory_order_relaxed);
    liberes_.store(liberes);
    {
        std::lock_guard verrou(verrou_);
        travail_ = travail;
        prochain_ = 0;
        fils_termines_ = 0;
        ++generation_;
    }
    reveil_.notify_all();
}

void ScelleurParallele::liberer(std::size_t morceaux) {
    // The release store pairs with the helpers' acquire load, so they decrypt only bytes already
    // hashed.
    liberes_.store(morceaux, std::memory_order_release);
    liberes_.notify_all();
}

void ScelleurParallele::attendre_morceau(std::size_t k) { prets_[k].wait(false, std::memory_order_acquire); }

void ScelleurParallele::attendre_fils() {
    std::unique_lock verrou(verrou_);
    fin_.wait(verrou, [&] { return fils_termines_ == fils_.size(); });
}

void ScelleurParallele::sceller(unsigned char* donnees, std::size_t taille, unsigned char* etiquette,
                                const NonceAead& nonce, const CleAead& cle) {
    // Rounded up: 150000 bytes give 3 pieces of 65536, 65536 and 18928. Zero bytes give no piece:
    // helpers report at once and the tag covers only the lengths block.
    const std::size_t morceaux = (taille + taille_morceau - 1) / taille_morceau;
    distribuer({donnees, taille, &nonce, &cle, morceaux}, morceaux);
    Authentifiant mac(nonce, cle);
    for (std::size_t k = 0; k < morceaux; ++k) {
        // Poly1305 runs over the ciphertext, so each piece is hashed in order, only after its
        // helper has encrypted it.
        attendre_morceau(k);
        const std::size_t debut = k * taille_morceau;
        mac.ajouter(donnees + debut, std::min(taille_morceau, taille - debut));
    }
    mac.finir(taille, etiquette);
    // The tag is done, yet helpers may still be reporting; returning earlier would let the next
    // job reset `prochain_` and the flags under them.
    attendre_fils();
}

bool ScelleurParallele::ouvrir(unsigned char* donnees, std::size_t taille, const unsigned char* etiquette,
                               const NonceAead& nonce, const CleAead& cle) {
    const std::size_t morceaux = (taille + taille_morceau - 1) / taille_morceau;
    // Nothing is released at first: decryption overwrites the ciphertext in place, so a piece must
    // enter the tag first.
    distribuer({donnees, taille, &nonce, &cle, morceaux}, 0);
    Authentifiant mac(nonce, cle);
    for (std::size_t k = 0; k < morceaux; ++k) {
        const std::size_t debut = k * taille_morceau;
        mac.ajouter(donnees + debut, std::min(taille_morceau, taille - debut));
        liberer(k + 1);
    }
    unsigned char calculee[16];
    mac.finir(taille, calculee);
    attendre_fils();
    // Decryption has run over the whole buffer whatever the outcome; the tags are compared in
    // constant time by `crypto_verify_16`.
    return crypto_verify_16(calculee, etiquette) == 0;
}

}  // namespace bv
