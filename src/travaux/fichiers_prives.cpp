/*
 * Keeps the files that must not outlive the run in one private folder, made on the first creer and
 * reused after that. Every method takes the same mutex, so a task may create files while the
 * window wipes them. After effacer, the next creer makes a fresh folder.
 */
#include "travaux/fichiers_prives.hpp"

#include "commun/systeme.hpp"

namespace bv {

Resultat<std::filesystem::path> FichiersPrives::creer(std::string_view prefixe, std::string_view extension,
                                                      std::string_view contenu) {
    std::lock_guard garde(verrou_);
    if (!dossier_) {
        auto cree = DossierPrive::creer(modele_fiche);
        if (!cree) return echec(cree.erreur());
        dossier_.emplace(std::move(*cree));
    }
    // The random part keeps two files made with the same prefix from sharing a name.
    const std::string nom = std::string(prefixe) + "-" + hex_aleatoire(6) + std::string(extension);
    auto chemin = dossier_->ecrire(nom, contenu);
    if (!chemin) return echec(chemin.erreur());
    chemins_.push_back(*chemin);
    return chemin;
}

void FichiersPrives::effacer() {
    std::lock_guard garde(verrou_);
    // The sheet carries the code that opens the capture's secrets.
    if (dossier_) dossier_->effacer();
    dossier_.reset();
    chemins_.clear();
}

std::vector<std::filesystem::path> FichiersPrives::chemins() const {
    std::lock_guard garde(verrou_);
    return chemins_;
}

}  // namespace bv
