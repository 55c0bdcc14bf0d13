#pragma once
// Values from outside put into PowerShell scripts.

#include <string>
#include <string_view>

namespace bv {

// A single-quoted PowerShell literal: PowerShell ends such a literal at any of
// ' ‘ ’ ‚ ‛, so each of them is doubled. Nothing else is special inside it.
std::string litteral_powershell(std::string_view valeur);

}  // namespace bv
