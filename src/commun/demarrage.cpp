#include "commun/demarrage.hpp"

#include <sodium.h>

#include <cstdlib>

namespace bv {

void preparer_processus() {
    if (sodium_init() < 0) std::abort();
}

}  // namespace bv
