#include "configuration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ecriture_sure.hpp"
#include "identite.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

fs::path chemin_config() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* maison = std::getenv("HOME");
    if (xdg && *xdg)
        base = xdg;
    else if (maison && *maison)
        base = fs::path(maison) / ".config";
    else
        base = fs::path(".") / ".config";
    return base / "brenvik-migration";
}

// Whom a link met on the way must lead to a folder of: run as the
// administrator, the person whose HOME it was given (as `sudo -E` leaves it),
// else itself; nobody otherwise, the system's own rights then decide.
std::optional<uid_t> personne() {
    if (::geteuid() != 0) return std::nullopt;
    struct stat st {};
    const char* maison = std::getenv("HOME");
    if (maison && *maison && ::stat(maison, &st) == 0) return st.st_uid;
    return ::geteuid();
}

// Only the administrator can put or change an entry of the open folder
// `dossier`: the links of the system ("/home" leading to "/var/home").
bool au_seul_administrateur(int dossier) {
    struct stat st {};
    return ::fstat(dossier, &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

fs::path dossier_config() {
    const fs::path dossier = chemin_config();
    (void)ouvrir_dossier_config();
    return dossier;
}

std::optional<Descripteur> ouvrir_dossier_config() {
    const fs::path chemin = chemin_config();
    const auto qui = personne();
    // Folders already there are only gone through, their links followed: only
    // where a link leads is judged, on the folder reached.
    constexpr int traverser = O_PATH | O_DIRECTORY | O_CLOEXEC;
    Descripteur courant(::open(chemin.is_absolute() ? "/" : ".", traverser));
    for (const auto& partie : chemin.relative_path()) {
        const std::string nom = partie.string();
        if (!courant.valide()) return std::nullopt;
        if (nom.empty()) continue;
        struct stat vu {};
        const bool trouve = ::fstatat(courant.fd(), nom.c_str(), &vu, AT_SYMLINK_NOFOLLOW) == 0;
        Descripteur suivant(::openat(courant.fd(), nom.c_str(), traverser));
        bool fait = false;
        if (!suivant.valide() && errno == ENOENT) {
            auto cree = creer_dossier_dans(courant.fd(), nom, 0777);
            fait = cree.ok();
            // Made meanwhile by someone else: judged as found.
            suivant = fait ? std::move(*cree) : Descripteur(::openat(courant.fd(), nom.c_str(), traverser));
        }
        struct stat st {};
        if (!suivant.valide() || ::fstat(suivant.fd(), &st) != 0) return std::nullopt;
        // Reached through a link that someone else than the administrator may
        // have put there, or not the folder looked at: what it leads to must
        // be the person's.
        const bool juge = !fait && (!trouve || (S_ISLNK(vu.st_mode) ? !au_seul_administrateur(courant.fd())
                                                                    : identite_de(vu) != identite_de(st)));
        if (qui && juge && st.st_uid != *qui) return std::nullopt;
        courant = std::move(suivant);
    }
    if (!courant.valide()) return std::nullopt;
    const int fd = ::openat(courant.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return Descripteur(fd);
}

}  // namespace bv
