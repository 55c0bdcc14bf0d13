#pragma once
// Where a Windows capture lands on a Linux desktop: the XDG user folders, the
// profiles of the Mozilla programs, bookmarks as an HTML file any browser
// imports, the wallpaper, and the writes under the target home folder.
//
// The user's own choices are honoured: a user-dirs.dirs kept as a link is read,
// a user folder may lie on another disk or be a link to one. Below such a chosen
// folder, and below the home folder, nothing is written through a link.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/ouverture_sure.hpp"
#include "commun/resultat.hpp"
#include "restauration/lieux.hpp"
#include "restauration/profils_mozilla.hpp"

namespace bv {

// Keeps what collects everything without a natural Linux place.
inline constexpr std::string_view dossier_vodezevur = "Vodezevur Windows";

// The user folders of `maison`, read once from its .config/user-dirs.dirs. A value
// is judged where it leads, links followed: kept when that lies below the home
// folder outside its hidden folders, or elsewhere (a data disk) in a folder of no
// system place nor home of another account that the home's owner may write
// into, as the kernel would let that account; any other gives the default
// folder, and why is kept to be said.
class DossiersUtilisateur {
public:
    explicit DossiersUtilisateur(const std::filesystem::path& maison);
    // The Linux folder of a captured Windows user folder ("Documents", "Images"...);
    // any other label goes to <maison>/Vodezevur Windows/<label>.
    std::filesystem::path pour(std::string_view libelle) const;
    // "XDG_… de ~/.config/user-dirs.dirs ignoré, car …", one per value left aside.
    const std::vector<std::string>& ignores() const { return ignores_; }
    // The folders outside the home, each as it was judged, to be written from
    // (see `ContexteCopie::ancrer`); copies, one set per call.
    std::vector<std::pair<std::filesystem::path, Ancre>> ancres() const;

private:
    std::filesystem::path maison_;
    std::vector<std::pair<std::string, std::filesystem::path>> dossiers_;  // label, folder
    std::vector<std::string> ignores_;
    std::vector<std::pair<std::filesystem::path, Ancre>> ancres_;
};

// What a folder outside the home `maison`, named by its resolved path `reel`,
// must be to take the user's files: written into by the home's owner as the
// kernel would let that account (a folder of user-dirs.dirs), or that account's
// own (a folder the user's own link leads to).
enum class ExigenceHorsMaison { Ecriture, Proprietaire };
// What it is, walked from "/" without following a link: why it is no place for
// them ("passe par un lien symbolique", "est dans le dossier personnel {}",
// "n'est pas accessible en écriture à l'utilisateur"...); or, found to be the
// home itself reached another way, the folder named from the home; or the
// folder as it was judged, to be written from.
struct JugementHorsMaison {
    std::optional<std::string> raison;
    std::optional<std::filesystem::path> dans_maison;
    std::optional<Ancre> ancre;
};
JugementHorsMaison juger_hors_maison(const std::filesystem::path& maison, const std::filesystem::path& reel,
                                     ExigenceHorsMaison exigence);
std::filesystem::path dossier_linux_pour(const std::filesystem::path& maison, std::string_view libelle);
// A folder below `maison` the user chose, as the system resolves it now: a link on
// its way followed when it and what it reaches are the home owner's (a ~/Documents
// kept on another disk), a part not yet there as written. With any other link, the
// folder as given, so that nothing is written through it. A folder elsewhere is
// taken as given: it was resolved when it was judged.
std::filesystem::path dossier_choisi(const std::filesystem::path& maison, const std::filesystem::path& dossier);
// (key, value) pairs of a user-dirs.dirs text, in file order.
std::vector<std::pair<std::string, std::string>> lire_user_dirs(std::string_view texte);

// The folder where fontconfig looks for the fonts of the user of `maison`:
// $XDG_DATA_HOME/fonts when `maison` is this session's home and the variable names
// an absolute folder (the session's setting says nothing of another user's),
// else <maison>/.local/share/fonts.
std::filesystem::path dossier_polices(const std::filesystem::path& maison);

// Sets the wallpaper with the tool of the running desktop (XDG_CURRENT_DESKTOP).
bool appliquer_fond_ecran(const std::filesystem::path& image);
// "file://" and the path, percent-encoded.
std::string uri_fichier(const std::filesystem::path& chemin);

// The folder that holds profiles.ini of a Mozilla program ("firefox",
// "thunderbird", "librewolf"...): native, snap or Flatpak installation.
std::filesystem::path profils_mozilla_linux(const std::filesystem::path& maison, std::string_view id);

// Rewrites a profile tree restored from Windows so that the Linux program opens
// it: Windows installation sections and installs.ini gone, every profile a
// restored folder of the tree by a relative path (see `adapter_profils_ini`),
// the Windows default profile made the default, and that profile marked usable
// by any installation. A profile kept in a folder of `ailleurs` (restored in the
// home by the same run) stays named, by its full path. `ecrit` false when
// profiles.ini cannot be read or written back.
ProfilsAdaptes adapter_profil_mozilla(const std::filesystem::path& maison, const std::filesystem::path& racine,
                                      const std::vector<DossierEnPlace>& ailleurs = {});

// Bookmarks of a Chromium "Bookmarks" document. Those whose address runs code
// ("javascript:", see `adresse_script`) are counted apart and left out of the HTML.
std::uint64_t compter_favoris(const nlohmann::json& valeur);
std::uint64_t compter_favoris_scripts(const nlohmann::json& valeur);
bool adresse_script(std::string_view url);
std::string exporter_favoris_html(const nlohmann::json& document);
void favoris_en_html(const nlohmann::json& noeud, unsigned profondeur, std::vector<std::string>& sortie);

// "~/<relative path>" for a path under the home folder, else the path itself.
std::string chemin_sous_maison(const std::filesystem::path& maison, const std::filesystem::path& chemin);

// `chemin` as a "/"-relative path under `maison` (lexically, no "." or ".."
// left); nothing when it lies elsewhere.
std::optional<std::string> relatif_a_maison(const std::filesystem::path& maison, const std::filesystem::path& chemin);

// The folder `chemin` under `maison`, created with its missing parents one
// segment at a time without following any link.
Statut dossier_sous_maison(const std::filesystem::path& maison, const std::filesystem::path& chemin);
// Writes (replacing) the file `chemin` under `maison` the same way, through a
// temporary name; `date` (seconds since 1970) is kept when positive.
Statut ecrire_sous_maison(const std::filesystem::path& maison, const std::filesystem::path& chemin,
                          std::string_view contenu, double date = 0);

}  // namespace bv
