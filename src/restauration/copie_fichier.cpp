// The writing of one file of a restore: hashed while copied, written aside
// under a temporary name and renamed into place, beside an existing different
// file under a conflict name, or left alone when it is there already.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/identite.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "modele/empreinte.hpp"
#include "modele/hachage_blocs.hpp"
#include "restauration/copie_interne.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace copie {

namespace {

constexpr std::uint64_t ecriture_anticipee = 8u << 20;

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

// What stands under the name `nom` of the open folder, when it is already the
// stored file (`Saute`) or a copy an earlier restore kept beside a different
// one; nothing when the file is to be written.
std::optional<ResultatCopie> deja_la(const ContexteCopie& contexte, Bilan& bilan, int dossier, const std::string& nom,
                                     const struct stat& deja, const struct stat& st, std::string_view cle,
                                     int fd_source, bool ecraser) {
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    if (inchange(deja, taille, date_modif_de(st))) return ResultatCopie::Saute;
    // Kept beside a different file by an earlier restore: not copied once more.
    if (ecraser) return std::nullopt;
    const auto deja_copie = copie_en_conflit(contexte, dossier, nom, taille, cle, fd_source);
    if (deja_copie == CopieEnConflit::Interrompu) return ResultatCopie::Interrompu;
    if (deja_copie == CopieEnConflit::Trouvee) {
        ++bilan.a_cote;
        return ResultatCopie::Saute;
    }
    return std::nullopt;
}

// Room kept in a database's name, at a conflict rank, for its journals' suffixes.
constexpr std::size_t place_journal = 8;

bool cible_windows(const ContexteCopie& contexte) { return contexte.hors_demarrage == SystemeCible::Windows; }

// Something stands in the open folder under a journal's name of `nom`, found
// through `noms` when given (the names of that folder).
bool journal_present(const ContexteCopie& contexte, int dossier, const std::string& nom, const NomsEnPlace* noms) {
    const NomsEnPlace ici(cible_windows(contexte));
    const NomsEnPlace& la = noms ? *noms : ici;
    return std::any_of(suffixes_journal.begin(), suffixes_journal.end(),
                       [&](std::string_view s) { return la.statut(dossier, nom + std::string(s)).has_value(); });
}

// A file being written under a temporary name of the open folder `dossier`,
// removed again unless it was put in place. One that cannot be removed once
// its copy failed (a disk turned read-only meanwhile) is named in the report,
// for the person to remove.
struct TemporaireSuivi {
    TemporaireSuivi(Bilan& bilan, int dossier, const Don& don, const fs::path& affiche, const std::string& final,
                    const struct stat& st)
        : t(dossier, final, Droits::depuis(st.st_mode, 0).fichier, don),
          bilan(bilan),
          affiche(affiche) {}
    ~TemporaireSuivi() {
        if (const int e = t.abandonner(); e != 0 && e != ENOENT)
            bilan.temporaires.push_back(remplir("{} ({})", {texte_chemin(affiche / t.nom_temporaire()), texte_errno(e)}));
    }
    TemporaireSuivi(const TemporaireSuivi&) = delete;
    TemporaireSuivi& operator=(const TemporaireSuivi&) = delete;

    FichierTemporaire t;
    Bilan& bilan;
    const fs::path& affiche;
};

// What came of writing a file whole into its temporary.
struct Ecrit {
    std::optional<std::string> echec;  // the log line
    bool interrompu = false;
    std::string empreinte;  // hexadecimal
};

// The open source `fd_source`, of status `st`, written whole into `t` (shown as
// `vers`) and hashed on the way, then given the source's time and closed.
Ecrit ecrire_temporaire(const ContexteCopie& contexte, int fd_source, const struct stat& st, const fs::path& source,
                        FichierTemporaire& t, const fs::path& vers) {
    Progression& p = contexte.progression();
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    const int fd = t.fd();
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
        if (lu < 0) return {remplir("{} : {}", {texte_chemin(source), texte_errno(errno)})};
        if (lu == 0) break;
        const auto n = static_cast<std::size_t>(lu);
        hachage.confier(n);
        if (!ecrire_tout(fd, tampon, n)) return {remplir("{} : {}", {texte_chemin(vers), texte_errno(errno)})};
        if (p.annuler.load()) return {.interrompu = true};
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
    if (const int e = t.fermer(); e != 0) return {remplir("{} : {}", {texte_chemin(vers), texte_errno(e)})};
    return {.empreinte = hachage.hex()};
}

}  // namespace

bool inchange(const struct stat& st, std::uint64_t taille, double date) {
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != taille) return false;
    return std::fabs(date_modif_de(st) - date) < 2.0;
}

