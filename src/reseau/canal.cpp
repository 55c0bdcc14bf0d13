#include "canal.hpp"

#include <blake3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <climits>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <optional>
#include <thread>
#include <mutex>
#include <deque>
#include <condition_variable>

#include "commun/texte.hpp"
#include "reseau/scelleur.hpp"

namespace bv {

namespace {

using json = nlohmann::json;
using horloge = std::chrono::steady_clock;

// Fixed texts of the protocol, the same on both ends.
constexpr std::string_view contexte_ancien_vers_nouveau = "qmx-migration-3 ancien vers nouveau";
constexpr std::string_view contexte_nouveau_vers_ancien = "qmx-migration-3 nouveau vers ancien";
static_assert(contexte_ancien_vers_nouveau.size() == 35 && contexte_nouveau_vers_ancien.size() == 35);
static_assert(etiquette_protocole.size() == 15);  // also the SPAKE2 identity

constexpr std::size_t taille_longueur = 4;
constexpr std::size_t debut_charge = taille_longueur + 1;  // after the length and the type byte

ErreurES erreur_autre(std::string texte) { return {GenreErreur::autre, 0, std::move(texte)}; }

void ecrire_longueur(unsigned char* sortie, std::uint32_t longueur) {
    sortie[0] = static_cast<unsigned char>(longueur >> 24);
    sortie[1] = static_cast<unsigned char>(longueur >> 16);
    sortie[2] = static_cast<unsigned char>(longueur >> 8);
    sortie[3] = static_cast<unsigned char>(longueur);
}

static_assert(sizeof(NonceAead) == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);

// Four zero bytes, then the frame counter, big-endian.
NonceAead nonce(std::uint64_t compteur) {
    NonceAead n{};
    for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<unsigned char>(compteur >> (56 - 8 * i));
    return n;
}

// Every byte of every piece, without SIGPIPE, waiting for room in short polls so
// that the cancel flag and the idle limit are seen while the peer does not read.
StatutES envoyer_tout(int socket, std::span<iovec> morceaux, const LimitesEnvoi& limites) {
    auto derniere_avance = horloge::now();
    std::size_t premier = 0;
    for (;;) {
        while (premier < morceaux.size() && morceaux[premier].iov_len == 0) ++premier;
        if (premier == morceaux.size()) return {};
        msghdr message{};
        message.msg_iov = &morceaux[premier];
        message.msg_iovlen = std::min<std::size_t>(morceaux.size() - premier, IOV_MAX);
        ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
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
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return erreur_systeme(errno);
        if (limites.annuler && limites.annuler->load())
            return ErreurES{GenreErreur::annule, ECANCELED, std::system_category().message(ECANCELED)};
        const auto reste = limites.delai - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               horloge::now() - derniere_avance);
        if (reste.count() <= 0) return erreur_systeme(ETIMEDOUT);
        pollfd attente{socket, POLLOUT, 0};
        ::poll(&attente, 1, static_cast<int>(std::min<std::int64_t>(reste.count(), 100)));
    }
}

StatutES envoyer_tout(int socket, const unsigned char* octets, std::size_t taille, const LimitesEnvoi& limites) {
    iovec morceau{const_cast<unsigned char*>(octets), taille};
    return envoyer_tout(socket, {&morceau, 1}, limites);
}

// Exact reads from a socket; the socket's receive time-out bounds each wait. With
// a buffer, small frames come many per call instead of two calls each.
class LecteurSocket {
public:
    explicit LecteurSocket(int socket, std::size_t capacite = 0)
        : socket_(socket), capacite_(capacite),
          tampon_(capacite ? std::make_unique_for_overwrite<unsigned char[]>(capacite) : nullptr) {}

