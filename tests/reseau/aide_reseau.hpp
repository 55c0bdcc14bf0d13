#pragma once
// Connected sockets and paired channels for the channel tests; every caller is
// already inside a private network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "commun/descripteur.hpp"
#include "reseau/canal.hpp"

namespace bv::essai {

inline std::string hex(std::span<const std::uint8_t> octets) {
    std::string texte(octets.size() * 2 + 1, '\0');
    sodium_bin2hex(texte.data(), texte.size(), octets.data(), octets.size());
    texte.pop_back();
    return texte;
}

inline std::vector<std::uint8_t> depuis_hex(std::string_view texte) {
    std::vector<std::uint8_t> octets(texte.size() / 2);
    std::size_t n = 0;
    sodium_hex2bin(octets.data(), octets.size(), texte.data(), texte.size(), nullptr, &n, nullptr);
    octets.resize(n);
    return octets;
}

// Two ends of one TCP connection over the loopback interface.
inline std::pair<Descripteur, Descripteur> connexion_tcp() {
    Descripteur ecoute(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    if (::bind(ecoute.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::listen(ecoute.fd(), 1) != 0 ||
        ::getsockname(ecoute.fd(), reinterpret_cast<sockaddr*>(&adresse), &taille) != 0)
        throw std::runtime_error("écoute impossible");
    Descripteur client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0)
        throw std::runtime_error("connexion impossible");
    Descripteur serveur(::accept4(ecoute.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    for (int fd : {client.fd(), serveur.fd()}) {
        regler_socket_transfert(fd);
        fixer_delai_lecture(fd, std::chrono::seconds(20));
    }
    return {std::move(client), std::move(serveur)};
}

// The reception port on the loopback interface.
inline sockaddr_in port_reception_local() {
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = htons(port_reception);
    return adresse;
}

// Something other than a reception listening on its port, as soon as the last
// one has let it go.
inline Descripteur ecouter_port_reception() {
    Descripteur ecoute(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int un = 1;
    ::setsockopt(ecoute.fd(), SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    const sockaddr_in adresse = port_reception_local();
    if (::bind(ecoute.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0 ||
        ::listen(ecoute.fd(), 1) != 0)
        throw std::runtime_error("écoute impossible");
    return ecoute;
}

struct Canaux {
    std::optional<Canal> ancien;
    std::optional<Canal> nouveau;
};

// Both ends of one connection go through the hello and the pairing, each with
// the code its user typed; a mismatch still yields two channels (with different keys).
inline Canaux canaux_apparies(std::string_view code_ancien, std::string_view code_nouveau) {
    auto [client, serveur] = connexion_tcp();
    Canaux canaux;
    std::thread nouveau_pc([&, fd = serveur.liberer()] {
        Descripteur garde(fd);
        if (!ecrire_trame(fd, corps_salut("NOUVEAU-PC"))) return;
        auto message_ancien = lire_trame(fd);
        if (!message_ancien) return;
        auto etat = demarrer_appairage(code_nouveau);
        if (!ecrire_trame(fd, etat.message_texte())) return;
        auto cle = etat.terminer(message_ancien.valeur());
        if (cle) canaux.nouveau.emplace(garde.liberer(), *cle, CoteCanal::nouveau_pc);
    });
    const int fd = client.fd();
    auto salut = lire_trame(fd);
    EXPECT_TRUE(salut && salut_reconnu(salut.valeur()));
    auto etat = demarrer_appairage(code_ancien);
    EXPECT_TRUE(ecrire_trame(fd, etat.message_texte()));
    auto message_nouveau = lire_trame(fd);
    nouveau_pc.join();
    if (!message_nouveau) return canaux;
    auto cle = etat.terminer(message_nouveau.valeur());
    if (cle) canaux.ancien.emplace(deriver_cles(client.liberer(), *cle));
    return canaux;
}

}  // namespace bv::essai
