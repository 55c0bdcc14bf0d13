#pragma once
// Frames on a transfer's socket: a 4-byte big-endian length under a fixed limit,
// then the body, written whole and read exactly, with the errors both ends meet;
// and, for the channel and its queues, a frame sealed or opened in place.

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commun/resultat.hpp"
#include "reseau/scelleur.hpp"

namespace bv {

// A 1 MiB data block, its type byte, its tag, with room to spare for a message.
inline constexpr std::uint32_t limite_trame = 1'052'672;
inline constexpr std::size_t taille_bloc_donnees = 1'048'576;
inline constexpr std::size_t taille_etiquette = 16;
// The largest payload an encrypted frame can carry within the frame limit.
inline constexpr std::size_t charge_max = limite_trame - 1 - taille_etiquette;

// --- Errors -----------------------------------------------------------------

enum class GenreErreur {
    systeme,            // a socket failure; `code` holds errno
    fin_de_flux,        // the other end closed the connection
    donnees_invalides,  // a frame failed authentication: wrong code or altered data
    autre,              // the texts of this protocol ("trame invalide", ...)
    annule,             // the cancel flag was raised while a send or a receive waited
};

struct ErreurES {
    GenreErreur genre = GenreErreur::autre;
    int code = 0;
    std::string message;
};

// A value or an input/output error with its kind; the receiver tells a wrong code
// from other failures by the kind.
template <class T>
using ResultatES = Resultat<T, ErreurES>;
using StatutES = Resultat<void, ErreurES>;

ErreurES erreur_systeme(int code);
// The cancel flag seen while waiting for the peer.
ErreurES erreur_annulee();

// --- Plain frames -----------------------------------------------------------

// How long a send may wait for the peer to make room, and a flag that stops the
// wait: a peer that stops reading cannot hold the sender forever.
struct LimitesEnvoi {
    std::chrono::milliseconds delai{std::chrono::seconds(60)};
    const std::atomic<bool>* annuler = nullptr;
};

// How long a whole frame may take to come, and a flag that stops the wait: a
// peer that sends a byte now and then cannot hold the reader past the limit.
struct LimitesLecture {
    std::optional<std::chrono::milliseconds> delai;  // none: as long as it takes
    const std::atomic<bool>* annuler = nullptr;
};
// The socket's receive time-out, as the limit of each whole frame.
LimitesLecture limites_de_la_socket(int socket);

// A 4-byte big-endian length, then the bytes. A body over the frame limit is
// refused ("trame invalide") before anything is written.
StatutES ecrire_trame(int socket, std::string_view octets, const LimitesEnvoi& limites = {});
// A length over the frame limit gives "trame invalide" without reading the body.
// Without limits, those of the socket.
ResultatES<std::string> lire_trame(int socket);
ResultatES<std::string> lire_trame(int socket, const LimitesLecture& limites);

// A frame read as its bytes come from a socket waited on among others: each call
// takes what has arrived, never past the frame, and never waits.
class TrameEnCours {
public:
    // A longer frame is refused ("trame invalide") before its body is read.
    explicit TrameEnCours(std::uint32_t limite = limite_trame) : limite_(limite) {}
    // The body once whole; nothing while bytes are still to come; or the failure.
    ResultatES<std::optional<std::string>> avancer(int socket);
    bool commencee() const { return lus_ > 0; }

private:
    std::uint32_t limite_;
    unsigned char entete_[4] = {};
    std::size_t lus_ = 0;  // of the length, then of the body
    std::string corps_;
};

// The socket's receive time-out: what `lire_trame` and a channel's own reads
// allow each whole frame by default; frames read ahead meet it at each wait.
void fixer_delai_lecture(int socket, std::chrono::milliseconds delai);
// The receiver's idle limit once a sender has paired. The sender sends nothing
// while a settings step runs, and its longest step (the software inventory: a
// winget check, then winget list and the registry script, up to 300 s each) can
// last over ten minutes.
inline constexpr std::chrono::seconds delai_inactivite_transfert{900};
// Sets that limit on the socket; a failure is ignored.
void prolonger_delai_lecture(int socket);
// Nagle's algorithm off (small messages go out at once); failures ignored.
void regler_socket_transfert(int socket);

// A decrypted frame; `charge` points into the buffer it was opened in and stays
// valid until the next receive.
struct TrameRecue {
    std::uint8_t type = 0;
    std::string_view charge;
};

// --- Frames sealed and opened in place (the channel and its queues) -------------

inline constexpr std::size_t taille_longueur = 4;
// Where the payload starts: after the length and the type byte.
inline constexpr std::size_t debut_charge = taille_longueur + 1;
inline constexpr std::size_t taille_trame_max = taille_longueur + limite_trame;

// A text of this protocol ("trame invalide", ...) as an error.
ErreurES erreur_autre(std::string texte);

inline void ecrire_longueur(unsigned char* sortie, std::uint32_t longueur) {
    sortie[0] = static_cast<unsigned char>(longueur >> 24);
    sortie[1] = static_cast<unsigned char>(longueur >> 16);
    sortie[2] = static_cast<unsigned char>(longueur >> 8);
    sortie[3] = static_cast<unsigned char>(longueur);
}

inline std::uint32_t longueur_en(const unsigned char* octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           std::uint32_t{octets[3]};
}

// Length, type byte, payload and tag, contiguous: sealed and opened in place.
using Tampon = std::unique_ptr<unsigned char[]>;
Tampon nouveau_tampon();

// Waits until the socket is ready for `evenements` (POLLIN, POLLOUT): past
// `echeance` the time-out error, once `annuler` is raised the cancel, which a
// wait in short steps sees within a tenth of a second.
StatutES attendre_socket(int socket, short evenements, std::optional<std::chrono::steady_clock::time_point> echeance,
                         const std::atomic<bool>* annuler);

// Every byte of every piece, without SIGPIPE, waiting for room in short polls so
// that the cancel flag and the idle limit are seen while the peer does not read.
StatutES envoyer_tout(int socket, std::span<iovec> morceaux, const LimitesEnvoi& limites);
StatutES envoyer_tout(int socket, const unsigned char* octets, std::size_t taille, const LimitesEnvoi& limites);

// Exact reads from a socket, all of them within one limit from the reader's
// creation (a reader per frame: the limit is the frame's). With a buffer, small
// frames come many per call instead of two calls each.
class LecteurSocket {
public:
    LecteurSocket(int socket, const LimitesLecture& limites, std::size_t capacite = 0);
    StatutES lire(unsigned char* octets, std::size_t taille);
    // The failure of a read that gave `n` (0, or -1 with errno set); a read cut
    // by a signal (EINTR) is the caller's to retry before it asks.
    static ErreurES echec_lecture(ssize_t n);

private:
    StatutES lire_directement(unsigned char* octets, std::size_t taille);
    // What has come, up to `taille` bytes, once something has.
    ResultatES<std::size_t> recevoir(unsigned char* octets, std::size_t taille);