    StatutES lire(unsigned char* octets, std::size_t taille) {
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
        debut_ = fin_ = 0;
        while (fin_ < taille) {
            const ssize_t n = ::recv(socket_, tampon_.get() + fin_, capacite_ - fin_, 0);
            if (n <= 0) {
                if (auto e = echec_lecture(n); e) return *e;
                continue;
            }
            fin_ += static_cast<std::size_t>(n);
        }
        std::memcpy(octets, tampon_.get(), taille);
        debut_ = taille;
        return {};
    }

private:
    StatutES lire_directement(unsigned char* octets, std::size_t taille) {
        while (taille > 0) {
            const ssize_t n = ::recv(socket_, octets, taille, MSG_WAITALL);
            if (n <= 0) {
                if (auto e = echec_lecture(n); e) return *e;
                continue;
            }
            octets += n;
            taille -= static_cast<std::size_t>(n);
        }
        return {};
    }

public:
    // The failure of a read that gave `n`; nothing when it is only to be retried.
    static std::optional<ErreurES> echec_lecture(ssize_t n) {
        if (n == 0) return ErreurES{GenreErreur::fin_de_flux, 0, "connexion fermée par l'autre PC"};
        if (errno == EINTR) return std::nullopt;
        return erreur_systeme(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    }

private:

    int socket_;
    std::size_t capacite_;
    std::unique_ptr<unsigned char[]> tampon_;
    std::size_t debut_ = 0;
    std::size_t fin_ = 0;
};

// The length of the next frame, refused over the limit before its body is read.
ResultatES<std::uint32_t> lire_longueur(LecteurSocket& lecteur) {
    unsigned char entete[taille_longueur];
    if (auto lu = lecteur.lire(entete, sizeof entete); !lu) return lu.erreur_complete();
    const std::uint32_t longueur = (std::uint32_t{entete[0]} << 24) | (std::uint32_t{entete[1]} << 16) |
                                   (std::uint32_t{entete[2]} << 8) | std::uint32_t{entete[3]};
    if (longueur > limite_trame) return erreur_autre("trame invalide");
    return longueur;
}

std::array<std::uint8_t, 32> deriver(std::string_view contexte, const CleSpake2& cle) {
    blake3_hasher hacheur;
    blake3_hasher_init_derive_key_raw(&hacheur, contexte.data(), contexte.size());
    blake3_hasher_update(&hacheur, cle.data(), cle.size());
    std::array<std::uint8_t, 32> sortie{};
    blake3_hasher_finalize(&hacheur, sortie.data(), sortie.size());
    sodium_memzero(&hacheur, sizeof hacheur);
    return sortie;
}

std::string en_json(const json& valeur) {
    return valeur.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "{} at line {} column {}", from the parser's own description and position.
std::string texte_erreur_json(const json::exception& e, std::string_view texte, std::size_t octet) {
    std::string description = e.what();
    if (const auto crochet = description.find("] "); crochet != std::string::npos)
        description.erase(0, crochet + 2);
    if (const auto deux_points = description.find(": "); deux_points != std::string::npos &&
                                                         commence_par(description, "parse error"))
        description.erase(0, deux_points + 2);
    // The parser counts the byte it stopped on; lines and columns start at 1.
    const std::size_t fin = std::min(texte.size(), octet > 0 ? octet - 1 : 0);
    std::size_t ligne = 1;
    std::size_t colonne = 1;
    for (std::size_t i = 0; i < fin; ++i) {
        if (texte[i] == '\n') {
            ++ligne;
            colonne = 1;
        } else {
            ++colonne;
        }
    }
    return remplir("{} at line {} column {}", {description, std::to_string(ligne), std::to_string(colonne)});
}

ResultatES<json> analyser_json(std::string_view texte) {
    try {
        return json::parse(texte);
    } catch (const json::parse_error& e) {
        return erreur_autre(texte_erreur_json(e, texte, e.byte));
    } catch (const json::exception& e) {
        return erreur_autre(texte_erreur_json(e, texte, texte.size() + 1));
    }
}

}  // namespace

ErreurES erreur_systeme(int code) { return {GenreErreur::systeme, code, std::system_category().message(code)}; }

// --- Plain frames -----------------------------------------------------------

StatutES ecrire_trame(int socket, std::string_view octets, const LimitesEnvoi& limites) {
    if (octets.size() > limite_trame) return erreur_autre("trame invalide");
    unsigned char entete[taille_longueur];
    ecrire_longueur(entete, static_cast<std::uint32_t>(octets.size()));
    if (auto e = envoyer_tout(socket, entete, sizeof entete, limites); !e) return e;
    return envoyer_tout(socket, reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), limites);
}

ResultatES<std::string> lire_trame(int socket) {
    LecteurSocket lecteur(socket);
    auto longueur = lire_longueur(lecteur);
    if (!longueur) return longueur.erreur_complete();
    std::string corps(longueur.valeur(), '\0');
    if (auto lu = lecteur.lire(reinterpret_cast<unsigned char*>(corps.data()), corps.size()); !lu)
        return lu.erreur_complete();
    return corps;
}

void fixer_delai_lecture(int socket, std::chrono::milliseconds delai) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(delai.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((delai.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void prolonger_delai_lecture(int socket) { fixer_delai_lecture(socket, delai_inactivite_transfert); }

void regler_socket_transfert(int socket) {
    const int un = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
}

// --- Hello and pairing --------------------------------------------------------

std::string corps_salut(std::string_view nom_pc) {
    return en_json(json{{"app", etiquette_protocole}, {"pc", nom_pc}});
}

bool porte_etiquette(const nlohmann::json& valeur) {
    if (!valeur.is_object()) return false;
    const auto app = valeur.find("app");
    return app != valeur.end() && app->is_string() && app->get_ref<const std::string&>() == etiquette_protocole;
}

bool salut_reconnu(std::string_view corps) { return porte_etiquette(json::parse(corps, nullptr, false)); }

std::string chiffres_du_code(std::string_view code) {
    std::string chiffres;
    std::copy_if(code.begin(), code.end(), std::back_inserter(chiffres), [](char c) { return c >= '0' && c <= '9'; });
    return chiffres;
}

Spake2Symetrique demarrer_appairage(std::string_view code) {
    return Spake2Symetrique(chiffres_du_code(code), etiquette_protocole);
}

// --- Paired channel ---------------------------------------------------------

Canal::Canal(int socket, const CleSpake2& cle, CoteCanal cote) : socket_(socket) {
    const bool ancien = cote == CoteCanal::ancien_pc;
    cle_envoi_ = deriver(ancien ? contexte_ancien_vers_nouveau : contexte_nouveau_vers_ancien, cle);
    cle_reception_ = deriver(ancien ? contexte_nouveau_vers_ancien : contexte_ancien_vers_nouveau, cle);
}

Canal deriver_cles(int socket, const CleSpake2& cle) { return Canal(socket, cle, CoteCanal::ancien_pc); }

// --- Frames in flight: sent behind the caller, read ahead of it -------------------

namespace {

using Tampon = std::unique_ptr<unsigned char[]>;

// Length, type byte, payload and tag, contiguous: sealed and opened in place.
Tampon nouveau_tampon() { return std::make_unique_for_overwrite<unsigned char[]>(taille_longueur + limite_trame); }

// Seals the plaintext that follows the length field (type byte and payload,
// `taille_clair` bytes) in place, puts the tag after it and the length before it.
// The bytes to write start at `tampon`; their count, or nothing when sealing failed.
std::optional<std::size_t> sceller_trame(unsigned char* tampon, std::size_t taille_clair, std::uint64_t compteur,
                                         const CleAead& cle, ScelleurParallele* scelleur) {
    unsigned char* const clair = tampon + taille_longueur;
    const auto n = nonce(compteur);
    if (taille_clair >= ScelleurParallele::taille_morceau && scelleur)
        scelleur->sceller(clair, taille_clair, clair + taille_clair, n, cle);
    else if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(clair, clair + taille_clair, nullptr, clair,
                                                                taille_clair, nullptr, 0, nullptr, n.data(),
                                                                cle.data()) != 0)
        return std::nullopt;
    const std::size_t taille_corps = taille_clair + taille_etiquette;
    ecrire_longueur(tampon, static_cast<std::uint32_t>(taille_corps));
    return taille_longueur + taille_corps;
}

// Reads the next frame's body into `tampon`: its length.
ResultatES<std::size_t> lire_corps(LecteurSocket& lecteur, unsigned char* tampon) {
    auto lue = lire_longueur(lecteur);
    if (!lue) return lue.erreur_complete();
    if (auto lu = lecteur.lire(tampon, lue.valeur()); !lu) return lu.erreur_complete();
    return std::size_t{lue.valeur()};
}

// Opens in place a body of `longueur` bytes sealed with `compteur`: the size of
// the plaintext (type byte and payload), which then starts at `tampon`.
ResultatES<std::size_t> ouvrir_corps(unsigned char* tampon, std::size_t longueur, std::uint64_t compteur,
                                     const CleAead& cle, ScelleurParallele* scelleur) {
    const ErreurES refus{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
    if (longueur < taille_etiquette) return refus;
    const auto n = nonce(compteur);
    const std::size_t taille_chiffre = longueur - taille_etiquette;
    const unsigned char* etiquette = tampon + taille_chiffre;
    const bool authentique =
        taille_chiffre >= ScelleurParallele::taille_morceau && scelleur
            ? scelleur->ouvrir(tampon, taille_chiffre, etiquette, n, cle)
            : crypto_aead_chacha20poly1305_ietf_decrypt_detached(tampon, nullptr, tampon, taille_chiffre, etiquette,
                                                                 nullptr, 0, n.data(), cle.data()) == 0;
    if (!authentique) return refus;
    return taille_chiffre;
}

// An opened plaintext as a frame: its type byte, then its payload.
ResultatES<TrameRecue> vers_trame(const unsigned char* clair, std::size_t taille) {
    if (taille == 0) return erreur_autre("trame vide");
    return TrameRecue{clair[0], {reinterpret_cast<const char*>(clair + 1), taille - 1}};
}

std::unique_ptr<ScelleurParallele> scelleur_conseille() {
    const unsigned fils = ScelleurParallele::fils_conseilles();
    return fils > 0 ? std::make_unique<ScelleurParallele>(fils) : nullptr;
}

// Frames go to the workers in runs ("segments") of about this many bytes: small
// frames are handed over several at a time, not one by one.
constexpr std::size_t taille_segment = 256 * 1024;

// Lots in flight on one side. A lot is one buffer of whole frames back to back,
// each [length][type byte, payload][tag], sealed and opened in place. A lot takes
// frames until it holds a run; the last may be one of the largest. Free lots are
// taken back last freed first: the few in use stay in the processor's caches.
constexpr std::size_t nombre_lots = 8;
constexpr std::size_t taille_trame_max = taille_longueur + limite_trame;
constexpr std::size_t capacite_lot = taille_segment + taille_trame_max;
// Frames queued without filling a run are sealed and sent anyway after this long.
constexpr auto delai_balayage = std::chrono::milliseconds(1);

unsigned ouvriers_conseilles() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1; }

std::uint32_t longueur_en(const unsigned char* octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           std::uint32_t{octets[3]};
}

enum class Etat { a_traiter, en_traitement, prete };

// A run of whole frames of one lot, with consecutive counters from `compteur`.
struct Segment {
    std::size_t lot = 0;
    std::size_t debut = 0;
    std::size_t fin = 0;
    std::uint64_t compteur = 0;
    Etat etat = Etat::a_traiter;
    // Sending: sealing failed. Receiving: the frames before `valides` are good, and
    // `echec` (when set) is what the caller meets at frame `valides`.
    bool rate = false;
    std::size_t valides = SIZE_MAX;
    std::optional<ErreurES> echec;
};

struct Lot {
    Tampon octets;
    std::size_t segments = 0;  // not yet written (sending), not yet handed back by the caller (receiving)
    bool ouvert = false;       // still being filled
};

// What both queues hold: the socket, a copy of the key, the lots, the segments in
// flight in stream order, and their threads: one at the socket, the others
// (workers) sealing or opening segments.
class FileLots {
protected:
    FileLots(int socket, const CleAead& cle) : socket_(socket), cle_(cle) {
        for (std::size_t i = 0; i < nombre_lots; ++i) {
            lots_[i].octets = std::make_unique_for_overwrite<unsigned char[]>(capacite_lot);
            libres_.push_back(i);
        }
    }
    ~FileLots() { sodium_memzero(cle_.data(), cle_.size()); }

    template <class Derivee>
    void demarrer(Derivee* file) {
        fils_.emplace_back([file] { file->boucle_socket(); });
        for (unsigned i = 0; i < ouvriers_conseilles(); ++i) fils_.emplace_back([file] { file->boucle_ouvrier(); });
    }

    // Stops the threads; shutting down their direction of the socket ends at once
    // a call that waits for the peer.
    void arreter(int sens) {
        {
            std::lock_guard verrou(verrou_);
            arret_ = true;
        }
        pour_ouvriers_.notify_all();
        pour_socket_.notify_all();
        pour_appelant_.notify_all();
        pour_lot_.notify_all();
        ::shutdown(socket_, sens);
        for (auto& fil : fils_) fil.join();
    }

    // A free lot, now open; nothing once stopped.
    std::optional<std::size_t> prendre_lot(std::unique_lock<std::mutex>& verrou) {
        pour_lot_.wait(verrou, [&] { return arret_ || !libres_.empty(); });
        if (arret_) return std::nullopt;
        const std::size_t lot = libres_.front();
        libres_.pop_front();
        lots_[lot].ouvert = true;
        return lot;
    }

    void fermer_lot(std::size_t lot) {
        lots_[lot].ouvert = false;
        rendre_si_fini(lot);
    }

    void segment_fini(std::size_t lot) {
        --lots_[lot].segments;
        rendre_si_fini(lot);
    }

    void ajouter_segment(Segment segment, bool pour_ouvriers) {
        ++lots_[segment.lot].segments;
        segments_.push_back(std::move(segment));
        if (!pour_ouvriers) return;
        travaux_.push_back(&segments_.back());
        pour_ouvriers_.notify_one();
    }

    // For a worker: the first segment waiting for it, now marked as taken; nothing once stopped.
    Segment* prendre_travail(std::unique_lock<std::mutex>& verrou) {
        pour_ouvriers_.wait(verrou, [&] { return arret_ || !travaux_.empty(); });
        if (arret_) return nullptr;
        Segment* segment = travaux_.front();
        travaux_.pop_front();
        segment->etat = Etat::en_traitement;
        return segment;
    }

    unsigned char* octets(std::size_t lot) { return lots_[lot].octets.get(); }

    const int socket_;
    CleAead cle_;
    std::mutex verrou_;
    std::condition_variable pour_ouvriers_;
    std::condition_variable pour_socket_;
    std::condition_variable pour_appelant_;
    std::condition_variable pour_lot_;
    std::array<Lot, nombre_lots> lots_;
    std::deque<std::size_t> libres_;
    // In stream order; a deque keeps the addresses of its elements while it grows
    // at the back and shrinks at the front.
    std::deque<Segment> segments_;
    // Those of `segments_` no worker has taken yet, in order.
    std::deque<Segment*> travaux_;
    bool arret_ = false;
    std::vector<std::thread> fils_;

private:
    void rendre_si_fini(std::size_t lot) {
        if (lots_[lot].ouvert || lots_[lot].segments > 0) return;
        libres_.push_front(lot);
        pour_lot_.notify_all();
    }
};

}  // namespace

// Frames written by the caller into the open lot, cut into segments, sealed by
// the workers (or by the socket thread, for stragglers) and written in order by
// the socket thread, every ready segment in one call. The first failure stops the
// writing; every later call reports it.
class Canal::FileEnvoi : FileLots {
public:
    FileEnvoi(int socket, const CleAead& cle, const LimitesEnvoi& limites) : FileLots(socket, cle), limites_(limites) {
        demarrer(this);
    }
    ~FileEnvoi() { arreter(SHUT_WR); }

    void fixer_limites(const LimitesEnvoi& limites) {
        std::lock_guard verrou(verrou_);
        limites_ = limites;
    }

    // Where a frame of up to `taille` bytes (length field to tag) goes next: the
    // open lot, or a fresh one when it would not fit (waits while every lot is in
    // flight). `compteur` is the counter of that frame.
    unsigned char* place(std::size_t taille, std::uint64_t compteur) {
        if (ouvert_ && rempli_ < taille_segment && capacite_lot - rempli_ >= taille) return octets(*ouvert_) + rempli_;
        std::unique_lock verrou(verrou_);
        if (ouvert_) {
            couper(true);
            fermer_lot(*ouvert_);
            ouvert_.reset();
        }
        ouvert_ = prendre_lot(verrou);
        if (!ouvert_) std::abort();  // only the caller stops the queue
        rempli_ = coupe_ = coupe_vue_ = 0;
        trames_ = trames_coupees_ = 0;
        publie_.store(0);
        compteur_lot_ = compteur;
        return octets(*ouvert_);
    }

    // Queues the frame written at `place`: `taille_clair` bytes of plaintext after
    // the length field. Most frames take no lock: the lock is taken once per run.
    StatutES pousser(std::size_t taille_clair) {
        ecrire_longueur(octets(*ouvert_) + rempli_, static_cast<std::uint32_t>(taille_clair + taille_etiquette));
        rempli_ += taille_longueur + taille_clair + taille_etiquette;
        ++trames_;
        publie_.store((std::uint64_t{trames_} << 32) | rempli_);
        if (erreur_vue_.load()) return erreur();
        if (rempli_ - coupe_vue_ >= taille_segment) {
            std::lock_guard verrou(verrou_);
            couper(true);
        } else if (socket_dort_.load()) {
            std::lock_guard verrou(verrou_);
            pour_socket_.notify_one();  // it sweeps stragglers
        }
        return {};
    }

    StatutES erreur() {
        std::lock_guard verrou(verrou_);
        if (erreur_) return *erreur_;
        return {};
    }

    // Waits until every queued frame is written or the writing has failed.
    StatutES vider() {
        std::unique_lock verrou(verrou_);
        couper(true);
        pour_appelant_.wait(verrou, [&] { return segments_.empty(); });
        if (erreur_) return *erreur_;
        return {};
    }

private:
    friend class FileLots;

    // The frames of the open lot not yet in a segment become one (under the lock):
    // for the workers when the caller cuts, for itself when the socket thread sweeps.
    Segment* couper(bool pour_ouvriers) {
        const std::uint64_t publie = publie_.load();
        const std::size_t rempli = publie & 0xffff'ffffu;
        const std::size_t trames = publie >> 32;
        if (!ouvert_ || rempli == coupe_) return nullptr;
        ajouter_segment({*ouvert_, coupe_, rempli, compteur_lot_ + trames_coupees_}, pour_ouvriers);
        trames_coupees_ = trames;
        coupe_ = rempli;
        if (pour_ouvriers) coupe_vue_ = rempli;  // the caller's cut: its own copy
        return &segments_.back();
    }

    // False when a frame of the segment could not be sealed.
    bool sceller(const Segment& segment) {
        unsigned char* const base = octets(segment.lot);
        std::uint64_t compteur = segment.compteur;
        for (std::size_t o = segment.debut; o < segment.fin;) {
            const std::size_t longueur = longueur_en(base + o);
            if (!sceller_trame(base + o, longueur - taille_etiquette, compteur++, cle_, nullptr)) return false;
            o += taille_longueur + longueur;
        }
        return true;
    }

    void boucle_ouvrier() {
        std::unique_lock verrou(verrou_);
        while (Segment* segment = prendre_travail(verrou)) {
            verrou.unlock();
            const bool scelle = sceller(*segment);
            verrou.lock();
            segment->rate = !scelle;
            segment->etat = Etat::prete;
            if (segment == &segments_.front()) pour_socket_.notify_one();
        }
    }

    bool tete_prete() const { return !segments_.empty() && segments_.front().etat == Etat::prete; }
    bool en_attente() const { return ouvert_ && (publie_.load() & 0xffff'ffffu) > coupe_; }

    // Writes every segment ready at the head of the queue with one call. Frames
    // left waiting for a run to fill are swept up after a short while, so that the
    // last frames before a pause in the capture do not wait for the next ones.
    void boucle_socket() {
        std::vector<Segment*> lot;
        std::vector<iovec> morceaux;
        std::unique_lock verrou(verrou_);
        for (;;) {
            if (arret_) return;
            if (!tete_prete()) {
                if (en_attente()) {
                    if (!pour_socket_.wait_for(verrou, delai_balayage, [&] { return arret_ || tete_prete(); })) {
                        // Its own segment: this thread has nothing else to do.
                        if (Segment* balaye = couper(false)) {
                            balaye->etat = Etat::en_traitement;
                            verrou.unlock();
                            const bool scelle = sceller(*balaye);
                            verrou.lock();
                            balaye->rate = !scelle;
                            balaye->etat = Etat::prete;
                        }
                    }
                } else {
                    socket_dort_ = true;
                    pour_socket_.wait(verrou, [&] { return arret_ || tete_prete() || en_attente(); });
                    socket_dort_ = false;
                }
                continue;
            }
            lot.clear();
            for (Segment& segment : segments_) {
                if (segment.etat != Etat::prete) break;
                lot.push_back(&segment);
            }
            const LimitesEnvoi limites = limites_;
            const bool envoyer = !erreur_;
            verrou.unlock();
            std::optional<ErreurES> echec;
            morceaux.clear();
            for (Segment* segment : lot) {
                if (segment->rate) {
                    echec = erreur_autre("chiffrement");
                    break;
                }
                morceaux.push_back({octets(segment->lot) + segment->debut, segment->fin - segment->debut});
            }
            if (envoyer && !echec) {
                if (auto envoi = envoyer_tout(socket_, morceaux, limites); !envoi) echec = envoi.erreur_complete();
            }
            verrou.lock();
            if (echec && !erreur_) {
                erreur_ = std::move(echec);
                erreur_vue_ = true;
            }
            for (std::size_t i = 0; i < lot.size(); ++i) {
                segment_fini(segments_.front().lot);
                segments_.pop_front();
            }
            pour_appelant_.notify_all();
        }
    }

    LimitesEnvoi limites_;
    // The lot the caller fills (changed by the caller under the lock). Its bytes
    // up to `rempli_` are `trames_` whole frames, counters from `compteur_lot_`:
    // the caller's own view, published to the other threads with one atomic
    // store. Those up to `coupe_` (`trames_coupees_` frames) are in segments
    // already, under the lock; `coupe_vue_` is the caller's copy, late at most.
    std::optional<std::size_t> ouvert_;
    std::size_t rempli_ = 0;
    std::uint32_t trames_ = 0;
    std::atomic<std::uint64_t> publie_{0};
    std::uint64_t compteur_lot_ = 0;
    std::size_t coupe_ = 0;
    std::size_t trames_coupees_ = 0;
    std::size_t coupe_vue_ = 0;
    std::atomic<bool> socket_dort_{false};
    std::optional<ErreurES> erreur_;
    std::atomic<bool> erreur_vue_{false};
};

// Bytes read by the socket thread ahead of the caller, straight into lots, cut
// into segments of whole frames, opened by the workers and handed out in order,
// a segment at a time. A failure is the last frame handed out: the caller meets
// it where it happened, and nothing is read past it.
class Canal::FileReception : FileLots {
public:
    FileReception(int socket, const CleAead& cle, std::uint64_t compteur)
        : FileLots(socket, cle), compteur_lu_(compteur), compteur_rendu_(compteur) {
        demarrer(this);
    }
    ~FileReception() { arreter(SHUT_RD); }

    // The next frame; its payload stays valid until the next call.
    ResultatES<TrameRecue> suivante() {
        for (;;) {
            if (courant_) {
                if (index_ == courant_->valides && courant_->echec) return *courant_->echec;
                if (position_ < courant_->fin) {
                    unsigned char* const trame = octets(courant_->lot) + position_;
                    const std::size_t longueur = longueur_en(trame);
                    position_ += taille_longueur + longueur;
                    ++index_;
                    ++compteur_rendu_;
                    return vers_trame(trame + taille_longueur, longueur - taille_etiquette);
                }
            }
            std::unique_lock verrou(verrou_);
            if (courant_) {
                segment_fini(courant_->lot);
                courant_.reset();
            }
            pour_appelant_.wait(verrou, [&] { return !segments_.empty() && segments_.front().etat == Etat::prete; });
            courant_ = std::move(segments_.front());
            segments_.pop_front();
            position_ = courant_->debut;
            index_ = 0;
        }
    }

    std::uint64_t compteur() const { return compteur_rendu_; }

private:
    friend class FileLots;

    // Opens the frames of a segment in place, up to the first that fails.
    void ouvrir(Segment& segment) {
        unsigned char* const base = octets(segment.lot);
        std::uint64_t compteur = segment.compteur;
        std::size_t index = 0;
        for (std::size_t o = segment.debut; o < segment.fin; ++index) {
            const std::size_t longueur = longueur_en(base + o);
            auto ouverte = ouvrir_corps(base + o + taille_longueur, longueur, compteur++, cle_, nullptr);
            if (ouverte && *ouverte == 0) ouverte = erreur_autre("trame vide");
            if (!ouverte) {
                segment.valides = index;
                segment.echec = ouverte.erreur_complete();
                return;
            }
            o += taille_longueur + longueur;
        }
    }

    void boucle_ouvrier() {
        std::unique_lock verrou(verrou_);
        while (Segment* segment = prendre_travail(verrou)) {
            verrou.unlock();
            ouvrir(*segment);
            verrou.lock();
            if (segment->echec) fin_lecture_ = true;
            segment->etat = Etat::prete;
            if (segment == &segments_.front()) pour_appelant_.notify_one();
        }
    }

    // Ends the reading with a failure after the frames already cut.
    void echouer(std::unique_lock<std::mutex>& verrou, std::size_t lot, std::size_t position, ErreurES erreur) {
        Segment segment{lot, position, position, compteur_lu_, Etat::prete};
        segment.valides = 0;
        segment.echec = std::move(erreur);
        ajouter_segment(std::move(segment), false);
        fin_lecture_ = true;
        pour_appelant_.notify_one();
        pour_socket_.wait(verrou, [&] { return arret_; });
    }

    void boucle_socket() {
        std::vector<Segment> nouveaux;
        std::unique_lock verrou(verrou_);
        auto pris = prendre_lot(verrou);
        if (!pris) return;
        std::size_t lot = *pris;
        // Bytes of the open lot: read up to `lu`, cut into segments up to `coupe`.
        std::size_t lu = 0;
        std::size_t coupe = 0;
        for (;;) {
            if (arret_) return;
            if (fin_lecture_) {
                pour_socket_.wait(verrou, [&] { return arret_; });
                return;
            }
            // A lot that holds a run takes no more frames, and the frame under way
            // must fit whole; if not, it moves to a fresh lot (what was read of it:
            // nothing, or less than 4 bytes, as reads stop at the end of a run).
            const auto fin_trame = [&] {
                return lu - coupe >= taille_longueur ? coupe + taille_longueur + longueur_en(octets(lot) + coupe) : 0;
            };
            const std::size_t en_cours = lu - coupe;
            const bool deplacer = coupe >= taille_segment || fin_trame() > capacite_lot ||
                                  (en_cours < taille_longueur && capacite_lot - coupe < taille_trame_max);
            if (deplacer) {
                auto nouveau = prendre_lot(verrou);
                if (!nouveau) return;
                std::memcpy(octets(*nouveau), octets(lot) + coupe, en_cours);
                fermer_lot(lot);
                lot = *nouveau;
                lu = en_cours;
                coupe = 0;
            }
            verrou.unlock();
            // Up to the end of the run, or of the frame that crosses it.
            const std::size_t limite = std::min(capacite_lot, std::max({taille_segment, fin_trame(), lu + 1}));
            const ssize_t n = ::recv(socket_, octets(lot) + lu, limite - lu, 0);
            std::optional<ErreurES> echec;
            if (n <= 0) {
                echec = LecteurSocket::echec_lecture(n);
                if (!echec) {
                    verrou.lock();
                    continue;
                }
            } else {
                lu += static_cast<std::size_t>(n);
            }
            // Whole frames, in runs.
            nouveaux.clear();
            std::size_t debut = coupe;
            std::uint64_t compteur = compteur_lu_;
            std::uint64_t compteur_debut = compteur;
            while (lu - coupe >= taille_longueur) {
                const std::uint32_t longueur = longueur_en(octets(lot) + coupe);
                if (longueur > limite_trame) {
                    echec = erreur_autre("trame invalide");
                    break;
                }
                if (coupe + taille_longueur + longueur > lu) break;
                coupe += taille_longueur + longueur;
                ++compteur;
                if (coupe - debut >= taille_segment) {
                    nouveaux.push_back({lot, debut, coupe, compteur_debut});
                    debut = coupe;
                    compteur_debut = compteur;
                }
            }
            if (coupe > debut) nouveaux.push_back({lot, debut, coupe, compteur_debut});
            verrou.lock();
            compteur_lu_ = compteur;
            for (Segment& segment : nouveaux) ajouter_segment(std::move(segment), true);
            if (echec) {
                echouer(verrou, lot, coupe, std::move(*echec));
                return;
            }
        }
    }

    std::uint64_t compteur_lu_;
    // The caller's side: the segment it reads, where, and how many frames it took.
    std::optional<Segment> courant_;
    std::size_t position_ = 0;
    std::size_t index_ = 0;
    std::uint64_t compteur_rendu_;
    bool fin_lecture_ = false;
};

Canal::~Canal() { fermer(); }

Canal::Canal(Canal&& autre) noexcept { *this = std::move(autre); }

Canal& Canal::operator=(Canal&& autre) noexcept {
    if (this != &autre) {
        fermer();
        socket_ = std::exchange(autre.socket_, -1);
        cle_envoi_ = autre.cle_envoi_;
        cle_reception_ = autre.cle_reception_;
        compteur_envoi_ = autre.compteur_envoi_;
        compteur_reception_ = autre.compteur_reception_;
        limites_ = autre.limites_;
        tampon_envoi_ = std::move(autre.tampon_envoi_);
        tampon_reception_ = std::move(autre.tampon_reception_);
        zone_donnee_ = std::exchange(autre.zone_donnee_, nullptr);
        scelleur_ = std::move(autre.scelleur_);
        file_envoi_ = std::move(autre.file_envoi_);
        file_reception_ = std::move(autre.file_reception_);
        autre.fermer();
    }
    return *this;
}

void Canal::fermer() {
    // Their threads stop before the socket they use goes.
    file_envoi_.reset();
    file_reception_.reset();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    sodium_memzero(cle_envoi_.data(), cle_envoi_.size());
    sodium_memzero(cle_reception_.data(), cle_reception_.size());
}

void Canal::fixer_limites_envoi(const LimitesEnvoi& limites) {
    limites_ = limites;
    if (file_envoi_) file_envoi_->fixer_limites(limites);
}

void Canal::envoyer_en_arriere_plan() {
    if (!file_envoi_ && socket_ >= 0) file_envoi_ = std::make_unique<FileEnvoi>(socket_, cle_envoi_, limites_);
}

StatutES Canal::attendre_envois() { return file_envoi_ ? file_envoi_->vider() : StatutES{}; }

void Canal::recevoir_en_avance() {
    if (!file_reception_ && socket_ >= 0)
        file_reception_ = std::make_unique<FileReception>(socket_, cle_reception_, compteur_reception_);
}

std::span<char> Canal::zone_envoi() {
    unsigned char* tampon;
    if (file_envoi_) {
        tampon = file_envoi_->place(taille_trame_max, compteur_envoi_);
    } else {
        if (!tampon_envoi_) tampon_envoi_ = nouveau_tampon();
        tampon = tampon_envoi_.get();
    }
    zone_donnee_ = reinterpret_cast<char*>(tampon + debut_charge);
    return {zone_donnee_, taille_bloc_donnees};
}

StatutES Canal::envoyer_trame_chiffree(std::uint8_t type, std::string_view charge) {
    if (charge.size() > charge_max) return erreur_autre("trame invalide");
    // A payload already in the zone stays there; any other is copied to where the
    // next frame goes.
    unsigned char* tampon;
    if (!file_envoi_)
        tampon = reinterpret_cast<unsigned char*>(zone_envoi().data()) - debut_charge;
    else if (charge.data() == zone_donnee_)
        tampon = reinterpret_cast<unsigned char*>(zone_donnee_) - debut_charge;
    else
        tampon = file_envoi_->place(debut_charge + charge.size() + taille_etiquette, compteur_envoi_);
    zone_donnee_ = nullptr;
    unsigned char* const clair = tampon + taille_longueur;
    if (charge.data() != reinterpret_cast<const char*>(clair + 1) && !charge.empty())
        std::memmove(clair + 1, charge.data(), charge.size());
    clair[0] = type;
    const std::size_t taille_clair = 1 + charge.size();
    if (file_envoi_) {
        ++compteur_envoi_;
        return file_envoi_->pousser(taille_clair);
    }
    const auto taille = sceller_trame(tampon, taille_clair, compteur_envoi_, cle_envoi_, scelleur());
    if (!taille) return erreur_autre("chiffrement");
    ++compteur_envoi_;
    return envoyer_tout(socket_, tampon, *taille, limites_);
}

ResultatES<TrameRecue> Canal::recevoir_trame_chiffree() {
    if (file_reception_) {
        auto trame = file_reception_->suivante();
        compteur_reception_ = file_reception_->compteur();
        return trame;
    }
    if (!tampon_reception_) tampon_reception_ = nouveau_tampon();
    LecteurSocket lecteur(socket_);
    auto lu = lire_corps(lecteur, tampon_reception_.get());
    if (!lu) return lu.erreur_complete();
    auto ouverte = ouvrir_corps(tampon_reception_.get(), *lu, compteur_reception_, cle_reception_, scelleur());
    if (!ouverte) return ouverte.erreur_complete();
    ++compteur_reception_;
    return vers_trame(tampon_reception_.get(), *ouverte);
}

ScelleurParallele* Canal::scelleur() {
    if (!scelleur_) scelleur_ = scelleur_conseille();
    return scelleur_.get();
}

StatutES Canal::envoyer_message(const nlohmann::json& message) {
    return envoyer_trame_chiffree(static_cast<std::uint8_t>(TypeTrame::Message), en_json(message));
}

ResultatES<nlohmann::json> Canal::recevoir_message() {
    auto trame = recevoir_trame_chiffree();
    if (!trame) return trame.erreur_complete();
    if (trame->type != static_cast<std::uint8_t>(TypeTrame::Message)) return erreur_autre("message inattendu");
    return analyser_json(trame->charge);
}

// --- Messages of a transfer ---------------------------------------------------

nlohmann::json message_bonjour(std::string_view nom_pc, std::uint64_t total) {
    return {{"pc", nom_pc}, {"t", "bonjour"}, {"total", total}};
}

nlohmann::json message_ok() { return {{"t", "ok"}}; }

nlohmann::json message_fichier(std::string_view relatif, std::uint64_t taille, double mtime) {
    return {{"mtime", std::isfinite(mtime) ? json(mtime) : json(nullptr)},
            {"rel", relatif},
            {"t", "fichier"},
            {"taille", taille}};
}

nlohmann::json message_fin_fichier(bool complet, std::string_view empreinte_hex) {
    return {{"complet", complet}, {"hash", empreinte_hex}, {"t", "fin_fichier"}};
}

nlohmann::json message_fin() { return {{"t", "fin"}}; }

nlohmann::json message_recu(const std::vector<std::string>& abimes) {
    return {{"abimes", abimes}, {"t", "recu"}};
}

std::string genre_message(const nlohmann::json& message) {
    if (!message.is_object()) return {};
    const auto t = message.find("t");
    return t != message.end() && t->is_string() ? t->get<std::string>() : std::string();
}

}  // namespace bv
