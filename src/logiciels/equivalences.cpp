/*
 * Matches the name Windows shows for a program against an embedded JSON base to say what replaces
 * it on Linux, after dropping names that look like updates, runtimes or drivers. The base text is
 * parsed once into a shared value, and its "noise" array and "entries" are compiled from it on
 * first use into regex lists kept for the life of the program, beside a built-in noise list.
 * associer_equivalent tests both noise lists on the lower-cased name, then walks the entries in
 * order and takes verdict, targets and note from the first whose fragments match.
 * correspondances_logiciels applies it to a list and sorts the results by ordre_verdict, while
 * normaliser_nom builds a separate comparison key.
 */
#include "logiciels/equivalences.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "commun/affichage.hpp"
#include "commun/texte.hpp"

namespace bv::donnees {
// The embedded base as JSON text; base_equivalences parses it once and every table below is read
// from that parse.
extern const std::string_view base_equivalences;
}

namespace bv {

// Reads a target strictly under the keys "kind", "id" and "label", the same keys
// json_correspondance writes, so a written record reads back as it was.
Statut lire_strict(LecteurJson& l, Cible& c) {
    return lire_enregistrement(l, "Cible", {champ("kind", c.kind), champ("id", c.id), champ("label", c.label)});
}

// Inside the base, targets sit under "targets" and are read with the Cible reader above; "cibles"
// is the key of a written record only.
Statut lire_strict(LecteurJson& l, Correspondance& c) {
    return lire_enregistrement(l, "Correspondance",
                               {champ("windows", c.windows), champ("verdict", c.verdict), champ("cibles", c.cibles),
                                champ("note", c.note)});
}

// Writes the keys in the order the strict readers list them, with the targets always an array,
// even when empty.
nlohmann::ordered_json json_correspondance(const Correspondance& c) {
    nlohmann::ordered_json cibles = nlohmann::ordered_json::array();
    for (const auto& cible : c.cibles)
        cibles.push_back({{"kind", cible.kind}, {"id", cible.id}, {"label", cible.label}});
    return {{"windows", c.windows}, {"verdict", c.verdict}, {"cibles", std::move(cibles)}, {"note", c.note}};
}

namespace {

// Built-in noise patterns, tried on the lower-cased name, so they are written in lower case; "^"
// anchors a pattern to the start of the name, and a pattern that does not compile is dropped by
// compiler_tous.
constexpr std::array<const char*, 38> textes_bruit = {
    R"(^kb\d{6,})",
    "^update for ",
    "^security update",
    "^mise à jour",
    "^hotfix",
    R"(microsoft visual c\+\+ .*(redistributable|runtime))",
    R"(microsoft \.net (framework|runtime|core|host|sdk|targeting))",
    "^windows (sdk|kits|software development)",
    R"(^microsoft asp\.net)",
    "^microsoft visual studio (installer|code --|tools for)",
    "^vulkan run",
    "^microsoft edge ?(webview|update)",
    "^google update",
    "^definition update",
    R"(^intel\(r\) .*(driver|chipset|management|processor))",
    "^nvidia (graphics driver|hd audio|physx|geforce experience|frameview)",
    "^amd (software|chipset|catalyst|install manager)",
    "^realtek .*(audio|driver|ethernet|card reader)",
    "^synaptics",
    "^elan ",
    "^conexant",
    "^dolby",
    "^waves maxxaudio",
    "^microsoft (office|onenote|word|excel|powerpoint) mui",
    "^microsoft silverlight",
    "^microsoft xna",
    R"(^microsoft sql server \d+ (setup|native))",
    "^windows driver package",
    "^package de pilotes windows",
    "^apple (software update|mobile device support)",
    "^bonjour$",
    "^java auto updater",
    "^microsoft update health",
    R"(\b(driver|drivers|pilote|pilotes)$)",
    "^windows app runtime",
    "^microsoft windows desktop runtime",
    R"(^intel\(r\) processor graphics)",
    "^microsoft device association",
};

// Keeps every text that compiles, in order; the others are left out with no error, so a bad
// pattern only shortens the list.
template <class Textes>
std::vector<Motif> compiler_tous(const Textes& textes) {
    std::vector<Motif> motifs;
    for (const auto& texte : textes)
        if (auto motif = Motif::compiler(texte)) motifs.push_back(std::move(*motif));
    return motifs;
}

// Any Unicode letter or number counts, not only ASCII, so a fragment that begins with an accented
// letter still gets a word boundary.
bool lettre_ou_chiffre(char32_t c) {
    const auto genre = u_charType(static_cast<UChar32>(c));
    return u_isUAlphabetic(static_cast<UChar32>(c)) || genre == U_DECIMAL_DIGIT_NUMBER ||
           genre == U_LETTER_NUMBER || genre == U_OTHER_NUMBER;
}

// First and last code points of a valid UTF-8 text (U+FFFD where a byte is bad).
char32_t premier_point(std::string_view t) {
    std::size_t i = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(t.data()), i, static_cast<int32_t>(t.size()), c);
    return static_cast<char32_t>(c);
}

// Callers must check that the text is not empty first, as motif_fragment does before calling
// either function.
char32_t dernier_point(std::string_view t) {
    int32_t i = static_cast<int32_t>(t.size());
    UChar32 c = 0;
    U8_PREV_OR_FFFD(reinterpret_cast<const uint8_t*>(t.data()), 0, i, c);
    return static_cast<char32_t>(c);
}

}  // namespace

