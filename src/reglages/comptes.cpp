#include "reglages/comptes.hpp"

#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "reglages/utilitaires.hpp"

namespace bv {

Statut lire_strict(LecteurJson& l, Compte& c) {
    return lire_enregistrement(l, "Compte",
                               {champ("profil", c.profil), champ("nom", c.nom), champ("courriel", c.courriel),
                                champ("genre", c.genre), champ("serveur", c.serveur)});
}

std::string texte_comptes_courriel(const std::vector<Compte>& comptes) {
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& c : comptes) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["profil"] = utf8_avec_remplacement(c.profil);
        o["nom"] = utf8_avec_remplacement(c.nom);
        o["courriel"] = utf8_avec_remplacement(c.courriel);
        o["genre"] = utf8_avec_remplacement(c.genre);
        o["serveur"] = utf8_avec_remplacement(c.serveur);
        liste.push_back(std::move(o));
    }
    return texte_json_joli(liste);
}

std::vector<Compte> lire_comptes_courriel(const std::filesystem::path& dossier) {
    auto texte = lire_fichier_sous(dossier, "reglages/comptes-courriel.json");
    if (!texte || !utf8_valide(*texte)) return {};
    auto comptes = depuis_json_strict<std::vector<Compte>>(*texte);
    return comptes ? std::move(comptes).valeur() : std::vector<Compte>{};
}

Resultat<FichiersGeneres> capturer_comptes_courriel(const std::filesystem::path& dossier_travail) {
    const auto fichier = dossier_travail / "comptes-courriel.json";
    if (auto s = ecrire_fichier_entier(fichier, texte_comptes_courriel({})); !s) return echec(s.erreur());
    return FichiersGeneres{{fichier, "reglages/comptes-courriel.json"}};
}

}  // namespace bv
