#pragma once
// Small wrappers over system calls shared by the modules that stream files.

#include <cstddef>
#include <string>

namespace bv {

// The system's description of an errno value.
std::string texte_errno(int numero);
// Writes all `n` bytes, retrying short writes; false with errno set on failure.
bool ecrire_tout(int fd, const char* octets, std::size_t n);

}  // namespace bv
