#include "commun/secrets_clairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace bv {

namespace {

std::mutex verrou;
std::vector<std::filesystem::path>& dossiers() {
    static std::vector<std::filesystem::path> liste;
    return liste;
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

void noter_dossier_secret(const std::filesystem::path& dossier) {
    std::lock_guard garde(verrou);
    dossiers().push_back(dossier);
}

void oublier_dossier_secret(const std::filesystem::path& dossier) {
    std::lock_guard garde(verrou);
    auto& liste = dossiers();
    if (auto it = std::find(liste.begin(), liste.end(), dossier); it != liste.end()) liste.erase(it);
}

void effacer_dossiers_secrets() {
    std::vector<std::filesystem::path> liste;
    {
        std::lock_guard garde(verrou);
        liste.swap(dossiers());
    }
    for (const auto& dossier : liste) {
        std::error_code erreur;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(dossier, erreur))) continue;
        for (const auto& entree : std::filesystem::directory_iterator(dossier, erreur)) effacer_fichier(entree.path());
        ::rmdir(dossier.c_str());
    }
}

}  // namespace bv
