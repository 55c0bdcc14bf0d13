/*
 * Turns the migration manifest and its control table into their stored JSON text, and reads both
 * back strictly from a migration folder. On the writing side, records go through an ordered JSON
 * object, so keys come out in field order, and every text passes through `utf8` first.
 * `TableControle` holds each hash as 32 raw bytes during a capture and sorts only in `texte`,
 * which uses the same layout as `texte_controle`. On the reading side, `lire_strict` fills
 * `ControleLu`: it packs the keys into one string, then sorts and deduplicates the entries.
 * `lire_controle` then drops keys that are not safe relative paths, and `lire_manifeste` refuses
 * folders that still carry the interrupted-reception mark.
 */
#include "manifeste.hpp"

#include "commun/chemin_sur.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"


#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace bv {

namespace {

using Ordonne = nlohmann::ordered_json;

// Whole content of a regular file of the folder; nothing for anything else. A
// link, a pipe or a folder named like the file must not lead elsewhere, block,
// or pass for the file.
std::optional<std::string> contenu_fichier(const std::filesystem::path& dossier, std::string_view nom) {
    auto contenu = lire_fichier_sous(dossier, nom);
    if (!contenu) return std::nullopt;
    return std::move(*contenu);
}

// Valid UTF-8 is copied as it is, and anything else has its bad bytes replaced, so every text
// written into the manifest is valid UTF-8.
std::string utf8(std::string_view t) { return utf8_valide(t) ? std::string(t) : utf8_avec_remplacement(t); }

Ordonne textes(const std::vector<std::string>& liste) {
    Ordonne tableau = Ordonne::array();
    for (const auto& t : liste) tableau.push_back(utf8(t));
    return tableau;
}

Ordonne texte_optionnel(const std::optional<std::string>& t) { return t ? Ordonne(utf8(*t)) : Ordonne(nullptr); }

// Keys are inserted in struct field order, which `Ordonne` keeps on output. The registry is
// written as an array of two-item arrays rather than an object, so repeated keys and their order
// survive.
Ordonne json_element(const ManElement& e) {
    Ordonne registre = Ordonne::array();
    for (const auto& [cle, fichier] : e.registre) registre.push_back(Ordonne::array({utf8(cle), utf8(fichier)}));
    Ordonne o = Ordonne::object();
    o["id"] = utf8(e.id);
    o["cat"] = utf8(e.cat);
    o["nom"] = utf8(e.nom);
    o["fichiers"] = e.fichiers;
    o["taille"] = e.taille;
    o["note"] = utf8(e.note);
    o["origine"] = texte_optionnel(e.origine);
    o["registre"] = std::move(registre);
    o["prefixes"] = textes(e.prefixes);
    return o;
}

}  // namespace

std::string texte_manifeste(const Manifeste& m) {
    Ordonne elements = Ordonne::array();
    for (const auto& e : m.elements) elements.push_back(json_element(e));
    Ordonne o = Ordonne::object();
    o["app"] = utf8(m.app);
    o["format"] = m.format;
    o["version"] = utf8(m.version);
    o["mode"] = utf8(m.mode);
    o["date"] = utf8(m.date);
    o["pc"] = utf8(m.pc);
    o["profil"] = utf8(m.profil);
    o["utilisateur"] = utf8(m.utilisateur);
    o["client"] = utf8(m.client);
    o["tech"] = utf8(m.tech);
    o["elements"] = std::move(elements);
    o["erreurs"] = textes(m.erreurs);
    // `nettoyage` is an unordered `nlohmann::json` converted to the ordered kind; a null value
    // stays null.
    o["nettoyage"] = Ordonne(m.nettoyage);
    o["temoin"] = texte_optionnel(m.temoin);
    o["mots_de_passe"] = textes(m.mots_de_passe);
    o["vss"] = m.vss;
    o["en_ligne"] = textes(m.en_ligne);
    o["nb_en_ligne"] = m.nb_en_ligne;
    return texte_json_joli(o);
}

// The text is built by hand so its layout matches `TableControle::texte`. `sortie.size() == 1`
// holds only right after "{", so the first entry gets no comma. For example, {a: x, b: y} gives
// "{\n  \"a\": \"x\",\n  \"b\": \"y\"\n}". An empty map gives "{}" rather than "{\n}".
std::string texte_controle(const Controle& controle) {
    if (controle.empty()) return "{}";
    std::string sortie = "{";
    for (const auto& [cle, empreinte] : controle) {
        sortie += sortie.size() == 1 ? "\n  " : ",\n  ";
        ajouter_texte_json(sortie, cle);
        sortie += ": ";
        ajouter_texte_json(sortie, empreinte);
    }
    sortie += "\n}";
    return sortie;
}

