#pragma once
// Site-password exports told apart from other files by their first line, as the
// browsers write it. Such a file holds every saved password in clear: it is never
// stored as a document, and only such a file is taken as one.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "commun/identite.hpp"
#include "commun/resultat.hpp"

namespace bv {

// How many of a file's first bytes are enough to judge it: every known header
// line is far shorter.
inline constexpr std::size_t debut_export_mots_de_passe = 512;
// No file shorter than this is an export: the shortest header line.
inline constexpr std::size_t taille_min_export_mots_de_passe = 21;

// True when `debut`, a file's content or at least its first
// `debut_export_mots_de_passe` bytes, opens with the header line of a browser's
// password export, as the browser wrote it or as a spreadsheet saved it again:
// the Chromium family's name,url,username,password or Firefox's
// url,username,password, each followed by any further columns. Column names
// are compared without regard to ASCII case, each quoted or not, cut by commas,
// semicolons or tabs; the text may be UTF-8 (with or without its byte-order
// mark) or UTF-16 after its byte-order mark, and empty lines may come first.
bool entete_export_mots_de_passe(std::string_view debut);

// The same, judged from the start of the open file `fd`; its offset is not moved.
// The system's text when it cannot be read.
Resultat<bool> est_export_mots_de_passe(int fd);

// The journal's reason for an export met among an element's files and left
// where it is; the report of the new PC knows such a line by it.
inline constexpr std::string_view texte_export_non_copie =
    "non copié : export de mots de passe, qui ne voyage que chiffré";

}  // namespace bv
