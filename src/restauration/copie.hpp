#pragma once
// Puts the stored files of a migration folder back on disk: hashed while copied,
// written aside under a temporary ".qmxpart" name and renamed into place, an
// existing different file kept and the restored one given a conflict name, the
// source's time kept, and what only its owner could read kept so.
//
// Nothing of the migration folder is trusted: stored paths are checked, and no
// symbolic link inside it is ever followed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "modele/groupe_base.hpp"
#include "modele/manifeste.hpp"
#include "restauration/demarrage.hpp"
#include "restauration/lieux.hpp"

namespace bv {

class AtelierOrdonne;

inline constexpr std::size_t bloc_restauration = 1 << 20;

// State shared by the copies of one restore run.
class ContexteCopie {
public:
    // Reads <dossier>/controle.json (keys that are not safe relative paths are
    // dropped) and opens the folder.
    ContexteCopie(std::filesystem::path dossier, Progression& progression);
    // Copies handed out and not started are dropped; running ones are waited for.
    ~ContexteCopie();

    // Control keys of the files whose content did not match controle.json.
    std::vector<std::string> non_intacts;
    // Control keys of the files that could not be put in place (logged).
    std::vector<std::string> non_copies;
    // Control keys of the stored databases that went beside one of this PC's
    // standing at their name (see `copier_fichier_restaure`), in the order met.
    std::vector<std::string> bases_gardees;
    // Other stored files that went beside a different file of this PC standing
    // at their name, under a conflict name, or were found there from an earlier run.
    std::uint64_t a_cote = 0;
    // Stored paths refused, each with the reason, in the order met.
    std::vector<std::string> refus;
    // Files listed in controle.json under the stored paths restored but missing
    // from the migration folder.
    std::uint64_t manquants = 0;
    // Stored files named as files being written ("*.qmxpart") that controle.json
    // does not list: what a capture that was cut left, not restored.
    std::uint64_t restes = 0;
    // Temporaries of this run that could not be removed once their copy failed
    // (a target that turned read-only), each as "{path} ({the system's text})".
    std::vector<std::string> temporaires_laisses;
    // Control keys of stored files whose file at the destination is to stay as
    // it is (lists an earlier restore rewrote once copied): not copied, their
    // size counted as done.
    std::set<std::string, std::less<>> laisses;
    // Threads copying files side by side (1: one after the other); their
    // outcomes are taken back in walk order either way. Set before the first copy.
    unsigned ouvriers;
    // The profile or home folder restored into. Below it no link is ever followed
    // when writing: a "Documents" that is a link to elsewhere is refused, not
    // written through. Empty, or for a destination outside it, the same holds
    // below the destination folder each stored path is restored into, or below
    // the checked folder that holds it (see `ancrer`). Every folder written into
    // below any of these is one `GardeEcriture` of the target lets through.
    std::filesystem::path cible;
    // While set (to the target's system), a file bound for a place where a
    // session or a shell of that system runs what it finds (`lieu_de_demarrage`)
    // is not written; each such place is listed once, in the order met.
    std::optional<SystemeCible> hors_demarrage;
    struct Demarrage {
        std::filesystem::path lieu;    // on the target
        std::filesystem::path source;  // the first folder of the migration folder holding its files
        std::uint64_t fichiers = 0;
        bool powershell = false;       // a PowerShell profile script (see `LieuDeDemarrage`)
        std::string_view programme;    // the Office program that would open them (see `LieuDeDemarrage`)
    };
    std::vector<Demarrage> demarrage;
    // When set, each folder found already there below a checked folder (see
    // `ancrer`; below one whose `Ancre::juger_lieux_existants` is set, always)
    // is judged for what it holds as the copies enter it
    // (`GardeEcriture`): nothing is made or written into or below one it
    // refuses, and what is there already identical is left as it is, in silence.
    bool juger_lieux_existants = false;

    const std::filesystem::path& dossier() const { return dossier_; }
    const ControleLu& controle() const { return controle_; }
    // False when controle.json was missing or unreadable: nothing could be checked.
    bool controle_lisible() const { return controle_lisible_; }
    Progression& progression() const { return progression_; }
    // The migration folder, open (invalid when it cannot be opened).
    int racine() const { return racine_.fd(); }

