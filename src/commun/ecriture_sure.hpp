#pragma once
// Writing files into a folder tree where links may have been planted (a resumed
// migration folder, a reception folder, a profile being restored): every folder
// below the root is opened one segment at a time without following a link, and
// every file is written under a temporary name of the program's own, created
// afresh in its own folder, then renamed within that folder.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "identite.hpp"
#include "ouverture_sure.hpp"
#include "resultat.hpp"

namespace bv {

inline constexpr std::string_view suffixe_temporaire = ".qmxpart";

// A new name, each call, under which `nom` is written until it is complete:
// "." + `nom` (cut to fit the system's limit on a name) + "." + 32 hexadecimal
// digits + ".qmxpart". The digits are a random part and a check of it and of the
// name, keyed with this installation's key (`cle_temporaires` of the
// configuration folder, read at the first use): no file that a tree being copied
// holds, a user's or one a migration folder was made with, is ever taken for
// one, and two files being written never meet on one.
std::string nom_temporaire(std::string_view nom);
// Whether `nom` is a name `nom_temporaire` gives (its check holds).
bool est_temporaire(std::string_view nom);

// The secret key of the check in temporary names.
using CleTemporaires = std::array<unsigned char, 32>;
inline constexpr std::string_view nom_cle_temporaires = "cle-temporaires";
// The key kept as `nom_cle_temporaires` in the folder `dossier` (itself
// followed), drawn and written there when missing: created whole or not at all,
// readable by its owner only, never through a link. Nothing when the folder
// cannot be opened or written, or when what stands under the name is not a key
// that only the running user owns and reads; names are then checked with a key
// of the process's own, so that nothing already standing anywhere passes for one
// of ours.
std::optional<CleTemporaires> cle_temporaires(const std::filesystem::path& dossier);
// The same in the open folder `dossier`.
std::optional<CleTemporaires> cle_temporaires(int dossier);

// Permission bits a file and its folder are created with, before the umask.
struct Droits {
    unsigned fichier = 0666;
    unsigned dossier = 0777;

