#include "reglages/dossier_prive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

bool nom_simple(std::string_view nom) {
    return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string_view::npos &&
           nom.find('\0') == std::string_view::npos;
}

}  // namespace

Resultat<DossierPrive> DossierPrive::creer(ModeleDossierPrive modele) {
    const fs::path base = base_dossier_prive();
    auto tenu = creer_dossier_tenu(base, modele);
    if (!tenu) return echec(remplir("{} : {}", {texte_chemin(base), tenu.erreur()}));
    // Wiped at the program's end if it is still there then, and held until then.
    noter_dossier_secret(tenu->chemin, tenu->fd.fd());
    return DossierPrive(std::move(tenu->chemin), std::move(tenu->fd));
}

Resultat<fs::path> DossierPrive::ecrire(std::string_view nom, std::string_view contenu) {
    if (!nom_simple(nom)) return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(nom)}));
    const std::string n(nom);
    // Only we can write in this folder: an entry of that name is one of ours, and a secret too.
    effacer_secret_sous(fd_.fd(), n);
    Descripteur fichier(::openat(fd_.fd(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fichier.valide()) return echec(texte_errno(errno));
    int erreur = ecrire_tout(fichier.fd(), contenu.data(), contenu.size()) ? 0 : errno;
    if (const int fermeture = fichier.fermer(); erreur == 0) erreur = fermeture;
    if (erreur != 0) {
        effacer_secret_sous(fd_.fd(), n);
        return echec(texte_errno(erreur));
    }
    return chemin_ / n;
}

void DossierPrive::supprimer(std::string_view nom) {
    if (nom_simple(nom)) effacer_secret_sous(fd_.fd(), std::string(nom));
}

void DossierPrive::effacer() {
    if (!fd_.valide()) return;
    effacer_contenu_secret(fd_.fd());
    ::rmdir(chemin_.c_str());
    oublier_dossier_secret(chemin_);
    fd_ = Descripteur();
}

std::optional<std::string> DossierPrive::a_faire_copies_anterieures(std::string_view sujet,
                                                                    std::string_view secrets) const {
    const auto systeme = fd_.valide() ? systeme_a_copies(fd_.fd()) : std::nullopt;
    if (!systeme) return std::nullopt;
    return remplir(
        "{} : le système de fichiers de {} ({}) peut garder des copies antérieures des fichiers ; même effacés, {} "
        "peuvent rester sur le disque.",
        {std::string(sujet), texte_chemin(chemin_.parent_path()), *systeme, std::string(secrets)});
}

}  // namespace bv
