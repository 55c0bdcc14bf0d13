/*
 * Builds temporary-file names that carry a BLAKE3 check, the way code outside the program could
 * forge them. Both entry points hash the same inputs; they differ only in whether the hasher is
 * unkeyed or keyed.
 */
#include "kit/noms_contrefaits.hpp"

#include <blake3.h>

#include <cstdint>

#include "commun/hacheur.hpp"

namespace bv::essai {

namespace {

constexpr std::string_view contexte = "Brenvik Vodezevur : fichier en cours d'écriture";

std::string nom_avec(blake3_hasher& h, std::string_view nom, std::string_view alea) {
    preparer_blake3();
    blake3_hasher_update(&h, contexte.data(), contexte.size());
    // The single zero byte keeps the fixed context apart from the name that follows it.
    blake3_hasher_update(&h, "\0", 1);
    blake3_hasher_update(&h, nom.data(), nom.size());
    blake3_hasher_update(&h, alea.data(), alea.size());
    std::uint8_t sortie[8];
    blake3_hasher_finalize(&h, sortie, sizeof sortie);
    static constexpr char chiffres[] = "0123456789abcdef";
    std::string controle;
    // Eight hash bytes become sixteen lowercase hex digits, high nibble first.
    for (const auto o : sortie) controle += std::string{chiffres[o >> 4], chiffres[o & 15]};
    return "." + std::string(nom) + "." + std::string(alea) + controle + ".qmxpart";
}

}  // namespace

std::string nom_contrefait(std::string_view nom, std::string_view alea) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    return nom_avec(h, nom, alea);
}

std::string nom_d_une_autre_installation(std::string_view nom, const CleTemporaires& cle, std::string_view alea) {
    blake3_hasher h;
    blake3_hasher_init_keyed(&h, cle.data());
    return nom_avec(h, nom, alea);
}

}  // namespace bv::essai