    // The journals controle.json lists beside the file of control key `cle`
    // (bit s for `suffixes_journal[s]`), names compared as the target's system
    // (`hors_demarrage`) compares them: they and it are one state. Read on the
    // restore's thread.
    unsigned journaux_listes(std::string_view cle);
    // controle.json lists a journal somewhere.
    bool journaux_dans_controle();

    // The folder `chemin`, outside `cible` or inside it, as it was checked (see `Ancre`). From
    // now on a destination at or below it is reached from the checked folder,
    // one name at a time, without following a link nor entering a disk mounted
    // there; and the folder is written into only while its path still leads to
    // it: what was put in its place since stops the copy with an error line
    // rather than leading it elsewhere. Checked again, the newest counts.
    void ancrer(const std::filesystem::path& chemin, Ancre ancre);
    // The checked folder `chemin` was set aside (see `mettre_de_cote`): from now
    // on a new one is made in its place, from the folder checked above it.
    void dossier_deplace(const std::filesystem::path& chemin) const;
    // The checked folder at or above `chemin`, when there is one: its path and
    // what it was checked as.
    struct AncreTrouvee {
        const std::filesystem::path* chemin;
        const Ancre* ancre;
    };
    std::optional<AncreTrouvee> ancre_pour(const std::filesystem::path& chemin) const;

    // Who what the run makes is given to (see `proprietaire_a_donner`): the
    // owner of `cible`, read as the first folder is written into.
    const std::optional<Proprietaire>& proprietaire() const { return proprietaire_; }
    // Who a file made in `dossier`, a folder of `ecritures` (the last it
    // returned), is given to: the run's owner, else the folder's.
    Don a_donner(DossierEcriture& ecritures) const {
        return proprietaire_ ? Don{proprietaire_} : ecritures.a_donner();
    }
    // The same for the last folder `dossier_ecriture` returned.
    Don a_donner() const { return ecriture_ ? a_donner(*ecriture_) : Don{proprietaire_}; }

    // The folder `dossier`, created when missing, opened without following a link
    // below its root (see `cible`): "Lien symbolique refusé : {}" names the link.
    // With `racine`, the write root it lies below when that is a checked folder
    // (see `RacineEcriture::chemin`), else nothing.
    Resultat<int> dossier_ecriture(const std::filesystem::path& dossier,
                                   std::optional<std::pair<int, std::filesystem::path>>* racine = nullptr);
    // The folder `sous` ("/"-separated raw names) under `base`, the same way.
    Resultat<int> dossier_ecriture(const std::filesystem::path& base, std::string_view sous);
    // The open folder from which `base` is reached that way (created when
    // missing), the "/"-separated names that lead from it to `base`, and where
    // the folders met under it are noted.
    struct RacineEcriture {
        int fd;
        std::string dessous;
        DossiersRencontres* rencontres;
        bool meme_montage;  // below a checked folder (see `ancrer`)
        JugeDossier juge;   // what lets a folder below it be written into
        std::filesystem::path chemin;  // the path `fd` was checked at, when below a checked folder
    };
    Resultat<RacineEcriture> racine_ecriture(const std::filesystem::path& base);
    // Once every copy of the run is done: removes what an earlier restore, cut in
    // the middle of a file, left being written in the folders written into.
    void retirer_restes();

    // The workers shared by every stored path of the run.
    AtelierOrdonne& atelier();
    // The step of the work handed out from now on (an element being restored):
    // the step and the detail name what is being copied now.
    void etape(std::string texte) { en_cours_.etape(std::move(texte)); }
    CopiesEnCours& en_cours() const { return en_cours_; }
    // The place of the next task in the order they are handed out.
    std::uint64_t prochain_rang() { return rangs_++; }
    // Takes back every copy handed out (see `restaurer_entree_puis`); false when
    // the user cancelled, and then nothing else is taken back.
    bool attendre();
    // Drops the copies handed out and not started, waits for the running ones,
    // and takes nothing back.
    void abandonner();

private:
    // The write root `racine`: from its checked folder when it is one (see
    // `ancrer`), or the folder checked above it when the folder was not there.
    Resultat<DossierEcriture> ouvrir_racine(const std::filesystem::path& racine);
    // The judge of the folders below a write root, checked (see `ancrer`) or not,
    // with the folders found there judged for what they hold when `juger_ancre`.
    JugeDossier juge_dossiers(bool ancree, bool juger_ancre = false);

