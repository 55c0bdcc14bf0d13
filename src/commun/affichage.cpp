/*
 * Turns values into text a person reads: byte counts in binary units with a decimal comma, ISO
 * dates cut to 16 code points, HTML escaping, a French-first pick from a JSON text, and the local
 * time through strftime. Each function stands alone and shares no state.
 */
#include "affichage.hpp"

#include <unicode/utf8.h>

#include <charconv>
#include <ctime>

namespace bv {

std::string taille_en_texte(std::uint64_t octets) {
    if (octets < 1024) return std::to_string(octets) + " o";
    const char* unite;
    double diviseur;
    // Each bound is the last count below the next unit, so 1048575 bytes is still shown in Ko, as
    // 1024,0 Ko after rounding.
    if (octets <= 1048575ULL) {
        unite = "Ko";
        diviseur = 1024.0;
    } else if (octets <= 1073741823ULL) {
        unite = "Mo";
        diviseur = 1048576.0;
    } else if (octets <= 1099511627775ULL) {
        unite = "Go";
        diviseur = 1073741824.0;
    } else {
        unite = "To";
        diviseur = 1099511627776.0;
    }
    // to_chars rounds the exact binary value, ties to even, whatever the locale.
    char tampon[64];
    const auto fin =
        std::to_chars(tampon, tampon + sizeof tampon, static_cast<double>(octets) / diviseur, std::chars_format::fixed, 1)
            .ptr;
    std::string texte(tampon, fin);
    // to_chars always writes a point, which becomes a comma here: 1536 bytes gives 1,5 Ko.
    for (char& c : texte)
        if (c == '.') c = ',';
    return texte + " " + unite;
}

std::string date_affichee(std::string_view date) {
    std::string sortie;
    const auto* octets = reinterpret_cast<const uint8_t*>(date.data());
    const auto longueur = static_cast<int32_t>(date.size());
    int32_t i = 0;
    // Counts code points, not bytes, so a multi-byte character is never cut. Malformed bytes are
    // copied as they are.
    for (int n = 0; n < 16 && i < longueur; ++n) {
        const int32_t debut = i;
        UChar32 c;
        U8_NEXT(octets, i, longueur, c);
        if (c == 'T')
            sortie.push_back(' ');
        else
            sortie.append(date.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
    }
    return sortie;
}

std::string echapper_html(std::string_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char c : texte) {
        switch (c) {
            case '&': sortie += "&amp;"; break;
            case '<': sortie += "&lt;"; break;
            case '>': sortie += "&gt;"; break;
            case '"': sortie += "&quot;"; break;
            default: sortie.push_back(c);
        }
    }
    return sortie;
}

std::string texte_langue(const nlohmann::json& valeur) {
    if (valeur.is_string()) return valeur.get<std::string>();
    if (!valeur.is_object()) return "";
    // A French entry that is not a string gives an empty text, without falling back to English.
    for (const char* langue : {"fr", "en"}) {
        const auto it = valeur.find(langue);
        if (it != valeur.end()) return it->is_string() ? it->get<std::string>() : "";
    }
    return "";
}

std::string date_locale(const char* format) {
    const std::time_t maintenant = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&maintenant, &local);
    char tampon[128];
    // strftime returns 0 when the result does not fit in 128 bytes, which gives an empty text.
    const std::size_t n = std::strftime(tampon, sizeof tampon, format, &local);
    return std::string(tampon, n);
}

}  // namespace bv
