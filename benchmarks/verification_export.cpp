// The check a capture runs on the first block of every file it stores (is it a
// browser's password export?), timed alone over synthetic first blocks. Built
// by benchmarks/capture.sh against the libraries of a build folder, this
// program's or an earlier commit's, so that the same blocks time both.
//
//   verification_export [BLOCKS]
//
// Prints one line per kind of block: its name, the count, the nanoseconds per
// block (the best of several rounds) and how many were taken for exports (none:
// a check that finds one here is broken).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Declared here rather than from the header, which differs between builds:
// earlier ones only said whether a block was an export.
namespace bv {
#ifdef BANC_ENTETE_SEULE
bool entete_export_mots_de_passe(std::string_view debut);
#else
enum class FormeExport { chromium, firefox, autre };
std::optional<FormeExport> forme_export_mots_de_passe(std::string_view debut);
#endif
}  // namespace bv

namespace {

bool juger(std::string_view debut) {
#ifdef BANC_ENTETE_SEULE
    return bv::entete_export_mots_de_passe(debut);
#else
    return bv::forme_export_mots_de_passe(debut).has_value();
#endif
}

constexpr std::size_t bloc_max = 64 * 1024;

struct Jeu {
    const char* nom;
    std::string reserve;                        // what the blocks are cut from
    std::vector<std::pair<std::size_t, std::size_t>> blocs;  // start and length in it
};

// Sizes from 100 bytes to `maxi`, most of them small, as the capture benchmark's trees.
std::size_t taille_tiree(std::mt19937_64& aleas, std::size_t maxi) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    return static_cast<std::size_t>(100.0 * std::pow(static_cast<double>(maxi) / 100.0, u(aleas)));
}

void couper(Jeu& jeu, std::mt19937_64& aleas, std::size_t nombre, std::size_t maxi) {
    for (std::size_t i = 0; i < nombre; ++i) {
        const std::size_t taille = std::min(taille_tiree(aleas, maxi), jeu.reserve.size());
        const std::size_t debut = std::uniform_int_distribution<std::size_t>(0, jeu.reserve.size() - taille)(aleas);
        jeu.blocs.emplace_back(debut, taille);
    }
}

std::vector<Jeu> jeux(std::size_t nombre) {
    std::mt19937_64 aleas(20240601);
    std::vector<Jeu> tous;

    // Photos, archives, office files: any byte, a line end now and then.
    Jeu donnees{"petits fichiers de données (0,1 à 16 Ko)", std::string(1 << 20, '\0'), {}};
    for (auto& octet : donnees.reserve) octet = static_cast<char>(aleas());
    couper(donnees, aleas, nombre, 16 * 1024);
    tous.push_back(std::move(donnees));

    // Notes and tables that are not exports: short lines of text.
    Jeu texte{"petits fichiers texte (0,1 à 16 Ko)", {}, {}};
    for (std::size_t i = 0; texte.reserve.size() < (1 << 20); ++i)
        texte.reserve += "Ligne " + std::to_string(i) + " ; compte rendu de la réunion, point " +
                         std::to_string(i % 17) + " : rien à signaler.\r\n";
    couper(texte, aleas, nombre, 16 * 1024);
    tous.push_back(std::move(texte));

    // The capture benchmark's profile of many small files: notes of 0 to 199 bytes.
    Jeu notes{"notes de 0 à 199 octets", std::string(199, 'x'), {}};
    for (std::size_t i = 0; i < nombre; ++i) notes.blocs.emplace_back(0, i % 200);
    tous.push_back(std::move(notes));

    // A first block whole and without a line end (a compressed file's, say).
    Jeu long_bloc{"blocs de 64 Kio sans fin de ligne", std::string(bloc_max, 'z'), {}};
    for (std::size_t i = 0; i < std::max<std::size_t>(1, nombre / 100); ++i) long_bloc.blocs.emplace_back(0, bloc_max);
    tous.push_back(std::move(long_bloc));
    return tous;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t nombre = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    constexpr int tours = 5;
    for (const Jeu& jeu : jeux(std::max<std::size_t>(nombre, 1))) {
        double meilleur = 0;
        std::size_t exports = 0;
        for (int tour = 0; tour < tours; ++tour) {
            exports = 0;
            const auto debut = std::chrono::steady_clock::now();
            for (const auto& [position, taille] : jeu.blocs)
                if (juger(std::string_view(jeu.reserve).substr(position, taille))) ++exports;
            const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - debut).count();
            if (tour == 0 || ns < meilleur) meilleur = ns;
        }
        std::printf("%s\t%zu\t%.0f\t%zu\n", jeu.nom, jeu.blocs.size(), meilleur / static_cast<double>(jeu.blocs.size()),
                    exports);
    }
}
