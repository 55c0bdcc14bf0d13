#pragma once
// Names made to pass for the program's own temporary names, as anyone outside
// it could make them.

#include <string>
#include <string_view>

#include "commun/ecriture_sure.hpp"

namespace bv::essai {

// ".<nom>.<16 digits><16-digit check>.qmxpart" with the check of earlier builds:
// a hash of a text anyone can read in their code, with no key.
std::string nom_contrefait(std::string_view nom, std::string_view alea = "0123456789abcdef");
// The same name with the check keyed as another installation keys it.
std::string nom_d_une_autre_installation(std::string_view nom, const CleTemporaires& cle,
                                         std::string_view alea = "fedcba9876543210");

}  // namespace bv::essai
