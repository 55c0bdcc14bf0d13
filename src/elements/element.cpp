/*
 * Builds elements and browser data paths: a new element from id, category and name, copies of one
 * with its exclusions or programs replaced, a browser's data folder under AppData, and the
 * case-blind order of folder listings.
 */
#include "elements/element.hpp"

#include "commun/chemins.hpp"
#include "commun/texte.hpp"

namespace bv {

Element nouvel_element(std::string id, std::string cat, std::string nom) {
    Element e;
    e.id = std::move(id);
    e.cat = std::move(cat);
    e.nom = std::move(nom);
    return e;
}

// Replaces any earlier exclusions rather than adding to them; takes and returns the element by
// value so calls chain on the result of nouvel_element.
Element avec_exclusions(Element element, const std::vector<std::string>& noms) {
    element.exclusions = noms;
    return element;
}

Element avec_programmes(Element element, const std::vector<std::string>& noms) {
    element.programmes = noms;
    return element;
}

std::filesystem::path dossier_navigateur(const std::filesystem::path& profil, const Navigateur& navigateur) {
    // chemin_donnees is written with backslashes, so it is joined by joindre_chemin_windows rather
    // than by operator/.
    const auto appdata = profil / "AppData" / (navigateur.local ? "Local" : "Roaming");
    return joindre_chemin_windows(appdata, navigateur.chemin_donnees);
}

bool precede_sans_casse(std::string_view a, std::string_view b) {
    // std::string compares as unsigned bytes, which is the order wanted here.
    return en_minuscules(utf8_avec_remplacement(a)) < en_minuscules(utf8_avec_remplacement(b));
}

}  // namespace bv
