#pragma once
// Site-password exports told apart from other files by their first line, as the
// browsers write it. Such a file holds every saved password in clear: it is never
// stored as a document, and only such a file is taken as one.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "commun/resultat.hpp"

namespace bv {

// A file known by what it is rather than by a name: two names, or a link and its
// target, are the same file.
struct IdentiteFichier {
    dev_t appareil = 0;
    ino_t inode = 0;
    bool operator==(const IdentiteFichier&) const = default;
};

// How many of a file's first bytes are enough to judge it: every known header
// line is far shorter.
inline constexpr std::size_t debut_export_mots_de_passe = 512;

// True when `debut`, a file's content or at least its first
// `debut_export_mots_de_passe` bytes, opens with the header line of a browser's
// password export: the Chromium family's name,url,username,password with or
// without a last ",note" column, or Firefox's url,username,password followed by
// its own columns. Column names are compared exactly, each quoted or not; a UTF-8
// byte-order mark before the line and a CR before its line feed are allowed.
bool entete_export_mots_de_passe(std::string_view debut);

// The same, judged from the start of the open file `fd`; its offset is not moved.
// The system's text when it cannot be read.
Resultat<bool> est_export_mots_de_passe(int fd);

}  // namespace bv
