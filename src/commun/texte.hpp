#pragma once
// Text helpers that never depend on the process locale.

#include <optional>
#include <string>
#include <string_view>

namespace bv {

bool utf8_valide(std::string_view octets);
// Appends one code point encoded in UTF-8 (nothing for an invalid one).
void ajouter_utf8(std::string& sortie, char32_t point);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_avec_remplacement(std::string_view octets);
// Every byte by itself through IBM code page 850 (bytes below 0x80 stay ASCII).
std::string depuis_cp850(std::string_view octets);
// Console bytes: UTF-8 when the whole buffer is valid, else code page 850.
std::string decoder_console(std::string_view octets);
// UTF-16 bytes, little-endian unless `gros_boutiste`, as UTF-8; nothing when
// they are not UTF-16 (an odd count, a surrogate without its pair).
std::optional<std::string> utf8_depuis_utf16(std::string_view octets, bool gros_boutiste);
// UTF-8 text as UTF-16 bytes in that order (invalid sequences as U+FFFD).
std::string utf16_depuis_utf8(std::string_view texte, bool gros_boutiste);

// Unicode lower case under the root locale (no Turkish dotless i surprises).
std::string en_minuscules(std::string_view texte);
std::string en_majuscules(std::string_view texte);
// Removes Unicode white space at both ends.
std::string sans_blancs(std::string_view texte);
// Runs of Unicode white space become one space; none is left at either end.
std::string blancs_reduits(std::string_view texte);

// Only A-Z and a-z change: for the keywords of other programs' output.
std::string minuscules_ascii(std::string_view texte);
std::string majuscules_ascii(std::string_view texte);
// Equal once A-Z are read as a-z; nothing is copied.
bool egal_sans_casse_ascii(std::string_view a, std::string_view b);

// Replaces every "{}" in order by the next argument; a template with fewer
// placeholders than arguments drops the extra ones.
std::string remplir(std::string_view modele, std::initializer_list<std::string_view> valeurs);

}  // namespace bv

namespace bv {

// The text on one line as it reads: every control character (C0, DEL, C1),
// line breaks and tabs included, spelled "\x" and two hexadecimal digits ("\x0A").
// Bytes that are not UTF-8 are left as they are.
std::string controles_visibles(std::string_view texte);

// A text as a double-quoted literal: backslash before '"' and '\', "\n", "\r", "\t",
// and "\u{hex}" for any other control character.
std::string litteral_debug(std::string_view texte);

}  // namespace bv
