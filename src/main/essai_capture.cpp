#include <algorithm>
#include <atomic>

#include "capture/session.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/tailles.hpp"
#include "main/essai.hpp"

namespace bv {

OptionsCapture identite_essai(std::optional<std::string> code) {
    OptionsCapture options;
    options.mode = "migration";
    options.client = "Essai";
    options.technicien = "Essai";
    options.code = std::move(code);
    options.octets_liberes = 0;
    options.cliche_windows = false;
    options.effacer_exports_clairs = false;
    return options;
}

std::vector<Element> elements_essai(const fs::path& profil, std::uint64_t& total) {
    const std::atomic<bool> jamais{false};
    std::vector<Element> elements;
    for (auto& element : catalogue_elements(profil, false)) {
        if (!element.coche) continue;
        const Mesure mesure = mesurer_selection(element, &jamais);
        element.taille_estimee = mesure.octets;
        element.fichiers_estimes = mesure.fichiers;
        total += mesure.octets;
        elements.push_back(std::move(element));
    }
    return elements;
}

bool essai_capture(const std::vector<std::string>& arguments) {
    const fs::path profil = argument_essai(arguments, 1);
    const fs::path destination = argument_essai(arguments, 2);
    if (!profil_lisible_essai(profil)) return false;
    // Checked before any line is written: a mode that cannot start prints nothing.
    if (!creer_dossier(destination)) return false;

    OptionsCapture options = identite_essai(arguments.size() >= 4 ? std::optional(arguments[3]) : std::nullopt);
    options.dossier_profil = profil;
    for (auto& element : catalogue_elements(profil, false))
        if (element.coche) options.elements.push_back(std::move(element));

    // The sizes are printed first but taken from the capture's own walk, so that
    // the profile is walked once; only a capture that fails measures apart.
    Progression progression;
    const auto resultat = capturer_vers_dossier(options, progression, destination);
    std::uint64_t total = 0;
    const std::atomic<bool> jamais{false};
    for (std::size_t i = 0; i < options.elements.size(); ++i) {
        const Mesure mesure = resultat && i < resultat->mesures.size() ? resultat->mesures[i]
                                                                       : mesurer_selection(options.elements[i], &jamais);
        total += mesure.octets;
        const Element& element = options.elements[i];
        ecrire_ligne(remplir("  [{}] {} — {}", {element.cat, element.nom, taille_en_texte(mesure.octets)}));
    }
    // The capture grew its total with what it stored beyond its sources (the
    // wallpaper it copies, files grown meanwhile): what is done never passes it.
    progression.total = std::max(progression.total.load(), total);
    afficher_avancement_essai(progression);
    if (resultat)
        ecrire_ligne(remplir("Capture terminée : {} élément(s)", {std::to_string(resultat->manifeste.elements.size())}));
    else
        ecrire_ligne(remplir("Échec : {}", {resultat.erreur()}));
    return resultat.ok();
}

}  // namespace bv
