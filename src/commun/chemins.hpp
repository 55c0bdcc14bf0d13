#pragma once
// Paths: their text forms and comparison keys, joining stored relative paths,
// folders, file dates, and the temporary and home folders.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resultat.hpp"

namespace bv {

namespace fs = std::filesystem;

// Text form of a path; bytes that are not UTF-8 become U+FFFD.
std::string texte_chemin(const fs::path& chemin);

// Display and comparison keys: byte for byte, case-sensitive, trailing "/" and "\"
// ignored: for what is shown, never to decide what is read, written, refused or
// skipped (`sous_chemin` does that).
std::string cle_chemin(const fs::path& chemin);
bool meme_chemin(const fs::path& a, const fs::path& b);
std::string chemin_barres_obliques(const fs::path& chemin);
// The names of a path of this system, "." and ".." resolved as written (never
// through the disk), "/" and empty names left out.
std::vector<std::string> noms_du_chemin(const fs::path& chemin);
// `chemin` is `dossier` or lies below it, name by name as this system reads a
// path ("." and ".." resolved as written, a trailing "/" ignored; "\" is a
// character of a name here). Both absolute, or both relative.
bool sous_chemin(const fs::path& chemin, const fs::path& dossier);
std::string nom_de_fichier(const fs::path& chemin);
// The path with "." and ".." resolved as written (never through the disk) and
// no trailing separator, so that two spellings of one folder compare equal.
fs::path normalise_sans_barre_finale(const fs::path& chemin);
// A path's text without its trailing "/" and "\", all of them: where either may
// separate (a path written on Windows); "" when nothing else is left.
std::string_view sans_separateurs_fin(std::string_view texte);
// A Linux path's text without its trailing "/", "\" being a character of a name
// there; the root "/" alone stays as it is.
std::string_view sans_barres_fin(std::string_view texte);

// Letters, digits and "_" kept; every other run of characters becomes one "-".
std::string slugifier(std::string_view texte);

fs::path joindre_relatif(const fs::path& base, std::string_view relatif);

// Windows names, in one place: how a path written on Windows splits, and how
// Windows compares two names.
//
// The names of a path written on Windows: "/" and "\" both separate, empty
// names are dropped; nothing else is changed.
std::vector<std::string_view> segments_windows(std::string_view chemin);
// `base` joined with each of those names.
fs::path joindre_chemin_windows(const fs::path& base, std::string_view relatif);
// One name as Windows compares it: lower-cased without its trailing dots and
// spaces ("AppData." and "APPDATA" are one), ".." kept as it is; "" for a name
// Windows drops (".", or dots and spaces alone).
std::string nom_windows(std::string_view nom);
// The names of a path below a Windows folder as Windows compares them
// (`segments_windows`, then `nom_windows`, dropped names left out): "AppData.",
// "./APPDATA" and "appdata" are one.
std::vector<std::string> noms_windows(std::string_view chemin);

// Made with its missing parents, each given to the owner of the folder it is
// made in (see `creer_dossiers`); "Impossible de créer {} : {}" on failure.
Resultat<fs::path> creer_dossier(const fs::path& chemin);

void fixer_date_modif(const fs::path& chemin, double secondes);
// The same on a file already open for writing.
void fixer_date_modif_fd(int fd, double secondes);
std::pair<std::uint64_t, double> taille_et_date_modif(const fs::path& chemin);
// The modification time of `st` in seconds since 1970, nanoseconds as a fraction; 0.0 before 1970.
double date_modif_de(const struct stat& st);
bool fichier_inchange(const fs::path& chemin, std::uint64_t taille, double secondes);

// The system's temporary folder (TMPDIR, else /tmp) and the home folder (HOME, else ".").
fs::path dossier_temporaire();
fs::path dossier_maison();

}  // namespace bv
