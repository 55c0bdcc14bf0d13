#pragma once
// What the side panel and the dialog do besides drawing, shared with the pages
// that offer the same actions (the way home of the end-of-capture page).

#include <string>
#include <string_view>
#include <vector>

#include "ui/appli.hpp"
#include "ui/contexte.hpp"

namespace bv {

// The row of the step bar lit for this step: the first whose steps hold it, else 1.
int ligne_active(Parcours parcours, Etape etape);
// The step the step bar shows: a cleaning followed on the progress page is still
// the cleaning step, not the copy.
Etape etape_montree(const EtatAppli& appli);
// One row of the step bar; no icon shows the row number instead.
void ligne_etape(const char* icone, Couleur couleur, int numero, int numero_actif, std::string_view libelle,
                 CacheIcones& cache);

// "Accueil": refused while a job runs; otherwise stops a waiting reception and
// the size scan, wipes the password exports and shows the home page.
void revenir_accueil(EtatAppli& appli);
// The next theme choice, saved under "theme" in interface.json.
void changer_theme(EtatAppli& appli);

// The catalogue's programs (mail, Office, browsers) closed before a restoration,
// limited to those the dialog named.
std::vector<std::string> programmes_a_fermer_restauration(const std::vector<std::string>& montres);
// Carries out a confirmation's answer.
void executer_reponse(EtatAppli& appli, ActionDialogue action, ContexteDessin& contexte);

}  // namespace bv