    int socket_;
    std::optional<std::chrono::steady_clock::time_point> echeance_;
    const std::atomic<bool>* annuler_;
    std::size_t capacite_;
    std::unique_ptr<unsigned char[]> tampon_;
    std::size_t debut_ = 0;
    std::size_t fin_ = 0;
};

// Reads the next frame's body into `tampon` (room for the largest frame): its length.
ResultatES<std::size_t> lire_corps(LecteurSocket& lecteur, unsigned char* tampon);

// Seals the plaintext that follows the length field (type byte and payload,
// `taille_clair` bytes) in place, puts the tag after it and the length before it.
// The bytes to write start at `tampon`; their count, or nothing when sealing failed.
std::optional<std::size_t> sceller_trame(unsigned char* tampon, std::size_t taille_clair, std::uint64_t compteur,
                                         const CleAead& cle, ScelleurParallele* scelleur);
// Opens in place a body of `longueur` bytes sealed with `compteur`: the size of
// the plaintext (type byte and payload), which then starts at `tampon`.
ResultatES<std::size_t> ouvrir_corps(unsigned char* tampon, std::size_t longueur, std::uint64_t compteur,
                                     const CleAead& cle, ScelleurParallele* scelleur);
// An opened plaintext as a frame: its type byte, then its payload.
ResultatES<TrameRecue> vers_trame(const unsigned char* clair, std::size_t taille);

}  // namespace bv
