#pragma once
// Strict reader and pretty writer for the program's own JSON records.
//
// The reader is a single-pass pull parser: a record reader asks for the value
// it expects, so a fault is reported where it is met, with its line and column,
// and nothing but the target records is ever built. Every record is accepted
// as an object (keys in any order, unknown keys skipped, a repeated key
// refused) or as an array of its values in field order (shorter: defaults for
// the rest; longer: refused). Messages read like those of the common strict
// deserializers and end with " at line L column C".
//
// A record type R becomes readable by declaring, in its namespace,
//     Statut lire_strict(LecteurJson& l, R& r) {
//         return lire_enregistrement(l, "R", {champ("a", r.a), champ("b", r.b)});
//     }
// and is then usable as a field, inside lists and optionals, and with
// `depuis_json_strict<R>(texte)`. Fields start from the record's own defaults,
// which is what a missing key keeps.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resultat.hpp"

namespace bv {

class LecteurJson {
public:
    // `invalide`: a character that cannot start a value; `fin`: the end of the text.
    enum class Genre { nul, booleen, nombre, texte, tableau, objet, fin, invalide };

    // Where a fault is reported: 1-based line, and column in characters.
    struct Position {
        std::uint32_t ligne;
        std::uint32_t colonne;
    };

    explicit LecteurJson(std::string_view texte) : texte_(texte) {}

    // Kind of the next value, after white space.
    Genre suivant();

    Statut lire_texte(std::string& sortie);
    Statut lire_booleen(bool& sortie);
    // An integer without sign, fraction or exponent, at most `max`; `nom_type`
    // ("u32", "u64"...) names the expected type in messages.
    Statut lire_naturel(std::uint64_t& sortie, std::uint64_t max, std::string_view nom_type);
    // An integer without fraction or exponent within [min, max].
    Statut lire_relatif(std::int64_t& sortie, std::int64_t min, std::int64_t max, std::string_view nom_type);
    // Any number.
    Statut lire_reel(double& sortie);
    Statut lire_nul();
    // Any JSON value, kept as is (a repeated key keeps its last value).
    Statut lire_json(nlohmann::json& sortie);
    // Any JSON value, checked and dropped.
    Statut ignorer();

    // Containers: `debut_*` consumes the opening bracket (or fails naming
    // `attendu`), then `*_suivant` reports whether another entry follows and
    // consumes the closing bracket when none does.
    Statut debut_tableau(std::string_view attendu);
    Resultat<bool> element_suivant();
    Statut debut_objet(std::string_view attendu);
    // The next key (then the ":" is consumed), or nothing at the closing "}".
    Resultat<std::optional<std::string>> cle_suivante();

    // Only JSON white space may remain.
    Statut terminer();

    // Position of the next character (of the last one at the end of the text).
    Position position() const;
    // `message` followed by the position.
    Erreur erreur(std::string_view message) const { return erreur_a(position(), message); }
    Erreur erreur_a(Position position, std::string_view message) const;
    // A fault about the key that `cle_suivante` returned last.
    Erreur erreur_sur_cle(std::string_view message) const { return erreur_a(position_cle_, message); }
    // "invalid type: <what comes next>, expected <attendu>".
    Erreur type_inattendu(std::string_view attendu);

private:
    std::string_view texte_;
    std::size_t pos_ = 0;
    std::uint32_t ligne_ = 1;
    std::uint32_t colonne_ = 0;  // characters consumed on the current line
    int profondeur_ = 0;
    Position position_cle_{1, 1};
    // Per open container: no entry read yet.
    std::vector<bool> premier_;

    bool au_bout() const { return pos_ >= texte_.size(); }
    char courant() const { return texte_[pos_]; }
    void avancer();
    void sauter_blancs();
    Statut attendre_mot(std::string_view mot);
    Resultat<std::string_view> jeton_nombre();
    Statut lire_chaine(std::string& sortie);
    Statut ouvrir(std::string_view attendu, Genre genre);
    Statut lire_entier(std::string_view nom_type, std::string_view& jeton, Position& debut);
    Resultat<bool> entree_suivante(char fermant);
    Resultat<std::string> description_suivante();
};

// Leaf readers, picked by the field's type.
Statut lire_strict(LecteurJson& l, std::string& v);
Statut lire_strict(LecteurJson& l, bool& v);
Statut lire_strict(LecteurJson& l, double& v);
Statut lire_strict(LecteurJson& l, nlohmann::json& v);

const char* nom_type_entier(int bits, bool signe);

template <std::integral T>
    requires(!std::same_as<T, bool>)
Statut lire_strict(LecteurJson& l, T& v) {
    constexpr bool signe = std::numeric_limits<T>::is_signed;
    const char* nom = nom_type_entier(std::numeric_limits<T>::digits + (signe ? 1 : 0), signe);
    if constexpr (signe) {
        std::int64_t n = 0;
        auto s = l.lire_relatif(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), nom);
        if (s) v = static_cast<T>(n);
        return s;
    } else {
        std::uint64_t n = 0;
        auto s = l.lire_naturel(n, std::numeric_limits<T>::max(), nom);
        if (s) v = static_cast<T>(n);
        return s;
    }
}

