/*
 * Checks the manifest and control-file code against a Python reference. texte_manifeste and
 * texte_controle must produce exactly the text manifeste_reference.py prints. lire_manifeste,
 * lire_controle, lire_man_element and depuis_json_strict<ControleLu> must accept the listed forms,
 * and must refuse the others with the exact messages given. manifeste_exemple has to stay in step
 * with the script's own record.
 */
#include "modele/manifeste.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/migration_attendue.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::sortie_de;

// Run with "manifeste" or "controle", the script prints its fixed record in the expected text
// form.
const std::string reference = std::string("/usr/bin/python3 ") + BV_ESSAIS + "/manifeste_reference.py";

// The record of manifeste_reference.py.
Manifeste manifeste_exemple() {
    // Exercises escaping of quote, backslash, every control byte including DEL, and accented text.
    // taille is 5 × 1024³, which needs more than 32 bits.
    ManElement documents{
        .id = "fichiers.Documents",
        .cat = "Fichiers personnels",
        .nom = "Documents « été »",
        .fichiers = 1204,
        .taille = 5368709120,
        .note = "Guillemets \" et barre \\ et contrôle \x01\x1f\t\n\r\b\f\x7f fin",
        .origine = std::nullopt,
        .registre = {{"HKCU\\Software\\Écrivain", "registre/ecrivain.reg"}},
        .prefixes = {"fichiers/Documents"},
    };
    // origine is set here but left null in documents, so both the string and the null forms are
    // written. The emoji is a four-byte UTF-8 sequence.
    ManElement photos{.id = "autre.0a1b2c3d4e", .cat = "Autres dossiers", .nom = "Photos 😀", .origine = "D:\\Photos"};
    // nb_en_ligne is 2^64 − 1, the largest u64, so the round trip passes only if the value is
    // written and read as an exact integer.
    return Manifeste{
        .app = "Brenvik Vodezevur",
        .format = 2,
        .version = "3.0.0",
        .mode = "migration",
        .date = "2025-03-14T09:05:00",
        .pc = "PC-ATELIER",
        .profil = "C:\\Users\\Anaïs",
        .utilisateur = "Anaïs",
        .client = "Anaïs Tremblay",
        .tech = "Jérôme",
        .elements = {documents, photos},
        .erreurs = {"Impossible de lire « a.txt » : accès refusé"},
        .nettoyage = 123456789,
        .temoin = std::nullopt,
        .mots_de_passe = {},
        .vss = true,
        .en_ligne = {"C:\\Users\\Anaïs\\OneDrive\\nuage.docx"},
        .nb_en_ligne = 18446744073709551615ULL,
    };
}

TEST(Manifeste, EcritCommeLaReferenceEtSeRelit) {
    const Manifeste manifeste = manifeste_exemple();
    const std::string texte = texte_manifeste(manifeste);
    // The comparison is on the exact text, so key order, indentation and escaping must all match
    // the script.
    EXPECT_EQ(texte, sortie_de(reference + " manifeste"));

    DossierEssai dossier;
    ecrire_fichier(dossier / "manifest.json", texte);
    // Reading back what was written must give a Manifeste equal to the original, field for field.
    auto relu = lire_manifeste(dossier.chemin());
    ASSERT_TRUE(relu) << relu.erreur();
    EXPECT_EQ(*relu, manifeste);
}

// In byte order the key with "b" sorts before the one with "été", because 'b' is below 0xC3, the
// first byte of é. "navigateurs" sorts last.
TEST(Controle, EcritCommeLaReferenceEnOrdreDesOctets) {
    const Controle controle = {
        {"navigateurs/chrome/Default/Bookmarks", std::string(64, 'f')},
        {"fichiers/Documents/été/a.txt", "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {"fichiers/Documents/b\"\\\t.txt", std::string(64, '0')},
    };
    const std::string texte = texte_controle(controle);
    EXPECT_EQ(texte, sortie_de(reference + " controle"));
    // An empty control table is written as "{}" with no newline.
    EXPECT_EQ(texte_controle({}), "{}");

    DossierEssai dossier;
    ecrire_fichier(dossier / "controle.json", texte);
    Controle relu = controle;
    relu.erase("fichiers/Documents/b\"\\\t.txt");  // not a safe relative path: never checked
    EXPECT_EQ(essai::controle_stocke(dossier.chemin()), relu);
}

