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

    // The failure of a read that gave `n`; nothing when it is only to be retried.
    static std::optional<ErreurES> echec_lecture(ssize_t n) {
        if (n == 0) return ErreurES{GenreErreur::fin_de_flux, 0, "connexion fermée par l'autre PC"};
        if (errno == EINTR) return std::nullopt;
        return erreur_systeme(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    }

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

void preparer_sodium() {
    if (sodium_init() < 0) std::abort();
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
    preparer_sodium();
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

// Frame buffers in flight on one side: enough for every worker to hold one while
// the caller fills one and the socket thread moves a few.
constexpr std::size_t profondeur_file = 8;

// Frames from this size up are sealed and opened by the workers, several at once,
// each frame whole on one of them: a frame's MAC cannot be split, and frames are
// independent (each has its own nonce). Smaller frames cost less than a hand-over
// and are done by the socket thread itself.
constexpr std::size_t seuil_ouvriers = 64 * 1024;
unsigned ouvriers_conseilles() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1; }

enum class Etat { petite, a_traiter, en_traitement, prete };

// What both queues hold: the socket, a copy of the key, the frame buffers, the
// frames in flight in stream order, and their threads: one at the socket, the
// others (workers) sealing or opening large frames.
template <class Trame>
class FileTrames {
protected:
    FileTrames(int socket, const CleAead& cle) : socket_(socket), cle_(cle) {
        for (std::size_t i = 0; i < profondeur_file; ++i) {
            tampons_[i] = nouveau_tampon();
            libres_.push_back(i);
        }
    }
    ~FileTrames() { sodium_memzero(cle_.data(), cle_.size()); }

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
        ::shutdown(socket_, sens);
        for (auto& fil : fils_) fil.join();
    }

    // Queues a frame; a large one goes to a worker.
    void ajouter(Trame trame) {
        const bool travail = trame.etat == Etat::a_traiter;
        trames_.push_back(std::move(trame));
        if (travail) pour_ouvriers_.notify_one();
    }

    // For a worker: the first frame waiting for it, now marked as taken; nothing once stopped.
    Trame* prendre_travail(std::unique_lock<std::mutex>& verrou) {
        Trame* trame = nullptr;
        pour_ouvriers_.wait(verrou, [&] {
            if (arret_) return true;
            for (Trame& t : trames_)
                if (t.etat == Etat::a_traiter) {
                    trame = &t;
                    return true;
                }
            return false;
        });
        if (trame) trame->etat = Etat::en_traitement;
        return trame;
    }

    const int socket_;
    CleAead cle_;
    std::mutex verrou_;
    std::condition_variable pour_ouvriers_;
    std::condition_variable pour_socket_;
    std::condition_variable pour_appelant_;
    std::array<Tampon, profondeur_file> tampons_;
    std::deque<std::size_t> libres_;
    // In stream order; a deque keeps the addresses of its elements while it grows
    // at the back and shrinks at the front.
    std::deque<Trame> trames_;
    bool arret_ = false;
    std::vector<std::thread> fils_;
};

struct TrameSortante {
    std::size_t tampon;
    std::size_t taille_clair;
    std::uint64_t compteur;
    Etat etat;
    std::size_t taille_envoi = 0;  // once sealed; 0 when sealing failed
};

struct TrameEntrante {
    std::size_t tampon;
    std::size_t longueur;
    std::uint64_t compteur;
    Etat etat;
    ResultatES<TrameRecue> resultat = TrameRecue{};
};

// A frame opened in place: its plaintext as a frame, or why it was refused.
ResultatES<TrameRecue> ouvrir_trame(unsigned char* tampon, std::size_t longueur, std::uint64_t compteur,
                                    const CleAead& cle) {
    auto ouverte = ouvrir_corps(tampon, longueur, compteur, cle, nullptr);
    if (!ouverte) return ouverte.erreur_complete();
    return vers_trame(tampon, *ouverte);
}

}  // namespace

// Frames queued by the caller, sealed by the workers (or the socket thread) and
// written in order by the socket thread, several per call. The first failure
// stops the writing; every later call reports it.
class Canal::FileEnvoi : FileTrames<TrameSortante> {
public:
    FileEnvoi(int socket, const CleAead& cle, const LimitesEnvoi& limites) : FileTrames(socket, cle), limites_(limites) {
        demarrer(this);
    }
    ~FileEnvoi() { arreter(SHUT_WR); }

