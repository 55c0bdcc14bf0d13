#include "restauration/copie.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "commun/arborescence.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/empreinte.hpp"
#include "commun/json_strict.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

bool existe(const fs::path& chemin) {
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0;
}

// 0, or the errno of a rename that must not replace anything at `vers`.
int renommer_sans_remplacer(const fs::path& de, const fs::path& vers) {
    if (::renameat2(AT_FDCWD, de.c_str(), AT_FDCWD, vers.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the check and the rename are then two steps.
    if (existe(vers)) return EEXIST;
    return ::rename(de.c_str(), vers.c_str()) == 0 ? 0 : errno;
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
Resultat<Descripteur> ouvrir_source(const ContexteCopie& contexte, const fs::path& source) {
    std::string_view base = contexte.dossier().native();
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    const std::string_view chemin = source.native();
    if (contexte.racine() >= 0 && base.empty() && source.is_relative())
        return ouvrir_sous_fd(contexte.racine(), chemin, Ouverture::Fichier);
    if (contexte.racine() >= 0 && chemin.size() > base.size() + 1 && chemin.substr(0, base.size()) == base &&
        chemin[base.size()] == '/')
        return ouvrir_sous_fd(contexte.racine(), chemin.substr(base.size() + 1), Ouverture::Fichier);
    const fs::path parent = source.parent_path().empty() ? fs::path(".") : source.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    const Descripteur dossier(fd);
    return ouvrir_sous_fd(dossier.fd(), source.filename().native(), Ouverture::Fichier);
}

// First rang from `depuis` at which nothing exists in the open folder.
unsigned premier_libre(int dossier, const std::string& nom, unsigned depuis) {
    unsigned rang = depuis;
    struct stat st {};
    while (::fstatat(dossier, nom_en_conflit(nom, rang).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ++rang;
    return rang;
}

// The same size and a time within 2 s, for a regular file of the folder itself.
bool inchange_dans(int dossier, const std::string& nom, std::uint64_t taille, double date) {
    struct stat st {};
    if (::fstatat(dossier, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != taille) return false;
    const double la = st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9 : 0.0;
    return std::fabs(la - date) < 2.0;
}

// One open source file to the name `nom` of the open folder `dossier` (shown as `affiche`).
ResultatCopie copier_ouvert(ContexteCopie& contexte, int fd_source, const fs::path& source, std::string_view cle,
                            int dossier, const fs::path& affiche, const std::string& nom, bool ecraser) {
    Progression& p = contexte.progression();
    const auto echouer = [&](std::string ligne) {
        p.journaliser(std::move(ligne));
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    };
    struct stat st {};
    if (::fstat(fd_source, &st) != 0) return echouer(remplir("{} : {}", {texte_chemin(source), texte_errno(errno)}));
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    const double date =
        st.st_mtim.tv_sec >= 0 ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 : 0.0;

    if (inchange_dans(dossier, nom, taille, date)) {
        if (p.annuler.load()) return ResultatCopie::Interrompu;
        p.fait.fetch_add(taille);
        return ResultatCopie::Saute;
    }

    unsigned rang = ecraser ? 0 : premier_libre(dossier, nom, 0);
    std::string final = nom_en_conflit(nom, rang);
    const auto attendue = contexte.controle().empreinte(cle);
    // Created afresh in the folder itself, whatever stood under its name.
    FichierTemporaire temporaire(dossier, final);
    if (!temporaire.ouvert()) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(temporaire.erreur())}));
    const int fd = temporaire.fd();

    Hacheur hacheur;
    char* tampon = contexte.tampon();
    for (;;) {
        const ssize_t lu = ::read(fd_source, tampon, bloc_restauration);
        if (lu < 0 && errno == EINTR) continue;
        if (lu < 0) return echouer(remplir("{} : {}", {texte_chemin(source), texte_errno(errno)}));
        if (lu == 0) break;
        const auto n = static_cast<std::size_t>(lu);
        hacheur.ajouter(tampon, n);
        if (!ecrire_tout(fd, tampon, n)) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(errno)}));
        if (p.annuler.load()) return ResultatCopie::Interrompu;
        p.fait.fetch_add(n);
    }
    // Set on the open file: the time survives the rename.
    if (st.st_mtim.tv_sec > 0) {
        const timespec temps[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(fd, temps);
    }
    if (const int e = temporaire.fermer(); e != 0)
        return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(e)}));

    const bool differe = attendue && hacheur.hex() != *attendue;
    struct stat la {};
    // Only an intact copy may take the place of what is there.
    const bool remplacer =
        ecraser && !(differe && ::fstatat(dossier, final.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0);
    if (ecraser && !remplacer) {
        rang = premier_libre(dossier, nom, 1);
        final = nom_en_conflit(nom, rang);
    }
    int erreur = temporaire.renommer(final, remplacer);
    while (!remplacer && erreur == EEXIST) {
        rang = premier_libre(dossier, nom, rang + 1);
        final = nom_en_conflit(nom, rang);
        erreur = temporaire.renommer(final, false);
    }
    if (erreur != 0) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(erreur)}));
    if (differe) contexte.non_intacts.emplace_back(cle);
    return ResultatCopie::Traite;
}


}  // namespace