TEST(Controle, LuCompactCommeUneTableDeTextes) {
    const std::string h1 = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
    const std::string h2(64, '0');
    std::string majuscules = h1;
    for (auto& c : majuscules) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Six entries but five distinct keys, because b/x appears twice. "court" is not a hash, and
    // one hash is in upper case.
    const std::string texte = "{\"b/x\": \"" + h1 + "\", \"a\": \"" + h2 + "\", \"ab/y\": \"court\", \"a/z\": \"" +
                              majuscules + "\", \"b/x\": \"" + h2 + "\", \"a/\u00e9\": \"" + h1 + "\"}";
    auto lu = depuis_json_strict<ControleLu>(texte);
    ASSERT_TRUE(lu) << lu.erreur();
    EXPECT_EQ(lu->size(), 5u);
    // nullopt means the key is absent; "" means the key is present but has no usable hash.
    const struct {
        std::string cle;
        std::optional<std::string> empreinte;
    } cas[] = {
        {"b/x", h2},              // given twice: the last value holds
        {"a", h2},
        {"a/\u00e9", h1},
        {"ab/y", ""},             // not a hash: matches no content
        {"a/z", ""},              // upper case is not the form written
        {"b", std::nullopt},
        {"a/", std::nullopt},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(lu->empreinte(c.cle), c.empreinte) << c.cle;
        EXPECT_EQ(lu->contient(c.cle), c.empreinte.has_value()) << c.cle;
    }
    EXPECT_EQ(lu->nombre_sous("a"), 3u);  // "a" itself, "a/z", "a/é"; not "ab/y"
    EXPECT_EQ(lu->nombre_sous("b"), 1u);
    EXPECT_EQ(lu->nombre_sous("c"), 0u);
    // filtrer keeps the keys for which the predicate is true. "a/z" and "a/é" go, so the count
    // under "a" drops from 3 to 1, and b/x is untouched.
    lu->filtrer([](std::string_view cle) { return !cle.starts_with("a/"); });
    EXPECT_EQ(lu->nombre_sous("a"), 1u);
    EXPECT_EQ(lu->empreinte("b/x"), h2);

    // A non-string value or a non-object top level makes the whole read fail.
    EXPECT_FALSE(depuis_json_strict<ControleLu>("{\"a\": 3}"));
    EXPECT_FALSE(depuis_json_strict<ControleLu>("[]"));
}

