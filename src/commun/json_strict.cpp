/*
 * Implements the strict pull reader. Each public read calls suivant to skip white space and
 * classify the next value, then consumes it through the private scanners (attendre_mot,
 * jeton_nombre, lire_chaine); these move pos_ while keeping ligne_ and colonne_ for messages.
 * ouvrir pushes a flag on premier_ and raises profondeur_, and entree_suivante undoes both at the
 * closing bracket, so every container that is opened must be read to its end. A value of the wrong
 * kind is named by description_suivante, which scans it and then steps back. lire_enregistrement
 * maps record fields onto these calls, and the last functions write JSON text.
 */
#include "json_strict.hpp"

#include "texte.hpp"

#include <charconv>

namespace bv {

namespace {

// Deeper nesting than this is refused rather than followed: the readers recurse.
constexpr int profondeur_max = 128;

// Only the four JSON white-space characters count; a form feed or a vertical tab stops the skip
// and is then classed invalide.
bool est_blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

// Holds only for a token already checked by jeton_nombre: "-12" is an integer, while "1.0" and
// "1e3" are not.
bool nombre_entier(std::string_view jeton) { return jeton.find_first_of(".eE") == std::string_view::npos; }

int valeur_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Counts columns in characters, not bytes: a UTF-8 continuation byte (10xxxxxx) leaves the column
// alone, so the two bytes of "é" count once. A line feed moves to the next line at column 0. The
// caller must check au_bout first.
void LecteurJson::avancer() {
    const char c = texte_[pos_++];
    if (c == '\n') {
        ++ligne_;
        colonne_ = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++colonne_;
    }
}

void LecteurJson::sauter_blancs() {
    while (!au_bout() && est_blanc(courant())) avancer();
}

// colonne_ counts consumed characters, so the next one is at colonne_ + 1. At the end there is no
// next character, so the last one's column is given. Example: after "ab" of "abc", the position is
// column 3.
LecteurJson::Position LecteurJson::position() const {
    return {ligne_, au_bout() ? colonne_ : colonne_ + 1};
}

Erreur LecteurJson::erreur_a(Position position, std::string_view message) const {
    return echec(std::string(message) + " at line " + std::to_string(position.ligne) + " column " +
                 std::to_string(position.colonne));
}

// Looks at the first character only and does not consume it: "nope" is classed nul and fails later
// in attendre_mot, while "+1" and ".5" are invalide.
LecteurJson::Genre LecteurJson::suivant() {
    sauter_blancs();
    if (au_bout()) return Genre::fin;
    switch (courant()) {
        case 'n': return Genre::nul;
        case 't':
        case 'f': return Genre::booleen;
        case '"': return Genre::texte;
        case '[': return Genre::tableau;
        case '{': return Genre::objet;
        default: return courant() == '-' || est_chiffre(courant()) ? Genre::nombre : Genre::invalide;
    }
}

// Matches the word byte by byte, so "tru" at the end fails with EOF and "trux" fails with
// "expected ident". Nothing after the word is checked: in "nullx" the "x" is left to the caller.
Statut LecteurJson::attendre_mot(std::string_view mot) {
    for (const char c : mot) {
        if (au_bout()) return erreur("EOF while parsing a value");
        if (courant() != c) return erreur("expected ident");
        avancer();
    }
    return {};
}

// Follows the JSON number grammar: an optional minus, then a single 0 or a run of digits, an
// optional fraction and an optional exponent. A leading 0 ends the integer part, so "012" yields
// the token "0" and leaves "12" for the caller to refuse. "-" alone and "1." fail. The token is a
// view into the text.
Resultat<std::string_view> LecteurJson::jeton_nombre() {
    const std::size_t debut = pos_;
    const auto chiffres = [&] {
        if (au_bout() || !est_chiffre(courant())) return false;
        while (!au_bout() && est_chiffre(courant())) avancer();
        return true;
    };
    if (courant() == '-') avancer();
    if (!au_bout() && courant() == '0') {
        avancer();
    } else if (!chiffres()) {
        return erreur("invalid number");
    }
    if (!au_bout() && courant() == '.') {
        avancer();
        if (!chiffres()) return erreur("invalid number");
    }
    if (!au_bout() && (courant() == 'e' || courant() == 'E')) {
        avancer();
        if (!au_bout() && (courant() == '+' || courant() == '-')) avancer();
        if (!chiffres()) return erreur("invalid number");
    }
    return texte_.substr(debut, pos_ - debut);
}

// Precondition: the current character is the opening quote. Raw bytes are copied as they are, and
// escapes are decoded and appended as UTF-8.
Statut LecteurJson::lire_chaine(std::string& sortie) {
    avancer();  // the opening quote
    sortie.clear();
    bool brut_non_ascii = false;
    for (;;) {
        // Plain characters are taken a run at a time (no line ends within a string).
        std::size_t fin = pos_;
        for (; fin < texte_.size(); ++fin) {
            const auto octet = static_cast<unsigned char>(texte_[fin]);
            // A quote or a backslash ends the run so it can be handled below; a control byte ends
            // it and is refused below.
            if (octet == '"' || octet == '\\' || octet < 0x20) break;
            // Escapes are encoded by ajouter_utf8, so only raw bytes of 0x80 and up can make the
            // result invalid; the final UTF-8 check runs only when one was seen.
            brut_non_ascii |= octet >= 0x80;
            // Applies the same column rule as avancer, done here because the run does not call it.
            colonne_ += (octet & 0xC0) != 0x80;
        }
        sortie.append(texte_, pos_, fin - pos_);
        pos_ = fin;
        if (au_bout()) return erreur("EOF while parsing a string");
        const char c = courant();
        if (c == '"') {
            avancer();
            break;
        }
        if (c != '\\') return erreur("control character (\\u0000-\\u001F) found while parsing a string");
        avancer();
        if (au_bout()) return erreur("EOF while parsing a string");
        const char echappe = courant();
        avancer();
        switch (echappe) {
            case '"': sortie.push_back('"'); continue;
            case '\\': sortie.push_back('\\'); continue;
            case '/': sortie.push_back('/'); continue;
            case 'b': sortie.push_back('\b'); continue;
            case 'f': sortie.push_back('\f'); continue;
            case 'n': sortie.push_back('\n'); continue;
            case 'r': sortie.push_back('\r'); continue;
            case 't': sortie.push_back('\t'); continue;
            case 'u': break;
            default: return erreur("invalid escape");
        }
        // Reads exactly four hex digits of either case, most significant first: "00e9" gives 0xE9.
        const auto quatre_hex = [&]() -> Resultat<char32_t> {
            char32_t v = 0;
            for (int k = 0; k < 4; ++k) {
                if (au_bout()) return erreur("EOF while parsing a string");
                const int h = valeur_hex(courant());
                if (h < 0) return erreur("invalid escape");
                v = v * 16 + static_cast<char32_t>(h);
                avancer();
            }
            return v;
        };
        auto point = quatre_hex();
        if (!point) return echec(point.erreur());
        char32_t code = *point;
        // A low surrogate is valid only right after a high one, and the branch below reads that
        // pair together.
        if (code >= 0xDC00 && code <= 0xDFFF) return erreur("lone trailing surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (texte_.substr(pos_, 2) != "\\u") return erreur("lone leading surrogate in hex escape");
            avancer();
            avancer();
            auto bas = quatre_hex();
            if (!bas) return echec(bas.erreur());
            if (*bas < 0xDC00 || *bas > 0xDFFF) return erreur("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (*bas - 0xDC00);
        }
        ajouter_utf8(sortie, code);
    }
    // Checked on the whole decoded string after the closing quote, so the fault is reported just
    // past the string.
    if (brut_non_ascii && !utf8_valide(sortie)) return erreur("invalid unicode code point");
    return {};
}

Resultat<std::string> LecteurJson::description_suivante() {
    // Reads the value only to name it, then steps back: a type fault is
    // reported where the value starts, a syntax fault inside it where it is.
    const auto pos = pos_;
    const auto ligne = ligne_;
    const auto colonne = colonne_;
    Resultat<std::string> description = std::string();
    const auto mot = [&](std::string_view m, std::string nom) -> Resultat<std::string> {
        if (auto s = attendre_mot(m); !s) return echec(s.erreur());
        return nom;
    };
    switch (suivant()) {
        case Genre::nul: description = mot("null", "null"); break;
        case Genre::booleen:
            // The word is still checked, so "tru" comes out as a syntax fault rather than as a
            // boolean.
            description = courant() == 't' ? mot("true", "boolean `true`") : mot("false", "boolean `false`");
            break;
        // Containers are named by their kind only; their contents are not scanned.
        case Genre::tableau: description = std::string("sequence"); break;
        case Genre::objet: description = std::string("map"); break;
        case Genre::texte: {
            std::string t;
            auto s = lire_chaine(t);
            description = s ? Resultat<std::string>("string \"" + t + "\"") : Resultat<std::string>(echec(s.erreur()));
            break;
        }
        case Genre::nombre: {
            auto jeton = jeton_nombre();
            if (!jeton)
                description = echec(jeton.erreur());
            else
                description = nombre_entier(*jeton) ? "integer `" + std::string(*jeton) + "`"
                                                     : "floating point `" + std::string(*jeton) + "`";
            break;
        }
        case Genre::fin: description = erreur("EOF while parsing a value"); break;
        case Genre::invalide: description = erreur("expected value"); break;
    }
    // Rewinds only on success, so the type fault built by type_inattendu points at the start of
    // the value. A syntax fault keeps the position where it was met.
    if (description) {
        pos_ = pos;
        ligne_ = ligne;
        colonne_ = colonne;
    }
    return description;
}

Erreur LecteurJson::type_inattendu(std::string_view attendu) {
    auto description = description_suivante();
    if (!description) return echec(description.erreur());
    return erreur("invalid type: " + *description + ", expected " + std::string(attendu));
}

Statut LecteurJson::lire_texte(std::string& sortie) {
    if (suivant() != Genre::texte) return type_inattendu("a string");
    return lire_chaine(sortie);
}

Statut LecteurJson::lire_booleen(bool& sortie) {
    if (suivant() != Genre::booleen) return type_inattendu("a boolean");
    sortie = courant() == 't';
    return attendre_mot(sortie ? "true" : "false");
}

Statut LecteurJson::lire_nul() {
    if (suivant() != Genre::nul) return type_inattendu("null");
    return attendre_mot("null");
}

// The start position is taken before scanning, so a fraction or exponent is reported where the
// number begins: "1.5" read as u8 gives "invalid type: floating point `1.5`, expected u8".
Statut LecteurJson::lire_entier(std::string_view nom_type, std::string_view& jeton, Position& debut) {
    if (suivant() != Genre::nombre) return type_inattendu(nom_type);
    debut = position();
    auto lu = jeton_nombre();
    if (!lu) return echec(lu.erreur());
    jeton = *lu;
    if (!nombre_entier(jeton))
        return erreur_a(debut, "invalid type: floating point `" + std::string(jeton) + "`, expected " + std::string(nom_type));
    return {};
}

Statut LecteurJson::lire_naturel(std::uint64_t& sortie, std::uint64_t max, std::string_view nom_type) {
    std::string_view jeton;
    Position debut{};
    if (auto s = lire_entier(nom_type, jeton, debut); !s) return s;
    const auto fin = jeton.data() + jeton.size();
    const auto [ptr, ec] = std::from_chars(jeton.data(), fin, sortie);
    // A minus sign, a value past 2^64-1 (from_chars fails) and a value above max all give the same
    // message at the number's start: 300 read as u8 gives "invalid value: integer `300`, expected
    // u8".
    if (jeton.front() == '-' || ec != std::errc() || ptr != fin || sortie > max)
        return erreur_a(debut, "invalid value: integer `" + std::string(jeton) + "`, expected " + std::string(nom_type));
    return {};
}

Statut LecteurJson::lire_relatif(std::int64_t& sortie, std::int64_t min, std::int64_t max, std::string_view nom_type) {
    std::string_view jeton;
    Position debut{};
    if (auto s = lire_entier(nom_type, jeton, debut); !s) return s;
    const auto fin = jeton.data() + jeton.size();
    const auto [ptr, ec] = std::from_chars(jeton.data(), fin, sortie);
    // min and max are the bounds of the target type, so -129 read as i8 is refused just like a
    // value outside int64.
    if (ec != std::errc() || ptr != fin || sortie < min || sortie > max)
        return erreur_a(debut, "invalid value: integer `" + std::string(jeton) + "`, expected " + std::string(nom_type));
    return {};
}

// Integers are accepted as well. A value past double's range makes from_chars fail, which is
// reported after the number.
Statut LecteurJson::lire_reel(double& sortie) {
    if (suivant() != Genre::nombre) return type_inattendu("f64");
    auto jeton = jeton_nombre();
    if (!jeton) return echec(jeton.erreur());
    const auto fin = jeton->data() + jeton->size();
    const auto [ptr, ec] = std::from_chars(jeton->data(), fin, sortie);
    if (ec != std::errc() || ptr != fin) return erreur("number out of range");
    return {};
}

Statut LecteurJson::ouvrir(std::string_view attendu, Genre genre) {
    if (suivant() != genre) return type_inattendu(attendu);
    // The depth is checked before the bracket is consumed, so the fault points at the bracket that
    // would open level 129.
    if (profondeur_ >= profondeur_max) return erreur("recursion limit exceeded");
    avancer();
    ++profondeur_;
    // Each open container gets one premier_ flag, and entree_suivante pops it and lowers
    // profondeur_ at the matching close, so the two stay in step.
    premier_.push_back(true);
    return {};
}

Statut LecteurJson::debut_tableau(std::string_view attendu) { return ouvrir(attendu, Genre::tableau); }
Statut LecteurJson::debut_objet(std::string_view attendu) { return ouvrir(attendu, Genre::objet); }

// Called before each entry, for arrays with ']' and objects with '}'. The first entry needs no
// comma, every later one needs one, and a comma just before the closer is refused: "[1,]" fails
// with "trailing comma". "[,1]" passes here and fails as "expected value" when the value is read.
Resultat<bool> LecteurJson::entree_suivante(char fermant) {
    const bool tableau = fermant == ']';
    sauter_blancs();
    if (au_bout()) return erreur(tableau ? "EOF while parsing a list" : "EOF while parsing an object");
    const bool premier = premier_.back();
    if (courant() == fermant) {
        avancer();
        --profondeur_;
        premier_.pop_back();
        return false;
    }
    if (!premier) {
        if (courant() != ',') return erreur(tableau ? "expected `,` or `]`" : "expected `,` or `}`");
        avancer();
        sauter_blancs();
        if (!au_bout() && courant() == fermant) return erreur("trailing comma");
    }
    premier_.back() = false;
    return true;
}

Resultat<bool> LecteurJson::element_suivant() { return entree_suivante(']'); }

Resultat<std::optional<std::string>> LecteurJson::cle_suivante() {
    auto encore = entree_suivante('}');
    if (!encore) return echec(encore.erreur());
    if (!*encore) return std::optional<std::string>{};
    if (au_bout()) return erreur("EOF while parsing an object");
    if (courant() != '"') return erreur("key must be a string");
    // The key's position is kept so that erreur_sur_cle reports a duplicate at the key rather than
    // at its value.
    position_cle_ = position();
    std::string cle;
    if (auto s = lire_chaine(cle); !s) return echec(s.erreur());
    sauter_blancs();
    if (au_bout()) return erreur("EOF while parsing an object");
    if (courant() != ':') return erreur("expected `:`");
    avancer();
    return std::optional<std::string>(std::move(cle));
}

Statut LecteurJson::ignorer() {
    // Reading into a value that is thrown away checks the skipped value fully, syntax and depth
    // included.
    nlohmann::json poubelle;
    return lire_json(poubelle);
}

Statut LecteurJson::lire_json(nlohmann::json& sortie) {
    switch (suivant()) {
        case Genre::fin: return erreur("EOF while parsing a value");
        case Genre::invalide: return erreur("expected value");
        case Genre::nul:
            sortie = nullptr;
            return lire_nul();
        case Genre::booleen: {
            bool b = false;
            auto s = lire_booleen(b);
            sortie = b;
            return s;
        }
        case Genre::texte: {
            std::string t;
            auto s = lire_chaine(t);
            sortie = std::move(t);
            return s;
        }
        case Genre::nombre: {
            auto jeton = jeton_nombre();
            if (!jeton) return echec(jeton.erreur());
            const auto debut = jeton->data();
            const auto fin = debut + jeton->size();
            // An integer is tried as uint64 first, then as int64 for negatives. An integer outside
            // both and any number with a fraction or exponent becomes a double:
            // "18446744073709551616" gives about 1.8446744073709552e19.
            if (nombre_entier(*jeton)) {
                std::uint64_t naturel = 0;
                std::int64_t relatif = 0;
                if (auto r = std::from_chars(debut, fin, naturel); r.ec == std::errc() && r.ptr == fin) {
                    sortie = naturel;
                    return {};
                }
                if (auto r = std::from_chars(debut, fin, relatif); r.ec == std::errc() && r.ptr == fin) {
                    sortie = relatif;
                    return {};
                }
            }
            double reel = 0;
            if (auto r = std::from_chars(debut, fin, reel); r.ec != std::errc() || r.ptr != fin)
                return erreur("number out of range");
            sortie = reel;
            return {};
        }
        case Genre::tableau:
            sortie = nlohmann::json::array();
            return pour_chaque_element(*this, "a sequence", [&] { return lire_json(sortie.emplace_back()); });
        case Genre::objet:
            sortie = nlohmann::json::object();
            return pour_chaque_membre(*this, "a map", [&](std::string cle) { return lire_json(sortie[std::move(cle)]); });
    }
    return erreur("expected value");
}

Statut LecteurJson::terminer() {
    sauter_blancs();
    if (!au_bout()) return erreur("trailing characters");
    return {};
}

Statut lire_strict(LecteurJson& l, std::string& v) { return l.lire_texte(v); }
Statut lire_strict(LecteurJson& l, bool& v) { return l.lire_booleen(v); }
Statut lire_strict(LecteurJson& l, double& v) { return l.lire_reel(v); }
Statut lire_strict(LecteurJson& l, nlohmann::json& v) { return l.lire_json(v); }

// bits includes the sign bit: the caller passes numeric_limits digits, 31 for int32_t, plus one,
// which gives 32 and "i32". Any other width falls back to the 64-bit names.
const char* nom_type_entier(int bits, bool signe) {
    switch (bits) {
        case 8: return signe ? "i8" : "u8";
        case 16: return signe ? "i16" : "u16";
        case 32: return signe ? "i32" : "u32";
        default: return signe ? "i64" : "u64";
    }
}

// An array fills the fields in order: fewer elements leave the remaining fields untouched, and an
// extra element fails where it starts. An object finds each key's field by linear search over the
// names, skips unknown keys with ignorer, and refuses a second occurrence of a known key at that
// key.
Statut lire_enregistrement(LecteurJson& l, std::string_view nom, std::initializer_list<Champ> champs) {
    const std::string attendu = "struct " + std::string(nom);
    const auto genre = l.suivant();
    if (genre == LecteurJson::Genre::tableau) {
        auto champ = champs.begin();
        return pour_chaque_element(l, attendu, [&]() -> Statut {
            if (champ == champs.end())
                return l.erreur("invalid length, expected " + attendu + " with " + std::to_string(champs.size()) +
                                " elements");
            const Champ& c = *champ++;
            return c.lire(l, c.cible);
        });
    }
    if (genre != LecteurJson::Genre::objet) return l.type_inattendu(attendu);
    // vus[i] marks field i as already read; it lives for this call only, so each record is checked
    // on its own.
    std::vector<bool> vus(champs.size(), false);
    return pour_chaque_membre(l, attendu, [&](std::string cle) -> Statut {
        std::size_t i = 0;
        while (i < champs.size() && champs.begin()[i].nom != cle) ++i;
        if (i == champs.size()) return l.ignorer();
        if (vus[i]) return l.erreur_sur_cle("duplicate field `" + cle + "`");
        vus[i] = true;
        const Champ& c = champs.begin()[i];
        return c.lire(l, c.cible);
    });
}

void ajouter_texte_json(std::string& sortie, std::string_view texte) {
    static constexpr char hex[] = "0123456789abcdef";
    // When the text is valid UTF-8, propre stays empty and the text itself is written; otherwise
    // the replaced copy is.
    const std::string propre = utf8_valide(texte) ? std::string() : utf8_avec_remplacement(texte);
    const std::string_view source = propre.empty() ? texte : std::string_view(propre);
    sortie.push_back('"');
    for (const char c : source) {
        switch (c) {
            case '"': sortie += "\\\""; break;
            case '\\': sortie += "\\\\"; break;
            case '\b': sortie += "\\b"; break;
            case '\f': sortie += "\\f"; break;
            case '\n': sortie += "\\n"; break;
            case '\r': sortie += "\\r"; break;
            case '\t': sortie += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    sortie += "\\u00";
                    sortie.push_back(hex[static_cast<unsigned char>(c) >> 4]);
                    sortie.push_back(hex[static_cast<unsigned char>(c) & 0xF]);
                } else {
                    sortie.push_back(c);
                }
        }
    }
    sortie.push_back('"');
}

// There are two overloads because ordered_json writes keys in insertion order, while json keeps
// them in a std::map and writes them sorted.
std::string texte_json_joli(const nlohmann::ordered_json& valeur) {
    return valeur.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string texte_json_joli(const nlohmann::json& valeur) {
    return valeur.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace bv
