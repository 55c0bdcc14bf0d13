#pragma once
// A source file of the capture read for storing, alone or as a database
// group's member: what it was when its copy began, the reader that checks it
// is still so at its end, and the lines said of a file not stored.

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "capture/destination.hpp"
#include "capture/exports_interne.hpp"
#include "commun/arborescence.hpp"
#include "commun/chemins.hpp"
#include "commun/identite.hpp"
#include "commun/resultat.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv::capture {

inline constexpr std::string_view marque_verrou = "VERROU:";
inline constexpr std::string_view texte_verrou =
    "fichier ouvert par un programme (fermez-le, ou cochez la copie par cliché)";
inline constexpr std::string_view texte_pas_un_fichier = "n'est pas un fichier";
inline constexpr std::string_view texte_modifie =
    "modifié pendant la copie (fermez le programme qui l'utilise, puis relancez la capture)";
// Copies of a file that another program writes meanwhile, before it is left out.
inline constexpr int copies_max = 3;
// Left to such a program between two copies, to finish what it writes.
inline constexpr auto pause_entre_copies = std::chrono::milliseconds(200);

// What a source file was taken to be when its copy began: as the walk saw it,
// for a walked file, or as its open descriptor told. Its end must find it so.
struct EtatSource {
    std::uint64_t octets = 0;
    double date_modif = 0.0;
    timespec changement{};
    IdentiteFichier identite;

    static EtatSource de(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_size), date_modif_de(st), st.st_ctim, identite_de(st)};
    }
    static EtatSource de(const EntreeArbre& entree) {
        return {entree.octets, entree.date_modif, entree.changement, entree.identite};
    }
    // `st`, the status of the open file now: still that regular file, unwritten.
    bool meme_etat(const struct stat& st) const {
        const EtatSource maintenant = de(st);
        return S_ISREG(st.st_mode) && identite == maintenant.identite && octets == maintenant.octets &&
               std::memcmp(&date_modif, &maintenant.date_modif, sizeof date_modif) == 0 &&
               changement.tv_sec == maintenant.changement.tv_sec && changement.tv_nsec == maintenant.changement.tv_nsec;
    }
};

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
    LecteurFichier(int fd, const EtatSource& etat, bool anticiper, Droits droits, const ExportsClairs& exports);

    const EtatSource& etat() const { return etat_; }
    // Whether a read found the file written by someone else since the copy began.
    bool modifie() const { return modifie_; }
    // Bytes handed out since the copy began.
    std::uint64_t rendus() const { return rendus_; }

    // Reads the first block (enough of it to judge the file), and checks the end
    // already when the whole file is in it; the system's text on failure.
    Resultat<std::string_view> commencer();
    // Back to the start of the file, as it now is, for another copy.
    Statut recommencer();

    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override;
    Droits droits() const override { return brut_->droits(); }

private:
    // What the first read takes: a document whole, but only the start of a
    // large file, whose rest goes straight into the destination's blocks. It is
    // read into the block the folder destination then stores it from (the
    // copying thread's first hashing block), so that it costs no buffer of its
    // own nor a copy; the stream to the new PC copies it into its frame.
    static constexpr std::size_t taille_premier_bloc = 256 * 1024;
    static_assert(taille_premier_bloc <= HachageBlocs::bloc);

    std::string signaler_modifie();
    // One read; past the size the file had, or short of it, the file has changed.
    Resultat<std::size_t> lire_fichier(char* tampon, std::size_t taille);
    Statut verifier_fin();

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

// A journal line for a file not stored: its relative path and why, without the
// locked-file marker.
std::string ligne_non_copie(const std::string& relatif, std::string_view raison);
// The same for a file that could not be read: a locked file says so.
std::string ligne_source_illisible(const std::string& relatif, const std::string& erreur);

}  // namespace bv::capture
