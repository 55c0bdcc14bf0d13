/*
 * Every refusal is made by `refus`, so each one carries the same message. `verifier_relatif`
 * checks a path in two passes, first byte by byte and then segment by segment.
 * `normaliser_chemin_recu` rebuilds a received path with "/" separators and passes the result
 * through that check. `joindre_sous` checks the path, joins it with `joindre_relatif`, then
 * compares the normalised result against `base` once more.
 */
#include "chemin_sur.hpp"

#include "chemins.hpp"
#include "texte.hpp"

namespace bv {

namespace {

// The refused text as shown: control characters spelled out rather than sent
// raw to a terminal or a dialog.
Erreur refus(std::string_view relatif) {
    return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(controles_visibles(relatif))}));
}

}  // namespace

Statut verifier_relatif(std::string_view relatif) {
    // The empty and absolute cases are settled before any scan.
    if (relatif.empty() || relatif.front() == '/') return refus(relatif);
    for (const char c : relatif) {
        const auto o = static_cast<unsigned char>(c);
        // Bytes are tested one at a time, so bytes of 0x80 and above pass and UTF-8 names go
        // through unchanged.
        if (o < 0x20 || o == 0x7F || c == '\\' || c == ':') return refus(relatif);
    }
    std::size_t debut = 0;
    for (;;) {
        const auto fin = relatif.find('/', debut);
        // When no "/" is left, `fin` is npos and substr runs to the end. An empty segment, as in
        // "a//b", is neither "." nor ".." and passes.
        const auto segment = relatif.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        if (segment == "." || segment == "..") return refus(relatif);
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return {};
}

Resultat<std::string> normaliser_chemin_recu(std::string_view relatif) {
    std::string normalise;
    std::size_t debut = 0;
    // The `<=` bound lets the text after the last separator be read as a segment. For example,
    // "a\.\b/" yields "a", ".", "b" and "", which gives "a/b".
    while (debut <= relatif.size()) {
        const auto fin = std::min(relatif.find_first_of("/\\", debut), relatif.size());
        const auto segment = relatif.substr(debut, fin - debut);
        if (!segment.empty() && segment != ".") {
            if (!normalise.empty()) normalise += '/';
            normalise += segment;
        }
        debut = fin + 1;
    }
    if (auto verifie = verifier_relatif(normalise); !verifie) {
        const auto brut = verifier_relatif(relatif);
        // If the raw text passes but the normalised one fails (for example "./", which leaves ""),
        // the normalised refusal is returned. Otherwise the raw refusal is returned: "a\..\b" is
        // named as given.
        return echec(brut ? verifie.erreur() : brut.erreur());
    }
    return normalise;
}

Resultat<std::filesystem::path> joindre_sous(const std::filesystem::path& base, std::string_view relatif) {
    if (auto s = verifier_relatif(relatif); !s) return echec(s.erreur());
    const auto chemin = joindre_relatif(base, relatif);
    const auto dessous = chemin.lexically_normal().lexically_relative(base.lexically_normal());
    // An empty result, or one that starts with "." or "..", means the joined path is `base` itself
    // or lies outside it.
    if (dessous.empty() || *dessous.begin() == "." || *dessous.begin() == "..") return refus(relatif);
    return chemin;
}

}  // namespace bv
