#pragma once
// Discovery on the local network: a new PC waiting for a transfer announces
// itself by UDP broadcast; the old PC listens for a few seconds and lists who
// announced, so that nobody has to type an address.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

inline constexpr std::uint16_t port_decouverte = 47291;

struct PcTrouve {
    std::string adresse;  // IP address without port
    std::string nom;      // the announced name, "?" when missing
    bool operator==(const PcTrouve&) const = default;
};

// The search's result slot, shared with the window; each search replaces the list.
struct ResultatDecouverte {
    std::mutex verrou;
    std::optional<std::vector<PcTrouve>> liste;
};

// {"app":"qmx-migration-3","nom":<name>,"port":47290}
std::string datagramme_annonce(std::string_view nom_pc);

// Announcer thread body. Every 1.5 s it sends the announcement to
// 255.255.255.255 and to the broadcast address of each IPv4 interface (two PCs
// joined by a cable often have no default route, and the limited broadcast
// then goes nowhere). Ends once `arret` is raised or `appaire()` tells that a
// sender has paired. No failure is reported: an unusable socket announces nothing.
void fil_annonce(std::string nom_pc, std::shared_ptr<const std::atomic<bool>> arret,
                 std::function<bool()> appaire);

// Listens on the discovery port for `duree` and returns the PCs that announced
// themselves, one entry per address, in order of first arrival; an empty list
// when the port cannot be opened (another search holds it).
std::vector<PcTrouve> chercher_nouveaux_pc(std::chrono::milliseconds duree = std::chrono::milliseconds(3500));

// Search thread body: runs one search and stores its list in the slot.
void fil_decouverte(std::shared_ptr<ResultatDecouverte> resultat);

}  // namespace bv
