/*
 * Converts and shapes UTF-8 byte strings: checks and repairs UTF-8, decodes console bytes through
 * a fixed table, converts to and from UTF-16 bytes, changes case through ICU, trims and collapses
 * white space, escapes controls, fills "{}" models and splits lines, whole or by chunks. Checking
 * and repair share one sequence scanner; the escaping functions share a walker whose invalid bytes
 * pass through raw.
 */
#include "texte.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace bv {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 with `sous_partie` set to the
// length of the maximal invalid subpart to replace.
std::size_t sequence_valide(std::string_view s, std::size_t i, std::size_t& sous_partie) {
    const auto o = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = o(i);
    // sous_partie starts at 1 and grows with each accepted continuation byte, so on failure it
    // covers the lead byte and those bytes.
    sous_partie = 1;
    if (c < 0x80) return 1;
    std::size_t longueur;
    unsigned char bas = 0x80, haut = 0xBF;
    // Per the UTF-8 standard, C0, C1, F5 to FF and the continuation bytes 80 to BF never start a
    // sequence, and fail with a one-byte subpart.
    if (c >= 0xC2 && c <= 0xDF) {
        longueur = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        longueur = 3;
        // Only the second byte's range narrows: at least A0 after E0 (no overlong form), at most
        // 9F after ED (no surrogate), at least 90 after F0, at most 8F after F4 (nothing above
        // U+10FFFF).
        if (c == 0xE0) bas = 0xA0;
        if (c == 0xED) haut = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        longueur = 4;
        if (c == 0xF0) bas = 0x90;
        if (c == 0xF4) haut = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < longueur; ++k) {
        // A sequence cut by the end of the text fails with the bytes seen so far: "\xE2\x82" at
        // the end is one subpart of 2.
        if (i + k >= s.size()) return 0;
        const unsigned char suite = o(i + k);
        const unsigned char min = k == 1 ? bas : 0x80;
        const unsigned char max = k == 1 ? haut : 0xBF;
        if (suite < min || suite > max) return 0;
        sous_partie = k + 1;
    }
    return longueur;
}


constexpr std::array<char16_t, 128> cp850_haut = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'ø', u'£', u'Ø', u'×', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'®', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'Á', u'Â', u'À', u'©', u'╣', u'║', u'╗', u'╝', u'¢', u'¥', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'ã', u'Ã', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'¤',
    u'ð', u'Ð', u'Ê', u'Ë', u'È', u'ı', u'Í', u'Î', u'Ï', u'┘', u'┌', u'█', u'▄', u'¦', u'Ì', u'▀',
    u'Ó', u'ß', u'Ô', u'Ò', u'õ', u'Õ', u'µ', u'þ', u'Þ', u'Ú', u'Û', u'Ù', u'ý', u'Ý', u'¯', u'´',
    u'\u00AD', u'±', u'‗', u'¾', u'¶', u'§', u'÷', u'¸', u'°', u'¨', u'·', u'¹', u'³', u'²', u'■', u'\u00A0',
};

}  // namespace

void ajouter_utf8(std::string& sortie, char32_t point) {
    char tampon[4];
    std::size_t n = 0;
    UBool erreur = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(tampon), n, 4, static_cast<UChar32>(point), erreur);
    if (!erreur) sortie.append(tampon, n);
}

