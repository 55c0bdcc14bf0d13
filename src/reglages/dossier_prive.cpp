#include "reglages/dossier_prive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

fs::path base_dossier_prive() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? fs::path(runtime) : dossier_temporaire();
}

Resultat<DossierPrive> DossierPrive::creer(std::string_view prefixe, std::size_t octets_hasard) {
    const fs::path base = base_dossier_prive();
    int derniere = EEXIST;
    for (int essai = 0; essai < 32 && derniere == EEXIST; ++essai) {
        const fs::path chemin = base / (std::string(prefixe) + hex_aleatoire(octets_hasard));
        if (::mkdir(chemin.c_str(), 0700) != 0) {
            derniere = errno;
            continue;
        }
        const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return echec(remplir("{} : {}", {texte_chemin(chemin), texte_errno(errno)}));
        Descripteur d(fd);
        struct stat st {};
        int e = 0;
        if (::fstat(fd, &st) != 0)
            e = errno;
        else if (st.st_uid != ::geteuid())
            e = EPERM;
        // The umask may have taken bits away; what matters is that only we get in.
        else if (::fchmod(fd, 0700) != 0)
            e = errno;
        if (e != 0) return echec(remplir("{} : {}", {texte_chemin(chemin), texte_errno(e)}));
        // Wiped at the program's end if it is still there then.
        noter_dossier_secret(chemin);
        return DossierPrive(chemin, std::move(d));
    }
    return echec(remplir("{} : {}", {texte_chemin(base), texte_errno(derniere)}));
}

Resultat<fs::path> DossierPrive::ecrire(std::string_view nom, std::string_view contenu) {
    if (!nom_simple(nom)) return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(nom)}));
    const std::string n(nom);
    // Only we can write in this folder: an entry of that name is one of ours.
    if (::unlinkat(fd_.fd(), n.c_str(), 0) != 0 && errno != ENOENT) return echec(texte_errno(errno));
    Descripteur fichier(::openat(fd_.fd(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fichier.valide()) return echec(texte_errno(errno));
    int erreur = ecrire_tout(fichier.fd(), contenu.data(), contenu.size()) ? 0 : errno;
    if (const int fermeture = fichier.fermer(); erreur == 0) erreur = fermeture;
    if (erreur != 0) {
        ::unlinkat(fd_.fd(), n.c_str(), 0);
        return echec(texte_errno(erreur));
    }
    return chemin_ / n;
}

void DossierPrive::supprimer(std::string_view nom) {
    if (nom_simple(nom)) ::unlinkat(fd_.fd(), std::string(nom).c_str(), 0);
}

void DossierPrive::effacer() {
    if (!fd_.valide()) return;
    for (const auto& nom : noms_du_dossier(fd_.fd())) ::unlinkat(fd_.fd(), nom.c_str(), 0);
    ::rmdir(chemin_.c_str());
    oublier_dossier_secret(chemin_);
    fd_ = Descripteur();
}

}  // namespace bv
