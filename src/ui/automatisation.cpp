/*
 * Drives the window from environment variables for automated runs. appliquer_page_depart can open
 * a chosen page at start. When QMX_CAPTURE is set, automatisation_captures runs each frame: it
 * prints the frame's drawn texts as a JSON line when they change, starts a job at frame 25, and
 * takes a screenshot at a chosen frame. It then saves the screenshot as PNG and closes the window.
 * noter and ecrire_textes share the two file-scope variables.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commun/texte.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// What the frame being drawn showed, and what was last printed.
std::vector<TexteDessine> textes_de_la_trame;
// Starts as JSON null, which never equals an array, so the first frame is always printed.
nlohmann::json derniers_textes_ecrits;

void noter(const TexteDessine& texte) { textes_de_la_trame.push_back(texte); }

// The texts of a frame as one JSON line on standard output, when they differ
// from the last frame printed, once that frame is on the screen: the pictures
// taken of the window are checked against them, and what a line tells must
// already show there.
void ecrire_textes(ContexteDessin& contexte, std::uint64_t trame) {
    nlohmann::json textes = nlohmann::json::array();
    for (const auto& t : textes_de_la_trame)
        textes.push_back({{"texte", t.texte},
                          {"genre", t.genre},
                          {"x0", std::lround(t.x0)},
                          {"y0", std::lround(t.y0)},
                          {"x1", std::lround(t.x1)},
                          {"y1", std::lround(t.y1)},
                          {"visible", t.visible}});
    // Emptied before the comparison so the next frame starts fresh even when nothing is printed.
    textes_de_la_trame.clear();
    if (textes == derniers_textes_ecrits) return;
    // One line with no indentation; invalid UTF-8 is replaced instead of throwing.
    std::string ligne =
        nlohmann::json{{"trame", trame}, {"textes", textes}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace) +
        "\n";
    // Deferred until the frame is displayed, so a reader never sees text before it shows on
    // screen.
    contexte.une_fois_affichee([ligne = std::move(ligne)] {
        std::fwrite(ligne.data(), 1, ligne.size(), stdout);
        std::fflush(stdout);
    });
    derniers_textes_ecrits = std::move(textes);
}

void demarrer_travail_automatique(EtatAppli& appli) {
    const auto travail = variable_texte("QMX_AUTO");
    // An unset variable compares unequal to both names, so nothing starts.
    if (travail == "restauration") {
        if (const auto cible = variable_texte("QMX_CIBLE")) {
            // Placing the target first and selecting index 0 makes the restoration use it.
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
    // Without the variable the normal start page stays.
    if (!page) return;
    if (*page == "attente") {
        appli.parcours = Parcours::ParcoursRestauration;
        appli.lancer_reception();
    } else if (*page == "elements" || *page == "destination") {
        appli.parcours = Parcours::ParcoursMigration;
        appli.etape = Etape::PageChoixElements;
        appli.choisir_profil_source(appli.dossier_profil, true, true);
        // Set after choisir_profil_source has run on the element page.
        if (*page == "destination") appli.etape = Etape::PageDestination;
    } else if (*page == "nettoyage") {
        appli.commencer_parcours(Parcours::ParcoursMigration);
    } else if (*page == "restaurer") {
        // Without QMX_PAQUET this page choice does nothing.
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
    observer_textes(noter);
    ecrire_textes(contexte, trame);
    if (trame == 25) demarrer_travail_automatique(appli);
    const std::uint64_t trame_image = trame_de_capture(std::getenv("QMX_CAPTURE_IMAGE"));
    if (trame == 40 && variable_texte("QMX_CAPTURE_APROPOS")) appli.dialogue = DialogueAPropos{};
    // The screenshot is requested only on the one frame that matches.
    if (trame == trame_image) contexte.demander_capture_ecran();
    if (auto image = contexte.capture_ecran_recue()) {
        depremultiplier(*image);
        // Writes only a complete pixel buffer to a .png path; a failed write is ignored and the
        // window still closes.
        if (image->pixels.size() >= std::size_t(image->largeur) * image->hauteur * 4 && extension_png(*chemin))
            (void)ecrire_png(*chemin, *image);
        appli.quitter_confirme = true;
        appli.effacer_exports();
        appli.fiches_privees->effacer();
        contexte.fermer();
    }
    // Asks for a new frame within 30 ms so frame numbers keep advancing without input.
    contexte.demander_rafraichissement(std::chrono::milliseconds(30));
}

}  // namespace bv
