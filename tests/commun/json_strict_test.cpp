/*
 * Checks the strict JSON reader on two small record types. The lire_strict overloads list each
 * record's fields with champ, lire_enregistrement reads them, and depuis_json_strict drives the
 * whole read, returning either a value or a message with line and column. It also checks free
 * values read as nlohmann::json and the pretty writer.
 */
#include "commun/json_strict.hpp"

#include <gtest/gtest.h>

namespace bv {
namespace {

// A field the text leaves out keeps its default: the object holding only "echelle" gives an empty
// name and decalage -1.
struct Carte {
    std::string nom;
    std::int32_t decalage = -1;
    double echelle = 1.0;
    bool operator==(const Carte&) const = default;
};

struct Fiche {
    std::optional<Carte> carte;
    std::vector<Carte> cartes;
    std::map<std::string, std::uint8_t> poids;
    bool operator==(const Fiche&) const = default;
};

// This field order is also the order in which a record written as an array is read: ["…",
// -2147483648, 1] fills nom, decalage and echelle.
Statut lire_strict(LecteurJson& l, Carte& c) {
    return lire_enregistrement(l, "Carte", {champ("nom", c.nom), champ("decalage", c.decalage), champ("echelle", c.echelle)});
}

Statut lire_strict(LecteurJson& l, Fiche& f) {
    return lire_enregistrement(l, "Fiche", {champ("carte", f.carte), champ("cartes", f.cartes), champ("poids", f.poids)});
}

TEST(JsonStrict, EnregistrementsImbriques) {
    // A repeated map key keeps its last value, so "b" ends as 7, whereas a repeated record field
    // is an error, as a later case shows.
    auto fiche = depuis_json_strict<Fiche>(R"({
        "poids": {"b": 255, "a": 0, "b": 7},
        "cartes": [["\u00e9t\u00C9 \ud83d\ude00 \"\\\/\b\f\n\r\t", -2147483648, 1], {"echelle": -2.5e-3}],
        "carte": null
    })");
    ASSERT_TRUE(fiche) << fiche.erreur();
    EXPECT_EQ(*fiche, (Fiche{.carte = std::nullopt,
                             .cartes = {{"étÉ 😀 \"\\/\b\f\n\r\t", -2147483648, 1.0}, {"", -1, -2.5e-3}},
                             .poids = {{"a", 0}, {"b", 7}}}));

    // A one-element array fills Fiche's first field, carte.
    auto avec_carte = depuis_json_strict<Fiche>(R"([{"nom": "x"}])");
    ASSERT_TRUE(avec_carte) << avec_carte.erreur();
    EXPECT_EQ(avec_carte->carte, (Carte{.nom = "x"}));
}

TEST(JsonStrict, MessagesEtPositions) {
    // 2147483648 is one above the i32 maximum and 256 one above the u8 maximum. Columns count
    // characters, not bytes: in the "éé" case the control byte is reported at column 10, though it
    // is the twelfth byte.
    const std::pair<const char*, const char*> cas[] = {
        {"{\"carte\": {\"decalage\": 2147483648}}", "invalid value: integer `2147483648`, expected i32 at line 1 column 24"},
        {"{\"poids\": {\"a\": 256}}", "invalid value: integer `256`, expected u8 at line 1 column 17"},
        {"{\"poids\": [1]}", "invalid type: sequence, expected a map at line 1 column 11"},
        {"{\"carte\": 3.5}", "invalid type: floating point `3.5`, expected struct Carte at line 1 column 11"},
        {"{\"carte\": {\"echelle\": 1e999}}", "number out of range at line 1 column 28"},
        {"{\"carte\": {\"echelle\": 01}}", "expected `,` or `}` at line 1 column 24"},
        {"{\"carte\": {\"nom\": \"\\x\"}}", "invalid escape at line 1 column 22"},
        {"{\n  \"cartes\": [\n    {\"nom\": \"é\"},\n    {\"nom\": \"à\", \"nom\": \"b\"}\n  ]\n}",
         "duplicate field `nom` at line 4 column 18"},
        {"{\"cartes\": [{} {}]}", "expected `,` or `]` at line 1 column 16"},
        {"{\"cartes\": []", "EOF while parsing an object at line 1 column 13"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 2}", "expected `:` at line 1 column 6"},
        {"{\"a\": }", "expected value at line 1 column 7"},
        {"{\"a\": \"\\udc00\"}", "lone trailing surrogate in hex escape at line 1 column 14"},
        {"{\"a\": \"éé\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {"{\"a\": \"ab", "EOF while parsing a string at line 1 column 9"},
    };
    for (const auto& [texte, message] : cas) {
        auto fiche = depuis_json_strict<Fiche>(texte);
        ASSERT_FALSE(fiche) << texte;
        EXPECT_EQ(fiche.erreur(), message) << texte;
    }
}

TEST(JsonStrict, ValeurLibre) {
    auto valeur = depuis_json_strict<nlohmann::json>(
        R"({"n": 18446744073709551615, "m": -9223372036854775808, "f": 0.5, "g": 1e400, "h": 18446744073709551616})");
    EXPECT_FALSE(valeur);  // 1e400 does not fit a double
    valeur = depuis_json_strict<nlohmann::json>(
        R"({"n": 18446744073709551615, "m": -9223372036854775808, "f": 0.5, "h": 18446744073709551616, "o": {"a": [true, null]}})");
    ASSERT_TRUE(valeur) << valeur.erreur();
    EXPECT_TRUE((*valeur)["n"].is_number_unsigned());
    EXPECT_EQ((*valeur)["n"].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ((*valeur)["m"].get<std::int64_t>(), INT64_MIN);
    // 2^64, one above the unsigned 64-bit range, comes back as a float rather than failing.
    EXPECT_TRUE((*valeur)["h"].is_number_float());
    EXPECT_EQ((*valeur)["o"], (nlohmann::json{{"a", {true, nullptr}}}));
}

TEST(JsonStrict, EcritureJolie) {
    nlohmann::ordered_json o = {{"z", nlohmann::json::array()}, {"a", nlohmann::json::object()}, {"t", "\x01\xff"}};
    EXPECT_EQ(texte_json_joli(o), "{\n  \"z\": [],\n  \"a\": {},\n  \"t\": \"\\u0001\xEF\xBF\xBD\"\n}");
    std::string s;
    ajouter_texte_json(s, "\x01\xff");
    EXPECT_EQ(s, "\"\\u0001\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace bv