// null gives nothing; any other value is read as T.
template <class T>
Statut lire_strict(LecteurJson& l, std::optional<T>& v) {
    if (l.suivant() == LecteurJson::Genre::nul) {
        auto s = l.lire_nul();
        if (s) v.reset();
        return s;
    }
    T valeur{};
    auto s = lire_strict(l, valeur);
    if (s) v = std::move(valeur);
    return s;
}

// Calls `lire_un()` for each element of an array; it must read exactly one value.
template <class F>
Statut pour_chaque_element(LecteurJson& l, std::string_view attendu, F&& lire_un) {
    if (auto s = l.debut_tableau(attendu); !s) return s;
    for (;;) {
        auto encore = l.element_suivant();
        if (!encore) return echec(encore.erreur());
        if (!*encore) return {};
        if (Statut s = lire_un(); !s) return s;
    }
}

// Calls `lire_un(cle)` for each member of an object; it must read exactly one value.
template <class F>
Statut pour_chaque_membre(LecteurJson& l, std::string_view attendu, F&& lire_un) {
    if (auto s = l.debut_objet(attendu); !s) return s;
    for (;;) {
        auto cle = l.cle_suivante();
        if (!cle) return echec(cle.erreur());
        if (!*cle) return {};
        if (Statut s = lire_un(std::move(**cle)); !s) return s;
    }
}

template <class T>
Statut lire_strict(LecteurJson& l, std::vector<T>& v) {
    v.clear();
    return pour_chaque_element(l, "a sequence", [&] { return lire_strict(l, v.emplace_back()); });
}

// An array of exactly two values.
template <class A, class B>
Statut lire_strict(LecteurJson& l, std::pair<A, B>& v) {
    std::size_t n = 0;
    auto s = pour_chaque_element(l, "a tuple of size 2", [&]() -> Statut {
        switch (n++) {
            case 0: return lire_strict(l, v.first);
            case 1: return lire_strict(l, v.second);
            default: return l.erreur("invalid length 3, expected a tuple of size 2");
        }
    });
    if (s && n < 2) return l.erreur("invalid length " + std::to_string(n) + ", expected a tuple of size 2");
    return s;
}

// An object of free keys; a repeated key keeps its last value.
template <class V>
Statut lire_strict(LecteurJson& l, std::map<std::string, V>& v) {
    v.clear();
    return pour_chaque_membre(l, "a map", [&](std::string cle) {
        V valeur{};
        auto s = lire_strict(l, valeur);
        v.insert_or_assign(std::move(cle), std::move(valeur));
        return s;
    });
}

// One field of a record: its key and where to read it.
struct Champ {
    std::string_view nom;
    Statut (*lire)(LecteurJson&, void*);
    void* cible;
};

template <class T>
Champ champ(std::string_view nom, T& cible) {
    return {nom, [](LecteurJson& l, void* c) { return lire_strict(l, *static_cast<T*>(c)); }, &cible};
}

// Reads a record named `nom` (as in "struct Manifeste") whose fields are given
// in their order.
Statut lire_enregistrement(LecteurJson& l, std::string_view nom, std::initializer_list<Champ> champs);

// A whole text holding one value of type T and nothing after it but white space.
template <class T>
Resultat<T> depuis_json_strict(std::string_view texte) {
    LecteurJson l(texte);
    T valeur{};
    if (auto s = lire_strict(l, valeur); !s) return echec(s.erreur());
    if (auto s = l.terminer(); !s) return echec(s.erreur());
    return valeur;
}

// The program's JSON file form: two-space indent, "[]" and "{}" when empty,
// non-ASCII written as UTF-8, no line feed at the end. Never throws: bytes that
// are not UTF-8 come out as U+FFFD.
std::string texte_json_joli(const nlohmann::ordered_json& valeur);
std::string texte_json_joli(const nlohmann::json& valeur);
// A JSON string literal (quotes included) in the same form, added to `sortie`.
void ajouter_texte_json(std::string& sortie, std::string_view texte);

}  // namespace bv
