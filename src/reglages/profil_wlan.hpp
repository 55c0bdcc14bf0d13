#pragma once
// What a saved Windows Wi-Fi profile says: the XML document that "netsh wlan
// export profile key=clear" writes (root WLANProfile), read once by an XML parser
// for both the Windows and the Linux restore.

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Every value is the decoded text of the first element of that name (any
// namespace prefix) whose content is not blank, untrimmed; nothing when absent.
struct ProfilWlan {
    // The profile's own <name>, the first of the document.
    std::optional<std::string> nom;
    // The network's name: the first <name> from <SSIDConfig> on, else `nom`.
    std::optional<std::string> nom_reseau;
    // The network's identifier as the bytes the access point sends: the <hex> of
    // <SSIDConfig> (which Windows itself prefers), else `nom_reseau` as UTF-8. It
    // need not be valid text.
    std::optional<std::string> ssid;
    std::optional<std::string> authentification;
    std::optional<std::string> cle;  // <keyMaterial>, the key in clear: wipe it after use
    std::optional<std::string> mode_connexion;
};

// Nothing when the bytes are not a well-formed XML document, or carry a document
// type (a profile never does; its entities are not expanded). UTF-8 with or
// without its mark, and UTF-16 with its mark, are read; bytes that are not valid
// in the declared encoding are read as U+FFFD.
std::optional<ProfilWlan> lire_profil_wlan(std::string_view octets);

}  // namespace bv
