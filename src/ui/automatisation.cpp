#include <cstdlib>
#include <optional>
#include <string>

#include "commun/texte.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"

namespace bv {

namespace {

void demarrer_travail_automatique(EtatAppli& appli) {
    const auto travail = variable_texte("QMX_AUTO");
    if (travail == "restauration") {
        if (const auto cible = variable_texte("QMX_CIBLE")) {
            appli.profils_cible.insert(appli.profils_cible.begin(), *cible);
            appli.index_cible = 0;
        }
        appli.lancer_restauration();
    } else if (travail == "capture") {
        appli.dossier_destination = variable_texte("QMX_DEST").value_or("");
        appli.lancer_capture(appli.elements_choisis());
    }
}

}  // namespace

void appliquer_page_depart(EtatAppli& appli) {
    const auto page = variable_texte("QMX_CAPTURE_PAGE");
    if (!page) return;
    if (*page == "attente") {
        appli.parcours = Parcours::ParcoursRestauration;
        appli.lancer_reception();
    } else if (*page == "elements" || *page == "destination") {
        appli.parcours = Parcours::ParcoursMigration;
        appli.etape = Etape::PageChoixElements;
        appli.choisir_profil_source(appli.dossier_profil, true, true);
        if (*page == "destination") appli.etape = Etape::PageDestination;
    } else if (*page == "nettoyage") {
        appli.commencer_parcours(Parcours::ParcoursMigration);
    } else if (*page == "restaurer") {
        if (const auto paquet = variable_texte("QMX_PAQUET")) {
            appli.parcours = Parcours::ParcoursRestauration;
            appli.ouvrir_dossier_migration(*paquet, std::nullopt);
        }
    }
}

void automatisation_captures(EtatAppli& appli, ContexteDessin& contexte) {
    const auto chemin = variable_texte("QMX_CAPTURE");
    if (!chemin) return;
    const std::uint64_t trame = contexte.numero_trame();
    if (trame == 25) demarrer_travail_automatique(appli);
    const std::uint64_t trame_image = trame_de_capture(std::getenv("QMX_CAPTURE_IMAGE"));
    if (trame == 40 && variable_texte("QMX_CAPTURE_APROPOS")) appli.dialogue = DialogueAPropos{};
    if (trame == trame_image) contexte.demander_capture_ecran();
    if (auto image = contexte.capture_ecran_recue()) {
        depremultiplier(*image);
        if (image->pixels.size() >= std::size_t(image->largeur) * image->hauteur * 4 && extension_png(*chemin))
            (void)ecrire_png(*chemin, *image);
        appli.quitter_confirme = true;
        appli.effacer_exports();
        appli.fiches_privees->effacer();
        contexte.fermer();
    }
    contexte.demander_rafraichissement(std::chrono::milliseconds(30));
}

}  // namespace bv
