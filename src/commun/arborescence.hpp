#pragma once
// Walks a folder tree and lists its regular files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bv {

struct EntreeArbre {
    // Parent path joined with the name exactly as the system gives it, so the file
    // opens even when its name is not UTF-8.
    std::filesystem::path chemin_absolu;
    // Relative to the walk's root, "/"-separated, each name as lossy UTF-8 text.
    std::string relatif;
    std::uint64_t octets = 0;
    // Seconds since 1970 with the nanoseconds as a fraction; 0.0 before 1970.
    double date_modif = 0.0;
    // Content left in the cloud; this walker never sets it.
    bool en_ligne_seulement = false;
};

// Depth first, without recursion, in the order the system lists each folder.
// Links below the root are neither followed nor listed (the root itself is
// followed); devices, pipes and sockets are left out; unreadable folders and
// entries are skipped silently.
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

}  // namespace bv
