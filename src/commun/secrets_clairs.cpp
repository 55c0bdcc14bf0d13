#include "commun/secrets_clairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/ouverture_sure.hpp"

namespace bv {

namespace {

// Paths noted by the jobs' threads and taken back by the program's end.
template <class Entree>
class Registre {
public:
    void noter(Entree entree) {
        std::lock_guard garde(verrou_);
        entrees_.push_back(std::move(entree));
    }
    void oublier(const std::filesystem::path& chemin) {
        std::lock_guard garde(verrou_);
        const auto it = std::find_if(entrees_.begin(), entrees_.end(),
                                     [&](const Entree& e) { return chemin_de(e) == chemin; });
        if (it != entrees_.end()) entrees_.erase(it);
    }
    std::vector<Entree> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(entrees_, {});
    }

private:
    static const std::filesystem::path& chemin_de(const std::filesystem::path& p) { return p; }
    template <class E>
    static const std::filesystem::path& chemin_de(const E& e) {
        return e.chemin;
    }
    std::mutex verrou_;
    std::vector<Entree> entrees_;
};

struct DossierNote {
    std::filesystem::path chemin;
    Descripteur fd;  // may be empty: the folder is then reopened by its path
};

Registre<DossierNote>& secrets() {
    static Registre<DossierNote> registre;
    return registre;
}

Registre<std::filesystem::path>& fichiers_secrets() {
    static Registre<std::filesystem::path> registre;
    return registre;
}

Registre<std::filesystem::path>& temporaires() {
    static Registre<std::filesystem::path> registre;
    return registre;
}

// Deeper than any folder of ours: a tree that goes further was not made by us.
constexpr int profondeur_max = 16;

void effacer_contenu(int dossier, int profondeur) {
    for (const auto& nom : noms_du_dossier(dossier)) {
        struct stat st {};
        if (::fstatat(dossier, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            if (profondeur >= profondeur_max) continue;
            const Descripteur sous(::openat(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sous.valide()) continue;
            effacer_contenu(sous.fd(), profondeur + 1);
            ::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR);
            continue;
        }
        effacer_secret_sous(dossier, nom);
    }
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

void effacer_secret_sous(int dossier, const std::string& nom) {
    // Not blocking: a pipe put at the name must not hold the caller.
    const int fd = sans_interruption(
        [&] { return ::openat(dossier, nom.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd >= 0) {
        const Descripteur fichier(fd);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            ecrire_zeros(fd, st.st_size);
            ::fsync(fd);
        }
    }
    ::unlinkat(dossier, nom.c_str(), 0);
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

void effacer_fichier_secret(const std::filesystem::path& chemin) {
    // The name is written through and removed from the same folder.
    const std::filesystem::path parent = chemin.has_parent_path() ? chemin.parent_path() : ".";
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) return;
    effacer_secret_sous(dossier.fd(), chemin.filename().native());
}

void effacer_contenu_secret(int dossier) { effacer_contenu(dossier, 0); }

std::optional<std::string> systeme_a_copies(int fd) {
    // Each writes what changes into new blocks and leaves the old ones as they
    // were until it reuses them. Only the file systems known to do so are named.
    static constexpr std::pair<std::uint32_t, std::string_view> connus[] = {
        {0x9123683E, "btrfs"}, {0xCA451A4E, "bcachefs"}, {0x2FC12FC1, "zfs"},   {0x3434, "nilfs2"},
        {0xF2F52010, "f2fs"},  {0x72B6, "jffs2"},        {0x24051905, "ubifs"},
    };
    struct statfs st {};
    if (sans_interruption([&] { return ::fstatfs(fd, &st); }) != 0) return std::nullopt;
    const auto type = static_cast<std::uint32_t>(st.f_type);
    for (const auto& [magique, nom] : connus)
        if (magique == type) return std::string(nom);
    return std::nullopt;
}

void noter_dossier_secret(const std::filesystem::path& dossier) { secrets().noter({dossier, Descripteur()}); }

void noter_dossier_secret(const std::filesystem::path& dossier, int fd) {
    secrets().noter({dossier, Descripteur(::fcntl(fd, F_DUPFD_CLOEXEC, 0))});
}

void oublier_dossier_secret(const std::filesystem::path& dossier) { secrets().oublier(dossier); }

void noter_fichier_secret(const std::filesystem::path& fichier) { fichiers_secrets().noter(fichier); }

void oublier_fichier_secret(const std::filesystem::path& fichier) { fichiers_secrets().oublier(fichier); }

void noter_temporaire(const std::filesystem::path& chemin) { temporaires().noter(chemin); }

void oublier_temporaire(const std::filesystem::path& chemin) { temporaires().oublier(chemin); }

void retirer_temporaires() {
    for (const auto& chemin : temporaires().prendre()) {
        std::error_code ignoree;
        std::filesystem::remove_all(chemin, ignoree);
    }
}

void effacer_dossiers_secrets() {
    // A signal's wipe that comes while the program's end wipes waits for it: the
    // list it would find is empty, and the signal must not end the process first.
    static std::mutex en_cours;
    std::lock_guard garde(en_cours);
    for (const auto& fichier : fichiers_secrets().prendre()) effacer_fichier_secret(fichier);
    for (auto& note : secrets().prendre()) {
        Descripteur dossier = note.fd.valide()
                                  ? std::move(note.fd)
                                  : Descripteur(::open(note.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dossier.valide()) continue;
        effacer_contenu_secret(dossier.fd());
        ::rmdir(note.chemin.c_str());
    }
}

}  // namespace bv
