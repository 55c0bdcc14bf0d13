#pragma once
// Inner pieces of the capture engine shared by its sources: capture.cpp (the
// run and its entry points), capture_parcours.cpp (the elements walked, and
// databases grouped with their journals), capture_lots.cpp (the lots handed to
// workers and taken back in order), capture_groupe.cpp (a database and its
// journals stored as one state), capture_fichier.cpp (one file stored) and
// capture_fin.cpp (the password step and the end). Everything else uses
// capture.hpp.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "capture/destination.hpp"
#include "capture/prelecture.hpp"
#include "commun/arborescence.hpp"
#include "commun/atelier.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/identite.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "modele/groupe_base.hpp"
#include "modele/hachage_blocs.hpp"
#include "modele/manifeste.hpp"

namespace bv::capture {

// --- Texts and limits --------------------------------------------------------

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
inline constexpr std::string_view texte_export_clair = texte_export_non_copie;

// --- Site-password exports attached in clear (capture_fin.cpp) ---------------

// One site-password export attached to the capture, as the capture found it at
// its start: `identite` is set when it is to be sealed, otherwise `refus` says why not.
struct ExportJoint {
    std::string navigateur;
    // How the texts name the browser.
    std::string libelle;
    std::filesystem::path fichier;
    std::optional<IdentiteFichier> identite;
    std::string refus;
};

// The site-password exports of the capture, known by their file rather than by
// a name: met under a second name, or through a link named as an element's
// source, it is the same file. They reach the migration folder only encrypted,
// by the password step, never among an element's files. A file that is no
// longer the one the user attached, or no export, is none of them: the walk
// judges it like any other file. A file is sealed for one browser only, the
// first it was attached to: a second seal would find it wiped.
class ExportsClairs {
public:
    explicit ExportsClairs(const OptionsCapture& options);
    bool contient(IdentiteFichier identite) const {
        return std::any_of(joints_.begin(), joints_.end(), [&](const ExportJoint& j) { return j.identite == identite; });
    }
    const std::vector<ExportJoint>& joints() const { return joints_; }

private:
    std::vector<ExportJoint> joints_;
};

// --- Reading a source file (capture_fichier.cpp) -----------------------------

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

// --- Lots (capture_lots.cpp) -------------------------------------------------

// Files stored one after the other by one worker: the files of one folder, or
// one large file, with what came of each, taken back in list order.
struct Lot {
    std::vector<EntreeArbre> fichiers;
    // Per file: the journal line of a file refused before any copy (empty: to copy).
    std::vector<std::string> refus;
    // Per file: how many files, from it on, are stored as one (a database and its
    // journals), 0 for the files after the first; empty when every file is alone.
    std::vector<std::uint8_t> groupes;
    // The folder the files are opened from, kept open until the lot is taken back.
    std::shared_ptr<Descripteur> dossier;
    // Its permission bits (those of a new folder when the files are named by their path).
    unsigned mode_dossier = 0777;
    // Its place in the order lots are handed out, and its element's step.
    std::uint64_t rang = 0;
    std::shared_ptr<const std::string> etape;
    // Where its files lie on this PC, as the person is told: the source path,
    // followed by a file's relative path less its first `prefixe` bytes (none
    // when `prefixe` is npos: the source is the file).
    std::string racine;
    std::size_t prefixe = std::string::npos;

    struct Issue {
        std::optional<std::string> empreinte;  // stored, or found already stored
        std::uint64_t octets = 0;              // its size then
        std::string ligne;                     // journal line (not stored)
        bool export_laisse = false;            // a password export left where it is
    };
    // One per file handled, in order; the first `issues.size()` files.
    std::vector<Issue> issues;
    // Per file: for a group's database, the journals it may take meanwhile
    // (bit s for `suffixes_journal[s]`) that the walk did not list: their
    // stored names were taken for it.
    std::vector<std::uint8_t> journaux_libres;
    // Such journals stored with their group, or left out with it: told right
    // after the file `apres` of the lot.
    struct Ajout {
        std::size_t apres = 0;
        std::string relatif;
        Issue issue;
    };
    std::vector<Ajout> ajouts;
    // The text that ends the run after the files handled (a destination failure, a cancel).
    std::optional<std::string> arret;
};

// Where the files of a lot lie on this PC (see `Lot`).
struct Origine {
    std::string racine;
    std::size_t prefixe = std::string::npos;
};

// --- The run -----------------------------------------------------------------

// The state of one run; each method's error ends the run with its text. Its
// methods are defined in the source of their concern (see the top of this file).
class Capture {
public:
    Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
            const std::filesystem::path& travail);

