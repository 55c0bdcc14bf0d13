#pragma once
// The printable audit sheet: the machine, the findings, the advised distributions
// and the Linux verdict of each program.

#include <string>
#include <string_view>

#include "audit/audit.hpp"

namespace bv {

// A whole HTML document for letter paper; never fails.
std::string fiche_audit_linux(const Audit& audit, std::string_view ordinateur, std::string_view date);

}  // namespace bv
