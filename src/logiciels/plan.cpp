/*
 * Turns the old PC's Windows-to-Linux correspondences into a Linux plan for the distribution
 * detected here. The distribution family comes from os-release; an embedded JSON table then
 * supplies per-family package names, targets missing from the repositories and extra repositories
 * to enable. construire_plan_linux sorts each correspondence into one plan list without running
 * anything. verifier_disponibilite must come after it: it queries dpkg/rpm/pacman,
 * apt/dnf/pacman/zypper and flatpak, and validates every name before it reaches a command line.
 */
#include "logiciels/plan.hpp"

#include <algorithm>
#include <optional>
#include <fstream>
#include <iterator>

#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv::donnees {
extern const std::string_view table_noms_paquets;
}

namespace bv {

// Parsed on the first call only, through a function-local static; parsing with exceptions off
// turns a broken text into a null value, so every reader below tests is_object before looking
// inside.
const nlohmann::json& table_noms_paquets() {
    static const nlohmann::json table = [] {
        auto valeur = nlohmann::json::parse(donnees::table_noms_paquets, nullptr, false);
        return valeur.is_discarded() ? nlohmann::json() : valeur;
    }();
    return table;
}

namespace {

// table[a][b]... as a text, or nothing when any step is missing or not a text.
std::optional<std::string> texte_table(std::initializer_list<std::string_view> chemin) {
    // Walks the path one key at a time, for example {"needs_repo", id, famille}; each step must be
    // an object holding the key, and only a final string counts.
    const nlohmann::json* v = &table_noms_paquets();
    for (const auto cle : chemin) {
        if (!v->is_object()) return std::nullopt;
        const auto it = v->find(cle);
        if (it == v->end()) return std::nullopt;
        v = &*it;
    }
    if (!v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace

// Looks up table["names"][id][famille]: a string gives one name, an array gives its string
// elements in order (others skipped). Any missing or wrongly typed level leaves the list empty.
std::vector<std::string> noms_paquets(std::string_view id, std::string_view famille) {
    std::vector<std::string> noms;
    const auto& table = table_noms_paquets();
    const auto noms_table = table.is_object() ? table.find("names") : table.end();
    if (noms_table != table.end() && noms_table->is_object()) {
        const auto cible = noms_table->find(id);
        if (cible != noms_table->end() && cible->is_object()) {
            const auto valeur = cible->find(famille);
            if (valeur != cible->end() && valeur->is_string()) noms.push_back(valeur->get<std::string>());
            if (valeur != cible->end() && valeur->is_array())
                for (const auto& nom : *valeur)
                    if (nom.is_string()) noms.push_back(nom.get<std::string>());
        }
    }
    // The result is never empty, so callers may take front(); with no table entry, target "vlc"
    // gives {"vlc"}.
    if (noms.empty()) noms.emplace_back(id);
    return noms;
}

namespace {

// Only the key's presence under "out_of_repo" counts; its value is read elsewhere through
// texte_table.
bool hors_depots(std::string_view id) {
    const auto& table = table_noms_paquets();
    if (!table.is_object()) return false;
    const auto it = table.find("out_of_repo");
    return it != table.end() && it->is_object() && it->contains(id);
}

struct Famille {
    std::string_view id;
    std::string_view famille;
};

// Exact os-release ID values per family; callers lower-case the ID first, and any ID not listed
// gives no family.
constexpr Famille familles[] = {
    {"debian", "debian"},     {"ubuntu", "debian"},        {"linuxmint", "debian"},     {"zorin", "debian"},
    {"pop", "debian"},        {"elementary", "debian"},    {"kali", "debian"},          {"raspbian", "debian"},
    {"mx", "debian"},         {"antix", "debian"},         {"devuan", "debian"},        {"tuxedo", "debian"},
    {"neon", "debian"},       {"kubuntu", "debian"},       {"lubuntu", "debian"},       {"fedora", "fedora"},
    {"rhel", "fedora"},       {"centos", "fedora"},        {"rocky", "fedora"},         {"almalinux", "fedora"},
    {"nobara", "fedora"},     {"bazzite", "fedora"},       {"silverblue", "fedora"},    {"arch", "arch"},
    {"manjaro", "arch"},      {"endeavouros", "arch"},     {"garuda", "arch"},          {"cachyos", "arch"},
    {"opensuse", "suse"},     {"opensuse-leap", "suse"},   {"opensuse-tumbleweed", "suse"}, {"sles", "suse"},
};

std::optional<std::string> famille_de(std::string_view id) {
    for (const auto& f : familles)
        if (f.id == id) return std::string(f.famille);
    return std::nullopt;
}

// Returns the first pair with this key, so a repeated key keeps its first value.
std::optional<std::string> premiere_valeur(const std::vector<std::pair<std::string, std::string>>& paires,
                                           std::string_view cle) {
    for (const auto& [k, v] : paires)
        if (k == cle) return v;
    return std::nullopt;
}

// Always yields at least one part: an empty text gives one empty string, and "a, , b" split on ",
// " gives "a", "", "b".
std::vector<std::string> decouper(std::string_view texte, std::string_view separateur) {
    std::vector<std::string> parties;
    for (std::size_t debut = 0;;) {
        const auto fin = texte.find(separateur, debut);
        parties.emplace_back(texte.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
        if (fin == std::string_view::npos) break;
        debut = fin + separateur.size();
    }
    return parties;
}

}  // namespace

// Trims the line, then splits at the first "=". The key is trimmed and upper-cased. Every quote
// character, single or double, is stripped from both ends of the value, without pairing them: `
// name = "Fedora" ` gives ("NAME", "Fedora").
std::optional<std::pair<std::string, std::string>> ligne_cle_valeur(std::string_view ligne) {
    const std::string nette = sans_blancs(ligne);
    if (nette.empty() || nette.front() == '#') return std::nullopt;
    const auto egal = nette.find('=');
    if (egal == std::string::npos) return std::nullopt;
    std::string valeur = sans_blancs(std::string_view(nette).substr(egal + 1));
    const auto guillemet = [](char c) { return c == '"' || c == '\''; };
    while (!valeur.empty() && guillemet(valeur.back())) valeur.pop_back();
    const auto debut = std::find_if_not(valeur.begin(), valeur.end(), guillemet);
    valeur.erase(valeur.begin(), debut);
    return std::pair{majuscules_ascii(sans_blancs(std::string_view(nette).substr(0, egal))), valeur};
}

// Duplicated keys are all kept, in line order; premiere_valeur then picks the first.
std::vector<std::pair<std::string, std::string>> lire_os_release(std::string_view texte) {
    std::vector<std::pair<std::string, std::string>> paires;
    for (const auto ligne : lignes(texte))
        if (auto paire = ligne_cle_valeur(ligne)) paires.push_back(std::move(*paire));
    return paires;
}

// The name falls back from PRETTY_NAME to NAME to "Linux". The family comes from ID, else from the
// first ID_LIKE word that is listed: ID=foo, ID_LIKE="rhel centos" gives "fedora" through "rhel".
// With neither, the family stays empty.
DistributionLinux distribution_depuis_os_release(std::string_view texte) {
    const auto paires = lire_os_release(texte);
    DistributionLinux d;
    if (auto nom = premiere_valeur(paires, "PRETTY_NAME")) d.nom = *nom;
    else if (auto nom_court = premiere_valeur(paires, "NAME")) d.nom = *nom_court;
    else d.nom = "Linux";
    if (auto f = famille_de(en_minuscules(premiere_valeur(paires, "ID").value_or("")))) {
        d.famille = *f;
    } else {
        std::string semblables = en_minuscules(premiere_valeur(paires, "ID_LIKE").value_or(""));
        // Other white space becomes a space so that one split on " " separates all words; the
        // empty words that doubled spaces leave are skipped below.
        for (char& c : semblables)
            if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') c = ' ';
        for (const auto& mot : decouper(semblables, " ")) {
            if (mot.empty()) continue;
            if (auto g = famille_de(mot)) {
                d.famille = *g;
                break;
            }
        }
    }
    return d;
}

// A missing or unreadable /etc/os-release parses as an empty text, giving "Linux" with no family.
DistributionLinux detecter_distribution() {
    std::ifstream fichier("/etc/os-release", std::ios::binary);
    std::string texte;
    if (fichier) texte.assign(std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>());
    DistributionLinux d = distribution_depuis_os_release(texte);
    d.flatpak = programme_present("flatpak");
    return d;
}

// The argument order differs from the field order; paquet, url and note start empty.
EntreePlan nouvelle_entree_plan(std::string windows, std::string id, std::string label) {
    return {std::move(id), "", std::move(label), std::move(windows), "", ""};
}

// Entries are unique by id. A second Windows name for an existing id is appended ("VLC" then "VLC
// Player" gives "VLC, VLC Player"), a name already listed is ignored, and the new entry's other
// fields are dropped.
void ajouter_entree_plan(std::vector<EntreePlan>& liste, EntreePlan entree) {
    const auto meme = std::find_if(liste.begin(), liste.end(), [&](const EntreePlan& e) { return e.id == entree.id; });
    if (meme == liste.end()) {
        liste.push_back(std::move(entree));
        return;
    }
    const auto noms = decouper(meme->windows, ", ");
    if (std::find(noms.begin(), noms.end(), entree.windows) != noms.end()) return;
    meme->windows = remplir("{}, {}", {meme->windows, entree.windows});
}

std::vector<Cible> cibles_du_genre(const Correspondance& c, std::string_view genre) {
    std::vector<Cible> cibles;
    for (const auto& cible : c.cibles)
        if (cible.kind == genre) cibles.push_back(cible);
    return cibles;
}

// Each correspondence lands in at most one list. "none" goes to sans_equivalent and "unknown" to
// non_reconnus. Otherwise the order of preference is: a native target in the repositories (family
// known), a Flatpak when flatpak is present, an out-of-repository native, Wine, web, then a
// Flatpak with a note. A correspondence with no targets adds nothing.
PlanLinux construire_plan_linux(const std::vector<Correspondance>& correspondances,
                                const DistributionLinux& distribution) {
    PlanLinux plan;
    plan.distribution = distribution;
    const std::string& famille = distribution.famille;
    for (const auto& c : correspondances) {
        const std::string& nom = c.windows;
        if (c.verdict == "none") {
            EntreePlan e;
            e.windows = nom;
            e.note = c.note;
            plan.sans_equivalent.push_back(std::move(e));
            continue;
        }
        if (c.verdict == "unknown") {
            plan.non_reconnus.push_back(nom);
            continue;
        }
        const auto natifs = cibles_du_genre(c, "natif");
        const auto flatpaks = cibles_du_genre(c, "flatpak");
        const auto wines = cibles_du_genre(c, "wine");
        const auto webs = cibles_du_genre(c, "web");

        if (!famille.empty()) {
            // The first native target that the table does not mark "out_of_repo"; an empty family
            // skips this step, so natives then reach the out-of-repository branch.
            const auto utilisable =
                std::find_if(natifs.begin(), natifs.end(), [](const Cible& t) { return !hors_depots(t.id); });
            if (utilisable != natifs.end()) {
                auto e = nouvelle_entree_plan(nom, utilisable->id, utilisable->label);
                // The first family name; verifier_disponibilite may later swap it for another name
                // of the same target.
                e.paquet = noms_paquets(utilisable->id, famille).front();
                if (auto depot = texte_table({"needs_repo", utilisable->id, famille})) {
                    // One repository per target id, however many Windows programs lead to it.
                    const bool deja = std::any_of(plan.depots_a_activer.begin(), plan.depots_a_activer.end(),
                                                  [&](const auto& p) { return p.first == utilisable->id; });
                    if (!deja) plan.depots_a_activer.emplace_back(utilisable->id, *depot);
                }
                ajouter_entree_plan(plan.natifs, std::move(e));
                continue;
            }
        }
        if (!flatpaks.empty() && distribution.flatpak) {
            ajouter_entree_plan(plan.flatpaks, nouvelle_entree_plan(nom, flatpaks[0].id, flatpaks[0].label));
        } else if (!natifs.empty()) {
            auto e = nouvelle_entree_plan(nom, natifs[0].id, natifs[0].label);
            // The native here is either marked out_of_repo or the family is unknown; in the second
            // case the lookups find nothing, so url and note stay empty and the entry goes to
            // editeur.
            e.url = texte_table({"out_of_repo", natifs[0].id, "url"}).value_or("");
            e.note = texte_table({"out_of_repo", natifs[0].id, "note"}).value_or("");
            // Comparing the optional with "inclus" is false when no kind is given, which sends the
            // entry to editeur.
            const bool inclus = texte_table({"out_of_repo", natifs[0].id, "kind"}) == "inclus";
            ajouter_entree_plan(inclus ? plan.inclus : plan.editeur, std::move(e));
        } else if (!wines.empty()) {
            ajouter_entree_plan(plan.wine, nouvelle_entree_plan(nom, wines[0].id, wines[0].label));
        } else if (!webs.empty()) {
            ajouter_entree_plan(plan.web, nouvelle_entree_plan(nom, webs[0].id, webs[0].label));
        } else if (!flatpaks.empty()) {
            auto e = nouvelle_entree_plan(nom, flatpaks[0].id, flatpaks[0].label);
            e.note = "Disponible en Flatpak : installer Flatpak d'abord.";
            ajouter_entree_plan(plan.editeur, std::move(e));
        }
    }
    return plan;
}

// "g++" and "lib_x" pass; "", "-x", "x-" and "x." fail.
bool nom_paquet_valide(std::string_view nom) {
    const auto lettre_ou_chiffre = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (nom.empty() || !lettre_ou_chiffre(nom.front())) return false;
    // apt reads a trailing "-" as "remove", and a name ending in "." is no
    // distribution's: only a pattern.
    if (nom.back() == '-' || nom.back() == '.') return false;
    return std::all_of(nom.begin(), nom.end(), [&](char c) {
        return lettre_ou_chiffre(c) || c == '+' || c == '-' || c == '.' || c == '_';
    });
}

// "org.mozilla.firefox" and "com.x.my-app" pass. "org.gimp" fails with two parts, "org.my-app.X"
// fails because "-" is only allowed in the last part, and "a..b.c" fails on its empty part.
bool id_flatpak_valide(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    const auto parties = decouper(id, ".");
    if (parties.size() < 3) return false;
    for (std::size_t i = 0; i < parties.size(); ++i) {
        const auto& p = parties[i];
        if (p.empty()) return false;
        const char premier = p.front();
        if (!((premier >= 'a' && premier <= 'z') || (premier >= 'A' && premier <= 'Z') || premier == '_')) return false;
        const bool derniere = i + 1 == parties.size();
        for (const char c : p) {
            const bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '_' || (derniere && c == '-');
            if (!permis) return false;
        }
    }
    return true;
}

namespace {

// Package tools answer in English whatever the user's language, so that their
// texts read the same everywhere.
const VariablesEnvironnement environnement_c = {{"LC_ALL", "C"}};

// Every package-tool query goes through here, with a timeout in seconds and LC_ALL=C.
SortieCommande interroger(std::vector<std::string> arguments, unsigned secondes) {
    return lancer_avec_delai(arguments, secondes, environnement_c);
}

// "--" ends the options, so a name is never read as a flag. A non-zero exit or an unknown family
// means not installed.
bool installe(const std::string& famille, const std::string& paquet) {
    std::vector<std::string> commande;
    if (famille == "debian") commande = {"dpkg-query", "-W", "-f=${Status}", "--", paquet};
    else if (famille == "fedora" || famille == "suse") commande = {"rpm", "-q", "--", paquet};
    else if (famille == "arch") commande = {"pacman", "-Q", "--", paquet};
    else return false;
    const auto sortie = interroger(commande, 20);
    if (sortie.code != 0) return false;
    // dpkg-query also succeeds for packages it merely remembers, so for Debian the Status text
    // must also say "install ok installed".
    return famille != "debian" || sortie.sortie.find("install ok installed") != std::string::npos;
}

// What the offer query says of `paquet` itself. apt reads a name holding "." or
// "+" as a pattern when no package has that exact name, and dnf and zypper
// expand wildcards: their answer then describes other packages. apt's block of
// a package starts with its name and ":" at the start of a line; dnf, pacman and
// zypper give a "Name : <name>" line. Nothing when the answer is about other
// names only.
std::optional<std::string> reponse_du_paquet(const std::string& famille, const std::string& texte,
                                             const std::string& paquet) {
    // For Debian, the block runs from the line equal to "<paquet>:" up to the next unindented
    // line, blank lines included. Other families return the whole text as soon as a "Name :
    // <paquet>" line appears, and nothing otherwise.
    std::optional<std::string> bloc;
    // Byte for byte: these tools end lines with "\n" alone.
    for (const auto ligne : lignes(texte, FinsDeLigne::Lf)) {
        if (famille == "debian") {
            const bool entete = !ligne.empty() && ligne.front() != ' ' && ligne.front() != '\t';
            if (bloc && entete) break;
            if (bloc) *bloc += std::string(ligne) + "\n";
            else if (ligne == paquet + ":") bloc = std::string(ligne) + "\n";
        } else {
            const auto deux_points = ligne.find(':');
            if (deux_points != std::string_view::npos && sans_blancs(ligne.substr(0, deux_points)) == "Name" &&
                sans_blancs(ligne.substr(deux_points + 1)) == paquet) {
                return texte;
            }
        }
    }
    return bloc;
}

}  // namespace

// Each step below can only reject: a failed command (40 s limit), an answer about other names, a
// blank answer, a "not found" text, or for apt no candidate or no ":" at all.
bool paquet_offert(const std::string& famille, const std::string& paquet) {
    std::vector<std::string> commande;
    if (famille == "debian") commande = {"apt-cache", "policy", "--", paquet};
    else if (famille == "fedora") commande = {"dnf", "-q", "info", "--", paquet};
    else if (famille == "arch") commande = {"pacman", "-Si", "--", paquet};
    else if (famille == "suse") commande = {"zypper", "--non-interactive", "info", "--", paquet};
    else return false;
    const auto sortie = interroger(commande, 40);
    if (sortie.code != 0) return false;
    const auto reponse = reponse_du_paquet(famille, sortie.sortie, paquet);
    if (!reponse) return false;
    // Lower-cased once, so that the tests below match regardless of case.
    const std::string texte = en_minuscules(*reponse);
    if (sans_blancs(texte).empty()) return false;
    if (texte.find("not found") != std::string::npos || texte.find("introuvable") != std::string::npos) return false;
    if (famille == "debian") {
        if (texte.find("candidate: (none)") != std::string::npos ||
            texte.find("candidat : (aucun)") != std::string::npos || texte.find(':') == std::string::npos)
            return false;
    }
    return true;
}

namespace {

// The four families for which installe and paquet_offert have commands.
bool famille_connue(const std::string& famille) {
    return famille == "debian" || famille == "fedora" || famille == "arch" || famille == "suse";
}

}  // namespace

// Runs two passes. std::exchange empties natifs and flatpaks first, so an entry stays only if
// re-added below. The Flatpak pass runs after the native pass, so Flatpaks added as replacements
// are checked too, and the returned labels list natives first.
std::vector<std::string> verifier_disponibilite(PlanLinux& plan, const std::vector<Correspondance>& correspondances) {
    std::vector<std::string> installes;
    const std::string famille = plan.distribution.famille;
    const bool avec_flatpak = plan.distribution.flatpak;

    auto natifs = std::exchange(plan.natifs, {});
    for (auto& entree : natifs) {
        // A name the table or the plan gave that fails validation is never passed to a command; it
        // is reported as missing from the repositories.
        if (!nom_paquet_valide(entree.paquet)) {
            plan.absents_depots.push_back(std::move(entree));
            continue;
        }
        if (famille_connue(famille)) {
            // The other names of the target, when the entry still carries the first.
            auto noms = noms_paquets(entree.id, famille);
            // The other table names apply only while the entry still holds the first one; a name
            // chosen elsewhere is tried alone.
            if (noms.front() != entree.paquet) noms = {entree.paquet};
            std::erase_if(noms, [](const std::string& n) { return !nom_paquet_valide(n); });
            // One installed under any name needs nothing; only then is a name offered.
            if (std::any_of(noms.begin(), noms.end(), [&](const auto& n) { return installe(famille, n); })) {
                installes.push_back(entree.label);
                continue;
            }
            const auto offert = std::find_if(noms.begin(), noms.end(),
                                             [&](const auto& n) { return paquet_offert(famille, n); });
            if (offert != noms.end()) {
                entree.paquet = *offert;
                plan.natifs.push_back(std::move(entree));
                continue;
            }
        }
        // Not offered here: a Flatpak of one of the Windows programs behind it.
        const auto noms = decouper(entree.windows, ", ");
        std::optional<Cible> flatpak;
        for (const auto& c : correspondances) {
            if (std::find(noms.begin(), noms.end(), c.windows) == noms.end()) continue;
            const auto cibles = cibles_du_genre(c, "flatpak");
            if (cibles.empty()) continue;
            flatpak = cibles.front();
            break;
        }
        // Falls back to absents_depots when there is no Flatpak target, no flatpak command here,
        // or an id unfit for a command line.
        if (!flatpak || !avec_flatpak || !id_flatpak_valide(flatpak->id)) {
            plan.absents_depots.push_back(std::move(entree));
            continue;
        }
        auto remplacant = nouvelle_entree_plan(entree.windows, flatpak->id, flatpak->label);
        // Merged by id, so a Flatpak already in the plan only gains the Windows names.
        ajouter_entree_plan(plan.flatpaks, std::move(remplacant));
    }

    auto flatpaks = std::exchange(plan.flatpaks, {});
    for (auto& entree : flatpaks) {
        // An id that is not a Flatpak application id never reaches a command line.
        if (!id_flatpak_valide(entree.id)) {
            plan.absents_depots.push_back(std::move(entree));
            continue;
        }
        // Without flatpak present, no query is made and the entry is kept; an exit code of 0 means
        // it is already installed.
        if (avec_flatpak && interroger({"flatpak", "info", "--", entree.id}, 20).code == 0) {
            installes.push_back(entree.label);
            continue;
        }
        plan.flatpaks.push_back(std::move(entree));
    }
    return installes;
}

}  // namespace bv