std::optional<struct stat> NomsEnPlace::statut(int dossier, const std::string& nom) const {
    std::string lu = nom;
    if (windows_) {
        const std::lock_guard garde(verrou_);
        if (!noms_) {
            noms_.emplace();
            for (auto& n : noms_du_dossier(dossier)) noms_->emplace(nom_windows(n), std::move(n));
        }
        const auto trouve = noms_->find(nom_windows(nom));
        if (trouve == noms_->end()) return std::nullopt;
        lu = trouve->second;
    }
    struct stat st {};
    if (::fstatat(dossier, lu.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool deja_en_place_inchange(int dossier, const std::string& nom, const struct stat& st, Progression& p) {
    struct stat la {};
    const auto taille = static_cast<std::uint64_t>(st.st_size);
    if (::fstatat(dossier, nom.c_str(), &la, AT_SYMLINK_NOFOLLOW) != 0 || !inchange(la, taille, date_modif_de(st)))
        return false;
    p.fait.fetch_add(taille);
    return true;
}

void Bilan::ajouter_a(ContexteCopie& contexte) {
    for (auto& l : lignes) contexte.progression().journaliser(std::move(l));
    for (auto& c : non_intacts) contexte.non_intacts.push_back(std::move(c));
    for (auto& c : non_copies) contexte.non_copies.push_back(std::move(c));
    for (auto& t : temporaires) contexte.temporaires_laisses.push_back(std::move(t));
    for (auto& c : bases_gardees) contexte.bases_gardees.push_back(std::move(c));
    contexte.a_cote += std::exchange(a_cote, 0);
    lignes.clear();
    non_intacts.clear();
    non_copies.clear();
    temporaires.clear();
    bases_gardees.clear();
}

// One open source file, of status `st`, to the name `nom` of the open folder
// `dossier` (shown as `affiche`), which this run made when `neuf`; with `lieu`,
// put in place only while that folder is still where it was checked.
ResultatCopie copier_ouvert(const ContexteCopie& contexte, Bilan& bilan, int fd_source, const struct stat& st,
                            const fs::path& source, std::string_view cle, int dossier, const Don& don,
                            const fs::path& affiche, const std::string& nom, bool ecraser, bool neuf,
                            const LieuVerifie* lieu,
                            const NomsEnPlace* noms) {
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
    // A journal stored without its database goes only where no database stands
    // at its database's name: it would become that database's journal.
    if (!neuf)
        if (const auto journal = nom_journal(nom, cible_windows(contexte)))
            return copier_groupe(contexte, bilan, {MembreGroupe{fd_source, st, source, cle, nom}}, dossier, don, affiche,
                                 lieu, journal->base);
    struct stat deja {};
    const bool existe = regarder && ::fstatat(dossier, nom.c_str(), &deja, AT_SYMLINK_NOFOLLOW) == 0;
    if (existe) {
        if (const auto r = deja_la(contexte, bilan, dossier, nom, deja, st, cle, fd_source, ecraser)) {
            if (*r == ResultatCopie::Saute && p.annuler.load()) return ResultatCopie::Interrompu;
            if (*r == ResultatCopie::Saute) p.fait.fetch_add(taille);
            return *r;
        }
    }

    // Journals of this PC beside its name would be taken for its own: the
    // database goes in place as a group, beside them.
    if (!neuf && journal_present(contexte, dossier, nom, noms))
        return copier_groupe(contexte, bilan, {MembreGroupe{fd_source, st, source, cle, nom}}, dossier, don, affiche, lieu,
                             nom);

    unsigned rang = ecraser || !existe ? 0 : premier_libre(dossier, nom, 1);
    std::string final = nom_en_conflit(nom, rang);
    const auto attendue = contexte.controle().empreinte(cle);
    // Created afresh in the folder itself, under a name nothing else stands under.
    TemporaireSuivi temporaire(bilan, dossier, don, affiche, final, st);
    if (!temporaire.t.ouvert())
        return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(temporaire.t.erreur())}));
    const auto ecrit = ecrire_temporaire(contexte, fd_source, st, source, temporaire.t, affiche / final);
    if (ecrit.interrompu) return ResultatCopie::Interrompu;
    if (ecrit.echec) return echouer(*ecrit.echec);

    if (lieu)
        if (auto refus = lieu->refus(dossier)) return echouer(std::move(*refus));
    const bool differe = attendue && ecrit.empreinte != *attendue;
    struct stat la {};
    // Only an intact copy may take the place of what is there.
    const bool remplacer =
        ecraser && !(differe && ::fstatat(dossier, final.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0);
    if (ecraser && !remplacer) {
        rang = premier_libre(dossier, nom, 1);
        final = nom_en_conflit(nom, rang);
    }
    int erreur = temporaire.t.renommer(final, remplacer);
    if (!regarder && erreur == EEXIST) {
        // Something took the name after all (two stored paths into one folder):
        // judged as if it had been looked at first.
        if (::fstatat(dossier, nom.c_str(), &deja, AT_SYMLINK_NOFOLLOW) == 0)
            if (const auto r = deja_la(contexte, bilan, dossier, nom, deja, st, cle, fd_source, false)) return *r;
    }
    while (!remplacer && erreur == EEXIST) {
        rang = premier_libre(dossier, nom, rang + 1);
        final = nom_en_conflit(nom, rang);
        erreur = temporaire.t.renommer(final, false);
    }
    if (erreur != 0) return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(erreur)}));
    if (differe) bilan.non_intacts.emplace_back(cle);
    if (rang > 0) ++bilan.a_cote;
    return ResultatCopie::Traite;
}