    // Those of a file and its folder elsewhere, never wider than a new file's or
    // folder's: what others may not read there, they may not read here; the
    // owner always keeps reading and writing.
    static Droits depuis(unsigned mode_fichier, unsigned mode_dossier) {
        return {0600 | (mode_fichier & 0066), 0700 | (mode_dossier & 0077)};
    }
    static Droits prives() { return {0600, 0700}; }
};

// The account what a run makes is given to: a restore run as the administrator
// into a person's home or profile makes that person's folders and files.
struct Proprietaire {
    uid_t uid = 0;
    gid_t gid = 0;
};
// The owner and group of the open folder `dossier`, when this process runs as
// the administrator and they are not its own; nothing otherwise (nothing to
// give, or no right to give it). What the program makes is given to the owner
// of the folder it makes it in, unless the caller names someone (a restore
// names its target's owner): run as the administrator with a person's HOME
// (`sudo -E`), nothing of the administrator's is left in that person's folders,
// and nothing is given to anyone in a folder that is not theirs.
std::optional<Proprietaire> proprietaire_a_donner(int dossier);
// That answer once decided for a folder or a tree: `a_qui`, or no one. Asked
// again for every file, it would cost the administrator's ids and the folder's
// owner each time, though a folder gives one answer.
struct Don {
    std::optional<Proprietaire> a_qui;
};
// The answer for a folder whose `stat` was read, this process running as
// `euid`/`egid` (see `proprietaire_a_donner`).
Don don_pour(const struct stat& dossier, uid_t euid, gid_t egid);
// Gives what the open `fd` is, just made by this process, to `proprietaire`
// (nothing given when absent). A file system whose mount decides owners (vfat,
// NTFS through ntfs-3g) refuses or ignores it: that is no failure. 0, or the
// errno of any other failure.
int donner(int fd, const std::optional<Proprietaire>& proprietaire);

// The folder `nom` made in the open folder `dossier` with the bits `mode`
// (before the umask), opened without following a link and given to
// `proprietaire`, else to the owner of `dossier` (see `proprietaire_a_donner`).
// The system's text on failure (EEXIST's when something stands there).
Resultat<Descripteur> creer_dossier_dans(int dossier, const std::string& nom, unsigned mode,
                                         const std::optional<Proprietaire>& proprietaire = std::nullopt);
// The folder `chemin`, open (only for a path when it was there already: enough
// to find or make things in it), made when missing with its missing parents: each
// made through the folder above it (`creer_dossier_dans`), the last with `mode`
// and those above it 0777, before the umask. Folders already there are taken
// as they are, links included: the user's. The system's text on failure.
Resultat<Descripteur> creer_dossiers(const std::filesystem::path& chemin, unsigned mode = 0777,
                                     const std::optional<Proprietaire>& proprietaire = std::nullopt);

// The folder `chemin`, made when missing with its missing parents
// (`creer_dossiers`); the folder itself readable by its owner only (what is in
// it is private to the user). A folder already there is left as it is. The
// system's text on failure.
Statut creer_dossier_prive(const std::filesystem::path& chemin);

// `relatif` split at its last "/": the folder part ("" when none) and the name.
std::pair<std::string_view, std::string_view> separer_parent(std::string_view relatif);

class DossierEcriture;

// How a folder below a root is met as a path is opened.
enum class Rencontre {
    Fait,     // made by this run, here or by another thread of it
    Trouve,   // found there, and entered for the first time on this path
    Rouvert,  // entered again, as it was judged when first met
};
// Why a folder met on the way down may not be written into.
struct RefusDossier {
    // The failure text: `debut`, the folders up to it, then `fin`.
    std::string debut, fin;
    // Only making or writing anything into or below it is refused: what is
    // there already is still opened, to compare with (see `ouvert_malgre_refus`).
    bool consultable = false;
};
// Judges each folder below a root as a path is opened through it: the open
// folder, its status, its name and how it was met; nothing when it may be
// written into.
using JugeDossier = std::function<std::optional<RefusDossier>(int dossier, const struct stat& st,
                                                              std::string_view nom, Rencontre rencontre)>;
// Beginning of the failure text of a write stopped at a folder judged for what
// it holds.
inline constexpr std::string_view debut_dossier_refuse = "Dossier refusé : ";
// Beginning of the failure text of a write stopped at a folder found under
// another name than its own (a short name of a Windows file system).
inline constexpr std::string_view debut_nom_court_refuse = "Nom court refusé : ";

// The folders below one root that a run found already there, rather than made:
// where an earlier run that was cut may have left its temporaries. Noted by every
// thread that writes under the root.
class DossiersRencontres {
public:
    DossiersRencontres();

    void existant(std::string_view parent);
    void cree(std::string_view parent);
    // A folder this run made, by identity: never judged as one found there.
    void fait_ici(IdentiteFichier identite);
    bool est_fait_ici(IdentiteFichier identite);
    // Held while a folder is made until it is known as made; taken too by
    // whoever finds a folder not known as made, to see whether it was being made.
    std::unique_lock<std::mutex> creations();
    // Removes, from the folders found already there, the temporaries (see
    // `est_temporaire`) last written before this run began: left by a run that
    // was cut, never one of this run or of a run still writing. Called once no
    // file of this run is being written under `racine`.
    void retirer_restes(DossierEcriture& racine);

private:
    std::mutex verrou_;
    std::set<std::string, std::less<>> existants_;
    std::set<std::string, std::less<>> crees_;
    std::set<IdentiteFichier> faits_ici_;
    std::mutex creations_;
    timespec debut_{};
};

// A folder tree open for writing. The root itself is followed (the user chose it).
class DossierEcriture {
public:
    // Fails with the system's text when the root cannot be opened. What is
    // made below it goes to the root's owner (see `proprietaire_a_donner`)
    // unless `donner_a` names someone else.
    static Resultat<DossierEcriture> ouvrir(const std::filesystem::path& racine);
    explicit DossierEcriture(Descripteur racine) : racine_(std::move(racine)) {}

    int racine() const { return racine_.fd(); }

