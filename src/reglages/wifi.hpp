#pragma once
// Saved Wi-Fi networks: the profiles that "netsh wlan export profile key=clear"
// writes, stored encrypted at secrets/wifi/<file name>.chiffre, and put back on
// Windows with "netsh wlan add profile".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "reglages/generes.hpp"

namespace bv {

// The capture step: exports the profiles into <travail>/wifi (owner only, since
// they hold the keys in clear), encrypts each into <travail>/wifi_chiffre and
// deletes the clear copy. A missing or empty code fails the step.
Resultat<FichiersGeneres> capturer_wifi(const std::filesystem::path& dossier_travail,
                                        const std::optional<std::string>& code);

// The network's display name: the profile's own <name> (see ProfilWlan), trimmed;
// nothing when the document has none or is no well-formed profile.
std::optional<std::string> nom_profil_wifi(std::string_view xml);

// True when the migration folder holds a saved network: an entry of secrets/wifi
// or of reglages/wifi. When it holds none, both restores say so with this text.
bool wifi_dans_migration(const std::filesystem::path& dossier);
inline constexpr std::string_view texte_aucun_reseau = "aucun réseau dans le dossier de migration";

// The to-do of the networks whose profiles could not be read (damaged, a wrong
// code, not a profile): each is to be set up by hand.
std::string a_faire_wifi_illisibles(const std::vector<std::string>& noms);

// Adds every profile file of <dossier>/<relatif> (decrypted with `code` when it
// is given and not empty) with netsh; returns "{} réseau(x) ajouté(s){}" and adds
// its to-dos to `a_faire`. The clear profiles pass through a private folder that
// is removed at the end.
std::string restaurer_wifi_windows(const std::filesystem::path& dossier, std::string_view relatif,
                                   const std::optional<std::string>& code, Progression& progression,
                                   std::vector<std::string>& a_faire);

}  // namespace bv
