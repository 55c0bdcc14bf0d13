#include "elements/export_mots_de_passe.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// The columns a browser's header line begins with. The Chromium family writes
// name,url,username,password and, in newer versions, a last note column;
// Firefox writes url,username,password and then columns of its own, which vary
// between its versions. A spreadsheet that saved the file again may have added
// columns after them.
const std::array<std::array<std::string_view, 4>, 2> entetes_connues = {{
    {"name", "url", "username", "password"},
    {"url", "username", "password", {}},
}};

// The first bytes as text whose ASCII characters are those of the file: UTF-8
// without its byte-order mark, or UTF-16 (either order, after its mark) unit by
// unit. Any other character becomes a byte that no header holds.
std::string texte_du_debut(std::string_view debut) {
    if (debut.starts_with("\xEF\xBB\xBF")) return std::string(debut.substr(3));
    const bool petit = debut.starts_with("\xFF\xFE"), gros = debut.starts_with("\xFE\xFF");
    if (!petit && !gros) return std::string(debut);
    std::string texte;
    for (std::size_t i = 2; i + 1 < debut.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(debut[i]), b = static_cast<unsigned char>(debut[i + 1]);
        const unsigned unite = petit ? (b << 8 | a) : (a << 8 | b);
        texte += unite < 0x80 ? static_cast<char>(unite) : '\x80';
    }
    return texte;
}

// A line with no value: empty, or only the separators and spaces of a
// spreadsheet's empty row.
bool ligne_vide(std::string_view ligne) {
    return ligne.find_first_not_of(" \t,;\r") == std::string_view::npos;
}

// The complete columns of a header line cut by `separateur`, each quoted or
// not. A line `coupee` by the end of what was read loses its last column, which
// may be only the start of a name. None when a quoted column is not followed
// by a separator or the line's end.
std::optional<std::vector<std::string_view>> colonnes(std::string_view ligne, char separateur, bool coupee) {
    std::vector<std::string_view> resultat;
    for (;;) {
        std::string_view colonne;
        if (ligne.starts_with('"')) {
            const auto fin = ligne.find('"', 1);
            if (fin == std::string_view::npos) return coupee ? std::optional(resultat) : std::nullopt;
            colonne = ligne.substr(1, fin - 1);
            ligne.remove_prefix(fin + 1);
            if (!ligne.empty() && ligne.front() != separateur) return std::nullopt;
        } else {
            colonne = ligne.substr(0, ligne.find(separateur));
            ligne.remove_prefix(colonne.size());
            if (ligne.empty() && coupee) return resultat;
        }
        resultat.push_back(colonne);
        if (ligne.empty()) return resultat;
        ligne.remove_prefix(1);  // the separator
    }
}

bool entete_connue(const std::vector<std::string_view>& lues) {
    return std::any_of(entetes_connues.begin(), entetes_connues.end(), [&](const auto& connue) {
        for (std::size_t i = 0; i < connue.size() && !connue[i].empty(); ++i)
            if (i >= lues.size() || !egal_sans_casse_ascii(lues[i], connue[i])) return false;
        return true;
    });
}

// No file shorter than the shortest header line, url,username,password, is an export.
static_assert(taille_min_export_mots_de_passe == std::string_view("url,username,password").size());

}  // namespace

bool entete_export_mots_de_passe(std::string_view debut) {
    const bool tout_lu = debut.size() < debut_export_mots_de_passe;
    const std::string texte = texte_du_debut(debut.substr(0, debut_export_mots_de_passe));
    std::string_view reste = texte;
    for (;;) {
        const auto fin = reste.find('\n');
        // A line that does not end within what was read may go on beyond it.
        const bool coupee = fin == std::string_view::npos && !tout_lu;
        std::string_view ligne = reste.substr(0, fin);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        if (fin != std::string_view::npos && ligne_vide(ligne)) {
            reste.remove_prefix(fin + 1);
            continue;
        }
        // Re-saved by a spreadsheet, the columns may be cut by a semicolon (as
        // in French) or a tab (its Unicode text) rather than a comma.
        constexpr std::string_view separateurs = ",;\t";
        return std::any_of(separateurs.begin(), separateurs.end(), [&](char separateur) {
            const auto lues = colonnes(ligne, separateur, coupee);
            return lues && entete_connue(*lues);
        });
    }
}

Resultat<bool> est_export_mots_de_passe(int fd) {
    std::array<char, debut_export_mots_de_passe> debut;
    std::size_t lus = 0;
    while (lus < debut.size()) {
        const ssize_t n = sans_interruption(
            [&] { return ::pread(fd, debut.data() + lus, debut.size() - lus, static_cast<off_t>(lus)); });
        if (n < 0) return echec(texte_errno(errno));
        if (n == 0) break;
        lus += static_cast<std::size_t>(n);
    }
    return entete_export_mots_de_passe({debut.data(), lus});
}

}  // namespace bv