    // The folder `parent` ("/"-separated names, "" for the root), its missing
    // folders created when `creer` is set, the last one with the bits `mode` and
    // those above it as new folders usually are. A link met on the way gives
    // "Lien symbolique refusé : {the folders up to it}", a folder its own folder
    // does not list under the name that found it "Nom court refusé : {the
    // folders up to it}"; anything else the system's text. The last folders of
    // the last path asked stay open, since files come folder by folder, and no
    // more than a few: a path thousands of folders deep needs no more
    // descriptors than a shallow one.
    Resultat<int> dossier(std::string_view parent, bool creer = true, unsigned mode = 0777);

    // From now on, each folder asked for is noted there.
    void noter_dans(DossiersRencontres* rencontres) { rencontres_ = rencontres; }
    // From now on, each folder made is given to `proprietaire` (see `donner`)
    // before it is judged or entered.
    void donner_a(std::optional<Proprietaire> proprietaire) { proprietaire_ = proprietaire; }
    // From now on, each folder this tree makes is made and given (`donner_a`)
    // under `verrou`, which other trees of the same root share: a folder
    // another of them is giving is seen once given.
    void partager_dons(std::mutex* verrou) { dons_partages_ = verrou; }
    // From now on, a folder below the root on which another disk is mounted is
    // not entered: "Point de montage refusé : {the folders up to it}".
    void rester_sur_son_montage() { meme_montage_ = true; }
    // From now on, each folder below the root is judged by `juge` each time it
    // is entered, and entered only when it lets it be: the path asked fails
    // with the refusal's text. Below a folder refused only for what is made or
    // written there, nothing is made, and the path asked fails the same way,
    // but what is already there below it is still opened (see
    // `ouvert_malgre_refus`); such a refusal holds for as long as the folder
    // stays on the path, not asked again when it is entered again.
    void juger_avec(JugeDossier juge) { juge_ = std::move(juge); }
    // After a path failed for a folder refused that way: that path, open when
    // all of it exists, else -1. Only for comparing with what is there.
    int ouvert_malgre_refus() const { return refus_ouvert_; }
    // Who a file made in the last folder returned is given to: that folder's
    // owner (see `proprietaire_a_donner`), read when the folder was opened, not
    // again for each file. A folder made here was given first (`donner_a`).
    Don a_donner();
    // The last folder returned was made by this run (here or by another thread
    // noting in the same `DossiersRencontres`): only what the run put there
    // stands in it.
    bool dernier_fait_ici() const { return dernier_fait_; }

private:
    struct Maillon {
        std::string segment;
        Descripteur fd;  // closed far above the deepest folder
        bool cree = false;
        bool fait = false;  // made by this run, here or elsewhere
        IdentiteFichier identite;
        std::optional<RefusDossier> refus;  // when consultable (see `juger_avec`)
        Don don;  // for what is made in it, without `donner_a`
    };

    Don don_de(const struct stat& st);

    void noter(std::string_view parent, bool cree);
    bool remonter(std::size_t depuis, std::size_t jusqua);

    Descripteur racine_;
    std::vector<Maillon> chaine_;
    std::string chemin_chaine_;
    DossiersRencontres* rencontres_ = nullptr;
    bool racine_notee_ = false;
    bool meme_montage_ = false;
    JugeDossier juge_;
    std::optional<Proprietaire> proprietaire_;
    int refus_ouvert_ = -1;
    bool dernier_fait_ = false;
    std::optional<Don> don_racine_;
    std::optional<std::pair<uid_t, gid_t>> moi_;  // read once, when first needed
    std::size_t dernier_ = 0;                      // 0 for the root, else the chain's length
    std::mutex* dons_partages_ = nullptr;
};

// One root written from several threads at once: each thread reaches its folders
// through a chain of open folders of its own, from the same root.
class EcrituresParFil {
public:
    // Keeps a copy of the open folder `racine`; each thread's folders are noted
    // in `rencontres` when given, with `meme_montage` none is entered where
    // another disk is mounted (see `DossierEcriture::rester_sur_son_montage`),
    // and each is judged by `juge` when given (`DossierEcriture::juger_avec`)
    // once given to `proprietaire` (`DossierEcriture::donner_a`), else to the
    // owner of `racine` (see `proprietaire_a_donner`).
    explicit EcrituresParFil(int racine, DossiersRencontres* rencontres = nullptr, bool meme_montage = false,
                             JugeDossier juge = {}, std::optional<Proprietaire> proprietaire = std::nullopt);