    void fixer_limites(const LimitesEnvoi& limites) {
        std::lock_guard verrou(verrou_);
        limites_ = limites;
    }

    // The buffer the caller fills next; waits while every buffer is in flight.
    unsigned char* tampon_appelant() {
        std::unique_lock verrou(verrou_);
        if (!pris_) {
            pour_appelant_.wait(verrou, [&] { return !libres_.empty(); });
            pris_ = libres_.front();
            libres_.pop_front();
        }
        return tampons_[*pris_].get();
    }

    // Queues the caller's buffer, holding `taille_clair` bytes of plaintext after
    // the length field, to be sealed with `compteur`.
    StatutES pousser(std::size_t taille_clair, std::uint64_t compteur) {
        std::lock_guard verrou(verrou_);
        if (erreur_) return *erreur_;
        const bool petite = taille_clair < seuil_ouvriers;
        ajouter({*pris_, taille_clair, compteur, petite ? Etat::petite : Etat::a_traiter});
        pris_.reset();
        if (petite) pour_socket_.notify_one();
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
        pour_appelant_.wait(verrou, [&] { return trames_.empty(); });
        if (erreur_) return *erreur_;
        return {};
    }

private:
    friend class FileTrames<TrameSortante>;

    std::size_t sceller(const TrameSortante& trame) {
        return sceller_trame(tampons_[trame.tampon].get(), trame.taille_clair, trame.compteur, cle_, nullptr)
            .value_or(0);
    }

    void boucle_ouvrier() {
        std::unique_lock verrou(verrou_);
        while (TrameSortante* trame = prendre_travail(verrou)) {
            verrou.unlock();
            const std::size_t taille = sceller(*trame);
            verrou.lock();
            trame->taille_envoi = taille;
            trame->etat = Etat::prete;
            if (trame == &trames_.front()) pour_socket_.notify_one();
        }
    }

    bool tete_disponible() const {
        return !trames_.empty() && (trames_.front().etat == Etat::prete || trames_.front().etat == Etat::petite);
    }

    // Writes every frame ready at the head of the queue with one call: a small
    // file is three small frames, which would otherwise cost three calls.
    void boucle_socket() {
        std::vector<TrameSortante*> lot;
        std::vector<iovec> morceaux;
        std::unique_lock verrou(verrou_);
        for (;;) {
            pour_socket_.wait(verrou, [&] { return arret_ || tete_disponible(); });
            if (arret_) return;
            lot.clear();
            for (TrameSortante& trame : trames_) {
                if (trame.etat != Etat::prete && trame.etat != Etat::petite) break;
                lot.push_back(&trame);
            }
            const LimitesEnvoi limites = limites_;
            const bool envoyer = !erreur_;
            verrou.unlock();
            std::optional<ErreurES> echec;
            morceaux.clear();
            for (TrameSortante* trame : lot) {
                if (trame->etat == Etat::petite) trame->taille_envoi = sceller(*trame);
                if (trame->taille_envoi == 0) {
                    echec = erreur_autre("chiffrement");
                    break;
                }
                morceaux.push_back({tampons_[trame->tampon].get(), trame->taille_envoi});
            }
            if (envoyer && !echec) {
                if (auto envoi = envoyer_tout(socket_, morceaux, limites); !envoi) echec = envoi.erreur_complete();
            }
            verrou.lock();
            if (echec && !erreur_) erreur_ = std::move(echec);
            for (std::size_t i = 0; i < lot.size(); ++i) {
                libres_.push_back(trames_.front().tampon);
                trames_.pop_front();
            }
            pour_appelant_.notify_all();
        }
    }

    LimitesEnvoi limites_;
    std::optional<std::size_t> pris_;
    std::optional<ErreurES> erreur_;
};

