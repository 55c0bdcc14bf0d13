#include "capture/fichiers_reglages.hpp"

#include "commun/chemins.hpp"
#include "commun/json_strict.hpp"
#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"
#include "reglages/utilitaires.hpp"

namespace bv {

namespace {

// The old PC's software, and the same winget packages as a PC profile for the
// companion program.
Resultat<std::vector<FichierGenere>> capturer_logiciels(const std::filesystem::path& travail) {
    const Inventaire inventaire = inventorier_logiciels();
    const auto liste = travail / "logiciels.json";
    if (auto ecrit = ecrire_fichier_entier(liste, ecrire_inventaire_logiciels(inventaire)); !ecrit)
        return echec(ecrit.erreur());
    const std::string nom = remplir("Vodezevur {} {}", {nom_ordinateur(), date_locale("%Y-%m-%d")});
    const auto profil = travail / "profil.json";
    if (auto ecrit = ecrire_fichier_entier(profil, texte_json_joli(profil_logiciels(nom, inventaire.winget))); !ecrit)
        return echec(ecrit.erreur());
    return std::vector<FichierGenere>{{liste, "reglages/logiciels.json"}, {profil, "reglages/profil-ostaro.json"}};
}

}  // namespace

Resultat<std::vector<FichierGenere>> produire_fichiers_reglages(const Element& element,
                                                                const std::filesystem::path& travail,
                                                                const OptionsCapture&) {
    if (element.id == "reglages.logiciels") return capturer_logiciels(travail);
    // The other settings steps are not part of this version yet.
    return std::vector<FichierGenere>{};
}

}  // namespace bv