ResultatCopie copier_groupe(const ContexteCopie& contexte, Bilan& bilan, const std::vector<MembreGroupe>& membres,
                            int dossier, const Don& don, const fs::path& affiche, const LieuVerifie* lieu,
                            std::string_view base) {
    Progression& p = contexte.progression();
    const bool windows = cible_windows(contexte);
    // Each member's suffix as stored, and its place among the group's names: 0
    // the database, 1 + s the journal of `suffixes_journal[s]`.
    std::vector<std::string_view> suffixes(membres.size());
    std::array<std::optional<std::size_t>, 1 + suffixes_journal.size()> membre_a;
    for (std::size_t i = 0; i < membres.size(); ++i) {
        const std::string_view nom = membres[i].nom;
        const auto journal = nom == base ? std::nullopt : nom_journal(nom, windows);
        if (journal) suffixes[i] = nom.substr(journal->base.size());
        membre_a[journal ? 1 + journal->suffixe : 0] = i;
    }
    // Each file's name at `rang`: its database's and its own suffix.
    const auto nom_au_rang = [&](unsigned rang, std::string_view s) {
        return nom_en_conflit(base, rang, place_journal) + std::string(s);
    };
    const auto nom_du_membre = [&](unsigned rang, std::size_t i) { return nom_au_rang(rang, suffixes[i]); };
    // A failure leaves every file of the group out; `fautif` (when one of
    // them) is the one that could not be written.
    const auto echouer = [&](std::string ligne, std::size_t fautif, unsigned rang) {
        bilan.lignes.push_back(std::move(ligne));
        for (std::size_t i = 0; i < membres.size(); ++i) {
            if (fautif < membres.size() && i != fautif)
                bilan.lignes.push_back(
                    remplir("{} : non copié : une base de données et ses journaux vont en place ensemble, et {} ne "
                            "l'a pas pu",
                            {texte_chemin(affiche / nom_du_membre(rang, i)), utf8_avec_remplacement(membres[fautif].nom)}));
            bilan.non_copies.emplace_back(membres[i].cle);
        }
        return ResultatCopie::Echec;
    };

    // What stands at a rank's names, each judged for what it is: nothing
    // (`Libre`); the stored members, each unchanged, and nothing else
    // (`EnPlace`: an earlier restore put them there); some of them so, the
    // others missing (`Partiel`: an earlier restore was cut before it put them
    // all, and they go in now); anything else is another state (`Pris`). A
    // member that should stand and does not never passes for one in place.
    enum class Rang { Libre, EnPlace, Partiel, Pris };
    struct Vu {
        Rang rang;
        std::vector<bool> debout;  // per member: standing unchanged
    };
    const NomsEnPlace la(windows);
    const auto regarder = [&](unsigned rang) {
        Vu vu{Rang::Libre, std::vector<bool>(membres.size(), false)};
        bool libre = true, tous = true, siens = true;
        for (std::size_t k = 0; k < membre_a.size(); ++k) {
            const auto m = membre_a[k];
            const std::string nom =
                m ? nom_du_membre(rang, *m) : nom_au_rang(rang, k == 0 ? std::string_view() : suffixes_journal[k - 1]);
            const auto st = la.statut(dossier, nom);
            if (!st) {
                tous = tous && !m;
                continue;
            }
            libre = false;
            if (!m || !inchange(*st, static_cast<std::uint64_t>(membres[*m].st.st_size), date_modif_de(membres[*m].st))) {
                siens = false;
                continue;
            }
            vu.debout[*m] = true;
        }
        vu.rang = libre ? Rang::Libre : !siens ? Rang::Pris : tous ? Rang::EnPlace : Rang::Partiel;
        return vu;
    };
    const auto premier_rang = [&](unsigned depuis) {
        for (unsigned rang = depuis;; ++rang)
            if (auto vu = regarder(rang); vu.rang != Rang::Pris) return std::pair{rang, std::move(vu)};
    };
    // The group went beside what stands at its own names.
    const auto garder = [&](unsigned rang) {
        if (rang == 0) return;
        // A journal stored alone is told by its database's name.
        const std::string_view cle = membres.front().cle;
        bilan.bases_gardees.emplace_back(membre_a[0] ? cle : cle.substr(0, cle.size() - suffixes.front().size()));
    };
    const auto en_place = [&](unsigned rang) {
        if (p.annuler.load()) return ResultatCopie::Interrompu;
        for (const auto& m : membres) p.fait.fetch_add(static_cast<std::uint64_t>(m.st.st_size));
        garder(rang);
        return ResultatCopie::Saute;
    };

    unsigned rang = 0;
    Vu vu;
    std::tie(rang, vu) = premier_rang(0);
    if (vu.rang == Rang::EnPlace) return en_place(rang);

    // Each one written whole aside first: none goes in place unless all can.
    std::vector<std::unique_ptr<TemporaireSuivi>> temporaires;
    std::vector<bool> differe;
    for (std::size_t i = 0; i < membres.size(); ++i) {
        const MembreGroupe& m = membres[i];
        const std::string final = nom_du_membre(rang, i);
        auto& t = temporaires.emplace_back(std::make_unique<TemporaireSuivi>(bilan, dossier, don, affiche, final, m.st))->t;
        if (!t.ouvert())
            return echouer(remplir("{} : {}", {texte_chemin(affiche / final), texte_errno(t.erreur())}), i, rang);
        const auto ecrit = ecrire_temporaire(contexte, m.fd, m.st, m.source, t, affiche / final);
        if (ecrit.interrompu) return ResultatCopie::Interrompu;
        if (ecrit.echec) return echouer(*ecrit.echec, i, rang);
        const auto attendue = contexte.controle().empreinte(m.cle);
        differe.push_back(attendue && ecrit.empreinte != *attendue);
    }
    if (lieu)
        if (auto refus = lieu->refus(dossier)) return echouer(std::move(*refus), membres.size(), rang);

    // Journals first, the database last, as every road puts a group in place;
    // what stands there already of this group, unchanged, stays as it is.
    for (;;) {
        std::vector<MembreAPoser> poses;
        for (std::size_t i = 0; i < membres.size(); ++i)
            if (!vu.debout[i]) poses.push_back({&temporaires[i]->t, nom_du_membre(rang, i), membre_a[0] == i});
        const auto echec = poser_groupe(dossier, poses, {}, false, true);
        if (!echec) break;
        // A name taken meanwhile, before anything went in place: the next free rank.
        if (echec->intact && echec->erreur == EEXIST) {
            std::tie(rang, vu) = premier_rang(rang + 1);
            if (vu.rang == Rang::EnPlace) return en_place(rang);
            continue;
        }
        std::size_t fautif = membres.size();
        for (std::size_t i = 0; i < membres.size(); ++i)
            if (nom_du_membre(rang, i) == echec->nom) fautif = i;
        return echouer(remplir("{} : {}", {texte_chemin(affiche / echec->nom), texte_errno(echec->erreur)}), fautif,
                       rang);
    }
    for (std::size_t i = 0; i < membres.size(); ++i)
        if (!vu.debout[i] && differe[i]) bilan.non_intacts.emplace_back(membres[i].cle);
    garder(rang);
    return ResultatCopie::Traite;
}

