#pragma once
// The connection of a network transfer: length-prefixed frames, the receiver's
// plain hello, pairing on the code shown by the new PC, then one key per
// direction and authenticated encrypted frames carrying JSON messages and file
// data.

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/resultat.hpp"
#include "reseau/spake2.hpp"

namespace bv {

inline constexpr std::string_view etiquette_protocole = "qmx-migration-3";
inline constexpr std::uint16_t port_reception = 47290;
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
    annule,             // the cancel flag was raised while a send waited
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

// --- Plain frames -----------------------------------------------------------

// How long a send may wait for the peer to make room, and a flag that stops the
// wait: a peer that stops reading cannot hold the sender forever.
struct LimitesEnvoi {
    std::chrono::milliseconds delai{std::chrono::seconds(60)};
    const std::atomic<bool>* annuler = nullptr;
};

// A 4-byte big-endian length, then the bytes. A body over the frame limit is
// refused ("trame invalide") before anything is written.
StatutES ecrire_trame(int socket, std::string_view octets, const LimitesEnvoi& limites = {});
// A length over the frame limit gives "trame invalide" without reading the body.
ResultatES<std::string> lire_trame(int socket);

// Idle limit of every read on the socket (the socket's receive time-out).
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

// --- Hello and pairing --------------------------------------------------------

// {"app":"qmx-migration-3","pc":<name>}
std::string corps_salut(std::string_view nom_pc);
// True when the value is an object whose "app" is this protocol's tag (a hello,
// an announcement).
bool porte_etiquette(const nlohmann::json& valeur);
// True when the body is a JSON object whose "app" is this protocol's tag.
bool salut_reconnu(std::string_view corps);

// The digits 0-9 of a typed code, in order: "123 456" and "123-456" pair like "123456".
std::string chiffres_du_code(std::string_view code);
// SPAKE2 state for the code; its `message()` is the 33-byte pairing message.
Spake2Symetrique demarrer_appairage(std::string_view code);

// --- Paired channel ---------------------------------------------------------

enum class TypeTrame : std::uint8_t { Message = 0, Donnees = 1 };
enum class CoteCanal { ancien_pc, nouveau_pc };

// A decrypted frame; `charge` points into the channel's buffer and stays valid
// until the next receive.
struct TrameRecue {
    std::uint8_t type = 0;
    std::string_view charge;
};

class ScelleurParallele;

class Canal {
public:
    // Takes the connected socket (closed with the channel) and derives this end's
    // two keys from the SPAKE2 key.
    Canal(int socket, const CleSpake2& cle, CoteCanal cote);
    ~Canal();
    Canal(Canal&& autre) noexcept;
    Canal& operator=(Canal&& autre) noexcept;
    Canal(const Canal&) = delete;
    Canal& operator=(const Canal&) = delete;

    // Seals type byte + payload under the send key and the send counter.
    StatutES envoyer_trame_chiffree(std::uint8_t type, std::string_view charge);
    StatutES envoyer_trame_chiffree(TypeTrame type, std::string_view charge) {
        return envoyer_trame_chiffree(static_cast<std::uint8_t>(type), charge);
    }
    // Where the caller may put a data block (up to 1 MiB) to send it without a
    // copy: `envoyer_trame_chiffree(type, {zone.data(), n})`. Asked again for each
    // frame: once frames are sent behind the caller, each has a buffer of its own.
    std::span<char> zone_envoi();
    ResultatES<TrameRecue> recevoir_trame_chiffree();

    // Compact JSON (keys in byte order) with type byte 0.
    StatutES envoyer_message(const nlohmann::json& message);
    ResultatES<nlohmann::json> recevoir_message();

    void fixer_limites_envoi(const LimitesEnvoi& limites);

    // From here on, frames are sealed and written by threads of the channel
    // while the caller prepares the next ones: a send returns once its frame is
    // queued, and a failure shows at a later send or at `attendre_envois`. Small
    // frames go out several per write; one queued alone waits a millisecond at
    // most for others.
    void envoyer_en_arriere_plan();
    // Waits until every queued frame is written; the first failure, if any.
    StatutES attendre_envois();
    // From here on, a thread of the channel reads and opens the next frames
    // ahead of the caller; nothing is read past a failure.
    void recevoir_en_avance();

    int socket() const { return socket_; }
    bool ouvert() const { return socket_ >= 0; }
    std::uint64_t compteur_envoi() const { return compteur_envoi_; }
    std::uint64_t compteur_reception() const { return compteur_reception_; }
    // Closes the socket and overwrites both keys with zeros.
    void fermer();

private:
    // Large frames are sealed and opened with help from other cores; none on a single core.
    ScelleurParallele* scelleur();

    int socket_ = -1;
    std::array<std::uint8_t, 32> cle_envoi_{};
    std::array<std::uint8_t, 32> cle_reception_{};
    std::uint64_t compteur_envoi_ = 0;
    std::uint64_t compteur_reception_ = 0;
    LimitesEnvoi limites_;
    // Length, type byte, payload and tag, contiguous: one buffer per direction,
    // sealed and opened in place.
    std::unique_ptr<unsigned char[]> tampon_envoi_;
    std::unique_ptr<unsigned char[]> tampon_reception_;
    // The zone last handed out by `zone_envoi`, until the next send.
    char* zone_donnee_ = nullptr;
    std::unique_ptr<ScelleurParallele> scelleur_;
    class FileEnvoi;
    class FileReception;
    std::unique_ptr<FileEnvoi> file_envoi_;
    std::unique_ptr<FileReception> file_reception_;
};

// The old PC's end: sends with the old-to-new key, receives with the new-to-old key.
Canal deriver_cles(int socket, const CleSpake2& cle);

// --- Messages of a transfer ---------------------------------------------------

nlohmann::json message_bonjour(std::string_view nom_pc, std::uint64_t total);
nlohmann::json message_ok();
// `mtime` is null when the time is not a finite number.
nlohmann::json message_fichier(std::string_view relatif, std::uint64_t taille, double mtime);
nlohmann::json message_fin_fichier(bool complet, std::string_view empreinte_hex);
nlohmann::json message_fin();
nlohmann::json message_recu(const std::vector<std::string>& abimes);

// The kind of a message: its "t" text, empty when missing or not a text.
std::string genre_message(const nlohmann::json& message);

}  // namespace bv
