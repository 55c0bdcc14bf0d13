#pragma once
// The profile lists of the Mozilla programs (the Firefox family, Thunderbird) in
// a restored profile root. profiles.ini and installs.ini may name any folder, by
// a path relative to the root or an absolute one, and the program opens what
// they name as the user: another user's folder, ~/.ssh... Once restored, they
// name only profile folders restored directly in the root ("Profiles/<name>" or
// "<name>", relative) or, on Windows, a folder of the person's that the same
// restore put back where the old PC had it (by its full path), and the default
// stays on one of them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/ecriture_sure.hpp"
#include "elements/listes_mozilla.hpp"
#include "restauration/demarrage.hpp"

namespace bv {

class ContexteCopie;

// Where the profile folder `nom` was restored, relative to the root
// ("Profiles/<nom>" or "<nom>"; with `profil`, the first when both are there,
// else the second); nothing when it was not.
using ProfilRestaure = std::function<std::optional<std::string>(std::string_view nom, bool profil)>;

// A folder the same restore put back outside the root (an other folder of the
// old PC), in its place or aside: where the capture found it, where it is on
// the target, and where its files are: the migration folder and the stored
// path in it ("/"-separated).
struct DossierEnPlace {
    std::string origine;
    std::filesystem::path chemin;
    std::filesystem::path migration = {};
    std::string stockage = {};
};

struct ProfilsIni {
    std::string texte;
    // Each value of a path or a default that named no restored folder, as
    // written, once.
    std::vector<std::string> retires;
    // The relative paths of the profiles kept, in file order.
    std::vector<std::string> profils;
    // The profile a default lost with a dropped profile moves to: the
    // installation's default, else the profile marked default, else the first.
    std::optional<std::string> choisi;
    // The first profile marked "Default=1" in the text written.
    std::optional<std::string> defaut;
    // The text says something else than the one read (on Linux, always): a
    // Windows list that already names the right folders is left as it was, so
    // that a second restore finds it in place.
    bool modifie = false;
};

// profiles.ini rewritten: every path the last name of a restored folder,
// relative (IsRelative=1, added on Linux where missing); a profile whose folder
// was not restored dropped, the others numbered from 0 as the programs read them
// (they stop at the first number missing). On Linux the installation sections
// are dropped and the default is the installation's default profile; on Windows
// they are kept, each naming a restored profile. On Windows, names compare as
// Windows compares them, a path that already names its folder stays as written,
// the line breaks stay what they were, and an absolute path naming one of
// `ailleurs` by the end of its origin (the old PC's drive, share or mount
// aside), or by its path on the target, names it by its path on the target
// (IsRelative=0); so does one naming a folder below it that was restored
// there with it. Rewriting what it wrote changes nothing.
ProfilsIni adapter_profils_ini(std::string_view texte, const ProfilRestaure& restaure, SystemeCible cible,
                               const std::vector<DossierEnPlace>& ailleurs = {});
// installs.ini of a Windows target, each installation's default a profile kept
// in `profils` (see above); an installation left without one is dropped.
ProfilsIni adapter_installs_ini(std::string_view texte, const ProfilRestaure& restaure, const ProfilsIni& profils,
                                const std::vector<DossierEnPlace>& ailleurs = {});

struct ProfilsAdaptes {
    bool ecrit = false;  // profiles.ini was read and rewritten
    std::vector<std::string> retires;
    std::optional<std::string> defaut;
    // The lists that could not be read as text, each with whether it was removed.
    std::vector<std::pair<std::string, bool>> illisibles;
    // Why a list could not be written back ("{name} : {the system's text}"):
    // both stay as they were restored.
    std::optional<std::string> non_reecrit;
};
// The two files of the open profile root `racine`, read and written there
// without following a link; a folder counts as restored when it stands there as
// a folder. A list is read in its encoding (bytes of an ASCII-compatible text,
// with or without the UTF-8 mark, or UTF-16 in either order, with or without
// its mark) and written back in it on Windows, as UTF-8 on Linux; one that is
// none of these is removed rather than left naming what it named. A list is
// replaced only once the new one is whole on the disk: one that cannot be
// written (a full disk) stays as it was, and installs.ini is then left as it
// is too, so that the two keep naming the same profiles; a later run, finding
// them still as stored, rewrites them. What is written is given to `proprietaire`.
ProfilsAdaptes adapter_racine_mozilla(int racine, SystemeCible cible,
                                      const std::vector<DossierEnPlace>& ailleurs = {},
                                      const std::optional<Proprietaire>& proprietaire = std::nullopt);

// The lines of a report for what was dropped or could not be rewritten,
// `racine` as the report shows it.
std::vector<std::string> lignes_profils_retires(const ProfilsAdaptes& adaptes, std::string_view racine);
// The to-do of lists left as they were restored, for the program `libelle`.
std::optional<std::string> a_faire_profils(const ProfilsAdaptes& adaptes, std::string_view libelle,
                                           std::string_view racine);

// The lists of a profile root that a restore rewrites once they are copied, by
// their "/"-separated path below the root: profiles.ini and installs.ini, and
// on Linux the compatibility.ini of each profile too. The program rewrites
// them as well as it runs.
bool liste_de_profils(std::string_view relatif, SystemeCible cible);

// After the copy of the stored paths `stockages` into the profile root `racine`
// of a Windows target, reached as the copies reach it. With nothing stored, the
// user's own profiles stay as they are.
ProfilsAdaptes adapter_profils_windows(ContexteCopie& contexte, const std::vector<std::string>& stockages,
                                       const std::filesystem::path& racine,
                                       const std::vector<DossierEnPlace>& ailleurs);

}  // namespace bv
