/*
 * Checks the JSON form of an Audit. ecrire_audit writes every key in a fixed order with two-space
 * indentation, and lire_audit reads that text back to an equal Audit. lire_audit also accepts
 * missing fields, unknown keys and positional arrays, and refuses malformed or mistyped input with
 * an error that names the expected type. audit_vide is the exact text for a default Audit, and
 * audit_complet fills the fields that need escaping, very large numbers or null.
 */
#include <gtest/gtest.h>

#include "audit/audit.hpp"

namespace bv {
namespace {

// The whole string is compared, so key order and indentation matter. Empty vectors are written as
// [] and the three unset optionals as null.
constexpr std::string_view audit_vide =
    "{\n"
    "  \"verdict\": \"\",\n"
    "  \"constats\": [],\n"
    "  \"distributions\": [],\n"
    "  \"logiciels\": [],\n"
    "  \"inventaire\": {\n"
    "    \"fabricant\": \"\",\n"
    "    \"modele\": \"\",\n"
    "    \"ram\": 0,\n"
    "    \"portable\": false,\n"
    "    \"os_nom\": \"\",\n"
    "    \"os_famille\": \"\",\n"
    "    \"os_arch\": \"\",\n"
    "    \"lecteur_systeme\": \"\",\n"
    "    \"cpu\": \"\",\n"
    "    \"coeurs\": 0,\n"
    "    \"data_width\": 0,\n"
    "    \"gpus\": [],\n"
    "    \"reseau\": [],\n"
    "    \"volumes\": [],\n"
    "    \"schema\": \"\",\n"
    "    \"controleurs\": [],\n"
    "    \"firmware\": \"\",\n"
    "    \"secure_boot\": null,\n"
    "    \"demarrage_rapide\": null,\n"
    "    \"bitlocker\": null,\n"
    "    \"imprimantes\": [],\n"
    "    \"wifi\": []\n"
    "  }\n"
    "}";

Audit audit_complet() {
    Audit a;
    a.verdict = "block";
    // The detail holds a quote, a backslash, a tab and the control byte 0x01 to exercise escaping.
    // The action holds non-ASCII text that must be written as it is.
    a.constats = {{"storage.bitlocker", "block", "BitLocker actif", "d\"\\\t\x01", "é — «", ""}};
    a.distributions = {{"Linux Mint (XFCE)", "Léger"}};
    a.logiciels = {{"Mozilla Firefox", "same", {{"natif", "firefox", "Firefox"}}, "note"}};
    a.inventaire.ram = 8589934592ULL;
    a.inventaire.coeurs = 4;
    // The second card has no PCI id, so it must be written as "pci": null.
    a.inventaire.gpus = {{"Intel UHD", "Intel", "8086", false}, {"Carte sans id", "", std::nullopt, false}};
    a.inventaire.reseau = {{"AX200", "Intel", "8086", true}};
    // 18446744073709551615 is the largest std::uint64_t value, and it must be written as a plain
    // integer without loss.
    a.inventaire.volumes = {{"C:", 18446744073709551615ULL}};
    a.inventaire.secure_boot = true;
    a.inventaire.demarrage_rapide = false;
    a.inventaire.wifi = {"Maison"};
    return a;
}

TEST(EcrireAudit, UnAuditVideGardeToutesSesClesDansLOrdre) {
    EXPECT_EQ(ecrire_audit(Audit{}), audit_vide);
}

TEST(EcrireAudit, TextesNombresEtValeursAbsentes) {
    const std::string texte = ecrire_audit(audit_complet());
    EXPECT_NE(texte.find("\"detail\": \"d\\\"\\\\\\t\\u0001\""), std::string::npos) << texte;
    EXPECT_NE(texte.find("\"action\": \"é — «\""), std::string::npos);
    EXPECT_NE(texte.find("\"ram\": 8589934592,"), std::string::npos);
    EXPECT_NE(texte.find("\"pci\": \"8086\","), std::string::npos);
    EXPECT_NE(texte.find("\"pci\": null,"), std::string::npos);
    EXPECT_NE(texte.find("\"volumes\": [\n      [\n        \"C:\",\n        18446744073709551615\n      ]\n    ],"),
              std::string::npos)
        << texte;
    EXPECT_NE(texte.find("\"cibles\": [\n        {\n          \"kind\": \"natif\",\n          \"id\": \"firefox\",\n"
                         "          \"label\": \"Firefox\"\n        }\n      ],\n      \"note\": \"note\""),
              std::string::npos)
        << texte;
    EXPECT_NE(texte.find("\"secure_boot\": true,\n    \"demarrage_rapide\": false,\n    \"bitlocker\": null,"),
              std::string::npos);
    // The text ends on the closing brace, with no newline after it.
    EXPECT_EQ(texte.back(), '}');
}

TEST(LireAudit, RelitCeQuiAEteEcrit) {
    const Audit a = audit_complet();
    const auto relu = lire_audit(ecrire_audit(a));
    ASSERT_TRUE(relu.ok()) << relu.erreur();
    // The round trip must give back an Audit equal to the one written, and audit_vide must read
    // back as a default Audit.
    EXPECT_EQ(*relu, a);
    const auto vide = lire_audit(audit_vide);
    ASSERT_TRUE(vide.ok());
    EXPECT_EQ(*vide, Audit{});
}

TEST(LireAudit, FormesAcceptees) {
    // An unknown key is skipped whatever it holds, nested objects and nulls included.
    const auto seul = lire_audit(R"({"verdict": "ok", "inconnue": {"x": [1, null]}})");
    ASSERT_TRUE(seul.ok()) << seul.erreur();
    Audit attendu;
    attendu.verdict = "ok";
    EXPECT_EQ(*seul, attendu);

    // An empty array and an empty object both read as a default Audit, and whitespace around them,
    // \r included, is allowed.
    for (const char* vide : {"[]", "{}", " \r\n\t{} \n"}) {
        const auto a = lire_audit(vide);
        ASSERT_TRUE(a.ok()) << vide;
        EXPECT_EQ(*a, Audit{});
    }

    // An array stands for a struct, with its fields in declaration order; fields it does not reach
    // keep their defaults, and null gives an empty optional.
    const auto tableaux = lire_audit(R"({"constats": [["cpu.32bit", "warn"]],
        "inventaire": {"coeurs": 0, "volumes": [["C:", 20]], "gpus": [["Intel", "Intel", null]]}})");
    ASSERT_TRUE(tableaux.ok()) << tableaux.erreur();
    EXPECT_EQ(tableaux->constats, (std::vector<Constat>{{"cpu.32bit", "warn", "", "", "", ""}}));
    EXPECT_EQ(tableaux->inventaire.volumes, (std::vector<std::pair<std::string, std::uint64_t>>{{"C:", 20}}));
    EXPECT_EQ(tableaux->inventaire.gpus, (std::vector<Carte>{{"Intel", "Intel", std::nullopt, false}}));
}

TEST(LireAudit, RefusEtTexteQuiLeDit) {
    // Each case pairs an input with a fragment its error must contain. ram takes only a plain
    // non-negative integer within std::uint64_t: a negative, a fraction, 8.0, an exponent, a
    // string and 2^64 are all refused. A volume must be an array of exactly two items, and null or
    // a scalar where a struct belongs is refused.
    const std::pair<const char*, const char*> cas[] = {
        {R"({"verdict": "ok", "verdict": "warn"})", "duplicate field `verdict`"},
        {R"({"inventaire": {"ram": -1}})", "u64"},
        {R"({"inventaire": {"ram": 8.5}})", "u64"},
        {R"({"inventaire": {"ram": 8.0}})", "u64"},
        {R"({"inventaire": {"ram": 1e3}})", "u64"},
        {R"({"inventaire": {"ram": "8"}})", "u64"},
        {R"({"inventaire": {"ram": 18446744073709551616}})", "u64"},
        {R"({"inventaire": {"volumes": [["C:", 1, 2]]}})", "a tuple of size 2"},
        {R"({"inventaire": {"volumes": [{"C:": 1}]}})", "a tuple of size 2"},
        {R"({"inventaire": null})", "struct Inventaire"},
        {R"({"inventaire": {"gpus": [7]}})", "struct Carte"},
        {R"({"constats": null})", "a sequence"},
        {R"({"constats": ["x"]})", "struct Constat"},
        {R"({"distributions": [true]})", "struct Distro"},
        {R"({"logiciels": [1]})", "struct Correspondance"},
        {R"({"logiciels": [{"cibles": [0]}]})", "struct Cible"},
        {R"("ok")", "struct Audit"},
        {R"(["ok", [], [], [], {}, 1])", "struct Audit"},
        {R"({"verdict": 3})", "string"},
        {R"({"inventaire": {"portable": 1}})", "bool"},
        {R"({"inventaire": {"pci": 1, "gpus": [{"pci": 10}]}})", "string"},
    };
    for (const auto& [texte, motif] : cas) {
        const auto a = lire_audit(texte);
        ASSERT_FALSE(a.ok()) << texte;
        EXPECT_NE(a.erreur().find(motif), std::string::npos) << texte << " → " << a.erreur();
    }
    // Trailing text, an extra brace, empty input, a truncated UTF-8 sequence and a trailing comma
    // are all refused; only the failure is checked here, not its message.
    for (const char* texte : {"{} x", "{}}", "", "{\"verdict\": \"\xC3\"}", "{\"verdict\": \"ok\",}"})
        EXPECT_FALSE(lire_audit(texte).ok()) << texte;
}

}  // namespace
}  // namespace bv
