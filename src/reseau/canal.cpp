#include "canal.hpp"

#include <blake3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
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

// Every byte, without SIGPIPE, waiting for room in short polls so that the cancel
// flag and the idle limit are seen while the peer does not read.
StatutES envoyer_tout(int socket, const unsigned char* octets, std::size_t taille, const LimitesEnvoi& limites) {
    auto derniere_avance = horloge::now();
    while (taille > 0) {
        const ssize_t n = ::send(socket, octets, taille, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            octets += n;
            taille -= static_cast<std::size_t>(n);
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
    return {};
}

// Exactly `taille` bytes; the socket's receive time-out bounds each wait.
StatutES lire_exactement(int socket, unsigned char* octets, std::size_t taille) {
    while (taille > 0) {
        const ssize_t n = ::recv(socket, octets, taille, MSG_WAITALL);
        if (n > 0) {
            octets += n;
            taille -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            return ErreurES{GenreErreur::fin_de_flux, 0, "connexion fermée par l'autre PC"};
        } else if (errno != EINTR) {
            return erreur_systeme(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
        }
    }
    return {};
}

// The length of the next frame, refused over the limit before its body is read.
ResultatES<std::uint32_t> lire_longueur(int socket) {
    unsigned char entete[taille_longueur];
    if (auto lu = lire_exactement(socket, entete, sizeof entete); !lu) return lu.erreur_complete();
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
    auto longueur = lire_longueur(socket);
    if (!longueur) return longueur.erreur_complete();
    std::string corps(longueur.valeur(), '\0');
    if (auto lu = lire_exactement(socket, reinterpret_cast<unsigned char*>(corps.data()), corps.size()); !lu)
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

// Reads the next frame into `tampon` and opens it with `compteur`: the size of
// the plaintext (type byte and payload), which then starts at `tampon`.
ResultatES<std::size_t> lire_et_ouvrir(int socket, unsigned char* tampon, std::uint64_t compteur, const CleAead& cle,
                                       ScelleurParallele* scelleur) {
    auto lue = lire_longueur(socket);
    if (!lue) return lue.erreur_complete();
    const std::uint32_t longueur = lue.valeur();
    if (auto lu = lire_exactement(socket, tampon, longueur); !lu) return lu.erreur_complete();
    if (longueur < taille_etiquette)
        return ErreurES{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
    const auto n = nonce(compteur);
    const std::size_t taille_chiffre = longueur - taille_etiquette;
    const unsigned char* etiquette = tampon + taille_chiffre;
    const bool authentique =
        taille_chiffre >= ScelleurParallele::taille_morceau && scelleur
            ? scelleur->ouvrir(tampon, taille_chiffre, etiquette, n, cle)
            : crypto_aead_chacha20poly1305_ietf_decrypt_detached(tampon, nullptr, tampon, taille_chiffre, etiquette,
                                                                 nullptr, 0, n.data(), cle.data()) == 0;
    if (!authentique) return ErreurES{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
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

// A few frame buffers shared by the caller and one thread of the channel.
constexpr std::size_t profondeur_file = 4;

// What both queues hold: the socket, a copy of the key, the frame buffers and
// the one thread that moves frames between them and the socket.
class FileTrames {
protected:
    FileTrames(int socket, const CleAead& cle) : socket_(socket), cle_(cle), scelleur_(scelleur_conseille()) {
        for (std::size_t i = 0; i < profondeur_file; ++i) {
            tampons_[i] = nouveau_tampon();
            libres_.push_back(i);
        }
    }
    ~FileTrames() { sodium_memzero(cle_.data(), cle_.size()); }

    // Stops the thread; shutting down its direction of the socket ends at once a
    // call that waits for the peer.
    void arreter(int sens) {
        {
            std::lock_guard verrou(verrou_);
            arret_ = true;
        }
        changement_.notify_all();
        ::shutdown(socket_, sens);
        if (fil_.joinable()) fil_.join();
    }

    const int socket_;
    CleAead cle_;
    mutable std::mutex verrou_;
    std::condition_variable changement_;
    std::array<Tampon, profondeur_file> tampons_;
    std::deque<std::size_t> libres_;
    bool arret_ = false;
    std::unique_ptr<ScelleurParallele> scelleur_;
    std::thread fil_;
};

}  // namespace

// Frames queued by the caller, sealed and written in order by a thread of their
// own. The first failure stops the writing; every later call reports it.
class Canal::FileEnvoi : FileTrames {
public:
    FileEnvoi(int socket, const CleAead& cle, const LimitesEnvoi& limites) : FileTrames(socket, cle), limites_(limites) {
        fil_ = std::thread([this] { boucle(); });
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
            changement_.wait(verrou, [&] { return !libres_.empty(); });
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
        a_envoyer_.push_back({*pris_, taille_clair, compteur});
        pris_.reset();
        changement_.notify_all();
        return {};
    }

    StatutES erreur() const {
        std::lock_guard verrou(verrou_);
        if (erreur_) return *erreur_;
        return {};
    }

    // Waits until every queued frame is written or the writing has failed.
    StatutES vider() {
        std::unique_lock verrou(verrou_);
        changement_.wait(verrou, [&] { return a_envoyer_.empty() && !en_cours_; });
        if (erreur_) return *erreur_;
        return {};
    }

private:
    struct Trame {
        std::size_t tampon;
        std::size_t taille_clair;
        std::uint64_t compteur;
    };

    void boucle() {
        for (;;) {
            Trame trame;
            LimitesEnvoi limites;
            bool en_echec;
            {
                std::unique_lock verrou(verrou_);
                changement_.wait(verrou, [&] { return arret_ || !a_envoyer_.empty(); });
                if (arret_) return;
                trame = a_envoyer_.front();
                a_envoyer_.pop_front();
                en_cours_ = true;
                limites = limites_;
                en_echec = erreur_.has_value();
            }
            std::optional<ErreurES> echec;
            if (!en_echec) {
                unsigned char* tampon = tampons_[trame.tampon].get();
                const auto taille = sceller_trame(tampon, trame.taille_clair, trame.compteur, cle_, scelleur_.get());
                if (!taille)
                    echec = erreur_autre("chiffrement");
                else if (auto envoi = envoyer_tout(socket_, tampon, *taille, limites); !envoi)
                    echec = envoi.erreur_complete();
            }
            {
                std::lock_guard verrou(verrou_);
                if (echec && !erreur_) erreur_ = std::move(echec);
                libres_.push_back(trame.tampon);
                en_cours_ = false;
            }
            changement_.notify_all();
        }
    }

    LimitesEnvoi limites_;
    std::optional<std::size_t> pris_;
    std::deque<Trame> a_envoyer_;
    bool en_cours_ = false;
    std::optional<ErreurES> erreur_;
};

// Frames read and opened in order by a thread of their own, ahead of the
// caller. A failure is the last item: the caller meets it where it happened.
class Canal::FileReception : FileTrames {
public:
    FileReception(int socket, const CleAead& cle, std::uint64_t compteur) : FileTrames(socket, cle), compteur_(compteur) {
        fil_ = std::thread([this] { boucle(); });
    }
    ~FileReception() { arreter(SHUT_RD); }

    // The next frame; its payload stays valid until the next call.
    ResultatES<TrameRecue> suivante() {
        std::unique_lock verrou(verrou_);
        if (rendu_) {
            libres_.push_back(*rendu_);
            rendu_.reset();
            changement_.notify_all();
        }
        changement_.wait(verrou, [&] { return !pretes_.empty(); });
        Prete prete = pretes_.front();
        if (!prete.resultat.ok()) return prete.resultat;  // stays queued: every later call fails alike
        pretes_.pop_front();
        rendu_ = prete.tampon;
        return prete.resultat;
    }

    std::uint64_t compteur() const {
        std::lock_guard verrou(verrou_);
        return compteur_;
    }

private:
    struct Prete {
        std::size_t tampon;
        ResultatES<TrameRecue> resultat;
    };

    void boucle() {
        for (;;) {
            std::size_t tampon;
            std::uint64_t compteur;
            {
                std::unique_lock verrou(verrou_);
                changement_.wait(verrou, [&] { return arret_ || !libres_.empty(); });
                if (arret_) return;
                tampon = libres_.front();
                libres_.pop_front();
                compteur = compteur_;
            }
            auto ouverte = lire_et_ouvrir(socket_, tampons_[tampon].get(), compteur, cle_, scelleur_.get());
            auto trame = ouverte ? vers_trame(tampons_[tampon].get(), *ouverte) : ouverte.erreur_complete();
            const bool fin = !trame.ok();
            {
                std::lock_guard verrou(verrou_);
                if (ouverte) ++compteur_;
                pretes_.push_back({tampon, std::move(trame)});
            }
            changement_.notify_all();
            if (fin) {
                // Nothing is read past a failure.
                std::unique_lock verrou(verrou_);
                changement_.wait(verrou, [&] { return arret_; });
                return;
            }
        }
    }

    std::uint64_t compteur_;
    std::optional<std::size_t> rendu_;
    std::deque<Prete> pretes_;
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
    auto ouverte = lire_et_ouvrir(socket_, tampon_reception_.get(), compteur_reception_, cle_reception_, scelleur());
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