// Frames read in order by the socket thread ahead of the caller, opened by the
// workers (or the socket thread), handed out in order. A failure is the last
// frame handed out: the caller meets it where it happened, and nothing is read
// past it.
class Canal::FileReception : FileTrames<TrameEntrante> {
public:
    FileReception(int socket, const CleAead& cle, std::uint64_t compteur)
        : FileTrames(socket, cle), compteur_lu_(compteur), compteur_rendu_(compteur) {
        demarrer(this);
    }
    ~FileReception() { arreter(SHUT_RD); }

    // The next frame; its payload stays valid until the next call.
    ResultatES<TrameRecue> suivante() {
        std::unique_lock verrou(verrou_);
        if (rendu_) {
            libres_.push_back(*rendu_);
            rendu_.reset();
            pour_socket_.notify_one();
        }
        pour_appelant_.wait(verrou, [&] { return !trames_.empty() && trames_.front().etat == Etat::prete; });
        TrameEntrante& trame = trames_.front();
        // A failure stays at the head: every later call fails alike.
        if (!trame.resultat.ok()) return trame.resultat;
        auto resultat = trame.resultat;
        rendu_ = trame.tampon;
        trames_.pop_front();
        ++compteur_rendu_;
        return resultat;
    }

    std::uint64_t compteur() {
        std::lock_guard verrou(verrou_);
        return compteur_rendu_;
    }

private:
    friend class FileTrames<TrameEntrante>;

    void boucle_ouvrier() {
        std::unique_lock verrou(verrou_);
        while (TrameEntrante* trame = prendre_travail(verrou)) {
            verrou.unlock();
            auto resultat = ouvrir_trame(tampons_[trame->tampon].get(), trame->longueur, trame->compteur, cle_);
            verrou.lock();
            if (!resultat.ok()) fin_lecture_ = true;
            trame->resultat = std::move(resultat);
            trame->etat = Etat::prete;
            if (trame == &trames_.front()) pour_appelant_.notify_one();
        }
    }

    void boucle_socket() {
        LecteurSocket lecteur(socket_, 256 * 1024);
        std::unique_lock verrou(verrou_);
        for (;;) {
            pour_socket_.wait(verrou, [&] { return arret_ || (!fin_lecture_ && !libres_.empty()); });
            if (arret_) return;
            const std::size_t tampon = libres_.front();
            libres_.pop_front();
            const std::uint64_t compteur = compteur_lu_++;
            verrou.unlock();
            TrameEntrante trame{tampon, 0, compteur, Etat::prete};
            auto lu = lire_corps(lecteur, tampons_[tampon].get());
            if (!lu) {
                trame.resultat = lu.erreur_complete();
            } else if (*lu < seuil_ouvriers) {
                trame.resultat = ouvrir_trame(tampons_[tampon].get(), *lu, compteur, cle_);
            } else {
                trame.longueur = *lu;
                trame.etat = Etat::a_traiter;
            }
            verrou.lock();
            if (!trame.resultat.ok()) fin_lecture_ = true;
            const bool prete = trame.etat == Etat::prete;
            ajouter(std::move(trame));
            if (prete && trames_.size() == 1) pour_appelant_.notify_one();
        }
    }

    std::uint64_t compteur_lu_;
    std::uint64_t compteur_rendu_;
    std::optional<std::size_t> rendu_;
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
        tampon = file_envoi_->tampon_appelant();
    } else {
        if (!tampon_envoi_) tampon_envoi_ = nouveau_tampon();
        tampon = tampon_envoi_.get();
    }
    return {reinterpret_cast<char*>(tampon + debut_charge), taille_bloc_donnees};
}

StatutES Canal::envoyer_trame_chiffree(std::uint8_t type, std::string_view charge) {
    if (charge.size() > charge_max) return erreur_autre("trame invalide");
    if (file_envoi_) {
        if (auto e = file_envoi_->erreur(); !e) return e;
    }
    unsigned char* const tampon = reinterpret_cast<unsigned char*>(zone_envoi().data()) - debut_charge;
    unsigned char* const clair = tampon + taille_longueur;
    if (charge.data() != reinterpret_cast<const char*>(clair + 1) && !charge.empty())
        std::memmove(clair + 1, charge.data(), charge.size());
    clair[0] = type;
    const std::size_t taille_clair = 1 + charge.size();
    if (file_envoi_) return file_envoi_->pousser(taille_clair, compteur_envoi_++);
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
