#include "reseau/lots.hpp"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bv {

namespace {

// Frames go to the workers in runs ("segments") of about this many bytes: small
// frames are handed over several at a time, not one by one.
constexpr std::size_t taille_segment = 256 * 1024;

// Lots in flight on one side. A lot is one buffer of whole frames back to back,
// each [length][type byte, payload][tag], sealed and opened in place. A lot takes
// frames until it holds a run; the last may be one of the largest. Free lots are
// taken back last freed first: the few in use stay in the processor's caches.
constexpr std::size_t nombre_lots = 8;
constexpr std::size_t capacite_lot = taille_segment + taille_trame_max;
// Frames queued without filling a run are sealed and sent anyway after this long.
constexpr auto delai_balayage = std::chrono::milliseconds(1);
// How often a caller waiting for frames looks at its cancel flag.
constexpr auto veille_annulation = std::chrono::milliseconds(100);

unsigned ouvriers_conseilles() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u) - 1; }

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

class FileEnvoi::Moteur : FileLots {
public:
    Moteur(int socket, const CleAead& cle, const LimitesEnvoi& limites) : FileLots(socket, cle), limites_(limites) {
        demarrer(this);
    }
    ~Moteur() { arreter(SHUT_WR); }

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

FileEnvoi::FileEnvoi(int socket, const CleAead& cle, const LimitesEnvoi& limites)
    : moteur_(std::make_unique<Moteur>(socket, cle, limites)) {}
FileEnvoi::~FileEnvoi() = default;
void FileEnvoi::fixer_limites(const LimitesEnvoi& limites) { moteur_->fixer_limites(limites); }
unsigned char* FileEnvoi::place(std::size_t taille, std::uint64_t compteur) { return moteur_->place(taille, compteur); }
StatutES FileEnvoi::pousser(std::size_t taille_clair) { return moteur_->pousser(taille_clair); }
StatutES FileEnvoi::vider() { return moteur_->vider(); }

class FileReception::Moteur : FileLots {
public:
    Moteur(int socket, const CleAead& cle, std::uint64_t compteur, const std::atomic<bool>* annuler)
        : FileLots(socket, cle),
          compteur_lu_(compteur),
          compteur_rendu_(compteur),
          annuler_(annuler),
          limite_trame_(limites_de_la_socket(socket).delai) {
        demarrer(this);
    }
    ~Moteur() { arreter(SHUT_RD); }

    // The next frame; its payload stays valid until the next call.
    ResultatES<TrameRecue> suivante() {
        for (;;) {
            if (annule()) return erreur_annulee();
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
            // A peer that sends nothing keeps the socket thread in its read; the
            // caller still sees a cancel.
            while (!pour_appelant_.wait_for(verrou, veille_annulation,
                                            [&] { return !segments_.empty() && segments_.front().etat == Etat::prete; }))
                if (annule()) return erreur_annulee();
            courant_ = std::move(segments_.front());
            segments_.pop_front();
            position_ = courant_->debut;
            index_ = 0;
        }
    }

    std::uint64_t compteur() const { return compteur_rendu_; }

private:
    friend class FileLots;

    bool annule() const { return annuler_ && annuler_->load(); }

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
        // The frame under way (by the count of frames before it) and when its
        // first bytes came: a peer that sends a byte now and then, each within
        // the socket's time-out, still meets it for the whole frame.
        std::uint64_t trame_suivie = compteur_lu_;
        std::chrono::steady_clock::time_point debut_trame{};
        bool trame_datee = false;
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
            if (n < 0 && errno == EINTR) {
                verrou.lock();
                continue;
            }
            std::optional<ErreurES> echec;
            if (n <= 0)
                echec = LecteurSocket::echec_lecture(n);
            else
                lu += static_cast<std::size_t>(n);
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
            if (!echec && limite_trame_) {
                if (lu == coupe) {
                    trame_datee = false;
                } else if (const auto maintenant = std::chrono::steady_clock::now();
                           !trame_datee || trame_suivie != compteur) {
                    debut_trame = maintenant;
                    trame_datee = true;
                    trame_suivie = compteur;
                } else if (maintenant - debut_trame > *limite_trame_) {
                    echec = erreur_systeme(ETIMEDOUT);
                }
            }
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
    const std::atomic<bool>* annuler_;
    // The socket's time-out when reading began: also the limit of each whole frame.
    const std::optional<std::chrono::milliseconds> limite_trame_;
    bool fin_lecture_ = false;
};

FileReception::FileReception(int socket, const CleAead& cle, std::uint64_t compteur,
                             const std::atomic<bool>* annuler)
    : moteur_(std::make_unique<Moteur>(socket, cle, compteur, annuler)) {}
FileReception::~FileReception() = default;
ResultatES<TrameRecue> FileReception::suivante() { return moteur_->suivante(); }
std::uint64_t FileReception::compteur() const { return moteur_->compteur(); }

}  // namespace bv
