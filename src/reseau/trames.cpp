/*
 * Length-prefixed frames over a TCP socket, plain or sealed with ChaCha20-Poly1305. Sending uses
 * non-blocking `sendmsg` and, when the socket is full, `attendre_socket`, bounded by an inactivity
 * delay and an optional cancel flag. `LecteurSocket` reads under one deadline fixed at its
 * creation, buffering short reads and reading long ones straight into place; `TrameEnCours`
 * assembles one frame across non-blocking calls. `sceller_trame` encrypts in place behind a length
 * header, with a nonce built from the frame counter, and `lire_corps` then `ouvrir_corps` undo it.
 * Bodies of at least one `ScelleurParallele` piece go to that sealer when one is given, otherwise
 * to libsodium's one-shot AEAD, whose output is the same.
 */
#include "reseau/trames.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"

namespace bv {

namespace {

using horloge = std::chrono::steady_clock;

static_assert(sizeof(NonceAead) == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);

// Four zero bytes, then the frame counter, big-endian.
NonceAead nonce(std::uint64_t compteur) {
    // Counter 0x0102 gives eleven bytes ending in 0x01 then 0x02 in the last byte, zeros before.
    // Under one key a counter must never seal two frames, as ChaCha20-Poly1305 requires of its
    // nonces.
    NonceAead n{};
    for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<unsigned char>(compteur >> (56 - 8 * i));
    return n;
}

// The length of the next frame, refused over the limit before its body is read.
ResultatES<std::uint32_t> lire_longueur(LecteurSocket& lecteur) {
    unsigned char entete[taille_longueur];
    if (auto lu = lecteur.lire(entete, sizeof entete); !lu) return lu.erreur_complete();
    const std::uint32_t longueur = longueur_en(entete);
    if (longueur > limite_trame) return erreur_autre("trame invalide");
    return longueur;
}

}  // namespace

ErreurES erreur_systeme(int code) { return {GenreErreur::systeme, code, texte_errno(code)}; }

ErreurES erreur_autre(std::string texte) { return {GenreErreur::autre, 0, std::move(texte)}; }

// ECANCELED lets callers that go by the code tell a cancel from a failure.
ErreurES erreur_annulee() { return {GenreErreur::annule, ECANCELED, "transfert annulé"}; }

StatutES attendre_socket(int socket, short evenements, std::optional<horloge::time_point> echeance,
                         const std::atomic<bool>* annuler) {
    // With a cancel flag, polls in 100 ms slices to check it again; without flag or deadline it
    // waits unbounded. The time left is rounded up, so 250.3 ms become 251 (100 with a flag), and
    // the wait never ends before the deadline; once none is left, ETIMEDOUT. A slice that expires
    // loops; any reported event returns success, and the following send or receive reports an
    // error or hangup.
    for (;;) {
        if (annuler && annuler->load()) return erreur_annulee();
        int attente_ms = annuler ? 100 : -1;
        if (echeance) {
            const auto reste = std::chrono::ceil<std::chrono::milliseconds>(*echeance - horloge::now()).count();
            if (reste <= 0) return erreur_systeme(ETIMEDOUT);
            attente_ms = static_cast<int>(std::min<std::int64_t>(reste, attente_ms < 0 ? INT_MAX : attente_ms));
        }
        pollfd attente{socket, evenements, 0};
        const int pret = sans_interruption([&] { return ::poll(&attente, 1, attente_ms); });
        if (pret < 0) return erreur_systeme(errno);
        if (pret > 0) return {};
    }
}

// A failing `getsockopt` or a zero timeout means no deadline; 1 s and 500000 µs give 1500 ms,
// rounded up. There is never a cancel flag here.
LimitesLecture limites_de_la_socket(int socket) {
    timeval tv{};
    socklen_t taille = sizeof tv;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, &taille) != 0 || (tv.tv_sec == 0 && tv.tv_usec == 0))
        return {};
    return {std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(tv.tv_sec) +
                                                         std::chrono::microseconds(tv.tv_usec)),
            nullptr};
}

