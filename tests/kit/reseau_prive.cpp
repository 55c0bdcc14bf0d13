/*
 * Puts the calling thread in a network namespace of its own, checks which UDP ports are bound
 * there, and builds two named namespaces joined by a veth pair for test threads. Each step runs ip
 * and turns a failure into a message. ReseauxRelies keeps the first such message and stops there,
 * and its destructor deletes both names either way.
 */
#include "kit/reseau_prive.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

namespace {

// Runs `ip` with the arguments; the error output when it fails.
std::optional<std::string> ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    const SortieCommande sortie = lancer_avec_delai(arguments, 10);
    if (sortie.code == 0) return std::nullopt;
    std::string commande;
    for (const auto& a : arguments) commande += (commande.empty() ? "" : " ") + a;
    // Code -1 with no error output is read as ip not being found.
    return commande + " : " + (sortie.code == -1 && sortie.sortie_erreur.empty() ? "introuvable" : sortie.sortie_erreur);
}

}  // namespace

std::optional<std::string> entrer_reseau_prive() {
    // unshare moves only the calling thread; the new namespace starts with loopback down and no
    // routes.
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare : ") + std::strerror(errno);
    // `ip` runs as a child of this thread, so inside the new namespace.
    if (auto e = ip({"link", "set", "lo", "up"})) return e;
    // Gives the limited broadcast address a route through loopback, so sends to it have somewhere
    // to go inside the empty namespace.
    return ip({"route", "add", "255.255.255.255/32", "dev", "lo", "src", "127.0.0.1"});
}

bool port_udp_lie(std::uint16_t port) {
    // Lines of "sl: local_address:port remote_address:port ...", the ports in hexadecimal.
    std::istringstream sockets(lire_fichier("/proc/thread-self/net/udp"));
    std::string ligne;
    std::getline(sockets, ligne);  // the heading
    while (std::getline(sockets, ligne)) {
        std::istringstream champs(ligne);
        std::string rang, local;
        champs >> rang >> local;
        const auto deux_points = local.find(':');
        // For a local field of "0100007F:1F90", the port read is 0x1F90 = 8080.
        if (deux_points != std::string::npos &&
            std::strtoul(local.c_str() + deux_points + 1, nullptr, 16) == port)
            return true;
    }
    return false;
}

ReseauxRelies::ReseauxRelies() {
    // The pid and the random hex keep these names apart from those of other runs on the host.
    const std::string base = "bv-essai-" + std::to_string(::getpid()) + "-" + hex_aleatoire(3);
    noms_ = {base + "-a", base + "-b"};
    for (const auto& nom : noms_) {
        // The constructor stops at the first failure; the destructor still tries to delete both
        // names and ignores errors.
        if ((erreur_ = ip({"netns", "add", nom}))) return;
    }
    // The pair is made inside the first namespace: nothing appears on the host, even briefly.
    if ((erreur_ = ip({"-n", noms_[0], "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns",
                       noms_[1]})))
        return;
    for (int cote = 0; cote < 2; ++cote) {
        const std::string& ns = noms_[cote];
        const std::string interface = cote == 0 ? "veth0" : "veth1";
        // "brd +" has ip derive the broadcast address from the /24 prefix.
        for (auto arguments : {std::vector<std::string>{"-n", ns, "addr", "add", adresse(cote) + "/24", "brd", "+",
                                                        "dev", interface},
                               std::vector<std::string>{"-n", ns, "link", "set", interface, "up"},
                               std::vector<std::string>{"-n", ns, "link", "set", "lo", "up"}}) {
            if ((erreur_ = ip(arguments))) return;
        }
    }
}

ReseauxRelies::~ReseauxRelies() {
    for (const auto& nom : noms_) {
        if (!nom.empty()) (void)ip({"netns", "del", nom});
    }
}

std::thread ReseauxRelies::lancer(int cote, std::function<void()> corps) {
    const std::string chemin = "/run/netns/" + noms_[cote];
    return std::thread([this, chemin, corps = std::move(corps)] {
        const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
        // Only this thread moves: the network namespace belongs to each thread.
        const bool entre = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (!entre) {
            // A failed entry is counted and the body skipped, so the body never runs in the host's
            // namespace; the lambda keeps this, so the object must outlive the thread.
            ++entrees_ratees_;
            return;
        }
        corps();
    });
}

}  // namespace bv::essai
