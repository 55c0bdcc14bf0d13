#pragma once
// One line of the element list ticked before a capture, and the browser record
// that locates a browser's data in a profile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One place on the old PC and the "/"-separated path it is stored under in the
// migration folder (never beginning with "/").
struct SourceElement {
    std::filesystem::path chemin;
    std::string stockage;
    bool operator==(const SourceElement&) const = default;
};

struct Element {
    std::optional<std::uint64_t> taille_estimee;
    std::optional<std::uint64_t> fichiers_estimes;
    std::string id;
    std::string cat;
    std::string nom;
    std::vector<SourceElement> sources;
    std::string note;
    std::vector<std::string> exclusions;
    // Executable names ("outlook.exe") of the programs to close before the copy.
    std::vector<std::string> programmes;
    // Full path, as text, of a folder that is not one of the known places.
    std::optional<std::string> origine;
    bool coche = true;
    // Produced by a capture step of its own rather than copied from `sources`.
    bool special = false;
};

struct Navigateur {
    std::string_view id;
    std::string_view libelle;
    // Under AppData\Local or AppData\Roaming, written with "\".
    std::string_view chemin_donnees;
    std::string_view executable;
    // The browser's own address of its saved-password page; empty for the Firefox family.
    std::string_view gestionnaire_mdp;
    // Program files relative to a program folder (Program Files, LOCALAPPDATA).
    std::span<const std::string_view> chemins_programme;
    bool local = false;
    // The saved passwords are bound to this Windows and must be exported by hand.
    bool mdp_lies = false;
};

Element nouvel_element(std::string id, std::string cat, std::string nom);
Element avec_exclusions(Element element, const std::vector<std::string>& noms);
Element avec_programmes(Element element, const std::vector<std::string>& noms);

// <profile>/AppData/Local or Roaming/<chemin_donnees>; nothing is checked on disk.
std::filesystem::path dossier_navigateur(const std::filesystem::path& profil, const Navigateur& navigateur);

// Name order of folder listings: lossy UTF-8, full lower-casing, then bytes.
bool precede_sans_casse(std::string_view a, std::string_view b);

}  // namespace bv
