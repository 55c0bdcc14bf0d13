#pragma once
// What a Linux user gets in place of a Windows program known only by the name
// Windows shows for it: the embedded equivalence base, the noise test that drops
// updates, runtimes and drivers from any software list, the comparison key of
// software names, and the matcher.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/json_strict.hpp"
#include "commun/motif.hpp"

namespace bv {

// One Linux target. Fields in JSON key order.
struct Cible {
    std::string kind;  // "natif", "flatpak", "wine" or "web"
    std::string id;
    std::string label;
    bool operator==(const Cible&) const = default;
};

// One Windows program and its Linux verdict. Fields in JSON key order.
struct Correspondance {
    std::string windows;  // the name exactly as given to the matcher
    std::string verdict;  // "same", "equivalent", "wine", "web", "none" or "unknown"
    std::vector<Cible> cibles;
    std::string note;
    bool operator==(const Correspondance&) const = default;
};

Statut lire_strict(LecteurJson& l, Cible& c);
Statut lire_strict(LecteurJson& l, Correspondance& c);
nlohmann::ordered_json json_correspondance(const Correspondance& c);

// One entry of the base: its compiled fragments, in order, and the entry object
// itself, from which verdict, targets and note are read at each match.
struct EntreeEquivalence {
    std::vector<Motif> motifs;
    nlohmann::json entree;
};

// The lazily built tables, shared read-only once made.
const nlohmann::json& base_equivalences();              // null when the text does not parse
const std::vector<Motif>& motifs_bruit_base();           // the base's "noise" array
const std::vector<Motif>& motifs_bruit();                // the built-in noise list
const std::vector<EntreeEquivalence>& entrees_equivalences();
const std::vector<Motif>& regex_normalisation();

// The pattern of one "match" fragment: case-insensitive, bounded by "\b" on each
// side that begins or ends with a letter or digit.
std::optional<Motif> motif_fragment(std::string_view fragment);

bool est_bruit(std::string_view nom);
// The comparison key: lower case, Latin-1 accents folded, parenthesised parts,
// architecture tags and version numbers dropped, punctuation runs made spaces.
std::string normaliser_nom(std::string_view nom);

// Nothing for noise; "unknown" for a name no entry knows.
std::optional<Correspondance> associer_equivalent(std::string_view nom);
// One record per name that is not noise, sorted stably by `ordre_verdict`.
std::vector<Correspondance> correspondances_logiciels(const std::vector<std::string>& noms);
// Blocking first, then Wine, web, replacements, identical programs, unknown ones.
bool ordre_verdict(const Correspondance& a, const Correspondance& b);

}  // namespace bv
