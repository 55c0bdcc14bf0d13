#pragma once
// What an earlier run of the same migration folder left in a program folder it
// replaced. The run marks the folder itself with an extended attribute: no
// stored file can carry one (the copies write contents only), it stays on the
// folder whatever the person or the program changes inside it, and it goes with
// the folder, so that a folder made afresh in its place is not taken for it.
// Where the disk keeps no such attribute (vfat, exFAT, an NTFS disk whose
// streams show as names, ramfs), the same record is a small file of ours in
// the folder (`nom_trace_restauration`), which goes with the folder too and
// which the copies never write from a migration folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class ContexteCopie;

// What tells one migration folder from another: its manifest.json and
// controle.json as they are; without either, the folder itself. Nothing when
// it cannot be opened.
std::optional<std::string> identite_migration(const std::filesystem::path& dossier);

enum class EtatRestauration {
    Commencee,  // the copy began; the run may have been cut before its end
    Complete,
};

// What the migration `migration` recorded on the folder `dossier` of the target
// (reached as the copies reach it); nothing when the folder carries no record
// of that migration restored at that place.
std::optional<EtatRestauration> etat_restauration(const ContexteCopie& contexte, std::string_view migration,
                                                  const std::filesystem::path& dossier);
// Records it, the folder made first when missing (as the copies make it).
// False when neither the attribute nor the file could be written: a later run
// then finds nothing.
bool noter_restauration(ContexteCopie& contexte, std::string_view migration, const std::filesystem::path& dossier,
                        EtatRestauration etat);

// A program folder that an earlier run of the same migration restored: it is
// the person's as they have used it since. A run that completed left nothing
// to write; of one that was cut, what it had not written is written now, and
// nothing that stands there is replaced: a file of the person's standing
// where the cut run wrote nothing keeps its name, and the stored one goes
// beside it (the copy then replaces nothing).
struct DejaRestaure {
    EtatRestauration etat;
    // The control keys of the stored files to leave as they are: all of them
    // after a run that completed; after one that was cut, those standing
    // unchanged, and the lists (`liste`) standing. A database and the journals
    // stored with it are never among these: they go in place together or
    // beside what stands there (see `copier_fichier_restaure`).
    std::set<std::string, std::less<>> laisses;
    // What was stored could not be compared with the folder: nothing is written.
    bool rien_a_ecrire = false;
    // One of the lists `liste` names (by its "/"-separated path below the
    // folder) is still as stored, or is written now: the run that copied it
    // was cut before it rewrote it.
    bool listes = false;
};
std::optional<DejaRestaure> deja_restaure(const ContexteCopie& contexte, std::string_view migration,
                                          const std::vector<std::string>& stockages,
                                          const std::filesystem::path& dossier,
                                          const std::function<bool(std::string_view relatif)>& liste);

}  // namespace bv
