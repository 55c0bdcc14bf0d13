// One file of the capture stored: read through its open descriptor, judged by
// its first block, checked at its end against what it was when its copy began,
// and copied again when another program wrote it meanwhile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "capture/capture_interne.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view entete_sqlite{"SQLite format 3\0", 16};

}  // namespace

// A source file read through its open descriptor. Its first block is read once,
// both to judge the file and to be stored: what was judged is exactly what is
// stored, and a small file costs one read. Its end is the size it had when its
// copy began, and there it must still be as it was then, or another program
// wrote it meanwhile: the read then fails (`modifie`) rather than end a copy
// that matches no state of the file. Only its descriptor's status is asked
// again, in place of the read that would find the end. A walked file starts
// from the walk's view of it, which that status then checks: the same file,
// still regular, unwritten since.
class LecteurFichier final : public LecteurSource {
public:
    LecteurFichier(int fd, const EtatSource& etat, bool anticiper, Droits droits, const ExportsClairs& exports)
        : fd_(fd), anticiper_(anticiper), exports_(exports), etat_(etat) {
        brut_.emplace(fd, anticiper, droits);
    }

    const EtatSource& etat() const { return etat_; }
    // Whether a read found the file written by someone else since the copy began.
    bool modifie() const { return modifie_; }
    // Bytes handed out since the copy began.
    std::uint64_t rendus() const { return rendus_; }

    // Reads the first block (enough of it to judge the file), and checks the end
    // already when the whole file is in it; the system's text on failure.
    Resultat<std::string_view> commencer() {
        premier_ = HachageBlocs::premier_tampon();
        const auto voulu = std::min<std::uint64_t>(etat_.octets, debut_export_mots_de_passe);
        std::size_t lus = 0;
        // Read once at least: a file that says it is empty may still hold bytes, or fail.
        do {
            auto lu = lire_fichier(premier_ + lus, taille_premier_bloc - lus);
            if (!lu) return echec(lu.erreur());
            if (*lu == 0) break;
            lus += *lu;
        } while (lus < voulu);
        taille_premier_ = lus;
        // Found empty, it was empty then: nothing in it can have changed.
        if (etat_.octets == 0) verifie_ = true;
        if (position_ == etat_.octets && !verifie_)
            if (auto fin = verifier_fin(); !fin) return echec(fin.erreur());
        return std::string_view(premier_, lus);
    }

    // Back to the start of the file, as it now is, for another copy.
    Statut recommencer() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return echec(texte_errno(errno));
        // Whatever now stands under the name walked.
        if (!S_ISREG(st.st_mode)) return echec(std::string(texte_pas_un_fichier));
        if (exports_.contient(identite_de(st))) return echec(std::string(texte_export_clair));
        if (::lseek(fd_, 0, SEEK_SET) != 0) return echec(texte_errno(errno));
        etat_ = EtatSource::de(st);
        brut_.emplace(fd_, anticiper_, brut_->droits());
        position_ = rendus_ = 0;
        remis_ = taille_premier_ = 0;
        verifie_ = modifie_ = false;
        return {};
    }

    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        if (remis_ < taille_premier_) {
            const std::size_t n = std::min(taille, taille_premier_ - remis_);
            // A folder destination asks for it right where it was read.
            if (tampon != premier_ + remis_) std::memmove(tampon, premier_ + remis_, n);
            remis_ += n;
            rendus_ += n;
            return n;
        }
        if (position_ == etat_.octets) {
            if (!verifie_)
                if (auto fin = verifier_fin(); !fin) return echec(fin.erreur());
            return std::size_t{0};
        }
        auto lu = lire_fichier(tampon, taille);
        if (lu) rendus_ += *lu;
        return lu;
    }
    Droits droits() const override { return brut_->droits(); }

private:
    // What the first read takes: a document whole, but only the start of a
    // large file, whose rest goes straight into the destination's blocks. It is
    // read into the block the folder destination then stores it from (the
    // copying thread's first hashing block), so that it costs no buffer of its
    // own nor a copy; the stream to the new PC copies it into its frame.
    static constexpr std::size_t taille_premier_bloc = 256 * 1024;
    static_assert(taille_premier_bloc <= HachageBlocs::bloc);

    std::string signaler_modifie() {
        modifie_ = true;
        return std::string(texte_modifie);
    }

    // One read; past the size the file had, or short of it, the file has changed.
    Resultat<std::size_t> lire_fichier(char* tampon, std::size_t taille) {
        auto lu = brut_->lire(tampon, taille);
        if (!lu) return lu;
        position_ += *lu;
        if (position_ > etat_.octets || (*lu == 0 && position_ < etat_.octets)) return echec(signaler_modifie());
        return lu;
    }

    Statut verifier_fin() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return echec(texte_errno(errno));
        if (!etat_.meme_etat(st)) return echec(signaler_modifie());
        verifie_ = true;
        return {};
    }

    int fd_;
    bool anticiper_;
    const ExportsClairs& exports_;
    // The reads themselves, from where the copy began.
    std::optional<LecteurDescripteur> brut_;
    EtatSource etat_;
    std::uint64_t position_ = 0;  // read from the file
    std::uint64_t rendus_ = 0;    // handed out
    char* premier_ = nullptr;
    std::size_t taille_premier_ = 0, remis_ = 0;
    bool verifie_ = false, modifie_ = false;
};

namespace {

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

// One file; the text that ends the run, if any.
std::optional<std::string> Capture::stocker(const EntreeArbre& entree, unsigned mode_dossier, Lot::Issue& issue,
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
    // Grown since it was measured (a file named by its path is measured apart).
    if (etat.octets > entree.octets) prevoir(etat.octets - entree.octets);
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
    }
}

// One copy of the open file from its start; the text that ends the run, if
// any. A copy the file changed under stores nothing and leaves the reader
// `modifie`.
std::optional<std::string> Capture::copier(const std::string& relatif, LecteurFichier& lecteur, Lot::Issue& issue) {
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

std::string ligne_non_copie(const std::string& relatif, std::string_view raison) {
    while (raison.starts_with(marque_verrou)) raison.remove_prefix(marque_verrou.size());
    return remplir("{} : {}", {relatif, raison});
}
std::string ligne_source_illisible(const std::string& relatif, const std::string& erreur) {
    return ligne_non_copie(relatif, erreur.starts_with(marque_verrou) ? texte_verrou : erreur);
}

}  // namespace bv::capture
