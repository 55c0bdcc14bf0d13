#pragma once
// Inner pieces of the cleaner shared by its sources and its tests; the window
// uses nettoyeur.hpp only.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nettoyeur/mesure.hpp"
#include "nettoyeur/moteur.hpp"

namespace bv::nettoyage {

// Device and inode of the protected folders ("/" and the home folder) as they
// are now: a walk never enters them, even from a folder that holds them.
std::vector<IdentiteFichier> identites_protegees();

// What deleting a list of collected files gave.
struct BilanSuppression {
    std::uint64_t supprimes = 0;
    std::uint64_t octets = 0;
    std::uint64_t en_usage = 0;
    std::uint64_t refuses = 0;
};

// Deletes each file through descriptors: its folder is reached from `racine` one
// name at a time without following a link, and the entry is unlinked only while
// it is still the regular file that was collected (same device and inode).
BilanSuppression supprimer_fichiers(const std::vector<FichierCollecte>& fichiers, const std::atomic<bool>* annuler);

// Whose deletion a walk foresees: this process's, which leaves out the files it
// could never delete (in a folder it may not write to, or another's file in a
// sticky folder), or the administrator batch's, which may remove any.
enum class Suppression : std::uint8_t { ParCeProcessus, ParAdministrateur };

// What `fichiers_a_supprimer` lists, how many mounted folders below the item's
// folders the walks left alone (each counted once), the item's places that
// are links, left alone too (a folder or single file that is one, or the folder
// of a single file), and how many links below its folders were left where they
// are (those its rules would have taken were they files).
struct Collecte {
    std::vector<FichierCollecte> fichiers;
    std::uint64_t montes = 0;
    std::vector<std::filesystem::path> liens;
    std::uint64_t liens_dessous = 0;
};
Collecte collecter(const std::vector<CheminArticle>& chemins, Suppression qui = Suppression::ParCeProcessus);

// The number and bytes of the files `fichiers_a_supprimer` would list, without
// building the list, and what was left alone.
struct Mesure {
    std::uint64_t nombre = 0;
    std::uint64_t octets = 0;
    std::uint64_t montes = 0;
    std::vector<std::filesystem::path> liens;
    std::uint64_t liens_dessous = 0;
    bool operator==(const Mesure&) const = default;
};
Mesure mesurer_fichiers(const std::vector<CheminArticle>& chemins, Suppression qui = Suppression::ParCeProcessus);

// The lines of an item's result that tell the mounted folders and the links
// left alone.
std::string ligne_montes(std::uint64_t montes);
std::string ligne_lien(const std::filesystem::path& lien);
std::string ligne_liens_dessous(std::uint64_t liens);

// `supprimer_dossiers_vides` with names beginning with "." directly inside
// `dossier` left alone when `sauter_masques`.
void supprimer_dossiers_vides_sauf(const std::filesystem::path& dossier, std::uint64_t age_min, bool seulement_miens,
                                   uid_t uid, std::int64_t maintenant, bool sauter_masques);

// How the engine reaches the outside world; the engine proper uses `reels()`.
struct Environnement {
    bool root = false;
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    // Each administrator command's own limit, enforced inside the script.
    unsigned delai_commande = 900;
    // Time left for the password dialog before the batch is given up.
    unsigned delai_autorisation = 300;
    static Environnement reels();
};

std::uint64_t executer(bool nettoyage, const std::vector<ArticleNettoyage>& articles, const RappelNettoyage& rappel,
                       bool pkexec_permis, const std::atomic<bool>* annuler, const Environnement& env);

// The administrator script: each item's fixed command under `timeout`, between
// a start line "<jeton> debut <n>" and an end line "<jeton> fin <n> <code>".
std::string script_administrateur(const std::vector<std::string>& commandes, std::string_view jeton,
                                  unsigned delai_commande);

// What the markers of the output say about command `n`: absent when it never
// started, -1 when it started and did not end, else its exit code.
struct IssueCommande {
    bool commencee = false;
    bool finie = false;
    int code = 0;
    // The last line it printed (either output), cut short; empty when none.
    std::string derniere_ligne;
};
std::vector<IssueCommande> lire_marqueurs(std::string_view sortie, std::string_view jeton, std::size_t nombre);
// Why a command that ended did not end well: its time limit, or its status and last line.
std::string raison_commande(const IssueCommande& issue, unsigned delai_commande);

// The line of an item whose emptying Cancel stopped before its end.
inline constexpr std::string_view ligne_interrompu = "interrompu par « Annuler »";
// The line of an item whose freed space could not be told.
inline constexpr std::string_view ligne_espace_inconnu = "espace libéré inconnu";

// A size as `flatpak list` writes it ("488.4 MB", "512 bytes"); none when it
// is written otherwise.
std::optional<std::uint64_t> taille_flatpak(std::string_view texte);

}  // namespace bv::nettoyage