    ResultatCapture executer();

private:
    bool annule() const { return progression_.annuler.load(); }

    // capture.cpp
    Statut commencer();
    // What the capture is to store grew by `octets`: the total it is measured
    // against grows with it, so that what is done never passes it.
    void prevoir(std::uint64_t octets);

    // capture_parcours.cpp
    Statut capturer_element(const Element& element);
    Statut capturer_source(const Element& element, const SourceElement& source, std::size_t man);

    // capture_lots.cpp
    bool confier(std::vector<EntreeArbre> fichiers, std::shared_ptr<Descripteur> dossier, std::size_t man,
                 unsigned mode_dossier = 0777, Origine origine = {}, std::vector<std::uint8_t> groupes = {});
    void traiter(Lot& lot);
    bool reprendre(Lot& lot, std::size_t e);

    // capture_groupe.cpp
    // One member of a group at one try: a file its folder holds now, its
    // source open, what it was then, and its hash once stored aside (or its
    // copy in the work folder, when the destination keeps no group aside).
    struct Membre {
        std::string nom;      // in its folder
        std::string relatif;  // where it is stored
        // Its file in the lot; `hors_marche` for a journal the walk did not list.
        std::size_t place = hors_marche;
        Descripteur source;
        EtatSource etat;
        unsigned mode = 0;
        std::string empreinte;
        Descripteur copie;
    };
    static constexpr std::size_t hors_marche = SIZE_MAX;
    enum class Photo { stable, modifiee, refusee };
    // Why a try keeps nothing of the group: the member at fault and its line.
    struct Refus {
        std::size_t membre = 0;
        std::string ligne;
        bool export_laisse = false;
    };
    Photo lister_membres(const Lot& lot, std::size_t debut, std::size_t nombre, std::vector<Membre>& membres,
                         Refus& refus) const;
    Photo ouvrir_membres(std::vector<Membre>& membres, int dossier, Refus& refus) const;
    Photo ecrire_membres(GroupeDestination& groupe, const Lot& lot, std::vector<Membre>& membres, Refus& refus,
                         std::optional<std::string>& arret);
    Resultat<Descripteur> copie_de_travail();
    Photo copier_membres(std::vector<Membre>& membres, Refus& refus);
    std::optional<std::string> stocker_groupe(Lot& lot, std::size_t debut, std::size_t nombre);

    // capture_fichier.cpp
    std::optional<std::string> stocker(const EntreeArbre& entree, unsigned mode_dossier, Lot::Issue& issue,
                                       Prelecture* prelecture);
    std::optional<std::string> copier(const std::string& relatif, LecteurFichier& lecteur, Lot::Issue& issue);

    // capture_fin.cpp
    Statut capturer_mots_de_passe();
    Statut sceller(const ExportJoint& joint, const std::string& code, std::vector<const ExportJoint*>& laisses);
    ResultatCapture terminer();

    const OptionsCapture& options_;
    Destination& destination_;
    Progression& progression_;
    const std::filesystem::path& travail_;
    const ExportsClairs exports_;
    Manifeste manifeste_;
    // Every relative path handed out, stored or not, is taken in it at once, so
    // that a later namesake is not stored; only the stored ones get their hash.
    TableControle controle_;
    std::vector<Mesure> mesures_;
    BilanExports bilan_;
    // Why the run ended, set by the lot taken back that ended it.
    Statut statut_;
    // What the workers are copying now, for the step and the detail.
    CopiesEnCours en_cours_{progression_};
    std::uint64_t rangs_ = 0;
    // What the files handed out so far measured, and more when they grew.
    std::atomic<std::uint64_t> prevu_{0};
    // The work folder, for the copies of databases; opened at the first.
    std::mutex verrou_travail_;
    Descripteur travail_fd_;
    std::atomic<std::uint64_t> copies_groupes_{0};
    // The last file of the lots taken back so far, and the step of its element.
    std::string dernier_;
    std::shared_ptr<const std::string> etape_dernier_;
    // Last: its workers stop before what they use goes.
    AtelierOrdonne atelier_;
};

// A journal line for a file not stored: its relative path and why, without the
// locked-file marker.
std::string ligne_non_copie(const std::string& relatif, std::string_view raison);
// The same for a file that could not be read: a locked file says so.
std::string ligne_source_illisible(const std::string& relatif, const std::string& erreur);

}  // namespace bv::capture
