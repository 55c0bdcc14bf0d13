#pragma once
// A new PC on the reception port that pairs on "123456" and never sends its
// receipt: the old PC's last wait, as a new PC that takes minutes to flush, or
// never answers, leaves it. Every caller is inside a private network namespace.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commun/descripteur.hpp"
#include "aide_reseau.hpp"
#include "reseau/canal.hpp"

namespace bv::essai {

class NouveauPcSansRecu {
public:
    // `lit`: it takes in everything the old PC sends, up to "fin". Without, it
    // reads nothing after "ok", with a receive window too small for the old
    // PC's files, until it is let go; then it reads what still comes.
    explicit NouveauPcSansRecu(bool lit = true) : lit_(lit) {
        if (!lit_) {
            // Before listening, so that the connection is made with it.
            const int petit = 4096;
            ::setsockopt(ecoute_.fd(), SOL_SOCKET, SO_RCVBUF, &petit, sizeof petit);
        }
        fil_ = std::thread([this] { servir(); });
    }
    ~NouveauPcSansRecu() { (void)laisser_partir(); }
    NouveauPcSansRecu(const NouveauPcSansRecu&) = delete;
    NouveauPcSansRecu& operator=(const NouveauPcSansRecu&) = delete;

    // Lets it go: whether the old PC had closed its end first, while this one
    // still held it.
    bool laisser_partir() {
        libre_ = true;
        libre_.notify_all();
        // An accept still waiting ends at once.
        ::shutdown(ecoute_.fd(), SHUT_RDWR);
        if (fil_.joinable()) fil_.join();
        return ancien_parti_;
    }

    // Paired: the old PC had its "ok".
    std::atomic<bool> apparie{false};
    // "fin" came whole.
    std::atomic<bool> fin_lue{false};

private:
    void servir() {
        using namespace std::chrono_literals;
        Descripteur fd(::accept4(ecoute_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.valide()) return;
        fixer_delai_lecture(fd.fd(), 120s);
        if (!ecrire_trame(fd.fd(), corps_salut("SANS-RECU"))) return;
        auto message = lire_trame(fd.fd());
        if (!message) return;
        auto etat = demarrer_appairage("123456");
        if (!ecrire_trame(fd.fd(), etat.message_texte())) return;
        auto cle = etat.terminer(message.valeur());
        if (!cle) return;
        Canal canal(fd.liberer(), *cle, CoteCanal::nouveau_pc);
        if (!canal.recevoir_message() || !canal.envoyer_message(message_ok())) return;
        apparie = true;
        if (!lit_) libre_.wait(false);
        lire_jusqu_a_fin(canal);
        if (lit_) libre_.wait(false);
        pollfd depart{canal.socket(), POLLRDHUP, 0};
        ancien_parti_ = ::poll(&depart, 1, 0) == 1 && (depart.revents & POLLRDHUP) != 0;
    }

    void lire_jusqu_a_fin(Canal& canal) {
        for (;;) {
            auto trame = canal.recevoir_trame_chiffree();
            if (!trame) return;
            if (trame->type == static_cast<std::uint8_t>(TypeTrame::Message) &&
                genre_message(nlohmann::json::parse(trame->charge, nullptr, false)) == "fin") {
                fin_lue = true;
                return;
            }
        }
    }

    bool lit_;
    Descripteur ecoute_ = ecouter_port_reception();
    std::atomic<bool> libre_{false};
    bool ancien_parti_ = false;
    std::thread fil_;
};

}  // namespace bv::essai
