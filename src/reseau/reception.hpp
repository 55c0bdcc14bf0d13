#pragma once
// The new PC's side of a network transfer: it listens, shows a 6-digit code,
// announces itself, pairs with the one old PC that types that code and writes
// the files it sends into the reception folder, each checked by its hash.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "commun/taches.hpp"

namespace bv {

// A code is replaced after this many wrong ones.
inline constexpr std::uint32_t codes_faux_avant_nouveau_code = 5;
// After each wrong code the server waits this long before it accepts anyone:
// with the code replaced every 5 tries, finding it by trying then takes about
// 10^6 tries, more than eleven days of nonstop attempts.
inline constexpr std::chrono::milliseconds pause_apres_code_faux{1000};
inline constexpr std::string_view nom_fichiers_incomplets = "fichiers-incomplets.txt";

// How long a connection may take over each step of its pairing, each limit for
// a whole frame however it is sliced, and the pause after a wrong code.
struct DelaisReception {
    // For the sender to begin its pairing message once greeted.
    std::chrono::milliseconds avant_appairage{std::chrono::seconds(30)};
    // For the rest of that message once begun, then for its first encrypted one.
    std::chrono::milliseconds appairage{std::chrono::seconds(5)};
    std::chrono::milliseconds apres_code_faux{pause_apres_code_faux};
};

// Six decimal digits drawn from the system's random source.
std::string tirer_code_appairage();

// What the server thread shares with the window and the announcer; each text is
// locked only for a copy or an assignment.
class EtatReception {
public:
    explicit EtatReception(std::string code) : code_(std::move(code)) {}
    EtatReception(const EtatReception&) = delete;
    EtatReception& operator=(const EtatReception&) = delete;

    std::string code_appairage() const;
    void changer_code(std::string code);
    // Absent until a sender pairs; then "{name} ({IP address})".
    std::optional<std::string> resume() const;
    void fixer_resume(std::string resume);

    // Wrong codes received since the current code was drawn.
    std::atomic<std::uint32_t> echecs{0};
    // Raised by `arreter`: the server stops at its next wait for a connection (a
    // transfer under way goes on), the announcer within a fraction of a second.
    std::atomic<bool> arret{false};

    // Stops the reception without waiting for its threads: raises `arret` and
    // makes the listener stop listening at once, so that a new reception can take
    // the port as soon as this returns.
    void arreter();

    // The server's listening socket, held here so that `arreter` can reach it
    // whatever the server is doing; only the server closes it, through `fermer_ecoute`.
    void confier_ecoute(Descripteur ecoute);
    int ecoute() const;
    void fermer_ecoute();

private:
    mutable std::mutex verrou_ecoute_;
    Descripteur ecoute_;
    mutable std::mutex verrou_code_;
    mutable std::mutex verrou_resume_;
    std::string code_;
    std::optional<std::string> resume_;
};

// Handle of a running reception, kept by the window.
struct Reception {
    std::filesystem::path dossier_reception;
    std::shared_ptr<EtatReception> etat;
};

// Opens the listener (TCP 47290 on every IPv4 address), draws the code and starts
// the server and the announcer as tasks of `taches`: the owner's end stops them
// (the stop flag and the progress record's cancel flag raised) and waits for
// them. The folder is created only once a sender has paired. Fails with
// "Impossible d'ouvrir le port {} : {}", nothing started.
Resultat<Reception> demarrer_reception(std::filesystem::path dossier_reception,
                                       std::shared_ptr<Progression> progression, Taches& taches,
                                       const DelaisReception& delais = {});

// Server thread body, on the non-blocking listening socket held by the state.
// Pairs connections side by side, a few per address, until one sender has
// paired, then serves its transfer alone until it has ended (then concludes the
// progress record); or until `arret` (then leaves the record untouched). Closes
// the listener as soon as it no longer needs it. The reception folder holds the
// mark of an unfinished reception (`nom_reception_interrompue`) until the
// transfer has ended whole.
void fil_reception(Reception reception, std::shared_ptr<Progression> progression, DelaisReception delais = {});

// What the step line of a reception names for a file stored at `relatif`: its
// element as the old PC's capture names it when the path tells it (a user
// folder, a browser, a program's settings, another folder), else its kind.
std::string element_recu(std::string_view relatif);

// The damaged list as sent back: cut where it would no longer fit in one frame,
// the last entry then telling how many paths were left out.
std::vector<std::string> abimes_pour_recu(const std::vector<std::string>& abimes);

}  // namespace bv