    std::filesystem::path dossier_;
    ControleLu controle_;
    // By the control key of their database (its name as `journaux_listes`
    // compares it), made at the first use.
    std::optional<std::unordered_map<std::string, unsigned>> journaux_listes_;
    bool controle_lisible_ = false;
    Progression& progression_;
    Descripteur racine_;
    // The write root last used, kept open since files come folder by folder.
    std::filesystem::path racine_ecriture_;
    std::unique_ptr<DossierEcriture> ecriture_;
    std::map<std::filesystem::path, std::unique_ptr<DossiersRencontres>> rencontres_;
    // A checked folder set aside since is no longer one: only the folder above
    // it is kept (see `dossier_deplace`).
    mutable std::map<std::filesystem::path, Ancre> ancres_;
    // The write root is open on a checked folder itself, not the one above it.
    bool racine_sur_ancre_ = false;
    std::shared_ptr<const GardeEcriture> garde_;
    std::optional<Proprietaire> proprietaire_;
    mutable CopiesEnCours en_cours_;
    std::uint64_t rangs_ = 0;
    // Last: its workers use everything above.
    std::unique_ptr<AtelierOrdonne> atelier_;
};

enum class ResultatCopie {
    Saute,       // already identical at the destination (its size counted as done)
    Traite,      // in place under its final name (listed in non_intacts if its hash differs)
    Interrompu,  // cancel seen; the temporary file is gone
    Echec,       // not in place: logged and listed in non_copies
};

// A folder found already there that a judge of the target refused to write
// into for what it is (see `GardeEcriture`), or a link met where a folder was
// to be, with the files bound for it: they stay where the migration folder
// keeps them.
struct DossierRefuse {
    std::filesystem::path lieu;    // on the target
    std::string pourquoi;          // follows its path: "contient un logiciel"...
    std::filesystem::path source;  // where its files are in the migration folder
    std::uint64_t fichiers = 0;
    // A symbolic link stands there (never followed): a folder put in its place
    // takes the files at the next run.
    bool lien = false;
    bool operator==(const DossierRefuse&) const = default;
};

struct IssueEntree {
    bool interrompu = false;
    std::uint64_t nombre = 0;  // files Traite
    std::uint64_t non_copies = 0;  // files Echec (listed in the context's non_copies)
    // Those of them bound for folders refused for what they are, in the order met.
    std::vector<DossierRefuse> refuses;
    // Why the stored path was not restored at all ("Chemin refusé : ...").
    std::optional<std::string> refus;
    // The files set aside rather than put into a folder already there (see
    // `restaurer_entree`), "/"-separated below the stored path (its own name
    // for a single file), in the order met.
    std::vector<std::string> mis_a_part;
};

// One stored path (a file or a folder tree) of the migration folder into the
// folder `destination`. With `ecraser` an existing file is replaced by an intact
// copy; otherwise, or when the copy does not match its recorded hash, the
// restored file takes the first free name " (migré)", " (migré 2)"...
// With `a_part`, a file Windows would run or load (by its name as Windows runs
// it, `Sortes::Executables`, or by its first bytes, `debut_de_programme`) bound
// for a folder found already there, rather than made by this run, goes to the
// same place below `a_part` instead, unless it is already there unchanged: a
// folder the restore makes receives the whole stored folder.
IssueEntree restaurer_entree(ContexteCopie& contexte, std::string_view stockage,
                             const std::filesystem::path& destination, bool ecraser,
                             const std::filesystem::path* a_part = nullptr);
// The same, without waiting for the copies: the next stored paths are walked
// while they run. `fin` gets what came of it later, on the calling thread, from
// within a later call or `ContexteCopie::attendre`, in the order of the calls.
// False when the user cancelled: then `fin` never runs, and no copy is left running.
bool restaurer_entree_puis(ContexteCopie& contexte, std::string_view stockage,
                           const std::filesystem::path& destination, bool ecraser,
                           std::function<void(const IssueEntree&)> fin, const std::filesystem::path* a_part = nullptr);

// One file of the migration folder (a path under `contexte.dossier()`, opened
// without following any link below it) to the file `destination`.
//
// A database and the journals stored beside it (`suffixes_journal`) are one
// state: they go in place together or not at all, and never beside a journal
// or a database of this PC. Where anything of this PC stands at one of their
// names (a file to be written included, whose journal names stand there), it
// is kept whole, and what was stored goes beside it under the first names of
// a rank where none stands (" (migré)", " (migré 2)"..., the journals named
// after their database), its key then listed in `bases_gardees`; overwriting
// replaces no database.
ResultatCopie copier_fichier_restaure(ContexteCopie& contexte, const std::filesystem::path& source,
                                      std::string_view cle, const std::filesystem::path& destination, bool ecraser);

// True when at least one of the stored paths is there and may be read.
bool stockage_present(const ContexteCopie& contexte, const std::vector<std::string>& stockages);

// True when `destination` holds exactly the files of the stored paths, each with
// the stored size and time (a restore run before): setting it aside again would
// only pile up identical copies.
bool deja_en_place(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                   const std::filesystem::path& destination);

// Each file stored at `stockages` (but what a cut capture left), as a copy
// into the folder `destination` would meet it: its control key, its
// "/"-separated path below the folder, and whether it is there already
// unchanged (a regular file of the stored size and time, as the copy tells a
// file in place), reached from the folder without following a link. Nothing
// when the folder is not there or is reached through a link, or when a stored
// path cannot be read.
struct StockeEnPlace {
    std::string cle;
    std::string relatif;
    bool inchange = false;
    // Something stands at its name, whatever it is (a link included).
    bool present = false;
};
std::optional<std::vector<StockeEnPlace>> stockes_en_place(const ContexteCopie& contexte,
                                                           const std::vector<std::string>& stockages,
                                                           const std::filesystem::path& destination);

// The folder `dossier`, reached as a copy into it reaches it, without following
// a link or making anything; invalid when it is not there as a folder.
Descripteur dossier_en_place(const ContexteCopie& contexte, const std::filesystem::path& dossier);

// What came of setting a folder aside.
struct MiseDeCote {
    // Its new name, when it was moved.
    std::optional<std::filesystem::path> nouveau;
    // A symbolic link met where a folder was expected (on the way or at the
    // folder itself): nothing was moved, and nothing is to be written there.
    std::optional<std::filesystem::path> lien;
    bool operator==(const MiseDeCote&) const = default;
};

// Renames a non-empty folder to "{}.avant-migration-%Y%m%d-%H%M" (then "-2",
// "-3"... when that name is taken); nothing when the folder is missing, empty or
// cannot be listed; a failure text when it holds something and could not be
// moved. The folder is reached as the copies reach their destination (see
// `ContexteCopie::cible` and `ContexteCopie::ancrer`), and renamed within its
// parent so reached.
Resultat<MiseDeCote> mettre_de_cote(const ContexteCopie& contexte, const std::filesystem::path& dossier);

// The name tried at `rang` for a file named `nom`: the name itself at 0, then
// "stem (migré).ext", "stem (migré 2).ext"... with the stem cut short, on a
// character boundary, where the name would pass the system's limit less
// `reserve` bytes (kept for a journal's suffix).
std::string nom_en_conflit(std::string_view nom, unsigned rang, std::size_t reserve = 0);

// The file in which a restored program folder keeps the record of its
// restore where its disk keeps no extended attribute (see `noter_restauration`):
// a stored file of that name at the top of a stored path is never written.
inline constexpr std::string_view nom_trace_restauration = ".brenvik-vodezevur-restauration";

}  // namespace bv