    // The calling thread's chain, made at its first call; the system's text when
    // the root could not be copied.
    Resultat<DossierEcriture*> du_fil();
    // The root, open for as long as this lives (invalid when it could not be copied).
    int racine() const { return racine_.fd(); }

private:
    std::mutex verrou_;
    Descripteur racine_;
    int erreur_ = 0;
    DossiersRencontres* rencontres_;
    bool meme_montage_;
    JugeDossier juge_;
    std::optional<Proprietaire> proprietaire_;
    std::mutex dons_;  // see `DossierEcriture::partager_dons`
    std::unordered_map<std::thread::id, std::unique_ptr<DossierEcriture>> fils_;
};

// One file being written in an open folder under a `nom_temporaire(nom)` that
// nothing stood under: nothing already there is ever opened, replaced or removed.
// Removed again unless it was renamed.
class FichierTemporaire {
public:
    // Created with the bits `mode`, before the umask, and given to `proprietaire`,
    // else to the owner of `dossier` (see `donner`, `proprietaire_a_donner`);
    // not made at all when it cannot be.
    FichierTemporaire(int dossier, std::string nom, unsigned mode = 0666,
                      const std::optional<Proprietaire>& proprietaire = std::nullopt);
    // The same, given as decided for its folder (see `DossierEcriture::a_donner`).
    FichierTemporaire(int dossier, std::string nom, unsigned mode, const Don& don);
    ~FichierTemporaire() { abandonner(); }
    FichierTemporaire(const FichierTemporaire&) = delete;
    FichierTemporaire& operator=(const FichierTemporaire&) = delete;

    bool ouvert() const { return fd_.valide(); }
    int fd() const { return fd_.fd(); }
    // The errno of a failed creation.
    int erreur() const { return erreur_; }
    const std::string& nom_temporaire() const { return temporaire_; }

    // Closes the file: 0, or the errno of the last write the system reports late.
    int fermer() { return fd_.fermer(); }
    // Closes if needed and renames to `final` in the same folder, replacing a file
    // of that name (never following a link there) or, without `remplacer`, never
    // replacing anything (EEXIST then). 0 or the errno; the temporary file is kept
    // on EEXIST, so that another name may be tried.
    int renommer(const std::string& final, bool remplacer);
    // Removes the temporary file (nothing once renamed): 0, or the errno of a
    // removal the system refused (a disk turned read-only), the file then left.
    int abandonner();

private:
    int dossier_;
    std::string temporaire_;
    Descripteur fd_;
    int erreur_ = 0;
    bool fini_ = false;
};

// Writes `contenu` as the file `nom` of the open folder, through a temporary name
// renamed into place: a file of that name is replaced, a symbolic link there is
// refused ("Lien symbolique refusé : {nom}") and what it leads to is left as it
// is. `date` (seconds since 1970) is kept when positive; the file written is
// given to `proprietaire`, else to the folder's owner (see `donner`,
// `proprietaire_a_donner`). Other failures: "{nom} : {the
// system's text}".
Statut ecrire_dans(int dossier, std::string_view nom, std::string_view contenu, double date = 0,
                   const std::optional<Proprietaire>& proprietaire = std::nullopt);

// The same for `relatif` ("/"-separated) below the folder `racine`. The root is
// followed (the user's choice) and must exist, else the system's text; the folders
// below it are created when missing, one at a time without following a link;
// what is made is given to `proprietaire`, else to the root's owner (see
// `donner`, `proprietaire_a_donner`).
Statut ecrire_sous(const std::filesystem::path& racine, std::string_view relatif, std::string_view contenu,
                   double date = 0, const std::optional<Proprietaire>& proprietaire = std::nullopt);

}  // namespace bv
