#include "commun/secrets_clairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commun/descripteur.hpp"

namespace bv {

namespace {

// Paths noted by the jobs' threads and taken back by the program's end.
class Registre {
public:
    void noter(const std::filesystem::path& chemin) {
        std::lock_guard garde(verrou_);
        chemins_.push_back(chemin);
    }
    void oublier(const std::filesystem::path& chemin) {
        std::lock_guard garde(verrou_);
        if (auto it = std::find(chemins_.begin(), chemins_.end(), chemin); it != chemins_.end()) chemins_.erase(it);
    }
    std::vector<std::filesystem::path> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(chemins_, {});
    }

private:
    std::mutex verrou_;
    std::vector<std::filesystem::path> chemins_;
};

Registre& secrets() {
    static Registre registre;
    return registre;
}

Registre& temporaires() {
    static Registre registre;
    return registre;
}

// Zeros over the first `taille` bytes, in place; false when a write failed.
bool ecrire_zeros(int fd, off_t taille) {
    static const char zeros[65536] = {};
    for (off_t fait = 0; fait < taille;) {
        const ssize_t n = sans_interruption(
            [&] { return ::pwrite(fd, zeros, std::size_t(std::min<off_t>(taille - fait, sizeof zeros)), fait); });
        if (n <= 0) return false;
        fait += n;
    }
    return true;
}

}  // namespace

void effacer_fichier_secret(const std::filesystem::path& chemin) {
    // The name is written through and removed from the same folder.
    const std::filesystem::path parent = chemin.has_parent_path() ? chemin.parent_path() : ".";
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) return;
    const std::string nom = chemin.filename().native();
    // Not blocking: a pipe put at the name must not hold the caller.
    const int fd = sans_interruption(
        [&] { return ::openat(dossier.fd(), nom.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd >= 0) {
        const Descripteur fichier(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            ecrire_zeros(fd, st.st_size);
            ::fsync(fd);
        }
    }
    ::unlinkat(dossier.fd(), nom.c_str(), 0);
}

bool effacer_fichier_secret_ouvert(int dossier, const std::string& nom, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!ecrire_zeros(fd, st.st_size) || ::fsync(fd) != 0) return false;
    // The name may have been given to another file meanwhile: that one stays.
    struct stat nomme {};
    if (::fstatat(dossier, nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0 || nomme.st_dev != st.st_dev ||
        nomme.st_ino != st.st_ino)
        return false;
    return ::unlinkat(dossier, nom.c_str(), 0) == 0;
}

void noter_dossier_secret(const std::filesystem::path& dossier) { secrets().noter(dossier); }

void oublier_dossier_secret(const std::filesystem::path& dossier) { secrets().oublier(dossier); }

void noter_temporaire(const std::filesystem::path& chemin) { temporaires().noter(chemin); }

void oublier_temporaire(const std::filesystem::path& chemin) { temporaires().oublier(chemin); }

void retirer_temporaires() {
    for (const auto& chemin : temporaires().prendre()) {
        std::error_code ignoree;
        std::filesystem::remove_all(chemin, ignoree);
    }
}

void effacer_dossiers_secrets() {
    for (const auto& dossier : secrets().prendre()) {
        std::error_code erreur;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(dossier, erreur))) continue;
        for (const auto& entree : std::filesystem::directory_iterator(dossier, erreur))
            effacer_fichier_secret(entree.path());
        ::rmdir(dossier.c_str());
    }
}

}  // namespace bv
