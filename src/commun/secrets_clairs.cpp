#include "commun/secrets_clairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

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

void effacer_fichier(const std::filesystem::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            static const char zeros[65536] = {};
            for (off_t reste = st.st_size; reste > 0;) {
                const ssize_t n = ::write(fd, zeros, std::size_t(std::min<off_t>(reste, sizeof zeros)));
                if (n <= 0) break;
                reste -= n;
            }
            ::fsync(fd);
        }
        ::close(fd);
    }
    ::unlink(chemin.c_str());
}

}  // namespace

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
        for (const auto& entree : std::filesystem::directory_iterator(dossier, erreur)) effacer_fichier(entree.path());
        ::rmdir(dossier.c_str());
    }
}

}  // namespace bv