bool utf8_valide(std::string_view octets) {
    std::size_t i = 0, sous_partie = 0;
    while (i < octets.size()) {
        const std::size_t n = sequence_valide(octets, i, sous_partie);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_avec_remplacement(std::string_view octets) {
    // Most names are plain ASCII: copied whole, without decoding each character.
    if (std::all_of(octets.begin(), octets.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(octets);
    std::string sortie;
    sortie.reserve(octets.size());
    std::size_t i = 0, sous_partie = 0;
    while (i < octets.size()) {
        const std::size_t n = sequence_valide(octets, i, sous_partie);
        // One U+FFFD per maximal invalid subpart: "\xE2\x82A" gives U+FFFD then "A", since E2 82
        // is a valid start cut short; "\xF0\x80" gives two, since 80 cannot follow F0 and then
        // cannot start a sequence either.
        if (n == 0) {
            sortie += "\xEF\xBF\xBD";
            i += sous_partie;
        } else {
            sortie.append(octets.substr(i, n));
            i += n;
        }
    }
    return sortie;
}

std::string depuis_cp850(std::string_view octets) {
    std::string sortie;
    sortie.reserve(octets.size() * 2);
    for (const char c : octets) {
        const auto o = static_cast<unsigned char>(c);
        if (o < 0x80)
            sortie.push_back(c);
        else
            ajouter_utf8(sortie, cp850_haut[o - 0x80]);
    }
    return sortie;
}

std::string decoder_console(std::string_view octets) {
    // Valid UTF-8, ASCII included, is kept as is; otherwise every high byte goes through the
    // table, even bytes that looked like UTF-8.
    return utf8_valide(octets) ? std::string(octets) : depuis_cp850(octets);
}

namespace {

// Whole-text case mapping under the root locale.
std::string casse_unicode(std::string_view texte, bool majuscules) {
    // Full case mapping may change the length ("ß" upper-cased gives "SS"); the root locale
    // applies no language's own rules.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
    if (majuscules)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    std::string sortie;
    u.toUTF8String(sortie);
    return sortie;
}

}  // namespace

std::optional<std::string> utf8_depuis_utf16(std::string_view octets, bool gros_boutiste) {
    // An odd byte count cannot be UTF-16, and more than INT32_MAX units would not fit ICU's int32
    // lengths; both give nothing.
    if (octets.size() % 2 != 0 || octets.size() / 2 > INT32_MAX) return std::nullopt;
    std::u16string unites(octets.size() / 2, u'\0');
    for (std::size_t i = 0; i < unites.size(); ++i) {
        const unsigned a = static_cast<unsigned char>(octets[2 * i]), b = static_cast<unsigned char>(octets[2 * i + 1]);
        unites[i] = static_cast<char16_t>(gros_boutiste ? (a << 8 | b) : (b << 8 | a));
    }
    const auto n = static_cast<int32_t>(unites.size());
    UErrorCode erreur = U_ZERO_ERROR;
    int32_t longueur = 0;
    // Measured first: a lone surrogate fails here, where a conversion with
    // replacement would hide it.
    u_strToUTF8(nullptr, 0, &longueur, unites.data(), n, &erreur);
    // Measuring without a buffer reports U_BUFFER_OVERFLOW_ERROR with the length when the text is
    // good; another failure, such as a lone surrogate, gives nothing.
    if (erreur != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(erreur)) return std::nullopt;
    std::string sortie(static_cast<std::size_t>(longueur), '\0');
    erreur = U_ZERO_ERROR;
    // The buffer has exactly that length, with no room for a terminator; ICU reports that as a
    // warning, which U_FAILURE does not count.
    u_strToUTF8(sortie.data(), longueur, &longueur, unites.data(), n, &erreur);
    if (U_FAILURE(erreur)) return std::nullopt;
    return sortie;
}

std::string utf16_depuis_utf8(std::string_view texte, bool gros_boutiste) {
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
    std::string sortie;
    sortie.reserve(static_cast<std::size_t>(u.length()) * 2);
    for (int32_t i = 0; i < u.length(); ++i) {
        const char16_t c = u.charAt(i);
        // Two bytes per UTF-16 unit, high first when big-endian: "é" (U+00E9) gives 00 E9 or E9
        // 00; a character above U+FFFF gives its two surrogates. No byte-order mark is written.
        const char fort = static_cast<char>(c >> 8), faible = static_cast<char>(c & 0xFF);
        sortie += gros_boutiste ? fort : faible;
        sortie += gros_boutiste ? faible : fort;
    }
    return sortie;
}

std::string en_minuscules(std::string_view texte) {
    // Walks and sorts lower-case every file name; most are plain ASCII, where the
    // root locale's mapping is the ASCII one.
    if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string sortie(texte);
        for (char& c : sortie)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return sortie;
    }
    return casse_unicode(texte, false);
}

std::string en_majuscules(std::string_view texte) { return casse_unicode(texte, true); }

std::string premiers_caracteres(std::string_view texte, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t compte = 0; i < texte.size() && compte < n; ++compte) {
        const auto o = static_cast<unsigned char>(texte[i]);
        // The length is read from the lead byte alone, without checking what follows: "été" with n
        // = 1 gives "é", as C3 counts for two bytes.
        i += o < 0x80 ? 1 : o < 0xE0 ? 2 : o < 0xF0 ? 3 : 4;
    }
    return std::string(texte.substr(0, std::min(i, texte.size())));
}

std::string sans_blancs(std::string_view texte) {
    const auto* octets = reinterpret_cast<const uint8_t*>(texte.data());
    const auto longueur = static_cast<int32_t>(texte.size());
    int32_t debut = 0;
    while (debut < longueur) {
        int32_t suivant = debut;
        UChar32 c;
        U8_NEXT(octets, suivant, longueur, c);
        // Bytes that are not UTF-8 (c negative) stop the trim like any other character, so they
        // stay.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        debut = suivant;
    }
    int32_t fin = longueur;
    while (fin > debut) {
        int32_t precedent = fin;
        UChar32 c;
        U8_PREV(octets, 0, precedent, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        fin = precedent;
    }
    return std::string(texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut)));
}

std::string minuscules_ascii(std::string_view texte) {
    std::string sortie(texte);
    for (char& c : sortie)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sortie;
}

bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto minuscule = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule(a[i]) != minuscule(b[i])) return false;
    return true;
}

