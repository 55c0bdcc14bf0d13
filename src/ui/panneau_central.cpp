#include <imgui.h>

#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

void panneau_central(EtatAppli& appli) {
    switch (appli.etape) {
        case Etape::PageNettoyage: page_nettoyage(appli); return;
        case Etape::PageChoixElements: page_elements(appli); return;
        case Etape::PageChoixRestauration: page_choix_restauration(appli); return;
        case Etape::PageRapport: page_rapport(appli); return;
        default: break;
    }
    const float largeur = ImGui::GetContentRegionAvail().x;
    ImGui::BeginChild("ecrans", ImVec2(0, 0), false);
    page_ecrans(largeur, appli.etape, appli);
    ImGui::EndChild();
}

void page_ecrans(float, Etape etape, EtatAppli& appli) {
    switch (etape) {
        case Etape::PageAccueil: page_accueil(appli); break;
        case Etape::PageDestination: page_destination(appli); break;
        case Etape::PageCopie: page_copie(appli); break;
        case Etape::PageFinCopie: page_fin_copie(appli); break;
        case Etape::PageSource: page_source(appli); break;
        default: page_reception(appli); break;
    }
}

}  // namespace bv
