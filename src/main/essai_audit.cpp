#include "main/essai.hpp"

namespace bv {

// Not available in this version: the mode counts as unknown.
bool essai_audit(const std::vector<std::string>&) { return false; }

}  // namespace bv
