/*
 * Turns the settings elements into files the storing then handles like copied ones:
 * produire_fichiers_reglages picks one capture routine by the element's id, and each routine
 * writes its files into the work folder and returns them paired with the name they are stored
 * under, in storing order. A routine stops at its first failed write and returns only the error
 * text, so none of its files are stored, though those already written stay in the work folder.
 */
#include "capture/fichiers_reglages.hpp"

#include <system_error>

#include "audit/audit.hpp"
#include "audit/fiche_audit.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/json_strict.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"
#include "reglages/comptes.hpp"
#include "reglages/imprimantes.hpp"
#include "reglages/utilitaires.hpp"
#include "reglages/wifi.hpp"

namespace bv {

Resultat<FichiersGeneres> capturer_fond_ecran(const std::filesystem::path& profil,
                                              const std::filesystem::path& travail) {
    const auto source = joindre_chemin_windows(profil, "AppData\\Roaming\\Microsoft\\Windows\\Themes\\TranscodedWallpaper");
    std::error_code ec;
    // A missing wallpaper, or one whose existence cannot be checked, is no error: the element then
    // simply produces no file.
    if (!std::filesystem::exists(source, ec)) return FichiersGeneres{};
    const auto copie = travail / "fond_ecran.jpg";
    std::filesystem::copy_file(source, copie, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return echec(texte_errno(ec.value()));
    // Its own date, so that a capture resumed into the same folder does not store it again.
    fixer_date_modif(copie, taille_et_date_modif(source).second);
    // A single pair: the copy in the work folder and its stored name.
    return FichiersGeneres{{copie, "reglages/fond/fond_ecran.jpg"}};
}

Resultat<FichiersGeneres> capturer_logiciels(const std::filesystem::path& travail) {
    // The inventory feeds both files: the full list, and its winget part for the companion
    // program's profile.
    const Inventaire inventaire = inventorier_logiciels();
    const auto liste = travail / "logiciels.json";
    if (auto ecrit = ecrire_fichier_entier(liste, ecrire_inventaire_logiciels(inventaire)); !ecrit)
        return echec(ecrit.erreur());
    // The profile's name is the text as it stands, followed by this PC's name and the day's date
    // in year-month-day form.
    const std::string nom = remplir("Vodezevur {} {}", {nom_ordinateur(), date_locale("%Y-%m-%d")});
    const auto profil = travail / "profil.json";
    if (auto ecrit = ecrire_fichier_entier(profil, texte_json_joli(profil_logiciels(nom, inventaire.winget))); !ecrit)
        return echec(ecrit.erreur());
    return FichiersGeneres{{liste, "reglages/logiciels.json"}, {profil, "reglages/profil-ostaro.json"}};
}

Resultat<FichiersGeneres> capturer_audit_linux(const std::filesystem::path& travail) {
    std::vector<std::string> programmes;
    // Registry entries flagged as noise are left out of the audit's program list.
    for (const auto& r : lister_logiciels_registre())
        if (!r.bruit) programmes.push_back(r.nom);
    // No hardware probe runs during a capture: the audit speaks of the software only.
    const Sondes sondes;
    const Audit audit = auditer(sondes, programmes);
    const auto rapport = travail / "audit-linux.json";
    if (auto ecrit = ecrire_fichier_entier(rapport, ecrire_audit(audit)); !ecrit) return echec(ecrit.erreur());
    const auto fiche = travail / "audit-linux.html";
    if (auto ecrit = ecrire_fichier_entier(fiche, fiche_audit_linux(audit, nom_ordinateur(), date_locale("%Y-%m-%d")));
        !ecrit)
        return echec(ecrit.erreur());
    const auto probes = travail / "sondes.json";
    // The empty probe set is written as well, so the stored audit names the probes it was made
    // from.
    if (auto ecrit = ecrire_fichier_entier(probes, texte_json_joli(nlohmann::json(sondes))); !ecrit)
        return echec(ecrit.erreur());
    // The HTML sheet is stored at the top of the migration folder rather than under reglages/.
    return FichiersGeneres{{rapport, "reglages/audit-linux.json"},
                           {fiche, "Passage a Linux - audit.html"},
                           {probes, "reglages/audit-sondes.json"}};
}

Resultat<FichiersGeneres> produire_fichiers_reglages(const Element& element, const std::filesystem::path& travail,
                                                     const OptionsCapture& options) {
    // Only the Wi-Fi step receives the capture's sealing code, so its profiles can be stored
    // sealed; any id not listed here falls through to an empty set.
    if (element.id == "reglages.wifi") return capturer_wifi(travail, code_de_scellement(options));
    if (element.id == "reglages.fond") return capturer_fond_ecran(options.dossier_profil, travail);
    if (element.id == "courriel.comptes") return capturer_comptes_courriel(travail);
    if (element.id == "reglages.logiciels") return capturer_logiciels(travail);
    if (element.id == "reglages.auditlinux") return capturer_audit_linux(travail);
    if (element.id == "reglages.imprimantes") return capturer_imprimantes(travail);
    return FichiersGeneres{};
}

}  // namespace bv