std::string majuscules_ascii(std::string_view texte) {
    std::string sortie(texte);
    for (char& c : sortie)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return sortie;
}

std::string blancs_reduits(std::string_view texte) {
    const auto* octets = reinterpret_cast<const uint8_t*>(texte.data());
    const auto longueur = static_cast<int32_t>(texte.size());
    std::string sortie;
    bool blanc_en_attente = false;
    int32_t i = 0;
    while (i < longueur) {
        const int32_t debut = i;
        UChar32 c;
        U8_NEXT(octets, i, longueur, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            // A space is owed only when something was already written: leading white space is
            // dropped, and trailing white space leaves a space owed that is never written, so "  a
            // \t b  " gives "a b".
            blanc_en_attente = !sortie.empty();
            continue;
        }
        if (blanc_en_attente) sortie.push_back(' ');
        blanc_en_attente = false;
        sortie.append(texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
    }
    return sortie;
}

std::string remplir(std::string_view modele, std::initializer_list<std::string_view> valeurs) {
    std::string sortie;
    auto suivante = valeurs.begin();
    std::size_t i = 0;
    while (i < modele.size()) {
        if (modele[i] == '{' && i + 1 < modele.size() && modele[i + 1] == '}') {
            // Placeholders beyond the values vanish and values beyond the placeholders are
            // ignored: remplir("{} de {}", {"3"}) gives "3 de "; a "{" not followed by "}" is
            // kept.
            if (suivante != valeurs.end()) sortie += *suivante++;
            i += 2;
        } else {
            sortie.push_back(modele[i++]);
        }
    }
    return sortie;
}

}  // namespace bv