// Bytes that are not valid UTF-8 are written as U+FFFD (EF BF BD). "An\xff\xfe" gives two of them,
// and the truncated "x\xc3" gives one.
TEST(Manifeste, OctetsNonUtf8RemplacesALEcriture) {
    Manifeste manifeste;
    manifeste.profil = "C:\\Users\\An\xff\xfe";
    manifeste.elements.push_back({.nom = "x\xc3", .prefixes = {"fichiers/\x80"}});
    manifeste.nettoyage = {{"cache", std::string("a\xff")}};
    const std::string texte = texte_manifeste(manifeste);
    EXPECT_NE(texte.find("\"C:\\\\Users\\\\An\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos) << texte;
    EXPECT_NE(texte.find("\"x\xEF\xBF\xBD\""), std::string::npos) << texte;
    EXPECT_NE(texte.find("\"fichiers/\xEF\xBF\xBD\""), std::string::npos) << texte;
    EXPECT_NE(texte.find("\"a\xEF\xBF\xBD\""), std::string::npos) << texte;
    // Control keys get the same replacement, in the two-space indented form.
    EXPECT_EQ(texte_controle({{"a\xff", "b"}}), "{\n  \"a\xEF\xBF\xBD\": \"b\"\n}");
}

// A default Manifeste writes an empty elements array, null nettoyage and null temoin, with no
// newline after the closing brace.
TEST(Manifeste, SansCodeNiElements) {
    const std::string texte = texte_manifeste(Manifeste{});
    EXPECT_NE(texte.find("\"elements\": [],"), std::string::npos);
    EXPECT_NE(texte.find("\"nettoyage\": null,"), std::string::npos);
    EXPECT_NE(texte.find("\"temoin\": null,"), std::string::npos);
    EXPECT_EQ(texte.back(), '}');
}

// Accepted: whitespace around the value, the positional array form (missing fields default),
// unknown fields ignored, format up to the u32 maximum, nettoyage kept as raw JSON, and elements
// in either object or array form.
TEST(LireManifeste, FormesAcceptees) {
    DossierEssai dossier;
    const auto lire = [&](std::string_view contenu) {
        ecrire_fichier(dossier / "manifest.json", contenu);
        return lire_manifeste(dossier.chemin());
    };

    auto vide = lire(" {}\r\n\t");
    ASSERT_TRUE(vide) << vide.erreur();
    EXPECT_EQ(*vide, Manifeste{});
    // A default manifest's nettoyage is JSON null, not an empty object.
    EXPECT_TRUE(vide->nettoyage.is_null());

    auto tableau = lire(R"(["Brenvik Vodezevur", 2])");
    ASSERT_TRUE(tableau) << tableau.erreur();
    EXPECT_EQ(tableau->app, "Brenvik Vodezevur");
    EXPECT_EQ(tableau->format, 2u);
    EXPECT_EQ(tableau->version, "");

    auto libre = lire(R"({"inconnu": {"a": [1, {"b": null}]}, "vss": true, "format": 4294967295,
        "nettoyage": {"cache": 10, "corbeille": 2.5},
        "elements": [{"origine": null, "id": "nav.chrome", "autre": 1}, {"id": "x"},
                     ["fichiers.Bureau", "Fichiers", "Bureau", 3, 4, "", "C:\\B", [["k", "f.reg"]]]],
        "temoin": "QUJD"})");
    ASSERT_TRUE(libre) << libre.erreur();
    EXPECT_TRUE(libre->vss);
    EXPECT_EQ(libre->format, 4294967295u);
    EXPECT_EQ(libre->nettoyage, (nlohmann::json{{"cache", 10}, {"corbeille", 2.5}}));
    EXPECT_EQ(libre->temoin, "QUJD");
    ASSERT_EQ(libre->elements.size(), 3u);
    EXPECT_EQ(libre->elements[0], (ManElement{.id = "nav.chrome"}));
    EXPECT_EQ(libre->elements[1], (ManElement{.id = "x"}));
    EXPECT_EQ(libre->elements[2], (ManElement{.id = "fichiers.Bureau",
                                              .cat = "Fichiers",
                                              .nom = "Bureau",
                                              .fichiers = 3,
                                              .taille = 4,
                                              .origine = "C:\\B",
                                              .registre = {{"k", "f.reg"}}}));
}

// Each refused content gives this exact message. The 19-item array fails because the struct takes
// 18 fields. Invalid UTF-8 gets the same message as a missing file, as do an absent file and a
// directory named manifest.json.
TEST(LireManifeste, Refus) {
    const std::string absent = "Ce dossier ne contient pas de migration complète (manifest.json absent).";
    const std::string illisible = "manifest.json illisible : ";
    const struct {
        const char* contenu;
        std::string message;
    } cas[] = {
        {"\xEF\xBB\xBF{}", illisible + "expected value at line 1 column 1"},
        {"{\"format\": 2.0}", illisible + "invalid type: floating point `2.0`, expected u32 at line 1 column 12"},
        {"{\"format\": -1}", illisible + "invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {"{\"format\": 4294967296}", illisible + "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
        {"{\"nb_en_ligne\": 1e3}", illisible + "invalid type: floating point `1e3`, expected u64 at line 1 column 17"},
        {"{\"app\": \"a\",\n \"app\": \"b\"}", illisible + "duplicate field `app` at line 2 column 2"},
        {"{} x", illisible + "trailing characters at line 1 column 4"},
        {"{}{}", illisible + "trailing characters at line 1 column 3"},
        {"\"Brenvik\"", illisible + "invalid type: string \"Brenvik\", expected struct Manifeste at line 1 column 1"},
        {"[\"a\", 2, \"v\", \"m\", \"d\", \"p\", \"pr\", \"u\", \"c\", \"t\", [], [], null, null, [], false, [], 0, 1]",
         illisible + "invalid length, expected struct Manifeste with 18 elements at line 1 column 89"},
        {"{\"app\": null}", illisible + "invalid type: null, expected a string at line 1 column 9"},
        {"{\"erreurs\": null}", illisible + "invalid type: null, expected a sequence at line 1 column 13"},
        {"{\"vss\": 1}", illisible + "invalid type: integer `1`, expected a boolean at line 1 column 9"},
        {"{\"temoin\": 5}", illisible + "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"{\"elements\": [7]}", illisible + "invalid type: integer `7`, expected struct ManElement at line 1 column 15"},
        {"{\"elements\": [{\"registre\": [[\"k\"]]}]}",
         illisible + "invalid length 1, expected a tuple of size 2 at line 1 column 34"},
        {"{\"elements\": [{\"registre\": [[\"k\", \"f\", \"g\"]]}]}",
         illisible + "invalid length 3, expected a tuple of size 2 at line 1 column 40"},
        {"{\"elements\": [{\"registre\": [[\"k\", 1]]}]}",
         illisible + "invalid type: integer `1`, expected a string at line 1 column 35"},
        {"{\"app\": \"a\",}", illisible + "trailing comma at line 1 column 13"},
        {"{\"app\": \"\x01\"}", illisible + "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        {"{\"app\": \"\\ud800\"}", illisible + "lone leading surrogate in hex escape at line 1 column 16"},
        {"{\"app\": \"été\", \"pc\": tru}", illisible + "expected ident at line 1 column 25"},
        {"{\"app\"", illisible + "EOF while parsing an object at line 1 column 6"},
        {"", illisible + "EOF while parsing a value at line 1 column 0"},
        {"{\"app\": \"\xff\"}", absent},
    };
    DossierEssai dossier;
    for (const auto& c : cas) {
        ecrire_fichier(dossier / "manifest.json", c.contenu);
        auto lu = lire_manifeste(dossier.chemin());
        ASSERT_FALSE(lu) << c.contenu;
        EXPECT_EQ(lu.erreur(), c.message) << c.contenu;
    }
    std::filesystem::remove(dossier / "manifest.json");
    EXPECT_EQ(lire_manifeste(dossier.chemin()).erreur(), absent);
    std::filesystem::create_directory(dossier / "manifest.json");
    EXPECT_EQ(lire_manifeste(dossier.chemin()).erreur(), absent);
}

// Links are not followed: a linked manifest is reported absent, and a linked control file yields
// nothing.
TEST(LireManifeste, NiManifesteNiControleLusAuTraversDUnLien) {
    DossierEssai dossier;
    DossierEssai ailleurs;
    ecrire_fichier(ailleurs / "manifest.json", R"({"app": "Brenvik Vodezevur"})");
    ecrire_fichier(ailleurs / "controle.json", R"({"a.txt": "00"})");
    std::filesystem::create_symlink(ailleurs / "manifest.json", dossier / "manifest.json");
    std::filesystem::create_symlink(ailleurs / "controle.json", dossier / "controle.json");
    EXPECT_EQ(lire_manifeste(dossier.chemin()).erreur(),
              "Ce dossier ne contient pas de migration complète (manifest.json absent).");
    EXPECT_FALSE(lire_controle(dossier.chemin()));
}

// Nesting 100000 levels deep is refused with a message naming the recursion limit.
TEST(LireManifeste, ImbricationSansFinRefusee) {
    DossierEssai dossier;
    ecrire_fichier(dossier / "manifest.json", "{\"x\": " + std::string(100000, '['));
    auto lu = lire_manifeste(dossier.chemin());
    ASSERT_FALSE(lu);
    EXPECT_NE(lu.erreur().find("recursion limit exceeded"), std::string::npos) << lu.erreur();
}

// Takes an array whose elements may each be in object or array form; a top-level null is refused.
TEST(LireManElement, TableauDElements) {
    auto lus = lire_man_element(R"([{"id": "a", "prefixes": ["p/q"]}, ["b"]])");
    ASSERT_TRUE(lus) << lus.erreur();
    EXPECT_EQ(*lus, (std::vector<ManElement>{{.id = "a", .prefixes = {"p/q"}}, {.id = "b"}}));
    EXPECT_FALSE(lire_man_element("null"));
}

TEST(LireControle, ClesSuresSeulementEtToutEchecNeDonneRien) {
    DossierEssai dossier;
    const auto lire = [&](std::string_view contenu) {
        ecrire_fichier(dossier / "controle.json", contenu);
        return lire_controle(dossier.chemin());
    };
    const std::string h1(64, '1'), h2(64, '2'), h3(64, '3');
    // "../x", "/y" and "d\\e" are not safe relative paths and are dropped. "b" appears twice, and
    // "c" has a value that is not a hash.
    const auto lu = lire("{\"b\": \"" + h2 + "\", \"a\": \"" + h1 + "\", \"b\": \"" + h3 + "\", \"c\": \"3\", " +
                         "\"../x\": \"" + h1 + "\", \"/y\": \"" + h1 + "\", \"d\\\\e\": \"" + h1 + "\"}");
    ASSERT_TRUE(lu);
    std::vector<std::pair<std::string, std::string>> vus;
    // pour_chaque visits the kept keys in sorted order: a, b, c.
    lu->pour_chaque([&](std::string_view cle, std::string empreinte) { vus.emplace_back(cle, std::move(empreinte)); });
    // A key given twice keeps its last value; what is not a hash matches no content.
    EXPECT_EQ(vus, (std::vector<std::pair<std::string, std::string>>{{"a", h1}, {"b", h3}, {"c", ""}}));
    // Any malformed content, a BOM, or an invalid UTF-8 key makes the whole read give nothing, not
    // a partial table.
    for (const char* contenu : {R"(["a"])", R"({"a": 1})", R"({"a": "1"} x)", "{", "\xEF\xBB\xBF{}", "{\"\xff\": \"1\"}"})
        EXPECT_FALSE(lire(contenu)) << contenu;
    std::filesystem::remove(dossier / "controle.json");
    EXPECT_FALSE(lire_controle(dossier.chemin()));
}

}  // namespace
}  // namespace bv