// `operator[]` finds or creates the entry. The bytes are cleared first, so a wrong-length text or
// a failed hex decode both leave zeros, even over an earlier valid hash. `enregistrees_` is raised
// once per key, whether or not the key was reserved first or added again.
void TableControle::ajouter(std::string cle, std::string_view empreinte) {
    Entree& entree = entrees_[std::move(cle)];
    entree.octets = {};
    if (empreinte.size() == 64 && sodium_hex2bin(entree.octets.data(), entree.octets.size(), empreinte.data(),
                                                 empreinte.size(), nullptr, nullptr, nullptr) != 0)
        entree.octets = {};
    if (!entree.enregistree) ++enregistrees_;
    entree.enregistree = true;
}

// `try_emplace` returns false for any existing key, reserved or recorded. A reserved entry stays
// unrecorded, so it is counted neither in `size` nor in `texte`.
bool TableControle::reserver(std::string cle) { return entrees_.try_emplace(std::move(cle)).second; }

std::string TableControle::texte() const {
    if (enregistrees_ == 0) return "{}";
    std::vector<const std::pair<const std::string, Entree>*> ordre;
    ordre.reserve(enregistrees_);
    // The reservation is an estimate: 4 bytes for the braces and final line feed, plus 80 per
    // entry for the separator, quotes, ": " and the 64 digits. Escaped keys may go past it; the
    // string then just grows.
    std::size_t taille = 4;
    for (const auto& entree : entrees_) {
        if (!entree.second.enregistree) continue;
        ordre.push_back(&entree);
        taille += entree.first.size() + 80;
    }
    // `std::string` compares characters as unsigned bytes, so this gives the same byte order as
    // the `std::map` behind `texte_controle`.
    std::sort(ordre.begin(), ordre.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string sortie = "{";
    sortie.reserve(taille);
    char hex[65];
    for (const auto* entree : ordre) {
        sortie += sortie.size() == 1 ? "\n  " : ",\n  ";
        ajouter_texte_json(sortie, entree->first);
        sortie += ": ";
        // `sodium_bin2hex` writes 64 lower-case digits plus a terminating NUL, which is why `hex`
        // has 65 bytes and only 64 are copied.
        sodium_bin2hex(hex, sizeof hex, entree->second.octets.data(), entree->second.octets.size());
        ajouter_texte_json(sortie, std::string_view(hex, 64));
    }
    sortie += "\n}";
    return sortie;
}

// This binary search relies on `entrees_` being sorted by key. `lire_strict` sorts it, and
// `filtrer` keeps that order because `erase_if` does not reorder.
const ControleLu::Entree* ControleLu::trouver(std::string_view cherchee) const {
    const auto it = std::lower_bound(entrees_.begin(), entrees_.end(), cherchee,
                                     [&](const Entree& e, std::string_view c) { return cle(e) < c; });
    return it != entrees_.end() && cle(*it) == cherchee ? &*it : nullptr;
}

std::string ControleLu::texte_empreinte(const Entree& e) {
    if (!e.valide) return std::string();
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, e.empreinte.data(), e.empreinte.size());
    return std::string(hex, 64);
}

std::optional<std::string> ControleLu::empreinte(std::string_view cherchee) const {
    const Entree* e = trouver(cherchee);
    if (!e) return std::nullopt;
    return texte_empreinte(*e);
}

// Every key starting with `stockage/` is contiguous from its lower bound. For example, with keys
// "a", "a.x", "a/b", "a/c" and "ab", `stockage` "a" gives 1 + 2 = 3: "a.x" sorts before "a/"
// because '.' is below '/'.
std::uint64_t ControleLu::nombre_sous(std::string_view stockage) const {
    std::uint64_t n = contient(stockage) ? 1 : 0;
    const std::string prefixe = std::string(stockage) + "/";
    auto it = std::lower_bound(entrees_.begin(), entrees_.end(), std::string_view(prefixe),
                               [&](const Entree& e, std::string_view c) { return cle(e) < c; });
    for (; it != entrees_.end() && cle(*it).starts_with(prefixe); ++it) ++n;
    return n;
}

