#pragma once
// The hash a migration folder records for each file (controle.json): BLAKE3,
// written as 64 lower-case hexadecimal digits, of a text or of an open file.

#include <atomic>
#include <string>
#include <string_view>

#include "commun/hacheur.hpp"
#include "commun/resultat.hpp"

namespace bv {

std::string blake3_hex(std::string_view octets);
// Hash of a file open for reading, from its current position, read in large
// blocks; with `annuler`, given up (a failure) once it is raised.
Resultat<std::string> empreinte_descripteur(int fd, const std::atomic<bool>* annuler = nullptr);

}  // namespace bv
