// The places a restore writes into: the folders checked outside the target
// (anchors) reached again as they were checked, the write roots the copies
// start from, the check that a folder written into has not moved since, and
// the folders set aside before a restore.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "commun/affichage.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/identite.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "restauration/copie_interne.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace copie {

namespace {

// 0, or the errno of a rename within the open folder that must not replace anything at `vers`.
int renommer_sans_remplacer(int dossier, const std::string& de, const std::string& vers) {
    if (::renameat2(dossier, de.c_str(), dossier, vers.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the check and the rename are then two steps.
    struct stat st {};
    if (::fstatat(dossier, vers.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dossier, de.c_str(), dossier, vers.c_str()) == 0 ? 0 : errno;
}

// The path the kernel gives now for the open folder `dossier`; nothing when it
// cannot tell, or the folder was removed.
std::optional<std::string> chemin_actuel(int dossier) {
    char lu[PATH_MAX];
    const std::string lien = "/proc/thread-self/fd/" + std::to_string(dossier);
    const ssize_t n = ::readlink(lien.c_str(), lu, sizeof lu);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof lu || lu[0] != '/') return std::nullopt;
    std::string chemin(lu, static_cast<std::size_t>(n));
    if (chemin.ends_with(" (deleted)") && ::faccessat(AT_FDCWD, chemin.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return chemin;
}

// The absolute path `chemin`, walked from "/" without following a link, still
// leads to the open folder `dossier`.
bool mene_a(const std::string& chemin, int dossier) {
    if (chemin_actuel(dossier) == chemin) return true;
    // Another name of the same folder (a file system that ignores letter case),
    // or no /proc to tell: the path itself.
    open_how comment{};
    comment.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    comment.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const Descripteur fd(sans_interruption(
        [&] { return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, chemin.c_str(), &comment, sizeof comment)); }));
    struct stat a {}, b {};
    return fd.valide() && ::fstat(fd.fd(), &a) == 0 && ::fstat(dossier, &b) == 0 && identite_de(a) == identite_de(b);
}

// The folder `relatif` ("/"-separated, of any length) below the open folder
// `racine`, reached without following a link nor leaving its disk, is the open
// folder `dossier`.
bool mene_sous(int racine, std::string_view relatif, int dossier) {
    Descripteur courant;
    int depuis = racine;
    while (!relatif.empty()) {
        // As many names at once as the system resolves in one call.
        std::size_t fin = relatif.size();
        if (fin >= PATH_MAX) fin = relatif.rfind('/', PATH_MAX - 1);
        if (fin == 0 || fin == std::string_view::npos) return false;
        const std::string morceau(relatif.substr(0, fin));
        relatif.remove_prefix(std::min(relatif.size(), fin + 1));
        open_how comment{};
        comment.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        comment.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
        const int fd = sans_interruption(
            [&] { return static_cast<int>(::syscall(SYS_openat2, depuis, morceau.c_str(), &comment, sizeof comment)); });
        if (fd < 0) return false;
        courant = Descripteur(fd);
        depuis = fd;
    }
    struct stat a {}, b {};
    return ::fstat(depuis, &a) == 0 && ::fstat(dossier, &b) == 0 && identite_de(a) == identite_de(b);
}

}  // namespace

Resultat<Descripteur> ouvrir_ancre(const Ancre& a) {
    if (!a.dossier.valide() || !a.dessus.valide()) return Descripteur();
    open_how comment{};
    comment.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // The top of a disk lies on its own disk, below the folder above it.
    comment.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (a.sommet ? 0 : RESOLVE_NO_XDEV);
    const int fd = sans_interruption(
        [&] { return static_cast<int>(::syscall(SYS_openat2, a.dessus.fd(), a.reste.c_str(), &comment, sizeof comment)); });
    const std::string nom = utf8_avec_remplacement(a.reste);
    if (fd < 0) {
        const int e = errno;
        if ((e == ELOOP || e == ENOTDIR) && est_lien(a.dessus.fd(), a.reste.c_str())) return echec(std::string(debut_lien_refuse) + nom);
        if (e == EXDEV) return echec(std::string(debut_montage_refuse) + nom);
        if (e == ENOENT || e == ENOTDIR || e == ELOOP) return echec("Dossier remplacé depuis sa vérification : " + nom);
        return echec(texte_errno(e));
    }
    Descripteur ouvert(fd);
    struct stat la {}, vu {};
    if (::fstat(fd, &la) != 0 || ::fstat(a.dossier.fd(), &vu) != 0) return echec(texte_errno(errno));
    if (identite_de(la) != identite_de(vu)) return echec("Dossier remplacé depuis sa vérification : " + nom);
    return ouvert;
}

Resultat<Lieu> atteindre(const ContexteCopie& contexte, const fs::path& chemin) {
    const fs::path voulu = normalise_sans_barre_finale(chemin);
    fs::path racine;
    std::vector<std::string> segments;
    // Where the walk starts when it is a checked folder's.
    Descripteur depart;
    // A checked folder inside the target too is reached as it was checked.
    const auto ancree = contexte.ancre_pour(voulu);
    if (!contexte.cible.empty() && !(ancree && sous_chemin(*ancree->chemin, contexte.cible))) {
        const fs::path relatif = voulu.lexically_relative(normalise_sans_barre_finale(contexte.cible));
        if (!relatif.empty() && relatif != "." && *relatif.begin() != "..") {
            racine = contexte.cible;
            for (const auto& s : relatif) segments.push_back(s.native());
        }
    }
    if (segments.empty()) {
        if (const auto trouvee = ancree) {
            const Ancre& a = *trouvee->ancre;
            const fs::path relatif = voulu.lexically_relative(*trouvee->chemin);
            // From the folder above it, which the folder itself must still be.
            if (auto ouvert = ouvrir_ancre(a); !ouvert)
                return echec(remplir("{} : {}", {texte_chemin(*trouvee->chemin), ouvert.erreur()}));
            racine = trouvee->chemin->parent_path();
            depart = Descripteur(::fcntl(a.dessus.fd(), F_DUPFD_CLOEXEC, 0));
            if (!depart.valide()) return echec(remplir("{} : {}", {texte_chemin(racine), texte_errno(errno)}));
            for (const auto& s : fs::path(a.reste)) segments.push_back(s.native());
            if (relatif != ".")
                for (const auto& s : relatif) segments.push_back(s.native());
        }
    }
    if (segments.empty()) {
        if (!voulu.has_filename() || voulu.filename() == "..") return echec(remplir("Chemin refusé : {}", {texte_chemin(chemin)}));
        racine = voulu.parent_path();
        segments.push_back(voulu.filename().native());
    }
    Lieu lieu;
    lieu.nom = segments.back();
    int fd = depart.valide() ? depart.liberer() : ::open(racine.empty() ? "." : racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return lieu;
        return echec(remplir("{} : {}", {texte_chemin(racine), texte_errno(errno)}));
    }
    Descripteur courant(fd);
    fs::path parcouru = racine;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        parcouru /= segments[i];
        fd = sans_interruption([&] {
            return ::openat(courant.fd(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        if (fd < 0) {
            const int e = errno;
            if ((e == ELOOP || e == ENOTDIR) && est_lien(courant.fd(), segments[i].c_str())) {
                lieu.lien = parcouru;
                return lieu;
            }
            if (e == ENOENT || e == ENOTDIR) return lieu;
            return echec(remplir("{} : {}", {texte_chemin(parcouru), texte_errno(e)}));
        }
        courant = Descripteur(fd);
    }
    if (est_lien(courant.fd(), lieu.nom.c_str())) {
        lieu.lien = voulu;
        return lieu;
    }
    lieu.parent = std::move(courant);
    return lieu;
}

std::optional<std::string> LieuVerifie::refus(int dossier) const {
    if (chemin.size() < PATH_MAX) {
        if (mene_a(chemin, dossier)) return std::nullopt;
    } else {
        // The checked folder where it was, and every folder from it down.
        const bool racine_en_place = mene_a(chemin_racine, racine);
        std::string_view dessous(chemin);
        const bool sous_racine = dessous.starts_with(chemin_racine) && dessous.size() > chemin_racine.size() &&
                                 dessous[chemin_racine.size()] == '/';
        if (racine_en_place && sous_racine && mene_sous(racine, dessous.substr(chemin_racine.size() + 1), dossier))
            return std::nullopt;
        if (!racine_en_place) return deplace_vers(chemin_racine, racine);
    }
    return deplace_vers(chemin, dossier);
}

std::string LieuVerifie::deplace_vers(const std::string& avant, int ouvert) const {
    deplace->store(true);
    // Where the files already copied went with it.
    const auto la = chemin_actuel(ouvert);
    return remplir("{} : dossier déplacé pendant la copie, vers {}",
                   {utf8_avec_remplacement(avant), la ? utf8_avec_remplacement(*la) : std::string("un endroit inconnu")});
}

}  // namespace copie

using namespace copie;

void ContexteCopie::retirer_restes() {
    for (auto& [racine, rencontres] : rencontres_)
        if (auto ouvert = ouvrir_racine(racine)) rencontres->retirer_restes(*ouvert);
}

void ContexteCopie::ancrer(const fs::path& chemin, Ancre ancre) {
    const fs::path cle = normalise_sans_barre_finale(chemin.lexically_normal());
    if (ecriture_ && racine_ecriture_ == cle) ecriture_.reset();
    ancres_[cle] = std::move(ancre);
}

void ContexteCopie::dossier_deplace(const fs::path& chemin) const {
    const auto a = ancres_.find(normalise_sans_barre_finale(chemin.lexically_normal()));
    if (a != ancres_.end()) a->second.dossier = Descripteur();
}

std::optional<ContexteCopie::AncreTrouvee> ContexteCopie::ancre_pour(const fs::path& chemin) const {
    const fs::path voulu = normalise_sans_barre_finale(chemin.lexically_normal());
    // The deepest checked folder that holds it.
    for (auto a = ancres_.rbegin(); a != ancres_.rend(); ++a)
        if (sous_chemin(voulu, a->first)) return AncreTrouvee{&a->first, &a->second};
    return std::nullopt;
}

Resultat<DossierEcriture> ContexteCopie::ouvrir_racine(const fs::path& racine) {
    const auto ancre = ancres_.find(racine);
    if (ancre == ancres_.end()) {
        auto ouvert = DossierEcriture::ouvrir(racine);
        if (ouvert) ouvert->juger_avec(juge_dossiers(false));
        return ouvert;
    }
    const Ancre& a = ancre->second;
    if (auto verifie = ouvrir_ancre(a); !verifie) return echec(verifie.erreur());
    const int fd = ::fcntl(a.dossier.valide() ? a.dossier.fd() : a.dessus.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return echec(texte_errno(errno));
    DossierEcriture ouvert{Descripteur(fd)};
    ouvert.rester_sur_son_montage();
    ouvert.juger_avec(juge_dossiers(true, a.juger_lieux_existants));
    return ouvert;
}

JugeDossier ContexteCopie::juge_dossiers(bool ancree, bool juger_ancre) {
    if (!garde_) {
        garde_ = std::make_shared<const GardeEcriture>(cible);
        const Descripteur propre(cible.empty() ? -1 : ::open(cible.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (propre.valide()) proprietaire_ = proprietaire_a_donner(propre.fd());
    }
    const bool lieux_existants = ancree && (juger_lieux_existants || juger_ancre);
    return [garde = garde_, lieux_existants](int dossier, const struct stat& st, std::string_view nom,
                                             Rencontre rencontre) {
        return garde->refus(dossier, st, nom, rencontre, lieux_existants);
    };
}

Resultat<int> ContexteCopie::dossier_ecriture(const fs::path& dossier,
                                              std::optional<std::pair<int, fs::path>>* verifiee) {
    if (!verifiee) return dossier_ecriture(dossier, "");
    auto racine = racine_ecriture(dossier);
    if (!racine) return echec(racine.erreur());
    *verifiee = std::nullopt;
    if (racine->meme_montage) *verifiee = std::pair{racine->fd, racine->chemin};
    auto fd = ecriture_->dossier(racine->dessous);
    if (!fd) return echec(remplir("{} : {}", {texte_chemin(dossier), fd.erreur()}));
    return *fd;
}

Resultat<int> ContexteCopie::dossier_ecriture(const fs::path& base, std::string_view sous) {
    auto racine = racine_ecriture(base);
    if (!racine) return echec(racine.erreur());
    std::string dessous = std::move(racine->dessous);
    if (!sous.empty()) dessous.append(dessous.empty() ? "" : "/").append(sous);
    auto fd = ecriture_->dossier(dessous);
    if (!fd) return echec(remplir("{} : {}", {texte_chemin(sous.empty() ? base : base / sous), fd.erreur()}));
    return *fd;
}

Resultat<ContexteCopie::RacineEcriture> ContexteCopie::racine_ecriture(const fs::path& base) {
    fs::path racine = base;
    std::string dessous;
    const auto sous = [&](const fs::path& dossier) {
        const fs::path relatif = base.lexically_normal().lexically_relative(dossier.lexically_normal());
        if (relatif.empty() || *relatif.begin() == "..") return false;
        racine = dossier;
        dessous = relatif == "." ? std::string() : relatif.generic_string();
        dessous.resize(sans_barres_fin(dessous).size());
        return true;
    };
    // A checked folder inside the target too is written into from where it was checked.
    const auto trouvee = ancre_pour(base);
    if (cible.empty() || (trouvee && sous_chemin(*trouvee->chemin, cible)) || !sous(cible)) {
        if (trouvee) sous(*trouvee->chemin);
    }
    const auto ancre = ancres_.find(racine);
    const bool ancree = ancre != ancres_.end();
    // A checked folder set aside since: its place is made anew from above it.
    if (ecriture_ && racine_ecriture_ == racine && racine_sur_ancre_ && ancree && !ancre->second.dossier.valide())
        ecriture_.reset();
    if (!ecriture_ || racine_ecriture_ != racine) {
        ecriture_.reset();
        if (!ancree) {
            // The root itself is the user's choice: reached as it is, created when missing.
            std::error_code ec, ec_dossier;
            fs::create_directories(racine, ec);
            if (ec && !fs::is_directory(racine, ec_dossier))
                return echec(remplir("{} : {}", {texte_chemin(racine), texte_errno(ec.value())}));
        }
        auto ouvert = ouvrir_racine(racine);
        if (!ouvert) return echec(remplir("{} : {}", {texte_chemin(racine), ouvert.erreur()}));
        ecriture_ = std::make_unique<DossierEcriture>(std::move(*ouvert));
        ecriture_->donner_a(proprietaire_);
        racine_ecriture_ = racine;
        racine_sur_ancre_ = ancree && ancre->second.dossier.valide();
        auto& rencontres = rencontres_[racine];
        if (!rencontres) rencontres = std::make_unique<DossiersRencontres>();
        ecriture_->noter_dans(rencontres.get());
    }
    fs::path chemin_racine = racine_ecriture_;
    // Below the folder checked above it, when it was not there.
    if (ancree && !racine_sur_ancre_) {
        const std::string& reste = ancre->second.reste;
        dessous = dessous.empty() ? reste : reste + "/" + dessous;
        for (const auto& nom : fs::path(reste))
            if (!nom.empty()) chemin_racine = chemin_racine.parent_path();
    }
    return RacineEcriture{ecriture_->racine(), std::move(dessous), rencontres_[racine_ecriture_].get(), ancree,
                          juge_dossiers(ancree, ancree && ancre->second.juger_lieux_existants),
                          ancree ? std::move(chemin_racine) : fs::path()};
}

Descripteur dossier_en_place(const ContexteCopie& contexte, const fs::path& dossier) {
    auto lieu = atteindre(contexte, dossier);
    if (!lieu || lieu->lien || !lieu->parent.valide()) return Descripteur();
    return Descripteur(sans_interruption([&] {
        return ::openat(lieu->parent.fd(), lieu->nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
}

Resultat<MiseDeCote> mettre_de_cote(const ContexteCopie& contexte, const fs::path& dossier) {
    auto lieu = atteindre(contexte, dossier);
    if (!lieu) return echec(lieu.erreur());
    if (lieu->lien) return MiseDeCote{.lien = lieu->lien};
    if (!lieu->parent.valide()) return MiseDeCote{};
    const int parent = lieu->parent.fd();
    {
        const int fd = sans_interruption(
            [&] { return ::openat(parent, lieu->nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) {
            // A link put there since it was looked at is not followed either.
            if (est_lien(parent, lieu->nom.c_str())) return MiseDeCote{.lien = dossier};
            return MiseDeCote{};
        }
        const Descripteur liste(fd);
        if (noms_du_dossier(liste.fd()).empty()) return MiseDeCote{};
    }
    const std::string base(sans_barres_fin(dossier.native()));
    const std::string date = date_locale("%Y%m%d-%H%M");
    int erreur = EEXIST;
    // Two restores within the same minute must not meet on one name.
    for (unsigned n = 1; n < 1000 && (erreur == EEXIST || erreur == ENOTEMPTY); ++n) {
        const std::string suffixe = remplir(".avant-migration-{}", {n == 1 ? date : date + "-" + std::to_string(n)});
        // Renamed within the folder reached above, whatever its path leads to now.
        erreur = renommer_sans_remplacer(parent, lieu->nom, lieu->nom + suffixe);
        if (erreur == 0) {
            contexte.dossier_deplace(dossier);
            return MiseDeCote{.nouveau = fs::path(base + suffixe)};
        }
    }
    return echec(remplir("{} : {}", {texte_chemin(dossier), texte_errno(erreur)}));
}

}  // namespace bv