namespace bv {

namespace {

// Each character of a UTF-8 text with its bytes; a sequence that is not UTF-8
// comes as a negative code point with its bytes.
template <typename Rappel>
void par_caractere(std::string_view texte, Rappel&& rappel) {
    const auto* octets = reinterpret_cast<const uint8_t*>(texte.data());
    const auto longueur = static_cast<int32_t>(texte.size());
    int32_t i = 0;
    while (i < longueur) {
        const int32_t debut = i;
        UChar32 c;
        U8_NEXT(octets, i, longueur, c);
        rappel(c, texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
    }
}

}  // namespace

std::string controles_visibles(std::string_view texte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string sortie;
    sortie.reserve(texte.size());
    par_caractere(texte, [&](UChar32 c, std::string_view brut) {
        // C0 controls, DEL and the C1 range become \xHH: a tab gives "\x09", U+0085 (bytes C2 85)
        // gives "\x85"; invalid bytes pass through raw.
        if (c >= 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
            sortie += "\\x";
            sortie.push_back(hex[(c >> 4) & 0xF]);
            sortie.push_back(hex[c & 0xF]);
        } else {
            sortie.append(brut);
        }
    });
    return sortie;
}

std::string litteral_debug(std::string_view texte) {
    std::string sortie = "\"";
    par_caractere(texte, [&](UChar32 c, std::string_view brut) {
        switch (c) {
            case '"': sortie += "\\\""; break;
            case '\\': sortie += "\\\\"; break;
            case '\n': sortie += "\\n"; break;
            case '\r': sortie += "\\r"; break;
            case '\t': sortie += "\\t"; break;
            default:
                if (c >= 0 && u_charType(c) == U_CONTROL_CHAR) {
                    char tampon[16];
                    std::snprintf(tampon, sizeof tampon, "\\u{%x}", static_cast<unsigned>(c));
                    sortie += tampon;
                } else {
                    sortie.append(brut);
                }
        }
    });
    return sortie + "\"";
}

namespace {

// The first line end of `texte`: where the line stops and where the next one
// begins; nothing when no end is there.
std::optional<std::pair<std::size_t, std::size_t>> premiere_fin(std::string_view texte, FinsDeLigne fins) {
    if (fins == FinsDeLigne::Toutes) {
        const auto fin = texte.find_first_of("\r\n");
        if (fin == std::string_view::npos) return std::nullopt;
        // In Toutes, a \r, a \n or a \r\n ends a line: "a\r\nb" gives the pair (1, 3). A \r that
        // is the last byte is taken alone, since what follows is not seen yet.
        const bool crlf = texte[fin] == '\r' && fin + 1 < texte.size() && texte[fin + 1] == '\n';
        return std::pair{fin, fin + (crlf ? 2 : 1)};
    }
    const auto fin = texte.find('\n');
    if (fin == std::string_view::npos) return std::nullopt;
    // In the other modes only \n ends a line; CrLf also leaves a \r just before it out of the
    // line: "a\r\n" gives (1, 3).
    const bool cr = fins == FinsDeLigne::CrLf && fin > 0 && texte[fin - 1] == '\r';
    return std::pair{fin - (cr ? 1 : 0), fin + 1};
}

}  // namespace

std::vector<std::string_view> lignes(std::string_view texte, FinsDeLigne fins) {
    std::vector<std::string_view> sortie;
    while (const auto fin = premiere_fin(texte, fins)) {
        sortie.push_back(texte.substr(0, fin->first));
        texte.remove_prefix(fin->second);
    }
    // A last piece without a line end is kept, but none is added after a final end: "a\n\n" gives
    // "a" and "". The views point into texte, which must outlive them.
    if (!texte.empty()) sortie.push_back(texte);
    return sortie;
}

bool DecoupeLignes::ajouter(std::string_view morceau, const Rappel& ligne) {
    // A \r ending the previous chunk was taken as a whole line end; a \n starting this one
    // completes that \r\n and must not make an empty line.
    if (std::exchange(apres_cr_, false) && morceau.starts_with('\n')) morceau.remove_prefix(1);
    reste_.append(morceau);
    std::string_view texte = reste_;
    bool suite = true;
    while (suite) {
        const auto fin = premiere_fin(texte, fins_);
        if (!fin) break;
        // Set only for a \r that is the last byte seen, in Toutes mode: chunks "a\r" then "\nb"
        // give line "a" once, and "b" waits.
        apres_cr_ = fin->second == texte.size() && texte.back() == '\r' && fins_ == FinsDeLigne::Toutes;
        suite = ligne(texte.substr(0, fin->first));
        texte.remove_prefix(fin->second);
    }
    // When the callback went on, the lines handed over are erased and the unfinished tail stays
    // for the next chunk; when it returned false, everything left is dropped and false is
    // returned.
    if (suite)
        reste_.erase(0, reste_.size() - texte.size());
    else
        reste_.clear();
    return suite;
}

bool DecoupeLignes::finir(const Rappel& ligne) {
    apres_cr_ = false;
    if (reste_.empty()) return true;
    // reste_ is emptied before the callback runs; with nothing left the result is true and no
    // callback is made.
    const std::string derniere = std::exchange(reste_, {});
    return ligne(derniere);
}

}  // namespace bv
