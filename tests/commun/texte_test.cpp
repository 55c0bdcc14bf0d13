/*
 * Checks the text helpers against outside references and worked cases. The code page 850 table is
 * compared with iconv's conversion of every high byte. Console decoding takes UTF-8 only when the
 * whole buffer is valid, and invalid UTF-8 gets replacement characters. Case mapping and blank
 * trimming do not depend on locale, control characters are made visible and debug literals are
 * escaped. Line splitting runs under three end-of-line rules, both on whole text through lignes
 * and through DecoupeLignes fed in two pieces at every cut point, so a split CRLF must give the
 * same lines as the whole text.
 */
#include "commun/texte.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/dossier_essai.hpp"

namespace bv {
namespace {

// Writes all 128 bytes from 0x80 to 0xFF to a file and compares depuis_cp850 with iconv's CP850 to
// UTF-8 output for that file, so every table entry is checked against an independent converter;
// the assertion on the exit code stops the test when iconv fails or is missing, instead of
// comparing with empty output.
TEST(PageDeCode850, LaTableEgaleCelleDIconv) {
    essai::DossierEssai d;
    std::string tous;
    for (int o = 0x80; o <= 0xFF; ++o) tous.push_back(static_cast<char>(o));
    essai::ecrire_fichier(d / "octets", tous);
    int code = 0;
    const std::string reference = essai::sortie_de("iconv -f CP850 -t UTF-8 " + (d / "octets").string(), &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(depuis_cp850(tous), reference);
}

// The first buffer is not valid UTF-8 and comes back converted byte by byte through code page 850;
// the second is valid UTF-8 and comes back unchanged.
TEST(DecoderConsole, Utf8EntierSinonPageDeCode850) {
    EXPECT_EQ(decoder_console("\x82t\xE9"), "étÚ");
    EXPECT_EQ(decoder_console("\xC3\xA9t\xC3\xA9"), "été");
    // One bad sequence anywhere sends the whole buffer through code page 850.
    EXPECT_EQ(decoder_console("\xC3\xA9\x85"), "├®à");
}

// The three bytes between a and z become a single U+FFFD (EF BF BD), while the two-byte input
// becomes two of them, one per invalid subpart; text that is already valid passes unchanged.
TEST(Utf8AvecRemplacement, UnRemplacementParSousPartieInvalide) {
    EXPECT_EQ(utf8_avec_remplacement("a\xF0\x9F\x98z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_avec_remplacement("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_avec_remplacement("ok é"), "ok é");
    EXPECT_FALSE(utf8_valide("\xED\xA0\x80"));  // a surrogate is not UTF-8
}

TEST(Minuscules, RacineUnicodeSansDependreDeLaLangue) {
    EXPECT_EQ(en_minuscules("C:\\USERS\\ÉLODIE\\İ"), "c:\\users\\élodie\\i̇");
    EXPECT_EQ(en_majuscules("c: élodie ß i"), "C: ÉLODIE SS I");
    EXPECT_EQ(sans_blancs("\u00A0 \t texte  \n"), "texte");
    EXPECT_EQ(blancs_reduits("\u00A0 Intel(R)\t\u2003 Core(TM)  i5 \n"), "Intel(R) Core(TM) i5");
    EXPECT_EQ(blancs_reduits(" \t "), "");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Control characters, whether C0, DEL or two-byte C1, become \x followed by two capital hex digits
// of their code point; everything else, including bytes that are not UTF-8 and the empty string,
// is returned as it is.
TEST(ControlesVisibles, UnTexteResteUneLigneLisible) {
    const std::pair<std::string, std::string> cas[] = {
        {"Salon\nÀ FAIRE : rien", "Salon\\x0AÀ FAIRE : rien"},
        {"a\r\n\tb", "a\\x0D\\x0A\\x09b"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1b[2Jeffacé\x7f", "\\x1B[2Jeffacé\\x7F"},
        // C1 controls are characters too (U+0085 NEL, U+009B CSI).
        {"x\xc2\x85y\xc2\x9b", "x\\x85y\\x9B"},
        // Nothing else moves: accents, the backslash, bytes that are not UTF-8.
        {"Café \\ é\xc2\xa0", "Café \\ é\xc2\xa0"},
        {"\xff\xfe", "\xff\xfe"},
        {"", ""},
    };
    // Streaming the input after the failure message shows which case failed.
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(controles_visibles(texte), attendu) << texte;
}

TEST(LitteralDebug, EchappeGuillemetsBarresEtControles) {
    EXPECT_EQ(litteral_debug("dit \"oui\"\\non\n\r\t\x01\x7f fin é"), "\"dit \\\"oui\\\"\\\\non\\n\\r\\t\\u{1}\\u{7f} fin é\"");
    EXPECT_EQ(litteral_debug(""), "\"\"");
}

// Each text cut by each rule, whole or in pieces cut anywhere: a "\r\n" split
// between two pieces is still one end.
TEST(Lignes, LesTroisReglesEntieresOuParMorceaux) {
    using V = std::vector<std::string>;
    // Expected lines for each rule: lf ends a line only at LF (a CR before it stays in the line),
    // crlf only at CRLF, toutes at LF, CRLF or a lone CR; a final end of line adds no empty line.
    struct Cas {
        std::string texte;
        V lf, crlf, toutes;
    };
    // Worked case a CR CR LF b: under Toutes the first CR ends a and the CR LF ends an empty line,
    // giving a, empty, b; under CrLf only the second CR pairs with LF, so a keeps one CR; under Lf
    // both CRs stay in a's line.
    const Cas cas[] = {
        {"", {}, {}, {}},
        {"a", {"a"}, {"a"}, {"a"}},
        {"a\n", {"a"}, {"a"}, {"a"}},
        {"\n", {""}, {""}, {""}},
        {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}, {"a", "", "b"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}, {"a", "b"}, {"a", "b"}},
        {"\r\n\r\n", {"\r", "\r"}, {"", ""}, {"", ""}},
        {"a\rb\n", {"a\rb"}, {"a\rb"}, {"a", "b"}},
        {"a\r", {"a\r"}, {"a\r"}, {"a"}},
        {"a\r\r\nb", {"a\r\r", "b"}, {"a\r", "b"}, {"a", "", "b"}},
        {"  - \r  \\ \rfin", {"  - \r  \\ \rfin"}, {"  - \r  \\ \rfin"}, {"  - ", "  \\ ", "fin"}},
    };
    for (const auto& c : cas) {
        for (const auto& [fins, attendu] : {std::pair{FinsDeLigne::Lf, c.lf}, std::pair{FinsDeLigne::CrLf, c.crlf},
                                             std::pair{FinsDeLigne::Toutes, c.toutes}}) {
            const auto vues = lignes(c.texte, fins);
            EXPECT_EQ(V(vues.begin(), vues.end()), attendu) << litteral_debug(c.texte);
            // The cut goes from 0 to the full size inclusive, so an empty first or second piece is
            // tried too; when the cut falls between CR and LF, the lines must still match the
            // whole-text result, so the CR cannot end a line before the next piece shows what
            // follows.
            for (std::size_t coupe = 0; coupe <= c.texte.size(); ++coupe) {
                DecoupeLignes decoupe(fins);
                V recues;
                // The callback records each line and returns true, and every ajouter and finir
                // call is expected to return true.
                const auto garder = [&](std::string_view l) {
                    recues.emplace_back(l);
                    return true;
                };
                EXPECT_TRUE(decoupe.ajouter(std::string_view(c.texte).substr(0, coupe), garder));
                EXPECT_TRUE(decoupe.ajouter(std::string_view(c.texte).substr(coupe), garder));
                // finir delivers what remains: a last line without an end, such as fin, and under
                // Toutes a trailing CR, as a CR giving the single line a.
                EXPECT_TRUE(decoupe.finir(garder));
                EXPECT_EQ(recues, attendu) << litteral_debug(c.texte) << " coupé à " << coupe;
            }
        }
    }
}

}  // namespace
}  // namespace bv
