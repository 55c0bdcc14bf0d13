#pragma once
// Inner pieces of the copy shared by its sources: copie.cpp (the run's
// context), copie_parcours.cpp (the walk of a stored path), copie_lots.cpp (the
// batches handed to workers), copie_fichier.cpp (the writing of one file) and
// copie_lieux.cpp (the places written into). Everything else uses copie.hpp.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/resultat.hpp"
#include "restauration/copie.hpp"

namespace bv::copie {

// Tasks handed out ahead of the one taken back: enough for the next folders to
// keep every worker busy while a large file is copied, few enough that open
// folders and file lists stay bounded.
inline constexpr std::size_t lots_par_ouvrier = 16;

// ---- Places (copie_lieux.cpp) ----

// Where a folder of the target lies, reached as the copies reach their
// destination: from the target (`ContexteCopie::cible`) when it lies below it,
// else from its own parent folder, one folder at a time without following a link
// and without creating anything.
struct Lieu {
    Descripteur parent;  // the folder holding the last name; invalid when a folder on the way is missing
    std::string nom;     // the last name
    // The first link met, on the way or at the last name: nothing else is set then.
    std::optional<std::filesystem::path> lien;
};
Resultat<Lieu> atteindre(const ContexteCopie& contexte, const std::filesystem::path& chemin);

// The checked folder `a` opened again from the folder above it, as it is now:
// the system's text, "Lien symbolique refusé : {}", "Point de montage refusé :
// {}" or "Dossier remplacé depuis sa vérification : {}" when its path no
// longer leads to it. Nothing to open (invalid) when it was not there.
Resultat<Descripteur> ouvrir_ancre(const Ancre& a);

// A folder written into outside the target: a file is put in place there only
// while the folder's path, as it was checked, still leads to it. Another
// account may move a folder of a shared disk while the files go in.
struct LieuVerifie {
    std::string chemin;  // the folder's absolute path
    // The checked folder it lies below, open, and its path: where the walk to
    // the folder starts when its own path is too long to be resolved at once.
    int racine = -1;
    std::string chemin_racine;
    // Raised once a folder of the stored path was found moved: nothing more of
    // it is written.
    std::shared_ptr<std::atomic<bool>> deplace = std::make_shared<std::atomic<bool>>(false);

    // Why the open folder `dossier` may no longer be written into; nothing when it may.
    std::optional<std::string> refus(int dossier) const;

private:
    // Raises `deplace`, and says where the folder `avant`, open as `ouvert`, went.
    std::string deplace_vers(const std::string& avant, int ouvert) const;
};

// ---- Writing one file (copie_fichier.cpp) ----

// The same size and a time within 2 s, for a regular file.
bool inchange(const struct stat& st, std::uint64_t taille, double date);

// What stands under a name of a folder of the target, found as the target's
// system finds a name: on Windows, whatever the case of its letters and its
// trailing dots and spaces ("compta.sqlite-WAL" for "compta.sqlite-wal"), the
// folder listed at the first look, once for every later one (from any thread).
class NomsEnPlace {
public:
    explicit NomsEnPlace(bool windows) : windows_(windows) {}
    std::optional<struct stat> statut(int dossier, const std::string& nom) const;

private:
    bool windows_;
    mutable std::mutex verrou_;
    mutable std::optional<std::unordered_map<std::string, std::string>> noms_;
};
// The name `nom` of the open folder `dossier` is already, unchanged, the file
// of status `st` (left there by an earlier restore): its size then counts as done.
bool deja_en_place_inchange(int dossier, const std::string& nom, const struct stat& st, Progression& p);

// What copies produced that the restore run keeps, set aside until they are
// taken back in order.
struct Bilan {
    std::vector<std::string> lignes;
    std::vector<std::string> non_intacts;
    std::vector<std::string> non_copies;
    std::vector<std::string> temporaires;
    std::vector<std::string> bases_gardees;
    std::uint64_t a_cote = 0;

