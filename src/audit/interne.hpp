#pragma once
// Shared by the audit's own sources only.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "commun/motif.hpp"

namespace bv {

// The audit's fixed patterns always compile; one that does not is a broken
// invariant of the program, which ends the process.
inline Motif motif_fixe(std::string_view texte) {
    auto motif = Motif::compiler(texte);
    if (!motif) {
        std::fprintf(stderr, "motif invalide : %.*s\n", static_cast<int>(texte.size()), texte.data());
        std::abort();
    }
    return std::move(*motif);
}

}  // namespace bv
