/*
 * Finds new PCs on the local network over UDP. fil_annonce broadcasts the new PC's name and port
 * until it is stopped or paired. chercher_nouveaux_pc listens on the discovery port for a set time
 * and keeps one entry per sender address. fil_decouverte runs that search and stores the list
 * under the result's lock.
 */
#include "reseau/decouverte.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "commun/descripteur.hpp"
#include "reseau/canal.hpp"

namespace bv {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A UDP socket bound to `port` of every IPv4 address; an invalid one when that fails.
Descripteur socket_udp(std::uint16_t port) {
    Descripteur socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_ANY);
    adresse.sin_port = htons(port);
    // A socket that cannot be created or bound yields an empty Descripteur, which callers test
    // with valide().
    if (!socket.valide() || ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0)
        return {};
    return socket;
}

sockaddr_in vers_port_decouverte(in_addr hote) {
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr = hote;
    adresse.sin_port = htons(port_decouverte);
    return adresse;
}

// 255.255.255.255, then the broadcast address of each IPv4 interface that is up,
// each once. Read at every round: a cable plugged in later gets announced on.
std::vector<in_addr> destinations_annonce() {
    std::vector<in_addr> destinations{in_addr{htonl(INADDR_BROADCAST)}};
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return destinations;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
            continue;
        const in_addr diffusion = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
        if (std::none_of(destinations.begin(), destinations.end(),
                         [&](const in_addr& d) { return d.s_addr == diffusion.s_addr; }))
            destinations.push_back(diffusion);
    }
    ::freeifaddrs(interfaces);
    return destinations;
}

}  // namespace

std::string datagramme_annonce(std::string_view nom_pc) {
    // An ordered object: the fields go out in this order, not in byte order.
    return nlohmann::ordered_json{{"app", etiquette_protocole}, {"nom", nom_pc}, {"port", port_reception}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

void fil_annonce(std::string nom_pc, std::shared_ptr<const std::atomic<bool>> arret,
                 std::function<bool()> appaire) {
    // Port 0 makes the system choose the sending port; only the destination port is fixed.
    const Descripteur socket = socket_udp(0);
    if (!socket.valide()) return;
    const int un = 1;
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &un, sizeof un);
    const std::string datagramme = datagramme_annonce(nom_pc);

    // Stops when arret is raised or when the optional appaire callback reports a pairing; it is
    // checked before each round and between sleeps.
    const auto arreter = [&] { return arret->load() || (appaire && appaire()); };
    while (!arreter()) {
        for (const in_addr& destination : destinations_annonce()) {
            const sockaddr_in adresse = vers_port_decouverte(destination);
            ::sendto(socket.fd(), datagramme.data(), datagramme.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse);
        }
        // The period is slept in short steps so that the thread ends promptly.
        for (int pas = 0; pas < 15 && !arreter(); ++pas) std::this_thread::sleep_for(100ms);
    }
}

std::vector<PcTrouve> chercher_nouveaux_pc(std::chrono::milliseconds duree) {
    std::vector<PcTrouve> trouves;
    const Descripteur socket = socket_udp(port_decouverte);
    if (!socket.valide()) return trouves;
    // The 400 ms read time-out wakes the loop so that the deadline is checked even when nothing
    // arrives.
    fixer_delai_lecture(socket.fd(), 400ms);

    const auto echeance = std::chrono::steady_clock::now() + duree;
    char tampon[2048];
    while (std::chrono::steady_clock::now() < echeance) {
        sockaddr_in emetteur{};
        socklen_t taille_emetteur = sizeof emetteur;
        const ssize_t n = sans_interruption([&] {
            return ::recvfrom(socket.fd(), tampon, sizeof tampon, 0, reinterpret_cast<sockaddr*>(&emetteur),
                              &taille_emetteur);
        });
        if (n < 0) {
            // Time-outs only pace the loop; any other failure must not make it spin.
            if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(50ms);
            continue;
        }
        // A datagram longer than the buffer arrives cut and fails to parse; parsing without
        // exceptions turns any bad JSON into a value that porte_etiquette rejects.
        const json annonce = json::parse(std::string_view(tampon, static_cast<std::size_t>(n)), nullptr, false);
        if (!porte_etiquette(annonce)) continue;
        char texte[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &emetteur.sin_addr, texte, sizeof texte)) continue;
        // A PC that announces on several interfaces or rounds is listed once, under its first
        // sender address.
        if (std::any_of(trouves.begin(), trouves.end(), [&](const PcTrouve& pc) { return pc.adresse == texte; }))
            continue;
        const auto nom = annonce.find("nom");
        // An announcement without a text "nom" is listed as "?".
        trouves.push_back({texte, nom != annonce.end() && nom->is_string() ? nom->get<std::string>() : "?"});
    }
    return trouves;
}

void fil_decouverte(std::shared_ptr<ResultatDecouverte> resultat) {
    auto trouves = chercher_nouveaux_pc();
    // The search runs without the lock; the lock is held only to replace the list.
    std::lock_guard verrou(resultat->verrou);
    resultat->liste = std::move(trouves);
}

}  // namespace bv
