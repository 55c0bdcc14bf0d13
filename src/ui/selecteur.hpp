#pragma once
// Choosing a folder or a file: the desktop's chooser (XDG desktop portal, else
// zenity), and, for a desktop that has neither, what the chooser drawn in the
// window reads of the disk. The page that asks waits for the answer while the
// window keeps drawing.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/resultat.hpp"

namespace bv {

// What a page asks for.
struct DemandeChoix {
    std::string titre;
    // A folder; otherwise one file.
    bool dossier = true;
    // A file: the filter's name ("Fichier CSV") and the globs of the names of
    // the files offered ("*.csv"), compared without regard to case by the drawn
    // chooser; no glob offers every file.
    std::string nom_filtre;
    std::vector<std::string> motifs;
    // Where the chooser opens, as the page holds it (a destination typed by the
    // person included); empty when the page gives none.
    std::filesystem::path depart;
    // A folder for a new migration: the drawn chooser offers to make one.
    bool nouveau_dossier = false;
};

// The desktop's chooser, waiting for the user on the calling thread: the path
// chosen, or an empty answer when the user cancelled; none at all when neither
// the portal nor zenity answered. `annule` closes it.
std::optional<std::optional<std::filesystem::path>> choisir_par_le_bureau(const DemandeChoix& demande,
                                                                         const std::atomic<bool>& annule);

// The local path of a "file://" address, percent escapes decoded; none for another scheme.
std::optional<std::filesystem::path> chemin_depuis_uri(std::string_view uri);

// One line of the drawn chooser's list.
struct EntreeChoix {
    std::string nom;  // as shown: invalid UTF-8 replaced
    std::filesystem::path chemin;
    bool dossier = false;
};

// What a path turned out to be once looked at.
struct Examen {
    enum class Genre { Dossier, Fichier, Illisible };
    Genre genre = Genre::Illisible;
    std::filesystem::path chemin;
    // A folder's entries: folders first, then files, each by name regardless of
    // case; hidden ones (a leading ".") only when asked for.
    std::vector<EntreeChoix> entrees;
    // Why it cannot be taken: the system's text.
    std::string erreur;
};

// Looks at `chemin` for `demande`: a folder is listed, its files only for a file
// choice and only those whose name matches one of the filter's globs, in any case; a
// regular file is a file choice's answer; anything else cannot be taken.
// `caches`: hidden entries are listed too.
Examen examiner_chemin(const std::filesystem::path& chemin, const DemandeChoix& demande, bool caches = false);

// The folder the chooser opens on: `depart` read as a typed path (blanks, "~",
// a "file://" address; a relative one from the home folder) when it is a
// folder, else its nearest existing parent, else the home folder, else "/".
std::filesystem::path dossier_d_ouverture(const std::filesystem::path& depart);

// Where a person looks for an external disk. The desktop mounts each disk in a
// folder named after it inside a volume root (/media/<user>, /run/media/<user>);
// a disk mounted by hand lies in a mount root (/mnt) or below it.
struct RacinesDisques {
    std::vector<std::filesystem::path> volumes;
    std::vector<std::filesystem::path> montages;
};
// Those of this system, for the user running the program.
RacinesDisques racines_disques_du_systeme();
// The disks to offer: every folder inside a volume root, by name, then every
// mount root that holds anything, named by its path; hidden folders left out.
std::vector<EntreeChoix> disques_montes(const RacinesDisques& racines);

// Makes the folder `nom` inside `parent` for a person who typed that name: one
// name, not a path. Its path, or the French text of why not.
Resultat<std::filesystem::path> creer_dossier_nomme(const std::filesystem::path& parent, std::string_view nom);

// The path a person typed or pasted in the chooser's field: blanks around it
// dropped, a "file://" address or a leading "~" understood, a relative path
// taken from `courant`, "." and ".." resolved.
std::filesystem::path chemin_saisi(std::string_view texte, const std::filesystem::path& courant);

}  // namespace bv
