#include "capture/destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/empreinte.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

std::string texte_errno(int numero) { return std::system_category().message(numero); }

// One reusable block per thread: allocating and clearing 1 MiB for each of tens of
// thousands of small files would cost more than copying them.
char* tampon_bloc() {
    thread_local std::unique_ptr<char[]> tampon(new char[taille_bloc]());
    return tampon.get();
}

bool ecrire_tout(int fd, const char* octets, std::size_t n) {
    while (n > 0) {
        const ssize_t ecrit = ::write(fd, octets, n);
        if (ecrit < 0 && errno == EINTR) continue;
        if (ecrit <= 0) {
            if (ecrit == 0) errno = EIO;
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

// Opens `chemin` for writing, creating its missing parent folders only when the
// first attempt says they are missing.
int ouvrir_en_ecriture(const fs::path& chemin, std::string& erreur_parent) {
    const int drapeaux = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = ::open(chemin.c_str(), drapeaux, 0666);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR) || !chemin.has_parent_path()) return fd;
    std::error_code ec;
    fs::create_directories(chemin.parent_path(), ec);
    if (ec) {
        erreur_parent = ec.message();
        errno = ec.value();
        return -1;
    }
    return ::open(chemin.c_str(), drapeaux, 0666);
}

void fixer_date_fd(int fd, double secondes) {
    if (!std::isfinite(secondes) || !(secondes > 0) || secondes > 9.0e15) return;
    double entieres = std::floor(secondes);
    long nanos = std::lround((secondes - entieres) * 1e9);
    if (nanos >= 1000000000L) {
        entieres += 1;
        nanos -= 1000000000L;
    }
    const timespec temps[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entieres), nanos}};
    ::futimens(fd, temps);
}

}  // namespace

std::string texte_erreur_transfert(const ErreurTransfert& erreur) {
    switch (erreur.genre) {
        case ErreurTransfert::Genre::Source: return "Source(" + litteral_debug(erreur.texte) + ")";
        case ErreurTransfert::Genre::Fatale: return "Fatale(" + litteral_debug(erreur.texte) + ")";
        case ErreurTransfert::Genre::Annule: break;
    }
    return "Annule";
}

Resultat<std::size_t> LecteurDescripteur::lire(char* tampon, std::size_t taille) {
    for (;;) {
        const ssize_t n = ::read(fd_, tampon, taille);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return echec(texte_errno(errno));
    }
}

ResultatEnvoi DestinationDossier::envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                                  std::uint64_t, Progression& progression) {
    const fs::path cible = joindre_relatif(racine_, relatif);
    const fs::path temporaire = texte_chemin(cible) + ".qmxpart";

    std::string erreur_parent;
    const int fd = ouvrir_en_ecriture(temporaire, erreur_parent);
    if (fd < 0) {
        if (!erreur_parent.empty())
            return ErreurTransfert::fatale(
                remplir("Écriture impossible dans {} : {}", {texte_chemin(cible.parent_path()), erreur_parent}));
        return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
    }
    const auto abandonner = [&] {
        ::close(fd);
        ::unlink(temporaire.c_str());
    };

    char* tampon = tampon_bloc();
    Hacheur hacheur;
    if (progression.annuler.load()) {
        abandonner();
        return ErreurTransfert::annule();
    }
    for (;;) {
        auto lu = source.lire(tampon, taille_bloc);
        if (!lu) {
            abandonner();
            return ErreurTransfert::source(lu.erreur());
        }
        if (*lu == 0) break;
        hacheur.ajouter(tampon, *lu);
        if (!ecrire_tout(fd, tampon, *lu)) {
            const int e = errno;
            ::close(fd);
            return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(e)}));
        }
        if (progression.annuler.load()) {
            abandonner();
            return ErreurTransfert::annule();
        }
        progression.fait.fetch_add(*lu);
    }
    // Set on the open file: the time survives the rename and costs no second open.
    fixer_date_fd(fd, date_modif);
    if (::close(fd) != 0) {
        return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
    }
    if (::rename(temporaire.c_str(), cible.c_str()) != 0)
        return ErreurTransfert::fatale(remplir("{} : {}", {relatif, texte_errno(errno)}));
    return hacheur.hex();
}

Statut DestinationDossier::ecrire_contenu(std::string_view relatif, std::string_view contenu) {
    const fs::path cible = joindre_relatif(racine_, relatif);
    const fs::path temporaire = texte_chemin(cible) + ".qmxpart";
    // Written aside then renamed, so a cut never leaves a half manifest that looks whole.
    std::string erreur_parent;
    const int fd = ouvrir_en_ecriture(temporaire, erreur_parent);
    if (fd < 0) {
        if (!erreur_parent.empty()) return echec(erreur_parent);
        return echec(remplir("{} : {}", {relatif, texte_errno(errno)}));
    }
    bool ecrit = ecrire_tout(fd, contenu.data(), contenu.size());
    int erreur = ecrit ? 0 : errno;
    if (::close(fd) != 0 && ecrit) {
        ecrit = false;
        erreur = errno;
    }
    if (!ecrit) {
        ::unlink(temporaire.c_str());
        return echec(remplir("{} : {}", {relatif, texte_errno(erreur)}));
    }
    if (::rename(temporaire.c_str(), cible.c_str()) != 0) {
        const int e2 = errno;
        ::unlink(temporaire.c_str());
        return echec(remplir("{} : {}", {relatif, texte_errno(e2)}));
    }
    return {};
}

Resultat<std::vector<std::string>> DestinationDossier::terminer() {
    const int fd = ::open(racine_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(racine_), texte_errno(e)}));
    }
    ::close(fd);
    return std::vector<std::string>{};
}

std::optional<std::string> DestinationDossier::empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                                   double date_modif) {
    const fs::path cible = joindre_relatif(racine_, relatif);
    if (!fichier_inchange(cible, taille, date_modif)) return std::nullopt;
    auto empreinte = empreinte_fichier(cible);
    if (!empreinte) return std::nullopt;
    return std::move(*empreinte);
}

}  // namespace bv
