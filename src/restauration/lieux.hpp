#pragma once
// What a restore checks of the folders it writes into: one outside the target
// that a migration folder or a settings file names (not a folder of the system,
// nor a home folder of this machine, reached without a link, and what the disk
// it lies on is), kept open as it was checked; and every folder met on the way
// down as it is written into.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/identite.hpp"
#include "commun/resultat.hpp"

namespace bv {

// The root, and /etc, /usr, /bin, /sbin, /lib, /lib32, /lib64, /libx32, /boot,
// /var, /root, /opt, /srv, /proc, /sys, /dev, /run, /tmp with everything below
// them, but what lies below /run/media (where some desktops mount a person's
// disks). Read from the path as written (absolute, "." and ".." resolved
// lexically); anything else is false.
bool dossier_du_systeme(const std::filesystem::path& chemin);

// The owner of `chemin`, or else of the nearest folder above it that exists
// (links followed); nothing when none can be read.
std::optional<uid_t> proprietaire(const std::filesystem::path& chemin);

// That of `chemin`, links followed; nothing when it cannot be read.
std::optional<IdentiteFichier> identite(const std::filesystem::path& chemin);

// `chemin` (links followed) is the top of a mounted disk.
bool racine_de_montage(const std::filesystem::path& chemin);

// Whether the mount `id`, whose top is the folder of status `st`, shows its
// whole file system, as a mount table (mountinfo) says: mounted from the file
// system's root, or from the top of a btrfs subvolume (a file system of its own
// to the person). False when the table cannot tell.
bool montage_entier(std::string_view table, std::uint64_t id, const struct stat& st);

// The home folders of this machine's accounts: each one the password database
// gives, $HOME and /root, by path as written and as resolved, and by identity
// where it exists. "/" (the home of some system accounts) is no one's home.
struct Maisons {
    std::vector<std::filesystem::path> chemins;
    std::vector<IdentiteFichier> identites;
};
Maisons maisons_des_comptes();

// Below /media, /run/media or /mnt (or one of them): where this machine's disks
// are mounted for its users.
bool sous_points_de_disques(const std::filesystem::path& chemin);
// One of the folders where disks are mounted, not a disk: /media, /mnt,
// /run/media, /run/media/<name>, and /media/<name> of an account of this machine.
bool dossier_des_disques(const std::filesystem::path& chemin);
// The account, by name and id, whose folder of disks below /media or
// /run/media (where desktops mount each account's disks, /media/<name>) holds
// `chemin`; nothing when no account of this machine has that name.
std::optional<std::pair<std::string, uid_t>> compte_des_disques(const std::filesystem::path& chemin);

// Whether the account `uid`, of primary group `gid` when the account database
// does not know it, may make entries in the open folder `dossier`, as the kernel
// judges it for that account without privilege: permission bits, access control
// lists, a disk mounted read-only. A running user other than the administrator
// writes as itself, and is judged so.
bool peut_ecrire(int dossier, uid_t uid, gid_t gid);

// Why nothing may be written into, or below, the existing folder `dossier` (open,
// named `nom`) by a restore from outside the target's profile, as a text that
// follows the folder's path ("contient un logiciel"...): it is a program's
// folder, known by the programs and libraries it holds itself or in a folder
// directly in it ("x64", "lib"...), or, when a disk is mounted there, at that
// disk's top, whose folders are that disk's own (scripts alone are a person's,
// as in a project with its "build.bat"); it is a Python "site-packages" or a
// repository's ".git" (names as Windows reads them); or it could not be read.
// Nothing when it is none of these.
// The same judges a folder above the place written into: an installer two
// folders down or deeper (a backup of downloads) makes no program's folder.
std::optional<std::string> refus_lieu_existant(int dossier, std::string_view nom);

// Names a Windows target cannot take: Windows could neither open nor remove
// them (a trailing dot or space, a character it reserves, a device name, with
// or without an extension and blanks before it), and some would write
// elsewhere than named (a ":" names a stream of another file).
bool nom_impossible_sous_windows(std::string_view nom);
// The line that says the file or folder `lieu` is not written: Windows could not take its name.
std::string texte_nom_windows(const std::filesystem::path& lieu);

// The system places at the top of a Windows tree ("Windows", "Program Files"...,
// "ProgramData", "Windows.old", "$Recycle.Bin", "Recovery", "System Volume
// Information", "Config.Msi", "Boot"... and "Users" apart), read from the
// entries of the open top `haut` and known by identity, whatever name reaches
// them later (an 8.3 short name, another letter case). Fails with the system's
// text when the top cannot be listed.
struct SystemeWindows {
    std::vector<IdentiteFichier> systeme;
    std::vector<IdentiteFichier> users;
    bool windows = false;  // a "Windows" folder is among them
};
// Those of the open folder `haut` when it is the top of a Windows installation,
// whichever: it holds a "Windows" folder and a users folder; nothing when not.
Resultat<std::optional<SystemeWindows>> arbre_windows(int haut);
// The same when the open folder `haut` is the top of the Windows tree whose
// users folder holds the folder `profil` (by identity, whatever path was used to
// name it: "Documents and Settings", a link, a bind); nothing when it is not.
Resultat<std::optional<SystemeWindows>> windows_du_profil(int haut, const IdentiteFichier& profil);
// `nom`, as Windows reads it, is that of a system place at the top of its tree.
bool nom_systeme_windows(std::string_view nom);

// An absolute path walked from "/", one folder at a time, never through a link.
struct CheminParcouru {
    struct Dossier {
        std::filesystem::path chemin;
        IdentiteFichier identite;
        uid_t proprietaire = 0;
        // The top of a mounted disk: "/", or a folder another disk is mounted on.
        bool racine_de_montage = false;
        // Such a top that shows only a folder of its file system, mounted here
        // from elsewhere (a bind): no disk of its own. "/" is never one.
        bool montage_partiel = false;
    };
    // "/" first, then each folder of the path that exists, in order.
    std::vector<Dossier> dossiers;
    // The names of the path after the last of them: none of them exists.
    std::vector<std::string> manquants;
    // The last two of `dossiers`, open (the second invalid for "/" alone).
    Descripteur dernier, avant_dernier;
    // The walk stopped at a symbolic link (this path), or at something that is
    // not a folder.
    std::optional<std::filesystem::path> lien;
    bool pas_un_dossier = false;
};
// Fails with "{folder} : {the system's text}" when a folder on the way cannot be
// opened for another reason than being missing. Something that was a link when
// it was opened and is a folder by the time it is looked at counts as a link.
Resultat<CheminParcouru> parcourir_chemin(const std::filesystem::path& absolu);

// A folder outside the target as it was checked, from which a restore writes at
// or below it: what is put in its way since cannot lead the writes elsewhere.
struct Ancre {
    // The folder itself, open since its check; invalid when it did not exist.
    Descripteur dossier;
    // The checked folder above it (the nearest that existed, when it did not),
    // open, and the "/"-separated names from there down to it.
    Descripteur dessus;
    std::string reste;
    // The folder is the top of a mounted disk.
    bool sommet = false;
    // What the copies find already there below it is judged for what it holds
    // (see `ContexteCopie::juger_lieux_existants`), whatever the run's setting.
    bool juger_lieux_existants = false;
};
// The same folders, opened once more.
Ancre dupliquer(const Ancre& ancre);
// The anchor of the walked path: its last folder when the whole path exists,
// else the last folder that does and the names missing below it. Nothing for
// "/" alone, or a walk stopped short.
std::optional<Ancre> ancre_du_parcours(CheminParcouru&& parcours);

// A folder of the old PC put back below the target folder `cible` (a profile or
// a home), at the plain names `noms` below it: judged as a place outside the
// target is, the target itself apart, which holds whatever its person keeps,
// programs among them. Nothing is put there, and `raison` says why, following
// the place's text `texte`: below a folder that holds software, a Python
// "site-packages" or a repository's ".git" (`refus_lieu_existant`); into such
// a folder itself; neither when `deja_en_place` says that a restore before put
// exactly what was stored there. Otherwise the place as it was checked, from
// which the copies judge what they find below it (see `GardeEcriture`): a
// folder new on the target is theirs whole. Nothing at all, neither refusal
// nor place, when a symbolic link or a short name of a Windows file system
// ("APPDAT~1") lies on the way, which the copies refuse themselves, or when
// the target is still to be made.
struct LieuDansCible {
    std::optional<std::string> raison;
    std::optional<Ancre> ancre;
};
LieuDansCible juger_dans_cible(
    const std::filesystem::path& cible, const std::vector<std::string>& noms, std::string_view texte,
    const std::function<bool()>& deja_en_place = {},
    const std::function<std::string(const std::filesystem::path&)>& montrer = texte_chemin);

// The one judge of every folder a restore writes into, found there or made on
// the way. Each must be no home folder of this machine's accounts but the
// target's own, known by what it is and not by the path that reaches it (a home
// bound from a data disk is still a home), and the target's owner's or the
// running user's. Below a checked place outside the target, a folder found
// already there must also not hold software (`refus_lieu_existant`); unchanged
// files below it may still be found there.
class GardeEcriture {
public:
    // For the target folder `cible` (empty: none, and then the running user's
    // folders only).
    explicit GardeEcriture(const std::filesystem::path& cible);
    // Why nothing may be written into the open folder `dossier`, named `nom`,
    // whose status is `st`, met as `rencontre` says; with `lieux_existants`,
    // what a folder found there holds is judged too. Nothing when it may be.
    std::optional<RefusDossier> refus(int dossier, const struct stat& st, std::string_view nom, Rencontre rencontre,
                                      bool lieux_existants) const;

private:
    std::optional<uid_t> proprietaire_;
    uid_t utilisateur_;
    std::vector<IdentiteFichier> maisons_;
    // What each folder found there held, judged when it was first met, by what
    // it is: a folder entered again, on any thread, is not read anew.
    mutable std::mutex verrou_;
    mutable std::map<IdentiteFichier, std::optional<RefusDossier>> verdicts_;
};

}  // namespace bv
