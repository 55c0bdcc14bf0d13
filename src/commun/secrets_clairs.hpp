#pragma once
// Folders that hold secrets in clear for a moment (Wi-Fi profiles, decrypted
// site passwords), and the temporary folders and files of the jobs. A program
// that ends without waiting for its workers wipes the secrets still listed and
// removes the temporaries still listed, so that nothing of theirs outlives it.

#include <filesystem>
#include <string>

namespace bv {

// Writes zeros over the file in place, over its length, and makes them reach the
// disk before its name is removed: the blocks that held the secret are the ones
// overwritten, never freed with it (truncating first would free them and put the
// zeros elsewhere). A link, a pipe or a folder at the path is not written through;
// the name is removed all the same. Errors are ignored.
void effacer_fichier_secret(const std::filesystem::path& chemin);
// The same wipe for a file the caller has opened (for writing) and checked:
// the zeros go through `fd`, and `nom` is removed from the folder open as
// `dossier` only while it still names that very file, and only once every zero
// is written. False when the zeros or the removal failed: the caller must not
// say the secret is gone.
bool effacer_fichier_secret_ouvert(int dossier, const std::string& nom, int fd);

void noter_dossier_secret(const std::filesystem::path& dossier);
void oublier_dossier_secret(const std::filesystem::path& dossier);

// Writes zeros over every file of each listed folder (links are not followed),
// removes them and the folder; errors are ignored. The list is emptied.
void effacer_dossiers_secrets();

// A job's temporary folder or file, removed at the end of the program (with
// everything in it, links not followed) if the job has not removed it by then.
void noter_temporaire(const std::filesystem::path& chemin);
void oublier_temporaire(const std::filesystem::path& chemin);
// Removes every listed temporary; errors are ignored. The list is emptied. Run
// after `effacer_dossiers_secrets`, whose folders may lie inside them.
void retirer_temporaires();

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
