#include "restauration/copie.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::optional<Controle> lire_controle_verifie(const fs::path& dossier) {
    auto texte = lire_fichier_sous(dossier, "controle.json");
    if (!texte || !utf8_valide(*texte)) return std::nullopt;
    auto controle = depuis_json_strict<Controle>(*texte);
    if (!controle) return std::nullopt;
    std::erase_if(*controle, [](const auto& entree) { return !verifier_relatif(entree.first).ok(); });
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

// First rang from `depuis` at which nothing exists in `dossier`.
unsigned premier_libre(const fs::path& dossier, const std::string& nom, unsigned depuis) {
    unsigned rang = depuis;
    while (existe(dossier / nom_en_conflit(nom, rang))) ++rang;
    return rang;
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
    const auto echouer = [&](std::string ligne) {
        p.journaliser(std::move(ligne));
        contexte.non_copies.emplace_back(cle);
        return ResultatCopie::Echec;
    };

    p.definir_detail(std::string(cle));
    auto ouverte = ouvrir_source(contexte, source);
    if (!ouverte) return echouer(remplir("{} : lecture ou écriture impossible", {texte_chemin(destination)}));
    const int fd_source = ouverte->fd();
    struct stat st {};
    if (::fstat(fd_source, &st) != 0) return echouer(remplir("{} : {}", {texte_chemin(source), texte_errno(errno)}));
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    const double date =
        st.st_mtim.tv_sec >= 0 ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 : 0.0;

    if (fichier_inchange(destination, taille, date)) {
        if (p.annuler.load()) return ResultatCopie::Interrompu;
        p.fait.fetch_add(taille);
        return ResultatCopie::Saute;
    }

    const fs::path dossier = destination.parent_path();
    const std::string nom = destination.filename().native();
    unsigned rang = ecraser ? 0 : premier_libre(dossier, nom, 0);
    fs::path final = dossier / nom_en_conflit(nom, rang);

    std::error_code ec, ec_dossier;
    fs::create_directories(dossier, ec);
    // Not the throwing test: a folder that cannot even be examined (a name too
    // long, a loop of links) is one file's failure, not the end of the restore.
    if (ec && !fs::is_directory(dossier, ec_dossier))
        return echouer(remplir("{} : {}", {texte_chemin(dossier), ec.message()}));

    const auto attendue = contexte.controle().find(std::string(cle));
    const fs::path temporaire = final.native() + ".qmxpart";
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return echouer(remplir("{} : lecture ou écriture impossible", {texte_chemin(final)}));
    const auto abandonner = [&] {
        ::close(fd);
        ::unlink(temporaire.c_str());
    };

    Hacheur hacheur;
    char* tampon = contexte.tampon();
    for (;;) {
        const ssize_t lu = ::read(fd_source, tampon, bloc_restauration);
        if (lu < 0 && errno == EINTR) continue;
        if (lu < 0) {
            const int e = errno;
            abandonner();
            return echouer(remplir("{} : {}", {texte_chemin(source), texte_errno(e)}));
        }
        if (lu == 0) break;
        const auto n = static_cast<std::size_t>(lu);
        hacheur.ajouter(tampon, n);
        if (!ecrire_tout(fd, tampon, n)) {
            const int e = errno;
            abandonner();
            return echouer(remplir("{} : {}", {texte_chemin(final), texte_errno(e)}));
        }
        if (p.annuler.load()) {
            abandonner();
            return ResultatCopie::Interrompu;
        }
        p.fait.fetch_add(n);
    }
    // Set on the open file: the time survives the rename.
    if (st.st_mtim.tv_sec > 0) {
        const timespec temps[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(fd, temps);
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temporaire.c_str());
        return echouer(remplir("{} : {}", {texte_chemin(final), texte_errno(e)}));
    }

    const bool differe = attendue != contexte.controle().end() && hacheur.hex() != attendue->second;
    // Only an intact copy may take the place of what is there.
    const bool remplacer = ecraser && !(differe && existe(final));
    if (ecraser && !remplacer) {
        rang = premier_libre(dossier, nom, 1);
        final = dossier / nom_en_conflit(nom, rang);
    }
    int erreur = 0;
    if (remplacer) {
        erreur = ::rename(temporaire.c_str(), final.c_str()) == 0 ? 0 : errno;
    } else {
        while ((erreur = renommer_sans_remplacer(temporaire, final)) == EEXIST) {
            rang = premier_libre(dossier, nom, rang + 1);
            final = dossier / nom_en_conflit(nom, rang);
        }
    }
    if (erreur != 0) {
        ::unlink(temporaire.c_str());
        return echouer(remplir("{} : {}", {texte_chemin(final), texte_errno(erreur)}));
    }
    if (differe) contexte.non_intacts.emplace_back(cle);
    return ResultatCopie::Traite;
}

IssueEntree restaurer_entree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                             bool ecraser) {
    IssueEntree issue;
    const auto refuser = [&](const std::string& texte) {
        contexte.progression().journaliser(texte);
        contexte.refus.push_back(texte);
        issue.refus = texte;
        return issue;
    };
    auto source = joindre_sous(contexte.dossier(), stockage);
    if (!source) return refuser(source.erreur());
    if (contexte.racine() < 0) return issue;
    auto present = ouvrir_sous_fd(contexte.racine(), stockage, Ouverture::Quelconque);
    if (!present) {
        // Missing or unreadable: nothing to restore, not an error.
        if (est_lien_refuse(present.erreur())) return refuser(present.erreur());
        return issue;
    }
    struct stat st {};
    if (::fstat(present->fd(), &st) != 0) return issue;

    if (S_ISREG(st.st_mode)) {
        const auto r = copier_fichier_restaure(contexte, *source, stockage, destination / source->filename(), ecraser);
        issue.interrompu = r == ResultatCopie::Interrompu;
        issue.nombre = r == ResultatCopie::Traite ? 1 : 0;
        return issue;
    }
    if (!S_ISDIR(st.st_mode)) return issue;

    const auto entrees = parcourir_arborescence(*source, {}, &contexte.progression().annuler);
    if (contexte.progression().annuler.load()) {
        issue.interrompu = true;
        return issue;
    }
    for (const auto& e : entrees) {
        // Leftover of an unfinished write.
        if (finit_par(e.relatif, ".qmxpart")) continue;
        const std::string cle = remplir("{}/{}", {stockage, e.relatif});
        const auto r =
            copier_fichier_restaure(contexte, e.chemin_absolu, cle, joindre_relatif(destination, e.relatif), ecraser);
        if (r == ResultatCopie::Interrompu) {
            issue.interrompu = true;
            return issue;
        }
        if (r == ResultatCopie::Traite) ++issue.nombre;
    }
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
