// The capture's storing: each lot on a worker, a database group handed to its
// own storing, every other file read through its open descriptor, judged by
// its first block, checked at its end against what it was when its copy began,
// and copied again when another program wrote it meanwhile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "capture/stockage_interne.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view entete_sqlite{"SQLite format 3\0", 16};

// A source file, opened from its folder's descriptor. Without blocking, so that
// a pipe put in place of the file cannot hold the capture (a regular file reads
// the same either way). A walked file must still be the file the walk saw, never
// a link put in its place: its copy starts from the walk's view of it, which its
// end checks (`LecteurFichier`), so that no status is asked before it is read.
// A source named by its path is read where it leads, and checked once open,
// since an export may have been moved onto that name. `etat`, `mode`: what the
// file is taken to be, and its permission bits.
Resultat<Descripteur> ouvrir_source(const EntreeArbre& entree, const ExportsClairs& exports, EtatSource& etat,
                                    unsigned& mode) {
    const bool marche = entree.dossier != AT_FDCWD;
    const int drapeaux = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (marche ? O_NOFOLLOW : 0);
    const int fd = sans_interruption([&] { return ::openat(entree.dossier, entree.chemin_absolu.c_str(), drapeaux); });
    if (fd < 0) return echec(texte_errno(errno));
    Descripteur fichier(fd);
    if (marche) {
        etat = EtatSource::de(entree);
        mode = entree.mode;
        return fichier;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return echec(texte_errno(errno));
    if (!S_ISREG(st.st_mode)) return echec(std::string(texte_pas_un_fichier));
    if (exports.contient(identite_de(st))) return echec(std::string(texte_export_clair));
    etat = EtatSource::de(st);
    mode = st.st_mode & 07777;
    return fichier;
}

}  // namespace

void Stockage::traiter(Lot& lot) {
    // One worker, one ordered stream: the next files are read ahead meanwhile.
    std::optional<Prelecture> prelecture;
    if (prelire_ && lot.fichiers.size() > 1) prelecture.emplace(lot.fichiers);
    CopiesEnCours::Tache tache(en_cours_, lot.rang, lot.etape);
    lot.issues.reserve(lot.fichiers.size());
    for (std::size_t i = 0; i < lot.fichiers.size();) {
        if (prelecture) prelecture->avancer(i);
        if (annule()) {
            lot.arret = std::string(texte_transfert_annule);
            return;
        }
        const EntreeArbre& entree = lot.fichiers[i];
        tache.fichier(entree.relatif);
        const std::size_t nombre = lot.groupes.empty() ? 1 : std::max<std::size_t>(lot.groupes[i], 1);
        if (nombre > 1) {
            lot.issues.resize(i + nombre);
            if (auto arret = groupes_.stocker(lot, i, nombre)) {
                lot.issues.resize(i);
                lot.arret = std::move(arret);
                return;
            }
            i += nombre;
            continue;
        }
        auto& issue = lot.issues.emplace_back();
        if (!lot.refus[i].empty()) {
            issue.ligne = std::move(lot.refus[i]);
            ++i;
            continue;
        }
        auto arret = stocker(entree, lot.mode_dossier, issue, prelecture ? &*prelecture : nullptr);
        if (arret) {
            lot.issues.pop_back();
            lot.arret = std::move(arret);
            return;
        }
        ++i;
    }
}

std::optional<std::string> Stockage::stocker(const EntreeArbre& entree, unsigned mode_dossier, Lot::Issue& issue,
                                            Prelecture* prelecture) {
    auto empreinte = destination_.empreinte_existante(entree.relatif, entree.octets, entree.date_modif);
    if (prelecture) prelecture->signaler_reprise(empreinte.has_value());
    if (empreinte) {
        if (!annule()) progression_.fait.fetch_add(entree.octets);
        issue.empreinte = std::move(empreinte);
        issue.octets = entree.octets;
        return std::nullopt;
    }

    EtatSource etat;
    unsigned mode = 0;
    auto ouvert = ouvrir_source(entree, exports_, etat, mode);
    if (!ouvert) {
        issue.ligne = ligne_non_copie(entree.relatif, ouvert.erreur());
        return std::nullopt;
    }
    const int fd = ouvert->fd();
    // Grown since it was measured (a file named by its path is measured apart),
    // or between two copies: the total grows with it.
    std::uint64_t prevu = entree.octets;
    const auto grandi = [&](std::uint64_t octets) {
        if (octets > prevu) prevision_.ajouter(octets - std::exchange(prevu, octets));
    };
    grandi(etat.octets);
    const bool long_fichier = etat.octets > taille_bloc;
    if (long_fichier) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    LecteurFichier lecteur(fd, etat, long_fichier, Droits::depuis(mode, mode_dossier), exports_);
    // Another program writing the file (a mailbox, a document being saved)
    // is given a moment, and the file is copied again as it then stands.
    for (int copie = 1;; ++copie) {
        auto arret = copier(entree.relatif, lecteur, issue);
        if (arret || issue.empreinte) return arret;
        // What was counted of a copy thrown away is not done.
        progression_.fait.fetch_sub(lecteur.rendus());
        if (!lecteur.modifie()) return std::nullopt;
        if (copie == copies_max) {
            issue.ligne = ligne_non_copie(entree.relatif, texte_modifie);
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause_entre_copies);
        if (annule()) return std::string(texte_transfert_annule);
        if (auto debut = lecteur.recommencer(); !debut) {
            issue.ligne = ligne_source_illisible(entree.relatif, debut.erreur());
            return std::nullopt;
        }
        grandi(lecteur.etat().octets);
    }
}

// A copy the file changed under stores nothing and leaves the reader `modifie`.
std::optional<std::string> Stockage::copier(const std::string& relatif, LecteurFichier& lecteur, Lot::Issue& issue) {
    // Judged before its first byte is written or sent: a password export the
    // user did not attach stays where it is, under any name.
    auto debut = lecteur.commencer();
    if (!debut) {
        if (!lecteur.modifie()) issue.ligne = ligne_source_illisible(relatif, debut.erreur());
        return std::nullopt;
    }
    if (entete_export_mots_de_passe(*debut)) {
        issue.ligne = ligne_non_copie(relatif, texte_export_clair);
        issue.export_laisse = true;
        return std::nullopt;
    }
    const bool base_de_donnees = debut->starts_with(entete_sqlite);
    const EtatSource& etat = lecteur.etat();
    auto resultat = destination_.envoyer_fichier(relatif, lecteur, etat.date_modif, etat.octets, progression_);

    if (auto* hash = std::get_if<std::string>(&resultat)) {
        issue.empreinte = std::move(*hash);
        issue.octets = etat.octets;
        // A database stored alone: journals an earlier capture stored beside
        // it belong to another state of it.
        if (base_de_donnees)
            for (const auto suffixe : suffixes_journal) destination_.retirer(relatif + std::string(suffixe));
        return std::nullopt;
    }
    const auto& erreur = std::get<ErreurTransfert>(resultat);
    switch (erreur.genre) {
        case ErreurTransfert::Genre::Source:
            if (!lecteur.modifie()) issue.ligne = ligne_source_illisible(relatif, erreur.texte);
            return std::nullopt;
        case ErreurTransfert::Genre::Fatale: return erreur.texte;
        case ErreurTransfert::Genre::Annule: break;
    }
    return std::string(texte_transfert_annule);
}

}  // namespace bv::capture