ContexteCopie::ContexteCopie(fs::path dossier, Progression& progression)
    : dossier_(std::move(dossier)), progression_(progression), tampon_(new char[bloc_restauration]) {
    if (auto controle = lire_controle_verifie(dossier_)) {
        controle_ = std::move(*controle);
        controle_lisible_ = true;
    }
    const int fd = ::open(dossier_.empty() ? "." : dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) racine_ = Descripteur(fd);
}

Resultat<int> ContexteCopie::dossier_ecriture(const fs::path& dossier) { return dossier_ecriture(dossier, ""); }

Resultat<int> ContexteCopie::dossier_ecriture(const fs::path& base, std::string_view sous) {
    fs::path racine = base;
    std::string dessous;
    if (!cible.empty()) {
        const fs::path relatif = base.lexically_normal().lexically_relative(cible.lexically_normal());
        if (!relatif.empty() && *relatif.begin() != "..") {
            racine = cible;
            if (relatif != ".") dessous = relatif.generic_string();
            while (!dessous.empty() && dessous.back() == '/') dessous.pop_back();
        }
    }
    if (!sous.empty()) dessous += (dessous.empty() ? "" : "/") + std::string(sous);
    const fs::path dossier = sous.empty() ? base : base / sous;
    if (!ecriture_ || racine_ecriture_ != racine) {
        ecriture_.reset();
        // The root itself is the user's choice: reached as it is, created when missing.
        std::error_code ec, ec_dossier;
        fs::create_directories(racine, ec);
        if (ec && !fs::is_directory(racine, ec_dossier)) return echec(remplir("{} : {}", {texte_chemin(racine), ec.message()}));
        auto ouvert = DossierEcriture::ouvrir(racine);
        if (!ouvert) return echec(remplir("{} : {}", {texte_chemin(racine), ouvert.erreur()}));
        ecriture_ = std::make_unique<DossierEcriture>(std::move(*ouvert));
        racine_ecriture_ = racine;
    }
    auto fd = ecriture_->dossier(dessous);
    if (!fd) return echec(remplir("{} : {}", {texte_chemin(dossier), fd.erreur()}));
    return *fd;
}

std::string nom_en_conflit(std::string_view nom, unsigned rang) {
    if (rang == 0) return std::string(nom);
    const auto point = nom.rfind('.');
    const bool sans_extension = point == std::string_view::npos || point == 0 || nom == "..";
    const std::string_view tige = sans_extension ? nom : nom.substr(0, point);
    const std::string_view extension = sans_extension ? std::string_view() : nom.substr(point);
    const std::string marque = rang == 1 ? " (migré)" : " (migré " + std::to_string(rang) + ")";
    return std::string(tige) + marque + std::string(extension);
}

ResultatCopie copier_fichier_restaure(ContexteCopie& contexte, const fs::path& source, std::string_view cle,
                                      const fs::path& destination, bool ecraser) {
    Progression& p = contexte.progression();
    if (p.annuler.load()) return ResultatCopie::Interrompu;
    p.definir_detail(std::string(cle));
    auto ouverte = ouvrir_source(contexte, source);
    if (!ouverte) {
        p.journaliser(remplir("{} : lecture ou écriture impossible", {texte_chemin(destination)}));
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    }
    const fs::path dossier = destination.parent_path();
    auto fd = contexte.dossier_ecriture(dossier);
    if (!fd) {
        p.journaliser(fd.erreur());
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    }
    return copier_ouvert(contexte, ouverte->fd(), source, cle, *fd, dossier, destination.filename().native(), ecraser);
}

