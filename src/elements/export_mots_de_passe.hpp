#pragma once
// Site-password exports told apart from other files by their header line, as the
// browsers write it. Such a file holds every saved password in clear: it is never
// stored as a document, and only such a file is taken as one.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "commun/identite.hpp"
#include "commun/resultat.hpp"

namespace bv {

// How many of a file's first bytes are looked at: room for the blank rows, the
// title rows and the "sep=" line a spreadsheet or an editor may put before the
// header, in UTF-16 too.
inline constexpr std::size_t debut_export_mots_de_passe = 64 * 1024;
// How many lines that are not blank may come before the header line.
inline constexpr std::size_t lignes_avant_entete = 32;
// No file shorter than this is an export: the shortest header line.
inline constexpr std::size_t taille_min_export_mots_de_passe = 21;
// The names a browser, a spreadsheet or an editor gives an export (a CSV, a
// copy such as "….csv.bak", a text or tab-separated save), as globs compared
// without regard to case: the files the element page may name and the attach
// chooser lists.
inline constexpr std::string_view motifs_export_mots_de_passe[] = {"*.csv*", "*.txt", "*.tsv"};
bool nom_d_export_possible(std::string_view nom);

// Whose export a header line is: the Chromium family's (name,url,…), Firefox's
// (url,username,password,httpRealm,…), or another's (a title column first, a
// header cut down by hand).
enum class FormeExport { chromium, firefox, autre };

// The form of the browser's password export that `debut` (a file's content, or
// at least its first `debut_export_mots_de_passe` bytes) holds; none when it is
// no export. An export is known by a header line with the columns url,
// username, password in a row, as a browser wrote it (Chromium's name,url,…,
// Firefox's url,…, another's title,url,…) or as a spreadsheet or an editor saved
// it again: names in any ASCII case, quoted or not, blanks around them, cut by
// commas, semicolons or tabs, with columns before and after; lines ended by LF,
// CRLF or CR alone; UTF-8 (with or without its byte-order mark) or UTF-16 (with
// its mark, or without it when its units say which order); the header among
// the first `lignes_avant_entete` lines that are not blank (a title, a "sep="
// line), after any number of blank rows.
std::optional<FormeExport> forme_export_mots_de_passe(std::string_view debut);
inline bool entete_export_mots_de_passe(std::string_view debut) {
    return forme_export_mots_de_passe(debut).has_value();
}

// The same, judged from the start of the open file `fd`; its offset is not moved.
// The system's text when it cannot be read.
Resultat<std::optional<FormeExport>> est_export_mots_de_passe(int fd);

// The journal's reason for an export met among an element's files and left
// where it is; the report of the new PC knows such a line by it.
inline constexpr std::string_view texte_export_non_copie =
    "non copié : export de mots de passe, qui ne voyage que chiffré";

}  // namespace bv
