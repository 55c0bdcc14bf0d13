#pragma once
// The cleaner's measuring tools: free space, journal and folder sizes, what an
// item would delete, and the programs that run. Nothing here deletes files but
// `supprimer_dossiers_vides`; nothing reports errors (unreadable counts as absent).
// Walks never follow a symbolic link below the folder they are given, nor enter a
// folder mounted below it (another disk, or a folder bound there).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/identite.hpp"
#include "nettoyeur/articles.hpp"

namespace bv {

// One file an item would delete, as found by the walk.
struct FichierCollecte {
    std::filesystem::path chemin;
    std::uint64_t taille = 0;  // 0 for a further name of a file already counted
    // Identity at collection: a file that is no longer this one is left alone.
    IdentiteFichier identite;
    // How the deletion reaches it again: `racine`, which must not be a link itself,
    // then `relatif` ("/"-separated raw names) one folder at a time, never through
    // a link.
    std::filesystem::path racine;
    std::string relatif;
};

// Free bytes of the file systems holding these paths, each file system once.
std::uint64_t espace_libre(const std::vector<std::filesystem::path>& chemins);
// The size written after `marqueur` in a command's output ("12,5 MiB").
std::optional<std::uint64_t> taille_apres_marqueur(std::string_view texte, std::string_view marqueur);
// The systemd journal: its folders, or what journalctl --disk-usage says when
// larger; journalctl is given two minutes, and stops when `annuler` is raised.
std::uint64_t taille_journal(const std::atomic<bool>* annuler = nullptr);
// Regular files under these folders; a file with several names counts once.
std::uint64_t taille_chemins(const std::vector<std::filesystem::path>& chemins);
// What an item's entries would delete; each path once, each file's bytes once.
// A file this process could never delete (in a folder it may not write to,
// another's in a sticky folder) is no part of it, nor is an entry that is a link.
std::vector<FichierCollecte> fichiers_a_supprimer(const std::vector<CheminArticle>& chemins);
std::vector<FichierCollecte> collecter_fichiers(const std::filesystem::path& dossier, std::uint64_t age_min,
                                                const std::optional<std::string>& motif, bool seulement_miens,
                                                bool inclure_masques);
// "*" any run, "?" one character, nothing else special; compared as given.
bool motif_correspond(std::string_view motif, std::string_view nom);
// Removes the empty sub-folders of `dossier`, deepest first; never `dossier` itself.
// `seulement_miens`: only folders owned by `uid`.
void supprimer_dossiers_vides(const std::filesystem::path& dossier, std::uint64_t age_min, bool seulement_miens,
                              uid_t uid, std::int64_t maintenant);

}  // namespace bv
