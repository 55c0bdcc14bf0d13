#pragma once
// Network tests never touch the machine's real network: whatever listens,
// announces or searches runs in network namespaces the test creates.

#include <array>
#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "kit/impossible_ici.hpp"

namespace bv::essai {

// Moves the calling thread, and the threads it starts afterwards, into a fresh
// network namespace that holds only the loopback interface, up, with a route
// that sends 255.255.255.255 through it. Returns why this is impossible (not
// root, no `ip`): the test then never runs on the real network.
std::optional<std::string> entrer_reseau_prive();

// True when a UDP socket of the calling thread's network namespace is bound to
// `port`: what a test waits for before it sends to a search.
bool port_udp_lie(std::uint16_t port);

// Two fresh named network namespaces joined by a veth pair, 192.0.2.1/24 on
// side 0 and 192.0.2.2/24 on side 1, loopback up, no default route; both are
// deleted with the object (with everything still in them).
class ReseauxRelies {
public:
    ReseauxRelies();
    ~ReseauxRelies();
    ReseauxRelies(const ReseauxRelies&) = delete;
    ReseauxRelies& operator=(const ReseauxRelies&) = delete;

    // Why the namespaces could not be made; empty when they are ready.
    const std::optional<std::string>& erreur() const { return erreur_; }
    static std::string adresse(int cote) { return cote == 0 ? "192.0.2.1" : "192.0.2.2"; }

    // Runs `corps` on a new thread inside the namespace of `cote`. A thread that
    // cannot enter it skips `corps` and counts in `entrees_ratees()`.
    std::thread lancer(int cote, std::function<void()> corps);
    int entrees_ratees() const { return entrees_ratees_.load(); }

private:
    std::array<std::string, 2> noms_;
    std::optional<std::string> erreur_;
    std::atomic<int> entrees_ratees_{0};
};

}  // namespace bv::essai

// First statement of a test that uses the network.
#define BV_RESEAU_PRIVE()                                                   \
    if (auto raison_reseau = ::bv::essai::entrer_reseau_prive()) {          \
        BV_IMPOSSIBLE_ICI("pas de réseau privé : " + *raison_reseau);       \
    }
