#include "ui/pages.hpp"

namespace bv {

void appliquer_page_depart(EtatAppli&) {}

void automatisation_captures(EtatAppli&, ContexteDessin&) {}

}  // namespace bv
