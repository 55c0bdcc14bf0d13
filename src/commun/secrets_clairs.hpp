#pragma once
// Secrets that lie in clear on a disk for a moment (Wi-Fi profiles, decrypted
// site passwords, the sheet that carries the protection code) all go through
// one wipe. The folders of our own that hold them, and the jobs' temporary
// folders and files, are listed while they exist: a program that ends without
// waiting for its workers, or that a signal ends, wipes the secrets still listed
// and removes the temporaries still listed, so that nothing of theirs outlives it.
//
// The wipe writes zeros over the blocks that hold the file. A file system that
// never overwrites a block in place (copy-on-write or log-structured: btrfs, ZFS,
// bcachefs, F2FS, NILFS, the flash file systems) puts the zeros in new blocks and
// keeps the earlier ones until it reuses them: the wipe still runs, but it cannot
// promise that no earlier copy stays on the disk. `systeme_a_copies` names such a
// file system, so that the person can be told.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bv {

// Writes zeros over the file in place, over its length, and makes them reach the
// disk before its name is removed: the blocks that held the secret are the ones
// overwritten, never freed with it (truncating first would free them and put the
// zeros elsewhere). A link, a pipe or a folder at the path is not written through;
// the name is removed all the same. A file that has other names (hard links) is
// not written over: those names are someone's files, which keep it; only the
// name given goes. The name goes only while it still leads to the file written
// over (another file put there meanwhile stays, and so does this one). Errors
// are ignored.
void effacer_fichier_secret(const std::filesystem::path& chemin);
// The same for the entry `nom` of the open folder `dossier`.
void effacer_secret_sous(int dossier, const std::string& nom);

// What the wipe of a file opened by the caller came to.
struct Effacement {
    enum class Issue {
        efface,       // written over, and its only name removed
        autres_noms,  // not written over: it has `autres_noms` other names, which keep it; ours is removed
        non_efface,   // left as it was, under its name (or, when the name led to another file by then, wherever
                      // it is now, and that other file too)
    };
    Issue issue = Issue::non_efface;
    std::uint64_t autres_noms = 0;
};
// The same wipe for a file the caller has opened (for writing) and checked: the
// zeros go through `fd`, and only while `nom`, in the folder open as `dossier`,
// still names that very file; the name goes once every zero is written.
// `avant_retrait` runs just before the name is taken (tests put their race there).
Effacement effacer_fichier_secret_ouvert(int dossier, const std::string& nom, int fd,
                                         const std::function<void()>& avant_retrait = {});
// Every entry of the open folder goes through the wipe, each sub-folder with
// everything in it and then removed; no link is followed. The folder stays.
void effacer_contenu_secret(int dossier);

// The name of the file system that holds `fd` when it is one known to keep the
// earlier copies of what is overwritten ("btrfs"...); nothing otherwise.
std::optional<std::string> systeme_a_copies(int fd);

// A folder of secrets, wiped with everything in it at the end of the program.
void noter_dossier_secret(const std::filesystem::path& dossier);
// The same through `fd`, an open descriptor of that folder, which the list keeps
// (a duplicate) for as long as it lists the folder: the lock taken on the folder
// stays held that long, and the wipe goes through the folder that was listed.
void noter_dossier_secret(const std::filesystem::path& dossier, int fd);
void oublier_dossier_secret(const std::filesystem::path& dossier);

// Wipes every listed folder with everything in it (links are not followed) and
// removes it; errors are ignored. The list is emptied.
void effacer_dossiers_secrets();

// A job's temporary folder or file, removed at the end of the program (with
// everything in it, links not followed) if the job has not removed it by then.
void noter_temporaire(const std::filesystem::path& chemin);
void oublier_temporaire(const std::filesystem::path& chemin);
// Removes every listed temporary; errors are ignored. The list is emptied. Run
// after `effacer_dossiers_secrets`, whose folders may lie inside them.
void retirer_temporaires();

// What every end of the program does last, whichever ends it (a mode, the
// window, a signal): the secrets still listed wiped, then the temporaries still
// listed removed. A second end that comes meanwhile (a signal during the
// window's end) waits until the first has done it.
void effacer_avant_de_finir();

// Notes a folder for its own lifetime.
class GardeDossierSecret {
public:
    explicit GardeDossierSecret(std::filesystem::path dossier) : dossier_(std::move(dossier)) {
        noter_dossier_secret(dossier_);
    }
    ~GardeDossierSecret() { oublier_dossier_secret(dossier_); }
    GardeDossierSecret(const GardeDossierSecret&) = delete;
    GardeDossierSecret& operator=(const GardeDossierSecret&) = delete;

private:
    std::filesystem::path dossier_;
};

}  // namespace bv
