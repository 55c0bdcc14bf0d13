#include "restauration/copie.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <system_error>

#include "commun/affichage.hpp"
#include "commun/arborescence.hpp"
#include "commun/atelier.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/empreinte.hpp"
#include "commun/hachage_blocs.hpp"
#include "commun/json_strict.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/logiciel.hpp"
#include "restauration/demarrage.hpp"

namespace bv {

namespace {

constexpr std::uint64_t ecriture_anticipee = 8u << 20;
// What a byte that is not valid text becomes in a stored name (U+FFFD).
constexpr std::string_view remplacement_utf8 = "\xEF\xBF\xBD";

// 0, or the errno of a rename within the open folder that must not replace anything at `vers`.
int renommer_sans_remplacer(int dossier, const std::string& de, const std::string& vers) {
    if (::renameat2(dossier, de.c_str(), dossier, vers.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the check and the rename are then two steps.
    struct stat st {};
    if (::fstatat(dossier, vers.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dossier, de.c_str(), dossier, vers.c_str()) == 0 ? 0 : errno;
}

// The checked folder `a` opened again from the folder above it, as it is now:
// the system's text, "Lien symbolique refusé : {}", "Point de montage refusé :
// {}" or "Dossier remplacé depuis sa vérification : {}" when its path no
// longer leads to it. Nothing to open (invalid) when it was not there.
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
    if (la.st_dev != vu.st_dev || la.st_ino != vu.st_ino) return echec("Dossier remplacé depuis sa vérification : " + nom);
    return ouvert;
}

// Where a folder of the target lies, reached as the copies reach their
// destination: from the target (`ContexteCopie::cible`) when it lies below it,
// else from its own parent folder, one folder at a time without following a link
// and without creating anything.
struct Lieu {
    Descripteur parent;  // the folder holding the last name; invalid when a folder on the way is missing
    std::string nom;     // the last name
    // The first link met, on the way or at the last name: nothing else is set then.
    std::optional<fs::path> lien;
};

Resultat<Lieu> atteindre(const ContexteCopie& contexte, const fs::path& chemin) {
    const fs::path voulu = normalise_sans_barre_finale(chemin);
    fs::path racine;
    std::vector<std::string> segments;
    // Where the walk starts when it is a checked folder's.
    Descripteur depart;
    if (!contexte.cible.empty()) {
        const fs::path relatif = voulu.lexically_relative(normalise_sans_barre_finale(contexte.cible));
        if (!relatif.empty() && relatif != "." && *relatif.begin() != "..") {
            racine = contexte.cible;
            for (const auto& s : relatif) segments.push_back(s.native());
        }
    }
    if (segments.empty()) {
        if (const auto trouvee = contexte.ancre_pour(voulu)) {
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

std::optional<ControleLu> lire_controle_verifie(const fs::path& dossier) {
    auto texte = lire_fichier_sous(dossier, "controle.json");
    if (!texte || !utf8_valide(*texte)) return std::nullopt;
    auto controle = depuis_json_strict<ControleLu>(*texte);
    if (!controle) return std::nullopt;
    controle->filtrer([](std::string_view cle) { return verifier_relatif(cle).ok(); });
    return std::move(controle).valeur();
}

// The file under the migration folder, opened without following any link below
// it; a path elsewhere is opened without following its last component.
Resultat<Descripteur> ouvrir_source(const ContexteCopie& contexte, const fs::path& source, struct stat& st) {
    const std::string_view base = sans_barres_fin(contexte.dossier().native());
    const std::string_view chemin = source.native();
    if (contexte.racine() >= 0 && base.empty() && source.is_relative())
        return ouvrir_sous_fd(contexte.racine(), chemin, Ouverture::Fichier, &st);
    if (contexte.racine() >= 0 && chemin.size() > base.size() + 1 && chemin.substr(0, base.size()) == base &&
        chemin[base.size()] == '/')
        return ouvrir_sous_fd(contexte.racine(), chemin.substr(base.size() + 1), Ouverture::Fichier, &st);
    const fs::path parent = source.parent_path().empty() ? fs::path(".") : source.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    const Descripteur dossier(fd);
    return ouvrir_sous_fd(dossier.fd(), source.filename().native(), Ouverture::Fichier, &st);
}

// A capture lists in controle.json every file it stores: a stored file named as
// one being written that is not listed there is what a cut capture left (any
// program's or build's way of naming it), and one that is listed is the user's.
bool reste_de_capture(const ContexteCopie& contexte, std::string_view nom, std::string_view cle) {
    return nom.ends_with(suffixe_temporaire) && !contexte.controle().contient(cle);
}

// First rang from `depuis` at which nothing exists in the open folder.
unsigned premier_libre(int dossier, const std::string& nom, unsigned depuis) {
    unsigned rang = depuis;
    struct stat st {};
    while (::fstatat(dossier, nom_en_conflit(nom, rang).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ++rang;
    return rang;
}

enum class CopieEnConflit { Aucune, Trouvee, Interrompu };

// Whether a conflict-named copy that an earlier restore left of the file `nom`
// in the open folder (" (migré)", " (migré 2)"... up to the first free name)
// already holds its content: the hash controle.json recorded, else that of the
// source itself. Each candidate is read from the folder, never through a link.
CopieEnConflit copie_en_conflit(const ContexteCopie& contexte, int dossier, const std::string& nom,
                                std::uint64_t taille, std::string_view cle, int fd_source) {
    const auto& annuler = contexte.progression().annuler;
    std::optional<std::string> attendue;
    for (unsigned rang = 1;; ++rang) {
        const std::string candidat = nom_en_conflit(nom, rang);
        struct stat st {};
        if (::fstatat(dossier, candidat.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return CopieEnConflit::Aucune;
        if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != taille) continue;
        if (!attendue) {
            attendue = contexte.controle().empreinte(cle);
            if (!attendue) {
                auto source = empreinte_descripteur(fd_source, &annuler);
                if (annuler.load()) return CopieEnConflit::Interrompu;
                if (!source || ::lseek(fd_source, 0, SEEK_SET) != 0) return CopieEnConflit::Aucune;
                attendue = std::move(*source);
            }
        }
        auto ouvert = ouvrir_sous_fd(dossier, candidat, Ouverture::Fichier);
        if (!ouvert) continue;
        const auto empreinte = empreinte_descripteur(ouvert->fd(), &annuler);
        if (annuler.load()) return CopieEnConflit::Interrompu;
        if (empreinte && *empreinte == *attendue) return CopieEnConflit::Trouvee;
    }
}

// The same size and a time within 2 s, for a regular file.
bool inchange(const struct stat& st, std::uint64_t taille, double date) {
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != taille) return false;
    const double la = st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9 : 0.0;
    return std::fabs(la - date) < 2.0;
}

// What copies produced that the restore run keeps, set aside until they are
// taken back in order.
struct Bilan {
    std::vector<std::string> lignes;
    std::vector<std::string> non_intacts;
    std::vector<std::string> non_copies;
    std::vector<std::string> temporaires;

    void ajouter_a(ContexteCopie& contexte) {
        for (auto& l : lignes) contexte.progression().journaliser(std::move(l));
        for (auto& c : non_intacts) contexte.non_intacts.push_back(std::move(c));
        for (auto& c : non_copies) contexte.non_copies.push_back(std::move(c));
        for (auto& t : temporaires) contexte.temporaires_laisses.push_back(std::move(t));
        lignes.clear();
        non_intacts.clear();
        non_copies.clear();
        temporaires.clear();
    }
};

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
    return fd.valide() && ::fstat(fd.fd(), &a) == 0 && ::fstat(dossier, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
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
    return ::fstat(depuis, &a) == 0 && ::fstat(dossier, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder written into outside the target: a file is put in place there only
// while the folder's path, as it was checked, still leads to it. Another
// account may move a folder of a shared disk while the files go in.
struct LieuVerifie {
    std::string chemin;  // the folder's absolute path
    // The checked folder it lies below, open, and its path: where the walk to
    // the folder starts when its own path is too long to be resolved at once.
    int racine = -1;
    std::string chemin_racine;
    // Raised once a folder of the stored path was found moved: nothing more of
    // it is written.
    std::shared_ptr<std::atomic<bool>> deplace = std::make_shared<std::atomic<bool>>(false);

    // Why the open folder `dossier` may no longer be written into; nothing when it may.
    std::optional<std::string> refus(int dossier) const {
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
            if (!racine_en_place) {
                deplace->store(true);
                const auto la = chemin_actuel(racine);
                return remplir("{} : dossier déplacé pendant la copie, vers {}",
                               {utf8_avec_remplacement(chemin_racine),
                                la ? utf8_avec_remplacement(*la) : std::string("un endroit inconnu")});
            }
        }
        deplace->store(true);
        // Where the files already copied went with it.
        const auto la = chemin_actuel(dossier);
        return remplir("{} : dossier déplacé pendant la copie, vers {}",
                       {utf8_avec_remplacement(chemin),
                        la ? utf8_avec_remplacement(*la) : std::string("un endroit inconnu")});
    }
};

// What stands under the name `nom` of the open folder, when it is already the
// stored file (`Saute`) or a copy an earlier restore kept beside a different
// one; nothing when the file is to be written.
std::optional<ResultatCopie> deja_la(const ContexteCopie& contexte, int dossier, const std::string& nom,
                                     const struct stat& deja, const struct stat& st, std::string_view cle,
                                     int fd_source, bool ecraser) {
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    const double date =
        st.st_mtim.tv_sec >= 0 ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 : 0.0;
    if (inchange(deja, taille, date)) return ResultatCopie::Saute;
    // Kept beside a different file by an earlier restore: not copied once more.
    if (ecraser) return std::nullopt;
    const auto deja_copie = copie_en_conflit(contexte, dossier, nom, taille, cle, fd_source);
    if (deja_copie == CopieEnConflit::Interrompu) return ResultatCopie::Interrompu;
    if (deja_copie == CopieEnConflit::Trouvee) return ResultatCopie::Saute;
    return std::nullopt;
}

// One open source file, of status `st`, to the name `nom` of the open folder
// `dossier` (shown as `affiche`), which this run made when `neuf`; with `lieu`,
// put in place only while that folder is still where it was checked.
ResultatCopie copier_ouvert(const ContexteCopie& contexte, Bilan& bilan, int fd_source, const struct stat& st,
                            const fs::path& source, std::string_view cle, int dossier, const fs::path& affiche,
                            const std::string& nom, bool ecraser, bool neuf = false,
                            const LieuVerifie* lieu = nullptr) {
    Progression& p = contexte.progression();
    const auto echouer = [&](std::string ligne) {
        bilan.lignes.push_back(std::move(ligne));
        bilan.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    };
    const auto taille = static_cast<std::uint64_t>(st.st_size);

    // One look at the name tells both whether an earlier restore left the file
    // unchanged and whether the name is free. In a folder this run made, only
    // what it put there may stand: the name is looked at only when the file
    // cannot take it without replacing anything.
    const bool regarder = !neuf || ecraser;
    struct stat deja {};
    const bool existe = regarder && ::fstatat(dossier, nom.c_str(), &deja, AT_SYMLINK_NOFOLLOW) == 0;
    if (existe) {
        if (const auto r = deja_la(contexte, dossier, nom, deja, st, cle, fd_source, ecraser)) {
            if (*r == ResultatCopie::Saute && p.annuler.load()) return ResultatCopie::Interrompu;
            if (*r == ResultatCopie::Saute) p.fait.fetch_add(taille);
            return *r;
        }
    }

    unsigned rang = ecraser || !existe ? 0 : premier_libre(dossier, nom, 1);
    std::string final = nom_en_conflit(nom, rang);
    const auto attendue = contexte.controle().empreinte(cle);
    // Created afresh in the folder itself, under a name nothing else stands under.
    FichierTemporaire temporaire(dossier, final, Droits::depuis(st.st_mode, 0).fichier, contexte.proprietaire());
    if (!temporaire.ouvert()) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(temporaire.erreur())}));
    const int fd = temporaire.fd();
    // One that cannot be removed when the copy fails (a disk turned read-only
    // meanwhile) is named in the report, for the person to remove.
    struct Laisse {
        FichierTemporaire& t;
        Bilan& b;
        const fs::path& affiche;
        ~Laisse() {
            if (const int e = t.abandonner(); e != 0 && e != ENOENT)
                b.temporaires.push_back(
                    remplir("{} ({})", {texte_chemin(affiche / t.nom_temporaire()), texte_errno(e)}));
        }
    } laisse{temporaire, bilan, affiche};

    // A large file is hashed on a second thread while it is read and written.
    HachageBlocs hachage(taille);
    std::optional<LectureAnticipee> anticipee;
    if (taille > bloc_restauration) anticipee.emplace(fd_source);
    std::uint64_t ecrits = 0, lances = 0;
    // Read up to the size the open file had: a last read to find its end would
    // be one more call for every file.
    while (ecrits < taille) {
        char* tampon = hachage.tampon_libre();
        if (anticipee) anticipee->avant(ecrits);
        const ssize_t lu = sans_interruption([&] {
            return ::read(fd_source, tampon, static_cast<std::size_t>(std::min<std::uint64_t>(bloc_restauration, taille - ecrits)));
        });
        if (lu < 0) return echouer(remplir("{} : {}", {texte_chemin(source), texte_errno(errno)}));
        if (lu == 0) break;
        const auto n = static_cast<std::size_t>(lu);
        hachage.confier(n);
        if (!ecrire_tout(fd, tampon, n)) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(errno)}));
        if (p.annuler.load()) return ResultatCopie::Interrompu;
        p.fait.fetch_add(n);
        ecrits += n;
        // Starts writing a large file to the disk while the next blocks are read,
        // rather than leaving it all to whoever flushes later.
        if (ecrits - lances >= ecriture_anticipee) {
            ::sync_file_range(fd, static_cast<off_t>(lances), static_cast<off_t>(ecrits - lances), SYNC_FILE_RANGE_WRITE);
            lances = ecrits;
        }
    }
    // Set on the open file: the time survives the rename.
    if (st.st_mtim.tv_sec > 0) {
        const timespec temps[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(fd, temps);
    }
    if (const int e = temporaire.fermer(); e != 0)
        return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(e)}));

    if (lieu)
        if (auto refus = lieu->refus(dossier)) return echouer(std::move(*refus));
    const bool differe = attendue && hachage.hex() != *attendue;
    struct stat la {};
    // Only an intact copy may take the place of what is there.
    const bool remplacer =
        ecraser && !(differe && ::fstatat(dossier, final.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0);
    if (ecraser && !remplacer) {
        rang = premier_libre(dossier, nom, 1);
        final = nom_en_conflit(nom, rang);
    }
    int erreur = temporaire.renommer(final, remplacer);
    if (!regarder && erreur == EEXIST) {
        // Something took the name after all (two stored paths into one folder):
        // judged as if it had been looked at first.
        if (::fstatat(dossier, nom.c_str(), &deja, AT_SYMLINK_NOFOLLOW) == 0)
            if (const auto r = deja_la(contexte, dossier, nom, deja, st, cle, fd_source, false)) return *r;
    }
    while (!remplacer && erreur == EEXIST) {
        rang = premier_libre(dossier, nom, rang + 1);
        final = nom_en_conflit(nom, rang);
        erreur = temporaire.renommer(final, false);
    }
    if (erreur != 0) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(erreur)}));
    if (differe) bilan.non_intacts.emplace_back(cle);
    return ResultatCopie::Traite;
}