// Parsed without exceptions: a text that does not parse gives a null value, and every table built
// from it then comes out empty, because each checks is_object first. The lambda runs on the first
// call only, and C++ runs that first initialisation once even when several threads call at the
// same time.
const nlohmann::json& base_equivalences() {
    static const nlohmann::json base = [] {
        auto valeur = nlohmann::json::parse(donnees::base_equivalences, nullptr, false);
        return valeur.is_discarded() ? nlohmann::json() : valeur;
    }();
    return base;
}

// The strings of the base's "noise" array are compiled as given, with no lower-casing or escaping,
// and non-string elements are skipped.
const std::vector<Motif>& motifs_bruit_base() {
    static const std::vector<Motif> motifs = [] {
        std::vector<std::string> textes;
        const auto& base = base_equivalences();
        if (base.is_object()) {
            const auto it = base.find("noise");
            if (it != base.end() && it->is_array())
                for (const auto& element : *it)
                    if (element.is_string()) textes.push_back(element.get<std::string>());
        }
        return compiler_tous(textes);
    }();
    return motifs;
}

const std::vector<Motif>& motifs_bruit() {
    static const std::vector<Motif> motifs = compiler_tous(textes_bruit);
    return motifs;
}

// There is one entry per element of "entries", in base order; an element that is not an object, or
// that has no "match" array, keeps no patterns and so never matches, but it still takes its place
// in the list.
const std::vector<EntreeEquivalence>& entrees_equivalences() {
    static const std::vector<EntreeEquivalence> entrees = [] {
        std::vector<EntreeEquivalence> liste;
        const auto& base = base_equivalences();
        if (!base.is_object()) return liste;
        const auto it = base.find("entries");
        if (it == base.end() || !it->is_array()) return liste;
        for (const auto& element : *it) {
            EntreeEquivalence entree;
            entree.entree = element;
            if (element.is_object()) {
                const auto match = element.find("match");
                if (match != element.end() && match->is_array())
                    for (const auto& fragment : *match) {
                        // A blank fragment would make its entry match every name.
                        if (!fragment.is_string() || sans_blancs(fragment.get<std::string>()).empty()) continue;
                        // A fragment whose pattern fails to compile is skipped, and the entry
                        // keeps its other fragments.
                        if (auto motif = motif_fragment(fragment.get<std::string>()))
                            entree.motifs.push_back(std::move(*motif));
                    }
            }
            liste.push_back(std::move(entree));
        }
        return liste;
    }();
    return entrees;
}

// normaliser_nom applies these in this order: parenthesised parts and architecture tags, then
// dotted version numbers, then any run outside a-z, 0-9 and "+", each replaced by a space. Because
// parentheses go first, versions written inside them go too.
const std::vector<Motif>& regex_normalisation() {
    static const std::vector<Motif> motifs = compiler_tous(std::array{
        R"(\(.*?\)|\b(x64|x86|64-bit|32-bit|64 bits|32 bits)\b)",
        R"(\bv?\d+(\.\d+)+\b)",
        "[^a-z0-9+]+",
    });
    return motifs;
}

// Example: "notepad++" gives "(?i)\bnotepad\+\+". It begins with a letter, so "\b" is put in
// front, but it ends with "+", so no "\b" is added at the end. A blank fragment gives "(?i)"
// alone, which matches any name.
std::optional<Motif> motif_fragment(std::string_view fragment) {
    const std::string nettoye = sans_blancs(fragment);
    std::string texte = "(?i)";
    const bool borne_debut = !nettoye.empty() && lettre_ou_chiffre(premier_point(nettoye));
    const bool borne_fin = !nettoye.empty() && lettre_ou_chiffre(dernier_point(nettoye));
    if (borne_debut) texte += "\\b";
    for (const char c : nettoye) {
        // Each metacharacter in this set is escaped so that the fragment matches literally; bytes
        // of multi-byte UTF-8 characters pass through unchanged.
        if (std::string_view("\\.+*?()|[]{}^$#&-~").find(c) != std::string_view::npos) texte += '\\';
        texte += c;
    }
    if (borne_fin) texte += "\\b";
    return Motif::compiler(texte);
}

