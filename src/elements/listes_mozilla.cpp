/*
 * Reads and writes the profile lists of the Mozilla programs. decoder_liste detects a UTF-8 mark,
 * a UTF-16 mark, or UTF-16 without a mark by its NUL bytes, then turns the bytes into UTF-8 text.
 * It records the mark and byte order in a ListeLue, so encoder_liste can write edited text back in
 * the same form. lire_sections splits that text into sections of trimmed key=value lines and keeps
 * other lines as written.
 */
#include "elements/listes_mozilla.hpp"

#include "commun/chemins.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// ListeLue::marque keeps a view of one of these constants, which live for the whole program; each
// UTF-16 mark is two bytes, the count removed below.
constexpr std::string_view marque_utf8 = "\xEF\xBB\xBF", marque_utf16le = "\xFF\xFE", marque_utf16be = "\xFE\xFF";

}  // namespace

std::optional<ListeLue> decoder_liste(std::string_view octets) {
    ListeLue liste;
    if (octets.starts_with(marque_utf8)) {
        liste.marque = marque_utf8;
        octets.remove_prefix(marque_utf8.size());
    } else if (octets.starts_with(marque_utf16le) || octets.starts_with(marque_utf16be)) {
        liste.utf16 = true;
        liste.gros_boutiste = octets.starts_with(marque_utf16be);
        liste.marque = liste.gros_boutiste ? marque_utf16be : marque_utf16le;
        octets.remove_prefix(2);
    } else if (octets.find('\0') != std::string_view::npos) {
        // Without a mark, the high bytes of ASCII characters tell the order.
        std::size_t pairs = 0, impairs = 0;
        // In UTF-16 an ASCII letter has a zero high byte: little-endian "A" is 41 00, with the NUL
        // at an odd offset, and big-endian is 00 41, with it at an even one; a tie reads as
        // little-endian.
        for (std::size_t i = 0; i < octets.size(); ++i)
            if (octets[i] == '\0') ++(i % 2 == 0 ? pairs : impairs);
        liste.utf16 = true;
        liste.gros_boutiste = pairs > impairs;
    }
    if (liste.utf16) {
        auto texte = utf8_depuis_utf16(octets, liste.gros_boutiste);
        if (!texte) return std::nullopt;
        liste.texte = std::move(*texte);
    } else {
        liste.texte = std::string(octets);
    }
    // Text that still holds a NUL is refused, such as UTF-8 bytes with a mark that contain one.
    if (liste.texte.find('\0') != std::string::npos) return std::nullopt;
    return liste;
}

std::string encoder_liste(const ListeLue& modele, std::string_view texte) {
    // The body is re-encoded in the byte order it was read in, and the mark is put back, empty
    // when none was read.
    const std::string corps = modele.utf16 ? utf16_depuis_utf8(texte, modele.gros_boutiste) : std::string(texte);
    return std::string(modele.marque) + corps;
}

std::vector<SectionIni> lire_sections(std::string_view texte) {
    // The first section has no name and holds the lines before any header, so back() always has a
    // section to append to.
    std::vector<SectionIni> sections(1);
    for (const auto brute : lignes(texte, FinsDeLigne::Toutes)) {
        const std::string t = sans_blancs(brute);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            sections.push_back({.nom = t.substr(1, t.size() - 2), .entete = true});
            continue;
        }
        const auto egal = t.find('=');
        if (egal == std::string::npos) {
            sections.back().lignes.push_back({std::string(brute), "", ""});
            continue;
        }
        std::string cle = sans_blancs(std::string_view(t).substr(0, egal));
        std::string valeur = sans_blancs(std::string_view(t).substr(egal + 1));
        // Written back trimmed: " a = b " becomes "a=b".
        sections.back().lignes.push_back({cle + "=" + valeur, std::move(cle), std::move(valeur)});
    }
    return sections;
}

std::string nom_final(std::string_view chemin) {
    chemin = sans_separateurs_fin(chemin);
    const auto sep = chemin.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? chemin : chemin.substr(sep + 1));
}

bool est_chemin_windows(std::string_view v) {
    const bool lettre = v.size() >= 3 && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z')) &&
                        v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    return lettre || v.starts_with("\\\\");
}

bool est_chemin_absolu(std::string_view v) { return est_chemin_windows(v) || v.starts_with("/"); }

}  // namespace bv
