#pragma once
// A database and the journals SQLite keeps beside it are one state: stored,
// received and restored together, and put in place in one order on every road,
// as SQLite commits its own: what stood there of another state goes first,
// then the journals take their names, and the database's own name comes last.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv {

class FichierTemporaire;

// The names SQLite gives a database's journals, after the database's own.
inline constexpr std::array<std::string_view, 3> suffixes_journal{"-journal", "-wal", "-shm"};

// A name that is a journal's by its end: the database's name before it (a part
// of `nom`), and the place of its suffix in `suffixes_journal`. With
// `windows`, as Windows finds a name: the suffix in any case, trailing dots
// and spaces ignored ("compta.sqlite-WAL" is the WAL of "compta.sqlite").
struct NomJournal {
    std::string_view base;
    std::size_t suffixe;
};
std::optional<NomJournal> nom_journal(std::string_view nom, bool windows = false);
// The database whose journal `nom` would be, by its name; nothing when it is none.
std::optional<std::string_view> base_du_journal(std::string_view nom, bool windows = false);

// One member of a group, written whole under its temporary name in the folder
// the group goes into, and the name it takes there.
struct MembreAPoser {
    FichierTemporaire* fichier;
    std::string nom;
    // The database itself: its name is taken last.
    bool base = false;
};

// Why a group could not be put in place: the name at fault and the errno.
struct EchecPose {
    std::string nom;
    int erreur = 0;
    // Nothing of the folder was changed: no name removed, none taken.
    bool intact = false;
};

// Puts a group in place in the open folder `dossier`, in SQLite's own order:
//  1. `a_retirer` goes first: names of another state standing where the group
//     goes, which the caller has proven to be its own or a stale part of the
//     state being replaced (never a person's file); one that cannot be
//     removed stops everything;
//  2. each journal takes its name, in the order given;
//  3. the database takes its name last;
//  4. with `durable`, the folder is flushed: each member's content before any
//     name is taken, the journals' names before the database's, and that one
//     after it, so that even a power cut never shows the database without the
//     journals it was stored with.
// A name taken replaces what stands there with `remplacer`, else nothing (EEXIST).
// On a failure, what had taken its name goes again, as long as it is still
// what was put there: nothing of the group stays under its final names.
std::optional<EchecPose> poser_groupe(int dossier, std::span<MembreAPoser> membres,
                                      std::span<const std::string> a_retirer, bool remplacer, bool durable);

}  // namespace bv
