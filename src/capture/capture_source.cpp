// A source file read for storing: its first block judged and stored from the
// same read, its end checked against what it was when its copy began.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "capture/source_interne.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv::capture {

LecteurFichier::LecteurFichier(int fd, const EtatSource& etat, bool anticiper, Droits droits,
                               const ExportsClairs& exports)
    : fd_(fd), anticiper_(anticiper), exports_(exports), etat_(etat) {
    brut_.emplace(fd, anticiper, droits);
}

Resultat<std::string_view> LecteurFichier::commencer() {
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

Statut LecteurFichier::recommencer() {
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

Resultat<std::size_t> LecteurFichier::lire(char* tampon, std::size_t taille) {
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

std::string LecteurFichier::signaler_modifie() {
    modifie_ = true;
    return std::string(texte_modifie);
}

Resultat<std::size_t> LecteurFichier::lire_fichier(char* tampon, std::size_t taille) {
    auto lu = brut_->lire(tampon, taille);
    if (!lu) return lu;
    position_ += *lu;
    if (position_ > etat_.octets || (*lu == 0 && position_ < etat_.octets)) return echec(signaler_modifie());
    return lu;
}

Statut LecteurFichier::verifier_fin() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return echec(texte_errno(errno));
    if (!etat_.meme_etat(st)) return echec(signaler_modifie());
    verifie_ = true;
    return {};
}

std::string ligne_non_copie(const std::string& relatif, std::string_view raison) {
    while (raison.starts_with(marque_verrou)) raison.remove_prefix(marque_verrou.size());
    return remplir("{} : {}", {relatif, raison});
}
std::string ligne_source_illisible(const std::string& relatif, const std::string& erreur) {
    return ligne_non_copie(relatif, erreur.starts_with(marque_verrou) ? texte_verrou : erreur);
}

}  // namespace bv::capture
