#pragma once
// What can be migrated from a Windows user profile: known folders, other folders,
// OneDrive copies, browsers, mail, Office, settings and application folders.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/chemins.hpp"
#include "elements/element.hpp"

namespace bv {

// The categories of the elements, in the order the element page shows them.
inline constexpr std::string_view cat_fichiers = "Fichiers";
inline constexpr std::string_view cat_autres = "Autres dossiers et disques";
inline constexpr std::string_view cat_navigateurs = "Navigateurs";
inline constexpr std::string_view cat_courriel = "Courriel";
inline constexpr std::string_view cat_office = "Office et pense-bêtes";
inline constexpr std::string_view cat_reglages = "Réglages Windows";
inline constexpr std::string_view cat_appdata = "Réglages des logiciels (AppData)";
inline constexpr std::array<std::string_view, 7> categories_elements{
    cat_fichiers, cat_autres, cat_navigateurs, cat_courriel, cat_office, cat_reglages, cat_appdata};

// The twelve browsers, Chromium family first, then the Firefox family.
std::span<const Navigateur> navigateurs_connus();
const Navigateur* navigateur_par_id(std::string_view id);
// The programs to close before the element `id` is copied or put back, as the
// catalogue gives them to its elements ("outlook.exe"...): none for an id it does
// not make, or makes without any.
std::vector<std::string> programmes_de_l_element(std::string_view id);
// Every program an element of the catalogue closes, each once (letter case
// ignored): those of mail and Office first, then the browsers'.
std::vector<std::string_view> programmes_du_catalogue();
// How a text names the browser of `id`: its label, or the id itself (as text,
// invalid UTF-8 replaced) when it is none of the twelve.
std::string libelle_navigateur(std::string_view id);

// The list of one profile, in display order. `profil_propre`: the profile is the
// running user's own home folder (its OneDrive copies are then left to OneDrive,
// and the settings of this PC are offered). Only reads folder listings and
// metadata; missing places give fewer elements.
//
// Ids are unique and no two storage paths coincide or nest, even ignoring case,
// so any ticked subset can share one migration folder (see `ajouter_element`).
std::vector<Element> catalogue_elements(const std::filesystem::path& profil, bool profil_propre);

// A folder that is not a known place: id "autre." + 10 hex digits of the BLAKE3
// of its lower-cased path, stored under "autres/<hash>_<slug of its name>".
Element element_autre_dossier(const std::filesystem::path& dossier, std::string_view note, bool coche);

// Appends `element` to `liste`, first moving it out of the way of every element
// already there: a taken id or a storage path equal (ignoring case) to, inside or
// around one already used gets a distinct form (see catalogue.cpp).
void ajouter_element(std::vector<Element>& liste, Element element);

// The seven known folders: French label and <profile>\<Windows name>.
std::vector<std::pair<std::string, std::filesystem::path>> dossiers_connus(const std::filesystem::path& profil);
// The known folder of that exact label, else the profile joined with the label.
std::filesystem::path dossier_connu(const std::filesystem::path& profil, std::string_view libelle);

// The known folder's label that `libelle` names, compared as Windows compares names.
std::optional<std::string_view> libelle_connu(std::string_view libelle);

// What follows the folder `dossier` in `chemin`, two paths written on Windows,
// their names compared one by one as Windows compares them (see `noms_windows`;
// "." and ".." match nothing), without the separators that lead to it: "" for
// the folder itself, nothing when `chemin` is not below it.
std::optional<std::string_view> reste_sous_windows(std::string_view chemin, std::string_view dossier);

// The catalogue offers an AppData folder of that name: a single name, not hidden,
// not one of the program and system folders it leaves out.
bool appdata_propose(std::string_view nom);

// What the catalogue makes of a folder lying at `relatif` below the profile: an
// other folder it offers (or lets add by hand), unless that is the profile itself
// or a path that leaves it; a hidden folder, or a folder of AppData, it never
// offers, and only the person adds by hand.
enum class PlaceAutre { Proposee, Profil, HorsProfil, Cachee, AppData };
PlaceAutre place_autre(std::string_view relatif);

// First regular file found under ProgramFiles, ProgramFiles(x86), then LOCALAPPDATA.
std::optional<std::filesystem::path> trouver_navigateur(std::span<const std::string_view> chemins_programme);

// The folder itself holds a program or a library (see `contient_logiciel`; false
// when it cannot be listed).
bool est_dossier_programme(const std::filesystem::path& dossier);

}  // namespace bv
