// Throughput of the encrypted channel against a plain socket on loopback, in a
// private network namespace. Not a test: run through outils/banc_canal.sh.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "aide_reseau.hpp"
#include "commun/demarrage.hpp"
#include "kit/reseau_prive.hpp"
#include "reseau/canal.hpp"

namespace {

using namespace bv;
using horloge = std::chrono::steady_clock;

// Converts a byte count and a duration into MiB per second, with 1 << 20 bytes to the MiB. For
// example, 8,388,608 bytes moved in 2 s gives 4.0.
double mio_par_seconde(std::uint64_t octets, horloge::duration duree) {
    return static_cast<double>(octets) / (1 << 20) / std::chrono::duration<double>(duree).count();
}

// The clock starts before the sender thread is created and stops only after the receiving loop on
// this thread has returned and the sender has joined. `total` is the byte count the caller says
// was moved; it is not measured here.
double mesurer(std::uint64_t total, const std::function<void()>& emettre, const std::function<void()>& recevoir) {
    const auto debut = horloge::now();
    std::thread emetteur(emettre);
    recevoir();
    emetteur.join();
    return mio_par_seconde(total, horloge::now() - debut);
}

// Baseline: plain length-prefixed frames of one data block each, with every result ignored. The
// receiver reads exactly as many frames as are written, so neither loop waits on the other at the
// end.
double brut(std::uint64_t blocs) {
    auto [a, b] = essai::connexion_tcp();
    std::vector<char> bloc(taille_bloc_donnees, 'x');
    return mesurer(
        blocs * bloc.size(),
        [&, fd = a.fd()] {
            for (std::uint64_t i = 0; i < blocs; ++i) (void)ecrire_trame(fd, {bloc.data(), bloc.size()});
        },
        [&, fd = b.fd()] {
            for (std::uint64_t i = 0; i < blocs; ++i) (void)lire_trame(fd);
        });
}

// `en_file`: sealing and writing behind the sender, reading and opening ahead of the receiver.
double chiffre(std::uint64_t blocs, bool en_file) {
    // Both ends are built with the same key and opposite sides, so each frame the old PC seals
    // opens on the new PC without any pairing.
    auto [a, b] = essai::connexion_tcp();
    CleSpake2 cle{};
    Canal ancien(a.liberer(), cle, CoteCanal::ancien_pc);
    Canal nouveau(b.liberer(), cle, CoteCanal::nouveau_pc);
    // Background sending and read-ahead are switched on before the first frame, so the run
    // measures them and not the plain synchronous path.
    if (en_file) {
        ancien.envoyer_en_arriere_plan();
        nouveau.recevoir_en_avance();
    }
    return mesurer(
        blocs * taille_bloc_donnees,
        [&] {
            for (std::uint64_t i = 0; i < blocs; ++i) {
                // The send zone is filled before each frame, so the cost of the fill falls inside
                // the timed interval.
                auto zone = ancien.zone_envoi();
                std::fill(zone.begin(), zone.end(), 'x');
                (void)ancien.envoyer_trame_chiffree(1, {zone.data(), zone.size()});
            }
            (void)ancien.attendre_envois();
        },
        [&] {
            for (std::uint64_t i = 0; i < blocs; ++i) {
                // A frame that fails to open aborts the whole run, since a throughput figure
                // measured after a failure would mean nothing.
                if (!nouveau.recevoir_trame_chiffree()) std::abort();
            }
        });
}

}  // namespace

int main(int argc, char** argv) {
    preparer_processus();
    if (auto raison = essai::entrer_reseau_prive()) {
        std::fprintf(stderr, "pas de réseau privé : %s\n", raison->c_str());
        return 1;
    }
    // The block count comes from the first argument and defaults to 4096. strtoull gives 0 for a
    // non-numeric argument, which leads to a run with no blocks.
    const std::uint64_t blocs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096;
    const double b = brut(blocs);
    const double c = chiffre(blocs, false);
    const double f = chiffre(blocs, true);
    // Each ratio is relative to the plain socket; for example, 0.50 means the channel carried half
    // as many MiB/s.
    std::printf("socket brut : %.0f Mio/s\ncanal chiffré : %.0f Mio/s (rapport %.2f)\n", b, c, c / b);
    std::printf("canal chiffré en file : %.0f Mio/s (rapport %.2f)\n", f, f / b);
}
