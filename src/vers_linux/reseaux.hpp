#pragma once
// Wi-Fi networks and printers of the old PC added to this Linux PC: networks to
// NetworkManager through its D-Bus interface (the key never appears in a process
// argument), network printers to CUPS as driverless IPP queues with lpadmin.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/progression.hpp"

namespace bv {

struct RapportRestauration;

// Adds the profiles of secrets/wifi (decrypted with `code`) or reglages/wifi;
// adds its to-do lines to the report and returns the text of the "Réseaux
// Wi-Fi" line. The limits of listing (20 s) and adding (60 s) hold for each
// network.
std::string restaurer_wifi_linux(const std::filesystem::path& dossier, const std::optional<std::string>& code,
                                 Progression& progression, RapportRestauration& rapport);

// Adds the network printers of reglages/imprimantes.json; returns the text of
// the "Imprimantes" line.
std::string restaurer_imprimantes_linux(const std::filesystem::path& dossier, Progression& progression,
                                        RapportRestauration& rapport);

// The CUPS queue name made from a printer's name.
std::string nom_file_impression(std::string_view nom);
// The IPP address of a printer, or nothing when `adresse` is neither an IP
// literal nor a host name.
std::optional<std::string> uri_imprimante(std::string_view adresse);

// What the profile asks of NetworkManager; `gestion` empty for an open network.
struct ReseauWifi {
    std::string nom;   // the connection's name, as text
    std::string ssid;  // the network's own bytes
    bool auto_connexion = true;
    std::string gestion;
    std::string cle;
};
// Nothing when the profile cannot be added as is (not a profile, no name,
// enterprise network).
std::optional<ReseauWifi> lire_profil_wifi(std::string_view xml);

}  // namespace bv
