#include "restauration/lieux.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace bv {

namespace fs = std::filesystem;

bool dossier_du_systeme(const fs::path& chemin) {
    static constexpr std::string_view systeme[] = {"etc", "usr",  "bin", "sbin", "boot", "var", "root", "opt",
                                                   "srv", "proc", "sys", "dev",  "run",  "tmp"};
    const fs::path normal = chemin.lexically_normal();
    if (!normal.is_absolute()) return false;
    const fs::path relatif = normal.relative_path();
    if (relatif.empty() || relatif == ".") return true;
    const std::string premier = relatif.begin()->native();
    return premier.starts_with("lib") || std::find(std::begin(systeme), std::end(systeme), premier) != std::end(systeme);
}

std::optional<uid_t> proprietaire(const fs::path& chemin) {
    fs::path p = chemin.lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return st.st_uid;
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        const fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return std::nullopt;
        p = parent;
    }
}

bool atteint_sans_lien(const fs::path& chemin) {
    fs::path p;
    for (const auto& s : chemin.lexically_normal()) {
        if (s.empty()) continue;
        p /= s;
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
        if (S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

}  // namespace bv
