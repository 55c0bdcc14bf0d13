#pragma once
// One function per page and panel of the main window, each in a file of its
// own. They draw from the application record and turn clicks into calls of its
// launchers; none of them does work itself.

#include "ui/appli.hpp"
#include "ui/contexte.hpp"

namespace bv {

// The main loop: theme, finished jobs, close guard, panels, dialog, automation,
// next repaint (mise_a_jour.cpp).
void mise_a_jour_trame(EtatAppli& appli, ContexteDessin& contexte);

// The left panel with the header, the way home, the step bar, the about box and
// the theme switch, and the modal dialog over everything (panneau_lateral.cpp).
void panneau_lateral(EtatAppli& appli, ContexteDessin& contexte);
void dialogue_modal(EtatAppli& appli, ContexteDessin& contexte);

// The folder or file chooser a page waits for, over everything but the dialog:
// a dimmed window while the desktop's chooser is open (saying what it reads,
// with "Annuler", while the folder it opens on is looked at), the one drawn here when
// the desktop has none (selecteur_dessine.cpp). `ouvrir_selecteur_dessine`
// starts it on the folder the page asked for; `terminer_choix` closes the
// choice and hands the page the path chosen, if any.
void ouvrir_selecteur_dessine(EtatAppli& appli);
void selecteur_dessine(EtatAppli& appli);
void terminer_choix(EtatAppli& appli, std::optional<std::filesystem::path> chemin);

// The page of the current step (panneau_central.cpp); `page_ecrans` draws the
// pages that share the scrolling screen frame.
void panneau_central(EtatAppli& appli);
void page_ecrans(float largeur, Etape etape, EtatAppli& appli);

void page_accueil(EtatAppli& appli);             // page_accueil.cpp
void page_elements(EtatAppli& appli);            // page_elements.cpp
void page_destination(EtatAppli& appli);         // page_destination.cpp
void page_copie(EtatAppli& appli);               // page_copie.cpp
void page_fin_copie(EtatAppli& appli);           // page_fin_copie.cpp
void page_nettoyage(EtatAppli& appli);           // page_nettoyage.cpp
void page_source(EtatAppli& appli);              // page_source.cpp
void page_reception(EtatAppli& appli);           // page_source.cpp
void page_choix_restauration(EtatAppli& appli);  // page_choix_restauration.cpp
void panneau_plan(EtatAppli& appli, float hauteur);  // panneau_plan.cpp
// The checks of "Restaurer", then the job; `dossiers_acceptes` once the user
// agreed to add files to existing folders (page_choix_restauration.cpp).
void demander_restauration(EtatAppli& appli, bool dossiers_acceptes);
// The per-frame take of the Linux plan once its worker has answered.
void relever_plan_linux(EtatAppli& appli);
void page_rapport(EtatAppli& appli);             // page_rapport.cpp
// Opens the browser's password import and the folder of the exported file.
void ouvrir_import(EtatAppli& appli, const FichierMotsDePasse& fichier);

// The start page asked for by QMX_CAPTURE_PAGE, run last by `creer_appli`, and
// the screenshot automation run last in each frame (automatisation.cpp).
void appliquer_page_depart(EtatAppli& appli);
void automatisation_captures(EtatAppli& appli, ContexteDessin& contexte);

}  // namespace bv
