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

void prolonger_delai_lecture(int socket) { fixer_delai_lecture(socket, std::chrono::seconds(300)); }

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
        autre.fermer();
    }
    return *this;
}

void Canal::fermer() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    sodium_memzero(cle_envoi_.data(), cle_envoi_.size());
    sodium_memzero(cle_reception_.data(), cle_reception_.size());
}

std::span<char> Canal::zone_envoi() {
    if (!tampon_envoi_) tampon_envoi_ = std::make_unique_for_overwrite<unsigned char[]>(taille_longueur + limite_trame);
    return {reinterpret_cast<char*>(tampon_envoi_.get() + debut_charge), taille_bloc_donnees};
}

StatutES Canal::envoyer_trame_chiffree(std::uint8_t type, std::string_view charge) {
    if (charge.size() > charge_max) return erreur_autre("trame invalide");
    unsigned char* const tampon = reinterpret_cast<unsigned char*>(zone_envoi().data()) - debut_charge;
    unsigned char* const clair = tampon + taille_longueur;
    if (charge.data() != reinterpret_cast<const char*>(clair + 1) && !charge.empty())
        std::memmove(clair + 1, charge.data(), charge.size());
    clair[0] = type;
    const std::size_t taille_clair = 1 + charge.size();
    const auto n = nonce(compteur_envoi_);
    if (taille_clair >= ScelleurParallele::taille_morceau && scelleur())
        scelleur_->sceller(clair, taille_clair, clair + taille_clair, n, cle_envoi_);
    else if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(clair, clair + taille_clair, nullptr, clair,
                                                                taille_clair, nullptr, 0, nullptr, n.data(),
                                                                cle_envoi_.data()) != 0)
        return erreur_autre("chiffrement");
    ++compteur_envoi_;
    const std::size_t taille_corps = taille_clair + taille_etiquette;
    ecrire_longueur(tampon, static_cast<std::uint32_t>(taille_corps));
    return envoyer_tout(socket_, tampon, taille_longueur + taille_corps, limites_);
}

ResultatES<TrameRecue> Canal::recevoir_trame_chiffree() {
    if (!tampon_reception_) tampon_reception_ = std::make_unique_for_overwrite<unsigned char[]>(limite_trame);
    unsigned char* const tampon = tampon_reception_.get();
    auto lue = lire_longueur(socket_);
    if (!lue) return lue.erreur_complete();
    const std::uint32_t longueur = lue.valeur();
    if (auto lu = lire_exactement(socket_, tampon, longueur); !lu) return lu.erreur_complete();
    const auto n = nonce(compteur_reception_);
    const std::size_t taille_chiffre = longueur - std::min<std::size_t>(longueur, taille_etiquette);
    const unsigned char* etiquette = tampon + taille_chiffre;
    const bool authentique =
        longueur >= taille_etiquette &&
        (taille_chiffre >= ScelleurParallele::taille_morceau && scelleur()
             ? scelleur_->ouvrir(tampon, taille_chiffre, etiquette, n, cle_reception_)
             : crypto_aead_chacha20poly1305_ietf_decrypt_detached(tampon, nullptr, tampon, taille_chiffre, etiquette,
                                                                  nullptr, 0, n.data(), cle_reception_.data()) == 0);
    if (!authentique) return ErreurES{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
    ++compteur_reception_;
    if (longueur == taille_etiquette) return erreur_autre("trame vide");
    return TrameRecue{tampon[0], {reinterpret_cast<const char*>(tampon + 1), longueur - taille_etiquette - 1}};
}

ScelleurParallele* Canal::scelleur() {
    if (!scelleur_ && ScelleurParallele::fils_conseilles() > 0)
        scelleur_ = std::make_unique<ScelleurParallele>(ScelleurParallele::fils_conseilles());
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
