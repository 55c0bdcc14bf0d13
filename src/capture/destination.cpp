#include "capture/destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>

#include "capture/hachage_blocs.hpp"
#include "commun/chemins.hpp"
#include "commun/empreinte.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

constexpr std::uint64_t ecriture_anticipee = 8u << 20;

// Root joined with a "/"-separated relative path, as plain bytes: tens of thousands
// of small files must not each pay for splitting paths into components.
std::string joindre(const fs::path& racine, std::string_view relatif) {
    std::string chemin = racine.native();
    if (!chemin.empty() && chemin.back() != '/') chemin += '/';
    chemin += relatif;
    return chemin;
}

// Opens `chemin` for writing, creating its missing parent folders only when the
// first attempt says they are missing.
int ouvrir_en_ecriture(const std::string& chemin, std::string& erreur_parent) {
    const int drapeaux = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = ::open(chemin.c_str(), drapeaux, 0666);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
    const int erreur = errno;
    const fs::path parent = fs::path(chemin).parent_path();
    if (parent.empty()) {
        errno = erreur;
        return -1;
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
        erreur_parent = ec.message();
        errno = ec.value();
        return -1;
    }
    return ::open(chemin.c_str(), drapeaux, 0666);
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
                                                  std::uint64_t taille, Progression& progression) {
    const std::string cible = joindre(racine_, relatif);
    // On the bytes of the path, so that the part file always sits beside its
    // target, even under a folder whose name is not UTF-8.
    const std::string temporaire = cible + ".qmxpart";

    std::string erreur_parent;
    const int fd = ouvrir_en_ecriture(temporaire, erreur_parent);
    if (fd < 0) {
        if (!erreur_parent.empty())
            return ErreurTransfert::fatale(remplir("Écriture impossible dans {} : {}",
                                                   {texte_chemin(fs::path(cible).parent_path()), erreur_parent}));
        return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
    }
    const auto abandonner = [&] {
        ::close(fd);
        ::unlink(temporaire.c_str());
    };

    // The measured size only chooses how to hash; the file is read to its end.
    HachageBlocs hachage(taille);
    std::uint64_t ecrits = 0, lances = 0;
    if (progression.annuler.load()) {
        abandonner();
        return ErreurTransfert::annule();
    }
    for (;;) {
        char* tampon = hachage.tampon_libre();
        auto lu = source.lire(tampon, taille_bloc);
        if (!lu) {
            abandonner();
            return ErreurTransfert::source(lu.erreur());
        }
        if (*lu == 0) break;
        hachage.confier(*lu);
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
        ecrits += *lu;
        // Starts writing to the disk now rather than leaving it all to the final
        // flush, so that the disk works while the next blocks are read and hashed.
        if (ecrits - lances >= ecriture_anticipee) {
            ::sync_file_range(fd, static_cast<off_t>(lances), static_cast<off_t>(ecrits - lances),
                              SYNC_FILE_RANGE_WRITE);
            lances = ecrits;
        }
    }
    // Set on the open file: the time survives the rename and costs no second open.
    fixer_date_modif_fd(fd, date_modif);
    if (::close(fd) != 0) {
        return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
    }
    if (::rename(temporaire.c_str(), cible.c_str()) != 0)
        return ErreurTransfert::fatale(remplir("{} : {}", {relatif, texte_errno(errno)}));
    return hachage.hex();
}

Statut DestinationDossier::ecrire_contenu(std::string_view relatif, std::string_view contenu) {
    const std::string cible = joindre(racine_, relatif);
    const std::string temporaire = cible + ".qmxpart";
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
    const std::string cible = joindre(racine_, relatif);
    if (!fichier_inchange(cible, taille, date_modif)) return std::nullopt;
    auto empreinte = empreinte_fichier(cible);
    if (!empreinte) return std::nullopt;
    return std::move(*empreinte);
}

}  // namespace bv
