#include "ecriture_sure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "chemins.hpp"
#include "empreinte.hpp"
#include "systeme.hpp"
#include "texte.hpp"

namespace bv {

namespace {

// Folders of the current path kept open, as for the walker.
constexpr std::size_t maillons_ouverts = 48;

int ouvrir_dossier(int parent, const std::string& segment) {
    int fd;
    do {
        fd = ::openat(parent, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string nom_temporaire(std::string_view nom) {
    if (nom.size() + suffixe_temporaire.size() <= NAME_MAX) return std::string(nom) + std::string(suffixe_temporaire);
    Hacheur hacheur;
    hacheur.ajouter(nom.data(), nom.size());
    return ".qmx-" + hacheur.hex().substr(0, 16) + std::string(suffixe_temporaire);
}

std::pair<std::string_view, std::string_view> separer_parent(std::string_view relatif) {
    const auto barre = relatif.rfind('/');
    if (barre == std::string_view::npos) return {{}, relatif};
    return {relatif.substr(0, barre), relatif.substr(barre + 1)};
}

Resultat<DossierEcriture> DossierEcriture::ouvrir(const std::filesystem::path& racine) {
    const int fd = ::open(racine.empty() ? "." : racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    return DossierEcriture(Descripteur(fd));
}

Resultat<int> DossierEcriture::dossier(std::string_view parent, bool creer) {
    if (parent.empty()) return racine_.fd();
    if (!chaine_.empty() && parent == chemin_chaine_ && chaine_.back().fd.valide()) return chaine_.back().fd.fd();

    // Keep the folders shared with the last path; open the rest from the deepest
    // one still open.
    std::vector<std::string> segments;
    for (std::size_t debut = 0;;) {
        const auto fin = parent.find('/', debut);
        segments.emplace_back(parent.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    std::size_t communs = 0;
    while (communs < segments.size() && communs < chaine_.size() && chaine_[communs].segment == segments[communs])
        ++communs;
    chaine_.resize(communs);
    chemin_chaine_.clear();
    std::size_t depart = communs;
    while (depart > 0 && !chaine_[depart - 1].fd.valide()) --depart;

    const auto chemin_jusqua = [&](std::size_t n) {
        std::string texte;
        for (std::size_t i = 0; i <= n; ++i) texte += (i ? "/" : "") + segments[i];
        return utf8_avec_remplacement(texte);
    };
    for (std::size_t i = depart; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        if (segment.empty() || segment == "." || segment == "..") {
            chaine_.resize(std::min(chaine_.size(), i));
            return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(parent)}));
        }
        const int au_dessus = i == 0 ? racine_.fd() : chaine_[i - 1].fd.fd();
        int fd = ouvrir_dossier(au_dessus, segment);
        if (fd < 0 && errno == ENOENT && creer) {
            if (::mkdirat(au_dessus, segment.c_str(), 0777) != 0 && errno != EEXIST) {
                const int e = errno;
                chaine_.resize(std::min(chaine_.size(), i));
                return echec(texte_errno(e));
            }
            fd = ouvrir_dossier(au_dessus, segment);
        }
        if (fd < 0) {
            const int e = errno;
            chaine_.resize(std::min(chaine_.size(), i));
            if ((e == ELOOP || e == ENOTDIR) && est_lien(au_dessus, segment.c_str()))
                return echec(std::string(debut_lien_refuse) + chemin_jusqua(i));
            return echec(texte_errno(e));
        }
        if (i < chaine_.size())
            chaine_[i].fd = Descripteur(fd);
        else
            chaine_.push_back({segment, Descripteur(fd)});
    }
    for (std::size_t i = 0; i + maillons_ouverts < chaine_.size(); ++i) chaine_[i].fd = Descripteur();
    chemin_chaine_ = std::string(parent);
    return chaine_.back().fd.fd();
}

EcrituresParFil::EcrituresParFil(int racine)
    : racine_(::fcntl(racine, F_DUPFD_CLOEXEC, 0)), erreur_(racine_.valide() ? 0 : errno) {}

Resultat<DossierEcriture*> EcrituresParFil::du_fil() {
    const std::lock_guard garde(verrou_);
    auto& propre = fils_[std::this_thread::get_id()];
    if (!propre) {
        const int fd = racine_.valide() ? ::fcntl(racine_.fd(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) return echec(texte_errno(racine_.valide() ? errno : erreur_));
        propre = std::make_unique<DossierEcriture>(Descripteur(fd));
    }
    return propre.get();
}

FichierTemporaire::FichierTemporaire(int dossier, std::string nom)
    : dossier_(dossier), temporaire_(bv::nom_temporaire(nom)) {
    const auto creer = [&] {
        return ::openat(dossier_, temporaire_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    };
    int fd = creer();
    if (fd < 0 && errno == EEXIST && ::unlinkat(dossier_, temporaire_.c_str(), 0) == 0) fd = creer();
    if (fd < 0) {
        erreur_ = errno;
        fini_ = true;
    }
    fd_ = Descripteur(fd);
}

int FichierTemporaire::fermer() {
    if (!fd_.valide()) return 0;
    return ::close(fd_.liberer()) == 0 ? 0 : errno;
}

int FichierTemporaire::renommer(const std::string& final, bool remplacer) {
    if (fini_) return EBADF;
    if (const int e = fermer(); e != 0) return e;
    int r;
    if (remplacer) {
        r = ::renameat(dossier_, temporaire_.c_str(), dossier_, final.c_str());
    } else {
        r = ::renameat2(dossier_, temporaire_.c_str(), dossier_, final.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: the check and the rename are then two steps.
            struct stat st {};
            if (::fstatat(dossier_, final.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
            r = ::renameat(dossier_, temporaire_.c_str(), dossier_, final.c_str());
        }
    }
    if (r != 0) return errno;
    fini_ = true;
    return 0;
}

void FichierTemporaire::abandonner() {
    if (fini_) return;
    fd_ = Descripteur();
    ::unlinkat(dossier_, temporaire_.c_str(), 0);
    fini_ = true;
}

Statut ecrire_dans(int dossier, std::string_view nom, std::string_view contenu, double date) {
    const std::string n(nom);
    const auto echouer = [&](int e) { return echec(remplir("{} : {}", {utf8_avec_remplacement(n), texte_errno(e)})); };
    // A link put there after this look is replaced by the rename, never written through.
    if (est_lien(dossier, n.c_str())) return echec(std::string(debut_lien_refuse) + utf8_avec_remplacement(n));
    FichierTemporaire fichier(dossier, n);
    if (!fichier.ouvert()) return echouer(fichier.erreur());
    if (!ecrire_tout(fichier.fd(), contenu.data(), contenu.size())) return echouer(errno);
    if (date > 0) fixer_date_modif_fd(fichier.fd(), date);
    if (const int e = fichier.renommer(n, true); e != 0) return echouer(e);
    return {};
}

Statut ecrire_sous(const std::filesystem::path& racine, std::string_view relatif, std::string_view contenu,
                   double date) {
    auto ouverte = DossierEcriture::ouvrir(racine);
    if (!ouverte) return echec(ouverte.erreur());
    const auto [parent, nom] = separer_parent(relatif);
    if (nom.empty()) return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(relatif)}));
    auto dossier = ouverte->dossier(parent);
    if (!dossier) return echec(dossier.erreur());
    return ecrire_dans(*dossier, nom, contenu, date);
}

}  // namespace bv
