#include "commun/export_mots_de_passe.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"

namespace bv {

namespace {

// The header lines as the browsers write them, column by column. Firefox adds
// its own columns after the first three; they vary between its versions.
struct EnteteConnue {
    std::vector<std::string_view> colonnes;
    bool suite_libre;
};

const std::array<EnteteConnue, 3> entetes_connues = {{
    {{"name", "url", "username", "password"}, false},
    {{"name", "url", "username", "password", "note"}, false},
    {{"url", "username", "password"}, true},
}};

// The columns of a header line; none when a quoted column is not closed where
// its comma or the line's end should be.
std::optional<std::vector<std::string_view>> colonnes(std::string_view ligne) {
    std::vector<std::string_view> resultat;
    for (;;) {
        std::string_view colonne;
        if (ligne.starts_with('"')) {
            const auto fin = ligne.find('"', 1);
            if (fin == std::string_view::npos) return std::nullopt;
            colonne = ligne.substr(1, fin - 1);
            ligne.remove_prefix(fin + 1);
            if (!ligne.empty() && ligne.front() != ',') return std::nullopt;
        } else {
            colonne = ligne.substr(0, ligne.find(','));
            ligne.remove_prefix(colonne.size());
        }
        resultat.push_back(colonne);
        if (ligne.empty()) return resultat;
        ligne.remove_prefix(1);  // the comma
    }
}

}  // namespace

bool entete_export_mots_de_passe(std::string_view debut) {
    debut = debut.substr(0, debut_export_mots_de_passe);
    if (debut.starts_with("\xEF\xBB\xBF")) debut.remove_prefix(3);
    const auto fin = debut.find('\n');
    // A first line that does not end within what was read is longer than any header.
    if (fin == std::string_view::npos && debut.size() >= debut_export_mots_de_passe) return false;
    std::string_view ligne = debut.substr(0, fin);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    const auto lues = colonnes(ligne);
    if (!lues) return false;
    for (const auto& connue : entetes_connues) {
        const auto& attendues = connue.colonnes;
        if (lues->size() < attendues.size() || (!connue.suite_libre && lues->size() != attendues.size())) continue;
        if (std::equal(attendues.begin(), attendues.end(), lues->begin())) return true;
    }
    return false;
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