IssueEntree restaurer_entree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                             bool ecraser) {
    IssueEntree issue;
    Progression& p = contexte.progression();
    const auto refuser = [&](const std::string& texte) {
        p.journaliser(texte);
        contexte.refus.push_back(texte);
        issue.refus = texte;
        return issue;
    };
    auto source = joindre_sous(contexte.dossier(), stockage);
    if (!source) return refuser(source.erreur());
    if (contexte.racine() < 0) return issue;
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

    auto present = ouvrir_sous_fd(contexte.racine(), stockage, Ouverture::Quelconque);
    if (!present) {
        // Missing or unreadable: nothing to restore, not an error.
        if (est_lien_refuse(present.erreur())) return refuser(present.erreur());
        return issue;
    }
    struct stat st {};
    if (::fstat(present->fd(), &st) != 0) return issue;

    if (S_ISREG(st.st_mode)) {
        if (contexte.controle().contient(prefixe)) ++trouves;
        const auto r = copier_fichier_restaure(contexte, *source, stockage, destination / source->filename(), ecraser);
        issue.interrompu = r == ResultatCopie::Interrompu;
        issue.nombre = r == ResultatCopie::Traite ? 1 : 0;
        return issue;
    }
    if (!S_ISDIR(st.st_mode)) return issue;
    auto racine = ouvrir_sous_fd(contexte.racine(), stockage, Ouverture::Dossier);
    if (!racine) return issue;

    // Walked and copied folder by folder from descriptors: no list of the whole
    // tree is held, and depth is bounded by memory alone.
    bool interrompu = false;
    const bool complet = parcourir_dossiers(
        racine->fd(), {}, &p.annuler,
        [&](const DossierVu& vu, std::vector<FichierVu>& fichiers) {
            // Stored names are put back as the text the walk gives, like the keys of controle.json.
            const fs::path dossier = vu.relatif.empty() ? destination : destination / vu.relatif;
            std::optional<Resultat<int>> cible;
            for (const auto& f : fichiers) {
                // Leftover of an unfinished write.
                if (finit_par(f.relatif, ".qmxpart")) continue;
                const std::string cle = remplir("{}/{}", {prefixe, f.relatif});
                if (contexte.controle().contient(cle)) ++trouves;
                if (p.annuler.load()) {
                    interrompu = true;
                    return false;
                }
                p.definir_detail(cle);
                if (!cible) {
                    cible = contexte.dossier_ecriture(destination, vu.relatif);
                    // Said once for the folder; each of its files is listed.
                    if (!*cible) p.journaliser(cible->erreur());
                }
                if (!*cible) {
                    contexte.non_copies.push_back(cle);
                    continue;
                }
                auto ouvert = ouvrir_sous_fd(vu.fd, f.nom, Ouverture::Fichier);
                const fs::path chemin_source = *source / vu.brut / f.nom;
                if (!ouvert) {
                    p.journaliser(remplir("{} : {}", {texte_chemin(chemin_source), ouvert.erreur()}));
                    contexte.non_copies.push_back(cle);
                    continue;
                }
                const std::string nom(separer_parent(f.relatif).second);
                const auto r = copier_ouvert(contexte, ouvert->fd(), chemin_source, cle, **cible, dossier, nom, ecraser);
                if (r == ResultatCopie::Interrompu) {
                    interrompu = true;
                    return false;
                }
                if (r == ResultatCopie::Traite) ++issue.nombre;
            }
            return true;
        },
        [&](const std::string& relatif, const std::string& erreur) {
            p.journaliser(remplir("{} : {}", {texte_chemin(*source / relatif), erreur}));
        });
    issue.interrompu = interrompu || !complet;
    return issue;
}

bool stockage_present(const ContexteCopie& contexte, const std::vector<std::string>& stockages) {
    for (const auto& stockage : stockages)
        if (ouvrir_sous(contexte.dossier(), stockage, Ouverture::Quelconque)) return true;
    return false;
}

bool deja_en_place(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                   const fs::path& destination) {
    std::uint64_t attendus = 0;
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
            const auto [taille, date] = taille_et_date_modif(*source);
            if (!fichier_inchange(destination / source->filename(), taille, date)) return false;
            ++attendus;
            continue;
        }
        for (const auto& e : parcourir_arborescence(*source)) {
            if (finit_par(e.relatif, ".qmxpart")) continue;
            if (!fichier_inchange(joindre_relatif(destination, e.relatif), e.octets, e.date_modif)) return false;
            ++attendus;
        }
    }
    return attendus > 0 && parcourir_arborescence(destination).size() == attendus;
}

Resultat<std::optional<fs::path>> mettre_de_cote(const fs::path& dossier) {
    std::error_code ec;
    fs::directory_iterator liste(dossier, ec);
    if (ec || liste == fs::directory_iterator()) return std::optional<fs::path>();
    std::string base = dossier.native();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string date = date_locale("%Y%m%d-%H%M");
    int erreur = EEXIST;
    // Two restores within the same minute must not meet on one name.
    for (unsigned n = 1; n < 1000 && (erreur == EEXIST || erreur == ENOTEMPTY); ++n) {
        const std::string suffixe = n == 1 ? date : date + "-" + std::to_string(n);
        const fs::path cible = remplir("{}.avant-migration-{}", {base, suffixe});
        erreur = renommer_sans_remplacer(dossier, cible);
        if (erreur == 0) return std::optional<fs::path>(cible);
    }
    return echec(remplir("{} : {}", {texte_chemin(dossier), texte_errno(erreur)}));
}

}  // namespace bv