// The source folder of the files of one walked folder, open for as long as a lot
// uses it, and where they go.
struct DossiersLot {
    Descripteur source_fd;
    fs::path source;   // shown in log lines
    fs::path affiche;  // the destination folder, shown in log lines
    std::string dessous;  // the destination folder below the write root
    std::size_t profondeur = 0;  // names of the source folder below the stored path
    unsigned mode = 0777;  // the source folder's permission bits
    // Why nothing can be written there: said once, at its first file not there already.
    std::optional<std::string> erreur;
    mutable std::atomic<bool> erreur_dite = false;
    // Outside the target: where the folder was checked to be.
    std::optional<LieuVerifie> lieu;
    // When set with `erreur`: the folder (or file) refused for what it is,
    // with its files' count still to be made.
    std::optional<DossierRefuse> refuse;
    // Where the files Windows would run go instead when the folder was found
    // already there (see `restaurer_entree`): the write root shared by the
    // stored path, the folder below it, and as shown.
    std::shared_ptr<EcrituresParFil> a_part;
    std::string dessous_a_part;
    fs::path affiche_a_part;
};

// Files of one folder copied in order by one worker, with what came of them.
struct LotRestaure {
    struct Fichier {
        fs::path nom;       // in the source folder, as the system gives it
        std::string cle;    // in controle.json
        std::string final;  // in the destination folder
    };
    std::shared_ptr<const DossiersLot> dossiers;
    std::vector<Fichier> fichiers;
    // Its place in the order lots are handed out, and the step it belongs to.
    std::uint64_t rang = 0;
    std::shared_ptr<const std::string> etape;