namespace {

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

}  // namespace

}  // namespace copie

using namespace copie;

std::string nom_en_conflit(std::string_view nom, unsigned rang, std::size_t reserve) {
    if (rang == 0) return std::string(nom);
    const std::size_t limite = NAME_MAX - std::min<std::size_t>(reserve, NAME_MAX / 2);
    const auto point = nom.rfind('.');
    const std::string marque = rang == 1 ? " (migré)" : " (migré " + std::to_string(rang) + ")";
    // An extension that leaves no room for a character of the name is not one.
    const bool sans_extension = point == std::string_view::npos || point == 0 || nom == ".." ||
                                nom.size() - point + marque.size() >= limite;
    std::string_view tige = sans_extension ? nom : nom.substr(0, point);
    const std::string_view extension = sans_extension ? std::string_view() : nom.substr(point);
    // A long name gives up the end of its stem, a whole character at a time, so
    // that the marked name stays within the system's limit.
    if (tige.size() + marque.size() + extension.size() > limite) {
        std::size_t garde = limite - marque.size() - extension.size();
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
    const auto r = copier_ouvert(contexte, bilan, ouverte->fd(), st, source, cle, *fd, contexte.a_donner(), dossier,
                                 destination.filename().native(), ecraser, false, lieu ? &*lieu : nullptr);
    bilan.ajouter_a(contexte);
    return r;
}

}  // namespace bv