// Left uninitialised: every use writes before it reads.
Tampon nouveau_tampon() { return std::make_unique_for_overwrite<unsigned char[]>(taille_trame_max); }

// Advances the caller's iovecs in place as bytes go, skips empty ones and hands at most IOV_MAX to
// each call. The delay runs from the last progress, so a slow peer that keeps taking bytes never
// times out. MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and MSG_DONTWAIT
// leaves every wait to `attendre_socket` and its cancel flag.
StatutES envoyer_tout(int socket, std::span<iovec> morceaux, const LimitesEnvoi& limites) {
    auto derniere_avance = horloge::now();
    std::size_t premier = 0;
    for (;;) {
        while (premier < morceaux.size() && morceaux[premier].iov_len == 0) ++premier;
        if (premier == morceaux.size()) return {};
        msghdr message{};
        message.msg_iov = &morceaux[premier];
        message.msg_iovlen = std::min<std::size_t>(morceaux.size() - premier, IOV_MAX);
        ssize_t n = sans_interruption([&] { return ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (n > 0) {
            // With pieces of 4, 100 and 50 bytes and 60 sent, the first is emptied, the second
            // gives 56 and keeps 44, and `premier` stays on it.
            for (; n > 0; ++premier) {
                iovec& morceau = morceaux[premier];
                const std::size_t pris = std::min(static_cast<std::size_t>(n), morceau.iov_len);
                morceau.iov_base = static_cast<unsigned char*>(morceau.iov_base) + pris;
                morceau.iov_len -= pris;
                n -= static_cast<ssize_t>(pris);
                if (morceau.iov_len > 0) break;
            }
            derniere_avance = horloge::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return erreur_systeme(errno);
        if (auto place = attendre_socket(socket, POLLOUT, derniere_avance + limites.delai, limites.annuler); !place)
            return place;
    }
}

StatutES envoyer_tout(int socket, const unsigned char* octets, std::size_t taille, const LimitesEnvoi& limites) {
    // The cast is only for `iovec`; `sendmsg` reads through it and only the pointer is advanced.
    iovec morceau{const_cast<unsigned char*>(octets), taille};
    return envoyer_tout(socket, {&morceau, 1}, limites);
}

// The deadline is fixed here, for every read of this reader. A capacity of zero means no buffer:
// every read then goes straight to its place.
LecteurSocket::LecteurSocket(int socket, const LimitesLecture& limites, std::size_t capacite)
    : socket_(socket),
      echeance_(limites.delai ? std::optional(horloge::now() + *limites.delai) : std::nullopt),
      annuler_(limites.annuler), capacite_(capacite),
      tampon_(capacite ? std::make_unique_for_overwrite<unsigned char[]>(capacite) : nullptr) {}

// Buffered bytes are served first. A rest above half the capacity is read straight into place; a
// smaller one refills the buffer with whatever arrives, up to its capacity, until the rest is
// there, and keeps the surplus: with 4096 bytes of capacity, a 4-byte header may bring 4096 bytes,
// 4092 of them kept for the body.
StatutES LecteurSocket::lire(unsigned char* octets, std::size_t taille) {
    const std::size_t pris = std::min(taille, fin_ - debut_);
    if (pris > 0) {
        std::memcpy(octets, tampon_.get() + debut_, pris);
        debut_ += pris;
        octets += pris;
        taille -= pris;
    }
    if (taille == 0) return {};
    // What the buffer cannot hold goes straight to its place.
    if (taille > capacite_ / 2) return lire_directement(octets, taille);
    // Safe to reset: a rest to read means every buffered byte was just taken.
    debut_ = fin_ = 0;
    while (fin_ < taille) {
        auto n = recevoir(tampon_.get() + fin_, capacite_ - fin_);
        if (!n) return n.erreur_complete();
        fin_ += *n;
    }
    std::memcpy(octets, tampon_.get(), taille);
    debut_ = taille;
    return {};
}

StatutES LecteurSocket::lire_directement(unsigned char* octets, std::size_t taille) {
    while (taille > 0) {
        auto n = recevoir(octets, taille);
        if (!n) return n.erreur_complete();
        octets += *n;
        taille -= *n;
    }
    return {};
}

// Returns at least one byte, or an error.
ResultatES<std::size_t> LecteurSocket::recevoir(unsigned char* octets, std::size_t taille) {
    for (;;) {
        // What has come is taken at once; a wait for more meets the limit,
        // which runs from the reader's start however the peer slices its bytes.
        const ssize_t n = sans_interruption([&] { return ::recv(socket_, octets, taille, MSG_DONTWAIT); });
        if (n > 0) return static_cast<std::size_t>(n);
        // Zero bytes means the peer closed its side.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return echec_lecture(n);
        if (auto pret = attendre_socket(socket_, POLLIN, echeance_, annuler_); !pret) return pret.erreur_complete();
    }
}

ErreurES LecteurSocket::echec_lecture(ssize_t n) {
    if (n == 0) return ErreurES{GenreErreur::fin_de_flux, 0, "connexion fermée par l'autre PC"};
    // A receive timed out by SO_RCVTIMEO fails with EAGAIN or EWOULDBLOCK, reported as ETIMEDOUT.
    return erreur_systeme(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
}

// --- Plain frames -----------------------------------------------------------

StatutES ecrire_trame(int socket, std::string_view octets, const LimitesEnvoi& limites) {
    // Checked before anything is sent, so an oversized frame leaves no header on the wire.
    if (octets.size() > limite_trame) return erreur_autre("trame invalide");
    unsigned char entete[taille_longueur];
    ecrire_longueur(entete, static_cast<std::uint32_t>(octets.size()));
    if (auto e = envoyer_tout(socket, entete, sizeof entete, limites); !e) return e;
    return envoyer_tout(socket, reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), limites);
}

// The socket's receive timeout becomes one deadline for the whole frame.
ResultatES<std::string> lire_trame(int socket) { return lire_trame(socket, limites_de_la_socket(socket)); }

ResultatES<std::string> lire_trame(int socket, const LimitesLecture& limites) {
    LecteurSocket lecteur(socket, limites);
    auto longueur = lire_longueur(lecteur);
    if (!longueur) return longueur.erreur_complete();
    // Allocated only after the length passed the limit.
    std::string corps(longueur.valeur(), '\0');
    if (auto lu = lecteur.lire(reinterpret_cast<unsigned char*>(corps.data()), corps.size()); !lu)
        return lu.erreur_complete();
    return corps;
}

// Resumable: `lus_` counts header and body bytes across calls. For a 10-byte body, the missing
// part is the header until it is complete, then the header size plus 10 minus `lus_`; an empty
// body returns at the next turn, with nothing missing.
ResultatES<std::optional<std::string>> TrameEnCours::avancer(int socket) {
    for (;;) {
        // The length first, then the body it announces.
        const bool dans_entete = lus_ < taille_longueur;
        unsigned char* const suite =
            dans_entete ? entete_ + lus_ : reinterpret_cast<unsigned char*>(corps_.data()) + (lus_ - taille_longueur);
        const std::size_t manque = dans_entete ? taille_longueur - lus_ : taille_longueur + corps_.size() - lus_;
        if (manque == 0) return std::optional(std::move(corps_));
        const ssize_t n = sans_interruption([&] { return ::recv(socket, suite, manque, MSG_DONTWAIT); });
        // Nothing more for now: an empty optional, to call again once the socket is readable.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::optional<std::string>();
        if (n <= 0) return LecteurSocket::echec_lecture(n);
        lus_ += static_cast<std::size_t>(n);
        if (dans_entete && lus_ == taille_longueur) {
            const std::uint32_t longueur = longueur_en(entete_);
            // Checked against this object's own limit before the body is allocated.
            if (longueur > limite_) return erreur_autre("trame invalide");
            corps_.assign(longueur, '\0');
        }
    }
}

void fixer_delai_lecture(int socket, std::chrono::milliseconds delai) {
    timeval tv{};
    // 2500 ms give 2 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(delai.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((delai.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void prolonger_delai_lecture(int socket) { fixer_delai_lecture(socket, delai_inactivite_transfert); }

void regler_socket_transfert(int socket) {
    // Small frames then leave at once instead of waiting, under Nagle's algorithm, for the
    // acknowledgement of earlier bytes.
    const int un = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
}

// --- Frames sealed and opened in place -----------------------------------------

std::optional<std::size_t> sceller_trame(unsigned char* tampon, std::size_t taille_clair, std::uint64_t compteur,
                                         const CleAead& cle, ScelleurParallele* scelleur) {
    // The buffer holds room for the header, the plaintext and the tag after it; the plaintext is
    // encrypted in place and the tag written right behind it.
    unsigned char* const clair = tampon + taille_longueur;
    const auto n = nonce(compteur);
    // Both paths give the same bytes, so the peer can open the frame either way.
    if (taille_clair >= ScelleurParallele::taille_morceau && scelleur)
        scelleur->sceller(clair, taille_clair, clair + taille_clair, n, cle);
    else if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(clair, clair + taille_clair, nullptr, clair,
                                                                taille_clair, nullptr, 0, nullptr, n.data(),
                                                                cle.data()) != 0)
        return std::nullopt;
    const std::size_t taille_corps = taille_clair + taille_etiquette;
    // The header counts the body, plaintext plus tag: 100 clear bytes announce 100 plus the tag
    // size.
    ecrire_longueur(tampon, static_cast<std::uint32_t>(taille_corps));
    return taille_longueur + taille_corps;
}

// Reads a frame's body, still sealed, into `tampon`, which must hold `limite_trame` bytes; returns
// its length.
ResultatES<std::size_t> lire_corps(LecteurSocket& lecteur, unsigned char* tampon) {
    auto lue = lire_longueur(lecteur);
    if (!lue) return lue.erreur_complete();
    if (auto lu = lecteur.lire(tampon, lue.valeur()); !lu) return lu.erreur_complete();
    return std::size_t{lue.valeur()};
}

ResultatES<std::size_t> ouvrir_corps(unsigned char* tampon, std::size_t longueur, std::uint64_t compteur,
                                     const CleAead& cle, ScelleurParallele* scelleur) {
    // Too short to hold a tag, the frame was sealed by no one: it tells nothing
    // of the code.
    if (longueur < taille_etiquette) return erreur_autre("trame invalide");
    // A frame long enough but refused by its tag is told apart: wrong code or changed bytes.
    const ErreurES refus{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
    const auto n = nonce(compteur);
    // A body of 116 bytes with a 16-byte tag gives 100 bytes of ciphertext, the tag at offset 100.
    const std::size_t taille_chiffre = longueur - taille_etiquette;
    const unsigned char* etiquette = tampon + taille_chiffre;
    const bool authentique =
        taille_chiffre >= ScelleurParallele::taille_morceau && scelleur
            ? scelleur->ouvrir(tampon, taille_chiffre, etiquette, n, cle)
            : crypto_aead_chacha20poly1305_ietf_decrypt_detached(tampon, nullptr, tampon, taille_chiffre, etiquette,
                                                                 nullptr, 0, n.data(), cle.data()) == 0;
    if (!authentique) return refus;
    // The plaintext now fills the start of `tampon`, up to this length.
    return taille_chiffre;
}

// The first byte gives the frame's kind and the rest its content; an empty plaintext has no kind
// to give. A lone byte gives that kind with empty content.
ResultatES<TrameRecue> vers_trame(const unsigned char* clair, std::size_t taille) {
    if (taille == 0) return erreur_autre("trame vide");
    return TrameRecue{clair[0], {reinterpret_cast<const char*>(clair + 1), taille - 1}};
}

}  // namespace bv
