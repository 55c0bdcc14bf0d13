#pragma once
// The destination page's pieces used elsewhere: the start checks, and the
// read-only protection-code row that the end-of-capture page shows.

#include <functional>
#include <string_view>

#include "ui/appli.hpp"

namespace bv {

// The start button: runs the checks in order on a task (the destination may
// not answer), then shows their refusal, asks to close the open programs, or
// starts the capture.
void demarrer_capture(EtatAppli& appli);
// Whether the page still asks for the start it asked for now (same destination,
// address and codes, no chooser open): what its checks found holds only for that.
std::function<bool(const EtatAppli&)> depart_inchange(const EtatAppli& appli);
// Retour and the start button.
void bas_page_destination(EtatAppli& appli);
// Padlock, "Code de protection, à noter (demandé à la restauration) :" and the code.
void ligne_code_protection(CacheIcones& cache, Couleur couleur, std::string_view code);

}  // namespace bv