// Only the built-in list is tried here; associer_equivalent tries the base's noise list before
// this one.
bool est_bruit(std::string_view nom) {
    const std::string minuscules = en_minuscules(nom);
    return std::any_of(motifs_bruit().begin(), motifs_bruit().end(),
                       [&](const Motif& m) { return m.trouve(minuscules); });
}

std::string normaliser_nom(std::string_view nom) {
    // U+00E0 to U+00FF folded to one ASCII letter; "*" marks what stays (æ ð ÷ ø þ).
    static constexpr std::string_view plis = "aaaaaa*ceeeeiiii*nooooo**uuuuy*y";
    const std::string minuscules = en_minuscules(nom);
    std::string plie;
    plie.reserve(minuscules.size());
    for (std::size_t i = 0; i < minuscules.size(); ++i) {
        const auto a = static_cast<unsigned char>(minuscules[i]);
        // Only the two-byte sequences 0xC3 0xA0 to 0xC3 0xBF are folded, after lower-casing. For
        // example, a second byte of 0xA9 picks plis[9], "e", and both bytes become that one
        // letter. A "*" slot, or a 0xC3 that is the last byte, is copied as it is.
        if (a == 0xC3 && i + 1 < minuscules.size()) {
            const auto b = static_cast<unsigned char>(minuscules[i + 1]);
            if (b >= 0xA0 && b <= 0xBF && plis[b - 0xA0] != '*') {
                plie += plis[b - 0xA0];
                ++i;
                continue;
            }
        }
        plie += minuscules[i];
    }
    // Example: "notepad++ 8.6.2 (64-bit)" loses "(64-bit)", then "8.6.2", and the spaces left
    // around "notepad++" go to sans_blancs.
    for (const auto& motif : regex_normalisation()) plie = motif.remplacer_tout(plie, " ");
    return sans_blancs(plie);
}

std::optional<Correspondance> associer_equivalent(std::string_view nom) {
    const std::string minuscules = en_minuscules(nom);
    // Noise in either list gives no record at all, so the name is left out of
    // correspondances_logiciels.
    for (const auto& motif : motifs_bruit_base())
        if (motif.trouve(minuscules)) return std::nullopt;
    if (est_bruit(nom)) return std::nullopt;

    // A name that no entry matches keeps the verdict "unknown", no targets and an empty note.
    Correspondance c{std::string(nom), "unknown", {}, ""};
    // Entries are tried in base order and the first with any matching fragment wins, so a narrower
    // entry has to come before a broader one that also matches it.
    for (const auto& entree : entrees_equivalences()) {
        const bool trouvee = std::any_of(entree.motifs.begin(), entree.motifs.end(),
                                         [&](const Motif& m) { return m.trouve(minuscules); });
        if (!trouvee) continue;
        const auto& objet = entree.entree;
        const auto verdict = objet.find("verdict");
        // A missing or non-string verdict keeps "unknown", even though the entry matched.
        if (verdict != objet.end() && verdict->is_string()) c.verdict = verdict->get<std::string>();
        const auto cibles = objet.find("targets");
        if (cibles != objet.end() && cibles->is_array()) {
            // The targets are dumped and read again strictly; if that read fails, the record keeps
            // no targets at all.
            auto lues = depuis_json_strict<std::vector<Cible>>(cibles->dump());
            if (lues) c.cibles = std::move(lues).valeur();
        }
        const auto note = objet.find("note");
        if (note != objet.end()) c.note = texte_langue(*note);
        break;
    }
    return c;
}

std::vector<Correspondance> correspondances_logiciels(const std::vector<std::string>& noms) {
    std::vector<Correspondance> liste;
    for (const auto& nom : noms)
        if (auto c = associer_equivalent(nom)) liste.push_back(std::move(*c));
    // stable_sort keeps names with equal rank and equal lower-cased text in their input order.
    std::stable_sort(liste.begin(), liste.end(), ordre_verdict);
    return liste;
}

bool ordre_verdict(const Correspondance& a, const Correspondance& b) {
    const auto rang = [](const std::string& verdict) {
        static constexpr std::pair<std::string_view, int> rangs[] = {
            {"none", 0}, {"wine", 1}, {"web", 2}, {"equivalent", 3}, {"same", 4}, {"unknown", 5}};
        for (const auto& [texte, r] : rangs)
            if (verdict == texte) return r;
        // A verdict outside the table ranks 9, after "unknown"; for example, "wine" (1) sorts
        // before "same" (4).
        return 9;
    };
    const int ra = rang(a.verdict), rb = rang(b.verdict);
    if (ra != rb) return ra < rb;
    return en_minuscules(a.windows) < en_minuscules(b.windows);
}

}  // namespace bv