// Both buffers are cleared so an object read twice holds only the second text. Each entry stores
// an offset and a length into `cles_` instead of its own string.
Statut lire_strict(LecteurJson& l, ControleLu& c) {
    c.cles_.clear();
    c.entrees_.clear();
    std::string valeur;
    auto s = pour_chaque_membre(l, "a map", [&](std::string cle) -> Statut {
        if (auto lu = lire_strict(l, valeur); !lu) return lu;
        // Checked before appending, so both `debut` and `debut + longueur` fit in 32 bits.
        if (c.cles_.size() + cle.size() > std::numeric_limits<std::uint32_t>::max())
            return l.erreur("controle.json too large");
        ControleLu::Entree e;
        e.debut = static_cast<std::uint32_t>(c.cles_.size());
        e.longueur = static_cast<std::uint32_t>(cle.size());
        // Only the lower-case form a capture writes: any other text must match no content.
        e.valide = valeur.size() == 64 &&
                   std::all_of(valeur.begin(), valeur.end(), [](char h) { return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'); }) &&
                   sodium_hex2bin(e.empreinte.data(), e.empreinte.size(), valeur.data(), valeur.size(), nullptr,
                                  nullptr, nullptr) == 0;
        c.cles_ += cle;
        c.entrees_.push_back(e);
        return {};
    });
    if (!s) return s;
    // A key given twice keeps its last value, as a JSON object read into a map does.
    // A capture writes the keys in order: then there is nothing to sort.
    const auto avant = [&](const ControleLu::Entree& a, const ControleLu::Entree& b) { return c.cle(a) < c.cle(b); };
    // `stable_sort` keeps equal keys in file order. For keys b, a, b it gives a, b(first),
    // b(second), and the loop below then keeps a and b with its second value.
    if (!std::is_sorted(c.entrees_.begin(), c.entrees_.end(), avant))
        std::stable_sort(c.entrees_.begin(), c.entrees_.end(), avant);
    // `garde` is the next write slot. An entry whose key equals the last one written overwrites
    // that slot, so the later duplicate wins. Any other entry is moved down and `garde` advances.
    auto fin = c.entrees_.end();
    auto garde = c.entrees_.begin();
    for (auto it = c.entrees_.begin(); it != fin; ++it) {
        if (garde != c.entrees_.begin() && c.cle(*(garde - 1)) == c.cle(*it))
            *(garde - 1) = *it;
        else
            *garde++ = *it;
    }
    c.entrees_.erase(garde, fin);
    // Returns the slack left by `push_back` and `+=`, since the table stays in memory unchanged
    // for the rest of the restore.
    c.entrees_.shrink_to_fit();
    c.cles_.shrink_to_fit();
    return {};
}

// These field names are the keys `json_element` writes.
Statut lire_strict(LecteurJson& l, ManElement& e) {
    return lire_enregistrement(l, "ManElement",
                               {champ("id", e.id), champ("cat", e.cat), champ("nom", e.nom),
                                champ("fichiers", e.fichiers), champ("taille", e.taille), champ("note", e.note),
                                champ("origine", e.origine), champ("registre", e.registre),
                                champ("prefixes", e.prefixes)});
}

Statut lire_strict(LecteurJson& l, Manifeste& m) {
    return lire_enregistrement(
        l, "Manifeste",
        {champ("app", m.app), champ("format", m.format), champ("version", m.version), champ("mode", m.mode),
         champ("date", m.date), champ("pc", m.pc), champ("profil", m.profil), champ("utilisateur", m.utilisateur),
         champ("client", m.client), champ("tech", m.tech), champ("elements", m.elements),
         champ("erreurs", m.erreurs), champ("nettoyage", m.nettoyage), champ("temoin", m.temoin),
         champ("mots_de_passe", m.mots_de_passe), champ("vss", m.vss), champ("en_ligne", m.en_ligne),
         champ("nb_en_ligne", m.nb_en_ligne)});
}

// `AT_SYMLINK_NOFOLLOW` makes a link, even a dangling one, count as the mark. Any failure of
// `fstatat`, including a missing permission, reads as no mark.
bool reception_interrompue(const std::filesystem::path& dossier) {
    struct stat etat {};
    return ::fstatat(AT_FDCWD, (dossier / nom_reception_interrompue).c_str(), &etat, AT_SYMLINK_NOFOLLOW) == 0;
}

Resultat<Manifeste> lire_manifeste(const std::filesystem::path& dossier) {
    // Checked before the manifest, so a half-received folder is refused even when a manifest has
    // already arrived.
    if (reception_interrompue(dossier)) return echec(std::string(texte_reception_interrompue));
    // Never through a link: the folder may come from someone else's disk.
    const auto contenu = contenu_fichier(dossier, "manifest.json");
    // Text that is not UTF-8 is reported as a missing manifest, not as an unreadable one.
    if (!contenu || !utf8_valide(*contenu))
        return echec("Ce dossier ne contient pas de migration complète (manifest.json absent).");
    auto manifeste = depuis_json_strict<Manifeste>(*contenu);
    if (!manifeste) return echec("manifest.json illisible : " + manifeste.erreur());
    return manifeste;
}

Resultat<std::vector<ManElement>> lire_man_element(std::string_view texte) {
    return depuis_json_strict<std::vector<ManElement>>(texte);
}

// Every failure gives nothing here, with no reason passed on.
std::optional<ControleLu> lire_controle(const std::filesystem::path& dossier) {
    const auto contenu = contenu_fichier(dossier, "controle.json");
    if (!contenu || !utf8_valide(*contenu)) return std::nullopt;
    auto controle = depuis_json_strict<ControleLu>(*contenu);
    if (!controle) return std::nullopt;
    // Filtering after the read keeps the sorted order that `trouver` and `nombre_sous` rely on.
    controle->filtrer([](std::string_view cle) { return verifier_relatif(cle).ok(); });
    return std::move(controle).valeur();
}

}  // namespace bv
