/*
 * Lists the profile folders a capture can start from, and reduces a list of program names to the
 * running Firefox-family ones. Both compare names against small fixed tables of lower-case names.
 */
#include "capture/profils.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

constexpr std::array<std::string_view, 6> profils_systeme = {"public",       "default",        "all users",
                                                             "default user", "defaultapppool", "wdagutilityaccount"};
constexpr std::array<std::string_view, 6> famille_firefox = {"zen",       "floorp",   "firefox",
                                                             "waterfox", "librewolf", "thunderbird"};

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& liste, std::string_view texte) {
    return std::find(liste.begin(), liste.end(), texte) != liste.end();
}

}  // namespace

std::vector<std::filesystem::path> lister_profils() {
    const char* variable = std::getenv("HOME");
    // An unset, empty or non-UTF-8 HOME falls back to the current folder.
    const std::filesystem::path maison = variable && *variable && utf8_valide(variable) ? variable : ".";

    // Trailing slashes are dropped first so that parent_path gives the folder above the home:
    // "/home/u/" becomes "/home/u", whose parent is "/home".
    const std::string_view sans_barre = sans_barres_fin(maison.native());
    const std::filesystem::path parent = std::filesystem::path(sans_barre).parent_path();

    std::vector<std::pair<std::string, std::filesystem::path>> autres;
    std::error_code ec;
    // A home at the root has no folder above it where other profiles stand.
    if (sans_barre != "/" && !parent.empty()) {
        // A listing error ends the loop quietly, keeping the folders already found.
        for (std::filesystem::directory_iterator it(parent, ec), fin; !ec && it != fin; it.increment(ec)) {
            std::error_code ec_type;
            if (!it->is_directory(ec_type)) continue;
            // Names are lower-cased, with invalid UTF-8 replaced, before the hidden and system
            // checks.
            const std::string nom = en_minuscules(utf8_avec_remplacement(it->path().filename().native()));
            if (nom.starts_with(".") || parmi(profils_systeme, nom)) continue;
            // The home itself is left out here because it is put first below.
            if (meme_chemin(it->path(), maison)) continue;
            autres.emplace_back(en_minuscules(texte_chemin(it->path())), it->path());
        }
    }
    // The key is the lower-cased whole path; since all share one parent, this orders them by name.
    std::stable_sort(autres.begin(), autres.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::filesystem::path> profils{maison};
    for (auto& [cle, chemin] : autres) profils.push_back(std::move(chemin));
    return profils;
}

std::vector<std::string> programmes_a_fermer(const std::vector<std::string>& noms,
                                             const std::set<std::string>& en_cours) {
    std::vector<std::string> a_fermer;
    for (std::string_view nom : noms) {
        while (nom.ends_with(".exe")) nom.remove_suffix(4);
        if (parmi(famille_firefox, nom) && en_cours.contains(std::string(nom))) a_fermer.emplace_back(nom);
    }
    return a_fermer;
}

}  // namespace bv
