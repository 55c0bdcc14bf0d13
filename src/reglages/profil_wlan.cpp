#include "reglages/profil_wlan.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sodium.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "commun/texte.hpp"

namespace bv {

namespace {

struct LibererDocument {
    // The text nodes hold the key in clear: overwritten before the memory goes back.
    static void effacer(xmlNode* noeud) {
        for (; noeud; noeud = noeud->next) {
            if ((noeud->type == XML_TEXT_NODE || noeud->type == XML_CDATA_SECTION_NODE) && noeud->content)
                sodium_memzero(noeud->content, std::strlen(reinterpret_cast<const char*>(noeud->content)));
            if (noeud->type == XML_ELEMENT_NODE) effacer(noeud->children);
        }
    }
    void operator()(xmlDoc* d) const {
        effacer(d->children);
        xmlFreeDoc(d);
    }
};
using Document = std::unique_ptr<xmlDoc, LibererDocument>;

Document analyser(std::string_view octets, const char* encodage) {
    static std::once_flag initialisation;
    std::call_once(initialisation, [] { xmlInitParser(); });
    if (octets.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
    // Nothing is fetched, no entity is expanded, no message is printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    Document d(xmlReadMemory(octets.data(), static_cast<int>(octets.size()), nullptr, encodage, options));
    if (d && d->intSubset) d.reset();
    return d;
}

// The name without its namespace prefix, whether the prefix was declared or not.
std::string_view nom_local(const xmlNode* n) {
    std::string_view nom(reinterpret_cast<const char*>(n->name));
    const auto deux_points = nom.rfind(':');
    return deux_points == std::string_view::npos ? nom : nom.substr(deux_points + 1);
}

// The text of an element that holds text only (character data, CDATA, references).
std::optional<std::string> texte_seul(const xmlNode* n) {
    std::string texte;
    for (const xmlNode* e = n->children; e; e = e->next) {
        if (e->type == XML_ELEMENT_NODE) return std::nullopt;
        if ((e->type == XML_TEXT_NODE || e->type == XML_CDATA_SECTION_NODE) && e->content)
            texte += reinterpret_cast<const char*>(e->content);
    }
    if (sans_blancs(texte).empty()) return std::nullopt;
    return texte;
}

std::optional<std::string> octets_hex(std::string_view hex) {
    // An SSID is 1 to 32 bytes.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 64) return std::nullopt;
    const auto valeur = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string octets;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int fort = valeur(hex[i]), faible = valeur(hex[i + 1]);
        if (fort < 0 || faible < 0) return std::nullopt;
        octets.push_back(static_cast<char>(fort * 16 + faible));
    }
    return octets;
}

struct Lecture {
    ProfilWlan profil;
    bool dans_ssid = false;  // from the first <SSIDConfig> on
    std::optional<std::string> hex;

    static void garder(std::optional<std::string>& place, const xmlNode* n) {
        if (!place) place = texte_seul(n);
    }
    // In document order, each element before what it holds.
    void parcourir(const xmlNode* n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            const std::string_view nom = nom_local(n);
            if (nom == "SSIDConfig") dans_ssid = true;
            if (nom == "name") {
                garder(profil.nom, n);
                if (dans_ssid) garder(profil.nom_reseau, n);
            } else if (nom == "hex" && dans_ssid) {
                garder(hex, n);
            } else if (nom == "authentication") {
                garder(profil.authentification, n);
            } else if (nom == "keyMaterial") {
                garder(profil.cle, n);
            } else if (nom == "connectionMode") {
                garder(profil.mode_connexion, n);
            }
            parcourir(n->children);
        }
    }
};

}  // namespace

std::optional<ProfilWlan> lire_profil_wlan(std::string_view octets) {
    Document d = analyser(octets, nullptr);
    // Bytes that are not text in the declared encoding: read as U+FFFD, so that
    // the rest of the profile (the SSID's <hex>, the key) still serves.
    if (!d && !utf8_valide(octets)) {
        std::string texte = utf8_avec_remplacement(octets);
        d = analyser(texte, "UTF-8");
        sodium_memzero(texte.data(), texte.size());
    }
    if (!d) return std::nullopt;
    Lecture l;
    l.parcourir(xmlDocGetRootElement(d.get()));
    if (!l.profil.nom_reseau) l.profil.nom_reseau = l.profil.nom;
    if (l.hex) l.profil.ssid = octets_hex(sans_blancs(*l.hex));
    if (!l.profil.ssid) l.profil.ssid = l.profil.nom_reseau;
    return std::move(l.profil);
}

}  // namespace bv
