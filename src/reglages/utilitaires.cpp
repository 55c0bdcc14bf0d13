#include "reglages/utilitaires.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/systeme.hpp"

namespace bv {

Statut ecrire_fichier_entier(const std::filesystem::path& chemin, std::string_view contenu, mode_t mode) {
    const Descripteur dossier(
        ::open(chemin.has_parent_path() ? chemin.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) return echec(texte_errno(errno));
    const std::string nom = chemin.filename().string();
    // Made here, it goes to the owner of its folder; one already there keeps its own.
    Descripteur fichier(::openat(dossier.fd(), nom.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fichier.valide()) {
        if (const int e = donner(fichier.fd(), proprietaire_a_donner(dossier.fd())); e != 0) return echec(texte_errno(e));
    } else if (errno == EEXIST) {
        fichier = Descripteur(::openat(dossier.fd(), nom.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fichier.valide()) return echec(texte_errno(errno));
    int erreur = ecrire_tout(fichier.fd(), contenu.data(), contenu.size()) ? 0 : errno;
    if (const int fermeture = fichier.fermer(); erreur == 0) erreur = fermeture;
    if (erreur != 0) return echec(texte_errno(erreur));
    return {};
}

std::string joindre_premiers(const std::vector<std::string>& textes, std::size_t max) {
    std::string sortie;
    for (std::size_t i = 0; i < textes.size() && i < max; ++i) {
        if (i) sortie += ", ";
        sortie += textes[i];
    }
    return sortie;
}

void effacer_secret(std::string& texte) {
    if (!texte.empty()) sodium_memzero(texte.data(), texte.size());
    texte.clear();
}

}  // namespace bv
