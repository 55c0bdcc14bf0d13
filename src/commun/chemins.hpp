#pragma once
// Paths, sizes, dates and the configuration folder.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "resultat.hpp"

namespace bv {

namespace fs = std::filesystem;

// Text form of a path; bytes that are not UTF-8 become U+FFFD.
std::string texte_chemin(const fs::path& chemin);

// Display and comparison keys: byte for byte, case-sensitive, trailing "/" and "\"
// ignored. `est_dans` is for display only, never a security check.
std::string cle_chemin(const fs::path& chemin);
bool meme_chemin(const fs::path& a, const fs::path& b);
std::string chemin_barres_obliques(const fs::path& chemin);
bool est_dans(const fs::path& chemin, const fs::path& dossier);
std::string nom_de_fichier(const fs::path& chemin);

// Letters, digits and "_" kept; every other run of characters becomes one "-".
std::string slugifier(std::string_view texte);

fs::path joindre_relatif(const fs::path& base, std::string_view relatif);
fs::path joindre_chemin_windows(const fs::path& base, std::string_view relatif);

Resultat<fs::path> creer_dossier(const fs::path& chemin);

void fixer_date_modif(const fs::path& chemin, double secondes);
// The same on a file already open for writing.
void fixer_date_modif_fd(int fd, double secondes);
std::pair<std::uint64_t, double> taille_et_date_modif(const fs::path& chemin);
bool fichier_inchange(const fs::path& chemin, std::uint64_t taille, double secondes);

std::string hex_aleatoire(std::size_t n);

fs::path dossier_config();
using ReglagesInterface = nlohmann::json;
ReglagesInterface charger_interface();
// Pretty JSON, keys in byte order; a write failure is ignored.
void enregistrer_interface(const ReglagesInterface& reglages);
// The theme at start: "auto", "clair" or "sombre".
std::string theme_enregistre(const ReglagesInterface& reglages);

std::string nom_ordinateur();
std::string taille_en_texte(std::uint64_t octets);
std::string date_affichee(std::string_view date);
std::string echapper_html(std::string_view texte);
bool programme_present(std::string_view nom);
std::string texte_langue(const nlohmann::json& valeur);

// The system's temporary folder (TMPDIR, else /tmp) and the home folder (HOME, else ".").
fs::path dossier_temporaire();
fs::path dossier_maison();
// Local date and time now, formatted with strftime.
std::string date_locale(const char* format);

}  // namespace bv
