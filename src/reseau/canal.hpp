#pragma once
// The connection of a network transfer: the receiver's plain hello, pairing on
// the code shown by the new PC, then one key per direction and authenticated
// encrypted frames carrying JSON messages and file data. The frames themselves
// are in trames.hpp.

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

#include "commun/descripteur.hpp"
#include "reseau/spake2.hpp"
#include "reseau/trames.hpp"

namespace bv {

inline constexpr std::string_view etiquette_protocole = "qmx-migration-3";
inline constexpr std::uint16_t port_reception = 47290;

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

class FileEnvoi;
class FileReception;

// What one end of a channel holds, in one piece: the moves of `Canal` take it
// whole, whatever is added to it.
struct EtatCanal {
    Descripteur socket_;
    std::array<std::uint8_t, 32> cle_envoi_{};
    std::array<std::uint8_t, 32> cle_reception_{};
    std::uint64_t compteur_envoi_ = 0;
    std::uint64_t compteur_reception_ = 0;
    bool groupes_acceptes_ = false;
    LimitesEnvoi limites_;
    // Length, type byte, payload and tag, contiguous: one buffer per direction,
    // sealed and opened in place.
    std::unique_ptr<unsigned char[]> tampon_envoi_;
    std::unique_ptr<unsigned char[]> tampon_reception_;
    // The zone last handed out by `zone_envoi`, until the next send.
    char* zone_donnee_ = nullptr;
    std::unique_ptr<ScelleurParallele> scelleur_;
    std::unique_ptr<FileEnvoi> file_envoi_;
    std::unique_ptr<FileReception> file_reception_;
};

class Canal : private EtatCanal {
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
    // The whole frame within `limites`; without, within the socket's receive
    // time-out. Once frames are read ahead, those of `recevoir_en_avance` hold.
    ResultatES<TrameRecue> recevoir_trame_chiffree(const std::optional<LimitesLecture>& limites = std::nullopt);

    // Compact JSON (keys in byte order) with type byte 0.
    StatutES envoyer_message(const nlohmann::json& message);
    ResultatES<nlohmann::json> recevoir_message(const std::optional<LimitesLecture>& limites = std::nullopt);
    // A frame body read apart from the channel (the new PC waits on several
    // connections while they pair), opened as the next message.
    ResultatES<nlohmann::json> ouvrir_message(std::string_view corps);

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
    // ahead of the caller; nothing is read past a failure. Once `annuler` (when
    // given) is raised, a receive fails with the kind `annule`, within a tenth of
    // a second when it waits for a peer that sends nothing.
    void recevoir_en_avance(const std::atomic<bool>* annuler = nullptr);

    int socket() const { return socket_.fd(); }
    bool ouvert() const { return socket_.valide(); }
    // The new PC's "ok" said that it holds a group of files aside until the
    // old PC confirms it (see `message_ok`); a new PC of an earlier build did not.
    bool groupes_acceptes() const { return groupes_acceptes_; }
    void accepter_groupes(bool oui) { groupes_acceptes_ = oui; }
    std::uint64_t compteur_envoi() const { return compteur_envoi_; }
    std::uint64_t compteur_reception() const { return compteur_reception_; }
    // Closes the socket and overwrites both keys with zeros.
    void fermer();

private:
    // Large frames are sealed and opened with help from other cores; none on a single core.
    ScelleurParallele* scelleur();
    // Opens the body of `longueur` bytes waiting in the receive buffer.
    ResultatES<TrameRecue> ouvrir_recue(std::size_t longueur);

    // Everything it holds is in `EtatCanal`.
};

// The old PC's end: sends with the old-to-new key, receives with the new-to-old key.
Canal deriver_cles(int socket, const CleSpake2& cle);

// --- Messages of a transfer ---------------------------------------------------

nlohmann::json message_bonjour(std::string_view nom_pc, std::uint64_t total);
// With "groupes": this new PC holds the members of a group ("groupe" in their
// "fichier") aside until "fin_groupe" tells whether they stay. An earlier
// build's "ok" has no such key, and an earlier old PC reads only "t".
nlohmann::json message_ok();
// Whether the "ok" of the new PC says it holds groups aside.
bool ok_accepte_les_groupes(const nlohmann::json& ok);
// The new PC's answer to a "bonjour" that failed authentication, sealed with the
// key its own code made: the old PC cannot open it, and so knows that its code
// was checked and refused, not that the connection was cut before.
nlohmann::json message_refus();
// `mtime` is null when the time is not a finite number.
nlohmann::json message_fichier(std::string_view relatif, std::uint64_t taille, double mtime);
// A member of a group: "fichier" with "groupe" true, kept aside by the new PC.
nlohmann::json message_fichier_groupe(std::string_view relatif, std::uint64_t taille, double mtime);
// The end of a group: its members all take their names (`garder`), or none stays.
nlohmann::json message_fin_groupe(bool garder);
nlohmann::json message_fin_fichier(bool complet, std::string_view empreinte_hex);
nlohmann::json message_fin();
nlohmann::json message_recu(const std::vector<std::string>& abimes);

// The kind of a message: its "t" text, empty when missing or not a text.
std::string genre_message(const nlohmann::json& message);

}  // namespace bv