    Bilan bilan;
    std::uint64_t traites = 0;
    bool interrompu = false;
    // Control keys of the files set aside.
    std::vector<std::string> mis_a_part;
    // The folder on the way refused for what it is, with the files that stay.
    std::optional<DossierRefuse> refuse;
};

// The folder of the lot's way that `erreur` says a judge refused for what it is
// ("Dossier refusé : {folders} {why}", or another account's), or that is a
// link, with why and where the files bound for it are stored; nothing for any
// other failure.
std::optional<DossierRefuse> dossier_refuse(const DossiersLot& d, std::string_view erreur) {
    static constexpr std::pair<std::string_view, std::string_view> refus_entiers[] = {
        {"Dossier personnel d'un autre compte refusé : ", "est le dossier personnel d'un autre compte"},
        {"Dossier d'un autre compte refusé : ", "appartient à un autre compte"},
        {debut_lien_refuse, "est un lien symbolique, qui n'est pas suivi"},
    };
    const auto noms = noms_du_chemin(fs::path(d.dessous));
    std::string chemin;
    for (std::size_t i = 0; i < noms.size(); ++i) {
        chemin += (i ? "/" : "") + noms[i];
        const std::string texte = utf8_avec_remplacement(chemin);
        std::optional<std::string> pourquoi;
        const std::string refuse = std::string(debut_dossier_refuse) + texte + " ";
        if (erreur.starts_with(refuse)) pourquoi = std::string(erreur.substr(refuse.size()));
        for (const auto& [debut, raison] : refus_entiers)
            if (erreur == std::string(debut) + texte) pourquoi = std::string(raison);
        if (!pourquoi) continue;
        // The folder refused, and its files, so many names above the lot's.
        const std::size_t dessus = noms.size() - 1 - i;
        fs::path lieu = normalise_sans_barre_finale(d.affiche), source = normalise_sans_barre_finale(d.source);
        for (std::size_t k = 0; k < dessus; ++k) lieu = lieu.parent_path();
        for (std::size_t k = 0; k < std::min(dessus, d.profondeur); ++k) source = source.parent_path();
        return DossierRefuse{std::move(lieu), std::move(*pourquoi), std::move(source), 0,
                             erreur.starts_with(debut_lien_refuse)};
    }
    return std::nullopt;
}

