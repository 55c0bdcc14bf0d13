#pragma once
// A file or a folder known by what it is rather than by a name: its device and
// inode. Two names, or a link and what it leads to, are one file; a name that
// leads elsewhere since it was looked at is another.

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace bv {

struct IdentiteFichier {
    dev_t appareil = 0;
    ino_t inode = 0;
    auto operator<=>(const IdentiteFichier&) const = default;
};

inline IdentiteFichier identite_de(const struct stat& st) { return {st.st_dev, st.st_ino}; }

}  // namespace bv

template <>
struct std::hash<bv::IdentiteFichier> {
    std::size_t operator()(const bv::IdentiteFichier& i) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(i.inode) * 1000003u ^
                                          static_cast<std::uint64_t>(i.appareil));
    }
};