    void ajouter_a(ContexteCopie& contexte);
};

// One open source file, of status `st`, to the name `nom` of the open folder
// `dossier` (shown as `affiche`, what is made there given as `don` says), which
// this run made when `neuf`; with `lieu`,
// put in place only while that folder is still where it was checked.
// With `noms`, the names of that folder as its lot found them.
ResultatCopie copier_ouvert(const ContexteCopie& contexte, Bilan& bilan, int fd_source, const struct stat& st,
                            const std::filesystem::path& source, std::string_view cle, int dossier, const Don& don,
                            const std::filesystem::path& affiche, const std::string& nom, bool ecraser,
                            bool neuf = false, const LieuVerifie* lieu = nullptr, const NomsEnPlace* noms = nullptr);

// One stored file of a database's group (see `copier_fichier_restaure`), open.
struct MembreGroupe {
    int fd;
    struct stat st;
    std::filesystem::path source;  // shown in log lines
    std::string_view cle;
    std::string nom;  // in the destination folder: the database's, or it and a journal's suffix
};
// The database named `base` and the journals stored with it (`membres`, the
// database among them unless a journal was stored without it), to the open
// folder `dossier` (shown as `affiche`), in place together or not at all, at
// the first rank of names (" (migré)"...) where nothing of another state
// stands, names compared as the target's system compares them: `Saute` when
// they are there already unchanged, `Traite` when every one was put in place
// (those an earlier run that was cut had put there, unchanged, staying as
// they are), `Echec` (each listed) when none was.
ResultatCopie copier_groupe(const ContexteCopie& contexte, Bilan& bilan, const std::vector<MembreGroupe>& membres,
                            int dossier, const Don& don, const std::filesystem::path& affiche,
                            const LieuVerifie* lieu, std::string_view base);

// ---- Batches handed to workers (copie_lots.cpp) ----

// The source folder of the files of one walked folder, open for as long as a lot
// uses it, and where they go.
struct DossiersLot {
    Descripteur source_fd;
    std::filesystem::path source;   // shown in log lines
    std::filesystem::path affiche;  // the destination folder, shown in log lines
    std::string dessous;  // the destination folder below the write root
    std::size_t profondeur = 0;  // names of the source folder below the stored path
    unsigned mode = 0777;  // the source folder's permission bits
    // Why nothing can be written there: said once, at its first file not there already.
    std::optional<std::string> erreur;
    mutable std::atomic<bool> erreur_dite = false;
    // Outside the target: where the folder was checked to be.
    std::optional<LieuVerifie> lieu;
    // The names standing in the destination folder, as the target's system finds them.
    std::unique_ptr<NomsEnPlace> noms;
    // When set with `erreur`: the folder (or file) refused for what it is,
    // with its files' count still to be made.
    std::optional<DossierRefuse> refuse;
    // Where the files Windows would run go instead when the folder was found
    // already there (see `restaurer_entree`): the write root shared by the
    // stored path, the folder below it, and as shown.
    std::shared_ptr<EcrituresParFil> a_part;
    std::string dessous_a_part;
    std::filesystem::path affiche_a_part;
};

// One file of a lot.
struct FichierLot {
    std::filesystem::path nom;  // in the source folder, as the system gives it
    std::string cle;            // in controle.json
    std::string final;          // in the destination folder
    // How many files of the lot, from this one on, are a database and its
    // journals (see `copier_groupe`); 1 for a file alone.
    std::size_t groupe = 1;
    // The member of its group that controle.json lists and the migration
    // folder lacks: then none of the group goes in place.
    std::string manque;
};

struct LotRestaure;

// Hands the files of one walked folder, bound for `dossiers`, to the workers
// in lots, each taken back on the restore's thread in walk order into `issue`
// (whose stored path is `stockage`). In a folder of a few files (where large
// ones are kept) a large file is a lot of its own, so that two of them are
// copied side by side; a lot of a larger folder holds a bounded number of
// files, unless the folder is copied `seul` (whole, by one worker). Each call
// is false once the user cancelled or a lot taken back said so.
class LotsDuDossier {
public:
    LotsDuDossier(ContexteCopie& contexte, std::shared_ptr<const DossiersLot> dossiers,
                  std::shared_ptr<EcrituresParFil> ecritures, bool ecraser, std::shared_ptr<IssueEntree> issue,
                  std::string_view stockage, bool seul, std::size_t fichiers);
    // `taille` of a file named in the source folder is read only where it decides the lot.
    bool ajouter(FichierLot fichier, const std::function<std::uint64_t(const std::filesystem::path&)>& taille);
    // A database and its journals (the database first), in one lot.
    bool ajouter_groupe(std::vector<FichierLot> membres);
    // A lot of its own for a file that is not written, with why (`refuse`).
    bool refuser(std::shared_ptr<const DossiersLot> refuse, FichierLot fichier);
    // Hands out the lot being filled.
    bool fermer();

    const DossiersLot& dossiers() const { return *dossiers_; }

private:
    bool confier(std::shared_ptr<LotRestaure> lot);
    std::shared_ptr<LotRestaure> nouveau(std::shared_ptr<const DossiersLot> dossiers) const;

    ContexteCopie& contexte_;
    std::shared_ptr<const DossiersLot> dossiers_;
    std::shared_ptr<EcrituresParFil> ecritures_;
    bool ecraser_;
    std::shared_ptr<IssueEntree> issue_;
    std::string stockage_;
    bool seul_;
    bool mesure_;
    std::shared_ptr<LotRestaure> lot_;
};

}  // namespace bv::copie
