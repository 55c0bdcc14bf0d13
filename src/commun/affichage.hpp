#pragma once
// Values as a person reads them: sizes, dates, texts in French, and text made
// safe to put in an HTML sheet.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// "512 o", "1,5 Ko", "3,0 Go": one decimal with a decimal comma.
std::string taille_en_texte(std::uint64_t octets);
// An ISO date and time as shown: the "T" becomes a space, at most 16 characters.
std::string date_affichee(std::string_view date);
// Local date and time now, formatted with strftime.
std::string date_locale(const char* format);
std::string echapper_html(std::string_view texte);
// A text of a data file given as a text or as {"fr": ..., "en": ...}: French first.
std::string texte_langue(const nlohmann::json& valeur);

}  // namespace bv
