#pragma once
// "Imprimer la fiche" of the end-of-capture page.

#include "ui/appli.hpp"

namespace bv {

// Writes "Fiche-de-sauvegarde.html" into the capture folder without the
// protection code, and opens for printing a private copy that carries it (the
// folder's own copy when the capture has no code).
void imprimer_fiche(EtatAppli& appli);

}  // namespace bv
