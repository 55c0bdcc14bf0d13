#pragma once
// Walks a folder tree and lists its regular files.

#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commun/identite.hpp"

namespace bv {

// One regular file met by a walk, and what a copy of it needs.
struct EntreeArbre {
    // Parent path joined with the name exactly as the system gives it, so the file
    // opens even when its name is not UTF-8. When `dossier` is an open folder, the
    // path from that folder instead (as openat reads it): the name alone for a
    // file met by `parcourir_dossiers`.
    std::filesystem::path chemin_absolu;
    // Relative to the walk's root, "/"-separated, each name as lossy UTF-8 text.
    std::string relatif;
    std::uint64_t octets = 0;
    // Seconds since 1970 with the nanoseconds as a fraction; 0.0 before 1970.
    double date_modif = 0.0;
    // Content left in the cloud; this walker never sets it.
    bool en_ligne_seulement = false;
    // Its permission bits as the walk saw them.
    std::uint16_t mode = 0;
    // The open folder `chemin_absolu` is read from (not owned), or AT_FDCWD.
    int dossier = AT_FDCWD;
    // The file itself as the walk saw it, whatever name it was met under.
    IdentiteFichier identite;
    // Its status change time then: with the size and the modification time, what
    // tells whether it was written since, without asking again before reading it.
    timespec changement{};
};

// Depth first, without recursion, in the order the system lists each folder.
// Links below the root are neither followed nor listed (the root itself is
// followed); devices, pipes and sockets are left out, and so are the files this
// program leaves under a temporary name when it is cut (`est_temporaire`);
// unreadable folders and entries are skipped silently.
//
// `exclusions` are compared after full lower-casing, exactly. A plain name skips
// every file and folder of that name. A name written with "/" ("service
// worker/cachestorage") names a folder by its trailing path: it skips the folder
// whose relative path equals it or ends with "/" followed by it, so the same cache
// is skipped in every browser profile; it never matches a file.
//
// `annuler` is read before each folder is listed: a raised flag returns what was
// collected so far.
std::vector<EntreeArbre> parcourir_arborescence(const std::filesystem::path& racine,
                                                const std::vector<std::string>& exclusions = {},
                                                const std::atomic<bool>* annuler = nullptr);

// One folder met by `parcourir_dossiers`, open for the length of the call only.
struct DossierVu {
    int fd;
    // Relative to the root, "/"-separated: the names as the system gives them, and as text.
    const std::string& brut;
    const std::string& relatif;
    // Its permission bits.
    unsigned mode = 0;
};

// The regular files of one folder, in listing order (never empty), each named
// in it (`dossier` is the folder's descriptor); false stops the walk.
using RappelFichiers = std::function<bool(const DossierVu& dossier, std::vector<EntreeArbre>& fichiers)>;
// A folder below the root that could not be opened or listed: its relative text and the system's text.
using RappelIllisible = std::function<void(const std::string& relatif, const std::string& erreur)>;

// The walk of `parcourir_arborescence` (same order, same exclusions, same cancel
// points) under the open folder `racine`, handed over folder by folder instead of
// collected. Every folder is opened from its parent's descriptor without following
// a link, so depth is bounded by memory alone and a folder swapped for a link is
// never entered; files are meant to be opened the same way, from `DossierVu::fd`.
// A vanished folder is skipped silently, any other failure goes to `illisible`.
// False when the cancel flag or the callback stopped the walk. Without
// `mesurer`, a file the listing already names a regular file is not looked at:
// its size, time and identity stay 0, for a caller that reads them as it opens it.
bool parcourir_dossiers(int racine, const std::vector<std::string>& exclusions, const std::atomic<bool>* annuler,
                        const RappelFichiers& fichiers, const RappelIllisible& illisible = {}, bool mesurer = true);

}  // namespace bv
