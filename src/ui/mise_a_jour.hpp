#pragma once
// The parts of the per-frame update that only move state: what the finished jobs
// hand back, and the guard on closing the window. Apart from the drawing so that
// they can be exercised on a bare record.

#include <string>
#include <string_view>
#include <vector>

#include "logiciels/inventaire.hpp"
#include "ui/appli.hpp"
#include "ui/contexte.hpp"

namespace bv {

std::string texte_erreur_inconnue();

// The packages whose lower-cased id is none of `exclus`, in order.
std::vector<Paquet> elements_non_exclus(const std::vector<Paquet>& paquets, const std::vector<std::string>& exclus);

// Takes what the jobs have finished since the last frame out of their slots and
// moves the window to the next step.
void relever_travaux(EtatAppli& appli);

// A close request of this frame: refused with a confirmation while a job runs.
void garder_fermeture(EtatAppli& appli, ContexteDessin& contexte);

// The pages that show data arriving on their own are repainted four times a
// second, while that data is still arriving.
bool rafraichir_sans_saisie(const EtatAppli& appli);

}  // namespace bv
