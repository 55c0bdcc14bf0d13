#pragma once
// Text helpers that never depend on the process locale.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The first `n` characters (not bytes) of a UTF-8 text.
std::string premiers_caracteres(std::string_view texte, std::size_t n);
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

// Where the lines of a text end.
enum class FinsDeLigne {
    // At "\n" only: a "\r" anywhere is a character of the line (output whose
    // lines a program of ours tagged, read byte for byte).
    Lf,
    // At "\n", a "\r" just before it going with it: text from Linux or Windows.
    CrLf,
    // At "\n", "\r\n" or a "\r" alone: what programs that redraw a line, and
    // the readers of some settings files, take for a line end.
    Toutes,
};

// The lines of `texte` without their ends, in order; what follows the last end
// is one more line when it is not empty ("a\n" is one line, "a\n\n" two, "" none).
std::vector<std::string_view> lignes(std::string_view texte, FinsDeLigne fins = FinsDeLigne::CrLf);

// The same cut for a text that comes in pieces (a program's output as it
// prints): each line is handed over once its end has come.
class DecoupeLignes {
public:
    // Called with each line; false to stop.
    using Rappel = std::function<bool(std::string_view ligne)>;

    explicit DecoupeLignes(FinsDeLigne fins = FinsDeLigne::CrLf) : fins_(fins) {}
    // The lines that `morceau` ends; false once `ligne` said to stop, the rest
    // of the piece then dropped.
    bool ajouter(std::string_view morceau, const Rappel& ligne);
    // At the end of the text: the last line, when something followed the last end.
    bool finir(const Rappel& ligne);

private:
    FinsDeLigne fins_;
    std::string reste_;
    // The last piece ended with a "\r" taken for a line end: a "\n" first in the
    // next one goes with it.
    bool apres_cr_ = false;
};

}  // namespace bv
