#include "ui/pages.hpp"

namespace bv {

void page_nettoyage(EtatAppli&) {}

}  // namespace bv