// Files from this size on are a worker's task on their own, so that two of them
// are copied side by side: looked for in a folder of a few files (where large
// ones are kept), not among many small ones, whose sizes only the workers read.
constexpr std::uint64_t gros_fichier = 4u << 20;
constexpr std::size_t petit_dossier = 16;
// The most files of a larger folder in one worker's task.
constexpr std::size_t fichiers_par_lot = 64;
// Tasks handed out ahead of the one taken back: enough for the next folders to
// keep every worker busy while a large file is copied, few enough that open
// folders and file lists stay bounded.
constexpr std::size_t lots_par_ouvrier = 16;

// The stored file `nom` of the lot's source folder is already, unchanged, the
// file `final` of the open folder `dossier`; its size then counts as done.
bool deja_identique(const DossiersLot& d, const std::string& nom, int dossier, const std::string& final,
                    Progression& p) {
    auto source = ouvrir_sous_fd(d.source_fd.fd(), nom, Ouverture::Fichier);
    struct stat st {}, la {};
    if (!source || ::fstat(source->fd(), &st) != 0 ||
        ::fstatat(dossier, final.c_str(), &la, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const double date = st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9 : 0.0;
    if (!inchange(la, static_cast<std::uint64_t>(st.st_size), date)) return false;
    p.fait.fetch_add(static_cast<std::uint64_t>(st.st_size));
    return true;
}

// What comes of the file `f` of the lot, open as `source` of status `st`,
// bound for the folder `dossier` found already there: nothing when it goes
// into it (Windows would not run it); `Saute` when an earlier restore left it
// there unchanged; else it goes to the same place below the lot's `a_part`,
// is listed there, and that copy's outcome.
std::optional<ResultatCopie> mettre_a_part(const ContexteCopie& contexte, LotRestaure& lot,
                                           const LotRestaure::Fichier& f, int source, const struct stat& st,
                                           const fs::path& chemin_source, int dossier) {
    const DossiersLot& d = *lot.dossiers;
    if (!nom_de_logiciel(f.final, Sortes::Executables) && !debut_de_programme(source)) return std::nullopt;
    struct stat la {};
    const double date =
        st.st_mtim.tv_sec >= 0 ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 : 0.0;
    if (::fstatat(dossier, f.final.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0 &&
        inchange(la, static_cast<std::uint64_t>(st.st_size), date)) {
        contexte.progression().fait.fetch_add(static_cast<std::uint64_t>(st.st_size));
        return ResultatCopie::Saute;
    }
    auto chaine = d.a_part->du_fil();
    auto a_part = chaine ? (*chaine)->dossier(d.dessous_a_part, true, Droits::depuis(0, d.mode).dossier)
                         : Resultat<int>(echec(chaine.erreur()));
    if (!a_part) {
        lot.bilan.lignes.push_back(remplir("{} : {}", {texte_chemin(d.affiche_a_part), a_part.erreur()}));
        lot.bilan.non_copies.push_back(f.cle);
        return ResultatCopie::Echec;
    }
    const auto r = copier_ouvert(contexte, lot.bilan, source, st, chemin_source, f.cle, *a_part, d.affiche_a_part,
                                 f.final, false, (*chaine)->dernier_fait_ici());
    if (r == ResultatCopie::Traite || r == ResultatCopie::Saute) lot.mis_a_part.push_back(f.cle);
    return r;
}

// On a worker.
void copier_lot(const ContexteCopie& contexte, EcrituresParFil* ecritures, LotRestaure& lot, bool ecraser) {
    const Progression& p = contexte.progression();
    const DossiersLot& d = *lot.dossiers;
    std::optional<std::string> erreur = d.erreur;
    int cible = -1;
    bool neuf = false;
    // A folder not to be written into, open: only to see what is there already.
    int refuse = -1;
    if (!erreur) {
        // The destination folders are made and opened here, by the workers: the
        // walk only lists, and making thousands of folders is spread like the files.
        auto chaine = ecritures->du_fil();
        auto fd = chaine ? (*chaine)->dossier(d.dessous, true, Droits::depuis(0, d.mode).dossier)
                         : Resultat<int>(echec(chaine.erreur()));
        if (fd) {
            cible = *fd;
            neuf = (*chaine)->dernier_fait_ici();
        } else
            erreur = remplir("{} : {}", {texte_chemin(d.affiche), fd.erreur()});
        if (!fd && chaine) refuse = (*chaine)->ouvert_malgre_refus();
        if (!fd) lot.refuse = dossier_refuse(d, fd.erreur());
    } else if (d.refuse) {
        lot.refuse = d.refuse;
    }
    CopiesEnCours::Tache tache(contexte.en_cours(), lot.rang, lot.etape);
    for (const auto& f : lot.fichiers) {
        if (p.annuler.load()) {
            lot.interrompu = true;
            return;
        }
        tache.fichier(f.cle);
        // A folder of the stored path moved away: nothing more of it follows.
        if (d.lieu && d.lieu->deplace->load()) {
            lot.bilan.non_copies.push_back(f.cle);
            continue;
        }
        // A second restore finds its own files where it may no longer write.
        if (refuse >= 0 && deja_identique(d, f.nom.native(), refuse, f.final, contexte.progression())) continue;
        if (erreur) {
            // Said once for the folder; each of its files is listed.
            if (!d.erreur_dite.exchange(true)) lot.bilan.lignes.push_back(*erreur);
            lot.bilan.non_copies.push_back(f.cle);
            if (lot.refuse) ++lot.refuse->fichiers;
            continue;
        }
        const fs::path chemin_source = d.source / f.nom;
        struct stat st {};
        auto ouvert = ouvrir_sous_fd(d.source_fd.fd(), f.nom.native(), Ouverture::Fichier, &st);
        if (!ouvert) {
            lot.bilan.lignes.push_back(remplir("{} : {}", {texte_chemin(chemin_source), ouvert.erreur()}));
            lot.bilan.non_copies.push_back(f.cle);
            continue;
        }
        if (d.a_part && !neuf) {
            // Into a folder already there, what Windows would run goes aside,
            // unless an earlier restore left it there unchanged.
            const auto a_part = mettre_a_part(contexte, lot, f, ouvert->fd(), st, chemin_source, cible);
            if (a_part == ResultatCopie::Interrompu) {
                lot.interrompu = true;
                return;
            }
            if (a_part) continue;
        }
        const auto r = copier_ouvert(contexte, lot.bilan, ouvert->fd(), st, chemin_source, f.cle, cible, d.affiche,
                                     f.final, ecraser, neuf, d.lieu ? &*d.lieu : nullptr);
        if (r == ResultatCopie::Interrompu) {
            lot.interrompu = true;
            return;
        }
        if (r == ResultatCopie::Traite) ++lot.traites;
    }
}

// True when the file, of `octets` bytes, is kept out of a place run at login,
// and counted there.
bool garder_hors_demarrage(ContexteCopie& contexte, const fs::path& vers, const fs::path& source,
                           const std::function<std::uint64_t()>& octets) {
    if (!contexte.hors_demarrage) return false;
    const auto lieu = lieu_de_demarrage(contexte.cible, vers, *contexte.hors_demarrage);
    if (!lieu) return false;
    auto& liste = contexte.demarrage;
    auto d = std::find_if(liste.begin(), liste.end(), [&](const auto& x) { return x.lieu == lieu->lieu; });
    if (d == liste.end()) d = liste.insert(liste.end(), {lieu->lieu, source, 0, lieu->powershell, lieu->programme});
    ++d->fichiers;
    contexte.progression().fait.fetch_add(octets());
    return true;
}

// On the restore's thread, in walk order.
void reprendre_lot(ContexteCopie& contexte, LotRestaure& lot, IssueEntree& issue, std::string_view stockage) {
    issue.nombre += lot.traites;
    for (const auto& cle : lot.mis_a_part) issue.mis_a_part.push_back(cle.substr(stockage.size() + 1));
    issue.non_copies += lot.bilan.non_copies.size();
    if (lot.refuse && lot.refuse->fichiers) {
        auto& refuses = issue.refuses;
        const auto meme = std::find_if(refuses.begin(), refuses.end(),
                                       [&](const DossierRefuse& r) { return r.lieu == lot.refuse->lieu; });
        if (meme == refuses.end())
            refuses.push_back(std::move(*lot.refuse));
        else
            meme->fichiers += lot.refuse->fichiers;
    }
    lot.bilan.ajouter_a(contexte);
}

}  // namespace

ContexteCopie::ContexteCopie(fs::path dossier, Progression& progression)
    : ouvriers(AtelierOrdonne::ouvriers_conseilles()),
      dossier_(std::move(dossier)),
      progression_(progression),
      en_cours_(progression) {
    if (auto controle = lire_controle_verifie(dossier_)) {
        controle_ = std::move(*controle);
        controle_lisible_ = true;
    }
    const int fd = ::open(dossier_.empty() ? "." : dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) racine_ = Descripteur(fd);
}

ContexteCopie::~ContexteCopie() = default;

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
    ouvert.juger_avec(juge_dossiers(true));
    return ouvert;
}

JugeDossier ContexteCopie::juge_dossiers(bool ancree) {
    if (!garde_) {
        garde_ = std::make_shared<const GardeEcriture>(cible);
        const Descripteur propre(cible.empty() ? -1 : ::open(cible.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (propre.valide()) proprietaire_ = proprietaire_a_donner(propre.fd());
    }
    const bool lieux_existants = ancree && juger_lieux_existants;
    return [garde = garde_, lieux_existants](int dossier, const struct stat& st, std::string_view nom,
                                             Rencontre rencontre) {
        return garde->refus(dossier, st, nom, rencontre, lieux_existants);
    };
}

AtelierOrdonne& ContexteCopie::atelier() {
    if (!atelier_) atelier_ = std::make_unique<AtelierOrdonne>(ouvriers, lots_par_ouvrier * ouvriers);
    return *atelier_;
}

bool ContexteCopie::attendre() {
    if (!atelier_ || atelier_->attendre()) return true;
    atelier_.reset();
    return false;
}

void ContexteCopie::abandonner() { atelier_.reset(); }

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
    if (!sous.empty()) dessous += (dessous.empty() ? "" : "/") + std::string(sous);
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
    if (cible.empty() || !sous(cible)) {
        if (const auto trouvee = ancre_pour(base)) sous(*trouvee->chemin);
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
                          juge_dossiers(ancree), ancree ? std::move(chemin_racine) : fs::path()};
}

std::string nom_en_conflit(std::string_view nom, unsigned rang) {
    if (rang == 0) return std::string(nom);
    const auto point = nom.rfind('.');
    const std::string marque = rang == 1 ? " (migré)" : " (migré " + std::to_string(rang) + ")";
    // An extension that leaves no room for a character of the name is not one.
    const bool sans_extension = point == std::string_view::npos || point == 0 || nom == ".." ||
                                nom.size() - point + marque.size() >= NAME_MAX;
    std::string_view tige = sans_extension ? nom : nom.substr(0, point);
    const std::string_view extension = sans_extension ? std::string_view() : nom.substr(point);
    // A long name gives up the end of its stem, a whole character at a time, so
    // that the marked name stays within the system's limit.
    if (tige.size() + marque.size() + extension.size() > NAME_MAX) {
        std::size_t garde = NAME_MAX - marque.size() - extension.size();
        while (garde > 0 && (static_cast<unsigned char>(tige[garde]) & 0xC0) == 0x80) --garde;
        tige = tige.substr(0, garde);
    }
    return std::string(tige) + marque + std::string(extension);
}

ResultatCopie copier_fichier_restaure(ContexteCopie& contexte, const fs::path& source, std::string_view cle,
                                      const fs::path& destination, bool ecraser) {
    Progression& p = contexte.progression();
    if (p.annuler.load()) return ResultatCopie::Interrompu;
    p.definir_detail(std::string(cle));
    struct stat st {};
    auto ouverte = ouvrir_source(contexte, source, st);
    if (!ouverte) {
        p.journaliser(remplir("{} : lecture ou écriture impossible", {texte_chemin(destination)}));
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    }
    const fs::path dossier = destination.parent_path();
    std::optional<std::pair<int, fs::path>> verifiee;
    auto fd = contexte.dossier_ecriture(dossier, &verifiee);
    if (!fd) {
        p.journaliser(fd.erreur());
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    }
    std::optional<LieuVerifie> lieu;
    if (verifiee)
        lieu = LieuVerifie{normalise_sans_barre_finale(dossier).native(), verifiee->first, verifiee->second.native()};
    Bilan bilan;
    const auto r = copier_ouvert(contexte, bilan, ouverte->fd(), st, source, cle, *fd, dossier,
                                 destination.filename().native(), ecraser, false, lieu ? &*lieu : nullptr);
    bilan.ajouter_a(contexte);
    return r;
}

namespace {

// Names a Windows target cannot take: Windows could neither open nor remove
// them (a trailing dot or space, a character it reserves, a device name), and
// some would write elsewhere than named (a ":" names a stream of another file).
bool nom_impossible_sous_windows(std::string_view nom) {
    if (nom.empty() || nom.back() == '.' || nom.back() == ' ') return true;
    for (const char c : nom)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)
            return true;
    static constexpr std::string_view appareils[] = {"CON", "PRN", "AUX", "NUL"};
    const std::string b = majuscules_ascii(nom.substr(0, nom.find('.')));
    if (std::find(std::begin(appareils), std::end(appareils), b) != std::end(appareils)) return true;
    return b.size() == 4 && (b.starts_with("COM") || b.starts_with("LPT")) && b[3] >= '0' && b[3] <= '9';
}

// Why files of a stored path are not written on a Windows target: the first
// name of `dessous` ("/"-separated below the folder shown as `affiche`, which
// stands for the last of them), or the file `nom` in it, that Windows cannot
// take; the refusal for them, the source `source` (`profondeur` names below
// the stored path) named the same way. Nothing when all of them may be written.
std::optional<DossierRefuse> refus_de_nom(std::string_view dessous, const fs::path& affiche, const fs::path& source,
                                          std::size_t profondeur, std::string_view nom = {}) {
    static constexpr std::string_view pourquoi = "a un nom que Windows ne peut ni ouvrir ni supprimer";
    if (!nom.empty() && nom_impossible_sous_windows(nom))
        return DossierRefuse{affiche / std::string(nom), std::string(pourquoi), source / std::string(nom)};
    const auto noms = noms_du_chemin(fs::path(std::string(dessous)));
    for (std::size_t i = 0; i < noms.size(); ++i) {
        if (!nom_impossible_sous_windows(noms[i])) continue;
        const std::size_t dessus = noms.size() - 1 - i;
        fs::path lieu = normalise_sans_barre_finale(affiche), depuis = normalise_sans_barre_finale(source);
        for (std::size_t k = 0; k < dessus; ++k) lieu = lieu.parent_path();
        for (std::size_t k = 0; k < std::min(dessus, profondeur); ++k) depuis = depuis.parent_path();
        return DossierRefuse{std::move(lieu), std::string(pourquoi), std::move(depuis)};
    }
    return std::nullopt;
}

// The work of restaurer_entree_puis; false when cancelled, with copies maybe
// still handed out.
bool confier_entree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination, bool ecraser,
                    std::function<void(const IssueEntree&)> fin, const fs::path* a_part) {
    Progression& p = contexte.progression();
    AtelierOrdonne& atelier = contexte.atelier();
    // What the stored path gave, complete once its last lot is taken back.
    struct Etat {
        IssueEntree issue;
        std::function<void(const IssueEntree&)> fin;
    };
    const auto etat = std::make_shared<Etat>();
    etat->fin = std::move(fin);
    // Said after everything handed out before: in order, like the files' lines.
    const auto terminer = [&] {
        return atelier.soumettre([] {},
                                 [&contexte, etat] {
                                     if (etat->issue.refus) {
                                         contexte.progression().journaliser(*etat->issue.refus);
                                         contexte.refus.push_back(*etat->issue.refus);
                                     }
                                     etat->fin(etat->issue);
                                     return true;
                                 });
    };
    const auto refuser = [&](const std::string& texte) {
        etat->issue.refus = texte;
        return terminer();
    };
    auto source = joindre_sous(contexte.dossier(), stockage);
    if (!source) return refuser(source.erreur());
    if (contexte.racine() < 0) return terminer();
    const std::string prefixe(stockage);
    std::uint64_t trouves = 0;
    // Whatever happens below, the listed files that were not there are counted.
    struct Manquants {
        ContexteCopie& c;
        const std::string& stockage;
        const std::uint64_t& trouves;
        ~Manquants() {
            const auto listes = c.controle().nombre_sous(stockage);
            if (listes > trouves) c.manquants += listes - trouves;
        }
    } manquants{contexte, prefixe, trouves};
    const auto reste = [&](std::uint64_t octets) {
        ++contexte.restes;
        p.fait.fetch_add(octets);
    };
    // On a Windows target (see `ContexteCopie::hors_demarrage`), no name
    // Windows cannot take is written.
    const bool windows = contexte.hors_demarrage == SystemeCible::Windows;

    auto present = ouvrir_sous_fd(contexte.racine(), stockage, Ouverture::Quelconque);
    if (!present) {
        // Missing or unreadable: nothing to restore, not an error.
        if (est_lien_refuse(present.erreur())) return refuser(present.erreur());
        return terminer();
    }
    struct stat st {};
    if (::fstat(present->fd(), &st) != 0) return terminer();

    if (S_ISREG(st.st_mode)) {
        if (contexte.controle().contient(prefixe)) ++trouves;
        const std::string nom = source->filename().native();
        if (reste_de_capture(contexte, nom, prefixe)) {
            reste(static_cast<std::uint64_t>(st.st_size));
            return terminer();
        }
        if (contexte.laisses.contains(prefixe)) {
            p.fait.fetch_add(static_cast<std::uint64_t>(st.st_size));
            return terminer();
        }
        if (garder_hors_demarrage(contexte, destination / nom, source->parent_path(),
                                  [&] { return static_cast<std::uint64_t>(st.st_size); }))
            return terminer();
        // One file, copied here: what came before is taken back first.
        if (!atelier.attendre()) return false;
        if (windows && nom_impossible_sous_windows(nom)) {
            p.journaliser(remplir("{} : nom que Windows ne peut ni ouvrir ni supprimer", {texte_chemin(destination / nom)}));
            contexte.non_copies.push_back(prefixe);
            etat->issue.non_copies = 1;
            etat->issue.refuses.push_back(*refus_de_nom("", destination, source->parent_path(), 0, nom));
            etat->issue.refuses.back().fichiers = 1;
            return terminer();
        }
        // Into a folder already there, what Windows would run goes aside.
        fs::path vers = destination;
        if (a_part && (nom_de_logiciel(nom, Sortes::Executables) || debut_de_programme(present->fd()))) {
            auto lieu = atteindre(contexte, destination / nom);
            struct stat la {};
            const double date = st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9 : 0.0;
            const bool deja = lieu && !lieu->lien && lieu->parent.valide();
            if (deja && ::fstatat(lieu->parent.fd(), nom.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0 &&
                inchange(la, static_cast<std::uint64_t>(st.st_size), date)) {
                p.fait.fetch_add(static_cast<std::uint64_t>(st.st_size));
                return terminer();
            }
            if (deja) vers = *a_part;
        }
        const auto r = copier_fichier_restaure(contexte, *source, stockage, vers / nom, ecraser && vers == destination);
        if (r == ResultatCopie::Interrompu) return false;
        if (vers != destination && (r == ResultatCopie::Traite || r == ResultatCopie::Saute))
            etat->issue.mis_a_part.push_back(utf8_avec_remplacement(nom));
        etat->issue.nombre = r == ResultatCopie::Traite && vers == destination ? 1 : 0;
        etat->issue.non_copies = r == ResultatCopie::Echec ? 1 : 0;
        return terminer();
    }
    if (!S_ISDIR(st.st_mode)) return terminer();
    auto racine = ouvrir_sous_fd(contexte.racine(), stockage, Ouverture::Dossier);
    if (!racine) return terminer();

    // Walked folder by folder from descriptors, no list of the whole tree held,
    // depth bounded by memory alone; the folders' files are copied by the
    // workers, which keep going while the next stored paths are walked, and
    // taken back in walk order.
    // Made at the first folder whose destination root can be reached.
    std::shared_ptr<EcrituresParFil> ecritures, ecritures_a_part;
    std::string dessous_a_part;
    std::optional<std::string> erreur_a_part;
    // Shared by the folders of the stored path written outside the target.
    const auto deplace = std::make_shared<std::atomic<bool>>(false);
    bool interrompu = false;
    const auto confier = [&](std::shared_ptr<LotRestaure> lot) {
        return atelier.soumettre([&contexte, ecritures, lot, ecraser] { copier_lot(contexte, ecritures.get(), *lot, ecraser); },
                                 [&contexte, etat, lot, prefixe] {
                                     reprendre_lot(contexte, *lot, etat->issue, prefixe);
                                     return !lot->interrompu;
                                 });
    };
    // A lot of its own for the files that are not written, with why.
    const auto confier_refus = [&](const std::shared_ptr<DossiersLot>& refuse, LotRestaure::Fichier fichier) {
        auto lot = std::make_shared<LotRestaure>();
        lot->dossiers = refuse;
        lot->rang = contexte.prochain_rang();
        lot->etape = contexte.en_cours().etape_courante();
        lot->fichiers.push_back(std::move(fichier));
        return confier(std::move(lot));
    };
    // The walk lists; each file is looked at once, by the worker that opens it.
    // Its size is read here only where it counts as done without a copy.
    const auto taille = [](const DossierVu& vu, const EntreeArbre& f) {
        struct stat st {};
        return ::fstatat(vu.fd, f.chemin_absolu.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                   ? static_cast<std::uint64_t>(st.st_size)
                   : 0;
    };
    const bool complet = parcourir_dossiers(
        racine->fd(), {}, &p.annuler,
        [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
            // Stored names are put back as the text the walk gives, like the keys of controle.json.
            // Names that are not valid text can become the same text as another
            // name, of this folder or of another one: such a folder is copied
            // whole, alone, so that two files never meet on one name at once.
            const bool seul = std::any_of(fichiers.begin(), fichiers.end(), [](const EntreeArbre& f) {
                return f.relatif.find(remplacement_utf8) != std::string::npos;
            });
            if (seul && !atelier.attendre()) return false;
            std::shared_ptr<LotRestaure> lot;
            std::shared_ptr<DossiersLot> dossiers;
            const bool mesure = !seul && fichiers.size() <= petit_dossier;
            for (auto& f : fichiers) {
                std::string cle = remplir("{}/{}", {prefixe, f.relatif});
                if (contexte.controle().contient(cle)) ++trouves;
                if (p.annuler.load()) {
                    interrompu = true;
                    return false;
                }
                if (reste_de_capture(contexte, f.chemin_absolu.native(), cle)) {
                    reste(taille(vu, f));
                    continue;
                }
                if (contexte.laisses.contains(cle)) {
                    p.fait.fetch_add(taille(vu, f));
                    continue;
                }
                if (contexte.hors_demarrage &&
                    garder_hors_demarrage(contexte,
                                          (vu.relatif.empty() ? destination : destination / vu.relatif) /
                                              separer_parent(f.relatif).second,
                                          vu.brut.empty() ? *source : *source / vu.brut, [&] { return taille(vu, f); }))
                    continue;
                if (!dossiers) {
                    auto d = std::make_shared<DossiersLot>();
                    d->affiche = vu.relatif.empty() ? destination : destination / vu.relatif;
                    d->source = *source / vu.brut;
                    d->profondeur = noms_du_chemin(fs::path(vu.brut)).size();
                    d->mode = vu.mode;
                    const int copie = ::fcntl(vu.fd, F_DUPFD_CLOEXEC, 0);
                    d->source_fd = Descripteur(copie);
                    // Where what Windows would run goes, reached once for the stored path.
                    if (a_part && !ecritures_a_part && !erreur_a_part) {
                        if (auto r = contexte.racine_ecriture(*a_part); !r) {
                            erreur_a_part = r.erreur();
                        } else {
                            ecritures_a_part = std::make_shared<EcrituresParFil>(
                                r->fd, r->rencontres, r->meme_montage, r->juge, contexte.proprietaire());
                            dessous_a_part = std::move(r->dessous);
                        }
                    }
                    auto racine = contexte.racine_ecriture(destination);
                    if (!racine) {
                        d->erreur = racine.erreur();
                    } else {
                        if (!ecritures)
                            ecritures = std::make_shared<EcrituresParFil>(racine->fd, racine->rencontres,
                                                                          racine->meme_montage, racine->juge,
                                                                          contexte.proprietaire());
                        d->dessous = std::move(racine->dessous);
                        if (!vu.relatif.empty()) d->dessous += (d->dessous.empty() ? "" : "/") + vu.relatif;
                        if (racine->meme_montage)
                            d->lieu = LieuVerifie{normalise_sans_barre_finale(d->affiche).native(), ecritures->racine(),
                                                  racine->chemin.native(), deplace};
                        if (windows) d->refuse = refus_de_nom(d->dessous, d->affiche, d->source, d->profondeur);
                        if (d->refuse)
                            d->erreur = remplir("{} : nom que Windows ne peut ni ouvrir ni supprimer",
                                                {texte_chemin(d->refuse->lieu)});
                    }
                    if (a_part) {
                        d->a_part = ecritures_a_part;
                        d->affiche_a_part = vu.relatif.empty() ? *a_part : *a_part / vu.relatif;
                        d->dessous_a_part = dessous_a_part;
                        if (!vu.relatif.empty()) d->dessous_a_part += (dessous_a_part.empty() ? "" : "/") + vu.relatif;
                        if (erreur_a_part && !d->erreur) d->erreur = remplir("{} : {}", {texte_chemin(*a_part), *erreur_a_part});
                    }
                    if (copie < 0 && !d->erreur) d->erreur = remplir("{} : {}", {texte_chemin(d->source), texte_errno(errno)});
                    dossiers = std::move(d);
                }
                const std::string_view nom = separer_parent(f.relatif).second;
                if (windows && !dossiers->erreur && nom_impossible_sous_windows(nom)) {
                    if (lot && !confier(std::exchange(lot, {}))) return false;
                    auto refuse = std::make_shared<DossiersLot>();
                    refuse->affiche = dossiers->affiche;
                    refuse->source = dossiers->source;
                    refuse->refuse = refus_de_nom("", dossiers->affiche, dossiers->source, 0, nom);
                    refuse->erreur = remplir("{} : nom que Windows ne peut ni ouvrir ni supprimer",
                                             {texte_chemin(refuse->refuse->lieu)});
                    if (!confier_refus(refuse, {std::move(f.chemin_absolu), std::move(cle), std::string(nom)})) return false;
                    continue;
                }
                const bool gros = mesure && taille(vu, f) >= gros_fichier;
                if (lot && (gros || (!seul && lot->fichiers.size() >= fichiers_par_lot)) &&
                    !confier(std::exchange(lot, {})))
                    return false;
                if (!lot) {
                    lot = std::make_shared<LotRestaure>();
                    lot->dossiers = dossiers;
                    lot->rang = contexte.prochain_rang();
                    lot->etape = contexte.en_cours().etape_courante();
                }
                lot->fichiers.push_back({std::move(f.chemin_absolu), std::move(cle), std::string(nom)});
                if (gros && !confier(std::exchange(lot, {}))) return false;
            }
            if (lot && !confier(std::move(lot))) return false;
            return !seul || atelier.attendre();
        },
        [&](const std::string& relatif, const std::string& erreur) {
            // Said in its place among the files' lines.
            if (atelier.attendre()) p.journaliser(remplir("{} : {}", {texte_chemin(*source / relatif), erreur}));
        },
        false);
    if (interrompu || !complet) return false;
    return terminer();
}

}  // namespace

bool restaurer_entree_puis(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                           bool ecraser, std::function<void(const IssueEntree&)> fin, const fs::path* a_part) {
    if (confier_entree(contexte, stockage, destination, ecraser, std::move(fin), a_part)) return true;
    contexte.abandonner();
    return false;
}

IssueEntree restaurer_entree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                             bool ecraser, const fs::path* a_part) {
    IssueEntree issue;
    issue.interrompu = true;
    if (restaurer_entree_puis(
            contexte, stockage, destination, ecraser, [&](const IssueEntree& i) { issue = i; }, a_part))
        (void)contexte.attendre();
    return issue;
}

bool stockage_present(const ContexteCopie& contexte, const std::vector<std::string>& stockages) {
    for (const auto& stockage : stockages)
        if (ouvrir_sous(contexte.dossier(), stockage, Ouverture::Quelconque)) return true;
    return false;
}

namespace {

// Each file stored at `stockages` but what a cut capture left: its control key,
// its path below the folder it is restored into, its size and time; read from
// the migration folder as the copies read it. False when a stored path cannot
// be read, or `rappel` says so.
bool pour_chaque_stocke(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                        const std::function<bool(const std::string& cle, const std::string& relatif,
                                                 std::uint64_t taille, double date)>& rappel) {
    for (const auto& stockage : stockages) {
        auto source = joindre_sous(contexte.dossier(), stockage);
        if (!source) return false;
        auto present = ouvrir_sous(contexte.dossier(), stockage, Ouverture::Quelconque);
        if (!present) {
            if (est_lien_refuse(present.erreur())) return false;
            continue;
        }
        struct stat st {};
        if (::fstat(present->fd(), &st) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            if (reste_de_capture(contexte, source->filename().native(), stockage)) continue;
            const double date = st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9 : 0.0;
            if (!rappel(stockage, source->filename().native(), static_cast<std::uint64_t>(st.st_size), date))
                return false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        // Read from the folder as the copies read it, never through a link below it.
        auto racine = ouvrir_sous(contexte.dossier(), stockage, Ouverture::Dossier);
        if (!racine) continue;
        bool suite = true;
        parcourir_dossiers(racine->fd(), {}, &contexte.progression().annuler,
                           [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
            for (const auto& f : fichiers) {
                const std::string cle = remplir("{}/{}", {stockage, f.relatif});
                if (reste_de_capture(contexte, f.chemin_absolu.native(), cle)) continue;
                if (!rappel(cle, f.relatif, f.octets, f.date_modif)) return suite = false;
            }
            return true;
        });
        if (!suite) return false;
    }
    return true;
}

}  // namespace

bool deja_en_place(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                   const fs::path& destination) {
    // A folder that is not there, or reached through a link, holds nothing restored.
    auto lieu = atteindre(contexte, destination);
    if (!lieu || lieu->lien || !lieu->parent.valide()) return false;
    std::uint64_t attendus = 0;
    const bool identiques =
        pour_chaque_stocke(contexte, stockages, [&](const std::string&, const std::string& relatif,
                                                    std::uint64_t taille, double date) {
            ++attendus;
            return fichier_inchange(joindre_relatif(destination, relatif), taille, date);
        });
    return identiques && attendus > 0 && parcourir_arborescence(destination).size() == attendus;
}

Descripteur dossier_en_place(const ContexteCopie& contexte, const fs::path& dossier) {
    auto lieu = atteindre(contexte, dossier);
    if (!lieu || lieu->lien || !lieu->parent.valide()) return Descripteur();
    return Descripteur(sans_interruption([&] {
        return ::openat(lieu->parent.fd(), lieu->nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
}

std::optional<std::vector<StockeEnPlace>> stockes_en_place(const ContexteCopie& contexte,
                                                           const std::vector<std::string>& stockages,
                                                           const fs::path& destination) {
    const Descripteur dossier = dossier_en_place(contexte, destination);
    if (!dossier.valide()) return std::nullopt;
    std::vector<StockeEnPlace> vus;
    const bool lus = pour_chaque_stocke(contexte, stockages, [&](const std::string& cle, const std::string& relatif,
                                                                 std::uint64_t taille, double date) {
        // The copy's own test of a file in place, on what the name leads to without a link.
        auto la = ouvrir_sous_fd(dossier.fd(), relatif, Ouverture::Quelconque);
        struct stat st {};
        const bool inchange = la && ::fstat(la->fd(), &st) == 0 && bv::inchange(st, taille, date);
        vus.push_back({cle, relatif, inchange, la || est_lien_refuse(la.erreur())});
        return true;
    });
    if (!lus) return std::nullopt;
    return vus;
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
