#include "elements/export_mots_de_passe.hpp"

#include <fnmatch.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// The columns every browser's header holds in a row: the Chromium family writes
// name,url,username,password (and a note), Firefox url,username,password and
// columns of its own, others title,url,username,password,…
constexpr std::array<std::string_view, 3> colonnes_communes = {"url", "username", "password"};
// Columns only Firefox writes after them.
constexpr std::array<std::string_view, 2> colonnes_firefox = {"httpRealm", "formActionOrigin"};

// No file shorter than the shortest header line, url,username,password, is an export.
static_assert(taille_min_export_mots_de_passe == std::string_view("url,username,password").size());

// A byte that no header holds, for a character that is not ASCII.
constexpr char hors_ascii = '\x80';

// UTF-16 text unit by unit, its ASCII characters as they are.
std::string depuis_utf16(std::string_view octets, bool gros_boutiste) {
    std::string texte;
    texte.reserve(octets.size() / 2);
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(octets[i]), b = static_cast<unsigned char>(octets[i + 1]);
        const unsigned unite = gros_boutiste ? (a << 8 | b) : (b << 8 | a);
        texte += unite < 0x80 ? static_cast<char>(unite) : hors_ascii;
    }
    return texte;
}

// Whether text without a byte-order mark reads as UTF-16 of that order: most of
// its first units are a character of the Latin-1 range, the zero byte where
// that order puts the high byte. A text in ASCII or UTF-8 holds no zero byte.
bool ressemble_a_utf16(std::string_view octets, bool gros_boutiste) {
    const std::size_t unites = std::min<std::size_t>(octets.size() / 2, 64);
    if (unites < taille_min_export_mots_de_passe) return false;
    // Settled as soon as more than a quarter of them are not such a character.
    const std::size_t autres_max = unites - (unites * 3 + 3) / 4;
    std::size_t autres = 0;
    for (std::size_t i = 0; i < unites; ++i) {
        const char haut = octets[2 * i + (gros_boutiste ? 0 : 1)], bas = octets[2 * i + (gros_boutiste ? 1 : 0)];
        if ((haut != '\0' || bas == '\0') && ++autres > autres_max) return false;
    }
    return true;
}

// A line with no value: empty, or only the separators and blanks of a
// spreadsheet's empty row.
bool ligne_vide(std::string_view ligne) {
    return std::all_of(ligne.begin(), ligne.end(), [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; });
}

// Where the next of two bytes stands, for a walk through a text from its start
// whose positions never go back: each byte is looked for with memchr once the
// walk has passed its last place, so that the walk reads the text once per byte
// sought, at memchr's pace, however the two alternate; and no further than the
// walk goes. The first block of every file a capture stores goes through such
// walks.
class ProchainOctet {
public:
    ProchainOctet(std::string_view texte, char a, char b) : texte_(texte), octets_{a, b} {}

    // The first place at or after `position` that holds either byte; npos when none.
    std::size_t depuis(std::size_t position) {
        std::size_t premier = std::string_view::npos;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!cherche_ || places_[i] < position) places_[i] = chercher(octets_[i], position);
            premier = std::min(premier, places_[i]);
        }
        cherche_ = true;
        return premier;
    }

private:
    std::size_t chercher(char octet, std::size_t position) const {
        if (position >= texte_.size()) return std::string_view::npos;
        const void* trouve = ::memchr(texte_.data() + position, octet, texte_.size() - position);
        return trouve ? static_cast<std::size_t>(static_cast<const char*>(trouve) - texte_.data())
                      : std::string_view::npos;
    }

    std::string_view texte_;
    char octets_[2];
    // The first place of each byte at or after the last position asked.
    std::size_t places_[2] = {};
    bool cherche_ = false;
};

// The first place from `debut` up to `borne` (excluded) where the text names the
// password column, in any ASCII case; npos when none. `p` finds the text's next
// "p" or "P".
std::size_t mot_de_passe_nomme(std::string_view texte, ProchainOctet& p, std::size_t debut, std::size_t borne) {
    constexpr std::string_view mot = colonnes_communes.back();
    for (std::size_t i = p.depuis(debut); i < borne; i = p.depuis(i + 1))
        if (egal_sans_casse_ascii(texte.substr(i, mot.size()), mot)) return i;
    return std::string_view::npos;
}

std::string_view sans_blancs_autour(std::string_view texte, char separateur) {
    const std::string_view blancs = separateur == '\t' ? " " : " \t";
    const auto debut = texte.find_first_not_of(blancs);
    if (debut == std::string_view::npos) return {};
    return texte.substr(debut, texte.find_last_not_of(blancs) - debut + 1);
}

// The complete columns of a header line cut by `separateur`, each quoted or
// not, blanks around them dropped. A line `coupee` by the end of what was read
// loses its last column, which may be only the start of a name. None when a
// quoted column is followed by anything but blanks before a separator.
std::optional<std::vector<std::string_view>> colonnes(std::string_view ligne, char separateur, bool coupee) {
    std::vector<std::string_view> resultat;
    for (;;) {
        const std::size_t fin = ligne.find(separateur);
        std::string_view colonne = sans_blancs_autour(ligne.substr(0, fin), separateur);
        if (colonne.starts_with('"')) {
            // Quoted: up to its closing quote, which a separator may not precede.
            const std::size_t debut = ligne.find('"');
            const std::size_t guillemet = ligne.find('"', debut + 1);
            if (guillemet == std::string_view::npos) return coupee ? std::optional(resultat) : std::nullopt;
            colonne = ligne.substr(debut + 1, guillemet - debut - 1);
            ligne.remove_prefix(guillemet + 1);
            const std::size_t suite = ligne.find(separateur);
            if (!sans_blancs_autour(ligne.substr(0, suite), separateur).empty()) return std::nullopt;
            resultat.push_back(colonne);
            if (suite == std::string_view::npos) return resultat;
            ligne.remove_prefix(suite + 1);
            continue;
        }
        if (fin == std::string_view::npos) {
            if (!coupee) resultat.push_back(colonne);
            return resultat;
        }
        resultat.push_back(colonne);
        ligne.remove_prefix(fin + 1);
    }
}

// Whether the columns hold url, username and password in a row, and whose.
std::optional<FormeExport> forme_des_colonnes(const std::vector<std::string_view>& lues) {
    for (std::size_t i = 0; i + colonnes_communes.size() <= lues.size(); ++i) {
        const bool trouvees = std::equal(colonnes_communes.begin(), colonnes_communes.end(), lues.begin() + i,
                                         [](std::string_view a, std::string_view b) { return egal_sans_casse_ascii(a, b); });
        if (!trouvees) continue;
        if (i > 0 && egal_sans_casse_ascii(lues[i - 1], "name")) return FormeExport::chromium;
        const bool firefox = std::any_of(lues.begin() + i, lues.end(), [](std::string_view c) {
            return std::any_of(colonnes_firefox.begin(), colonnes_firefox.end(),
                               [&](std::string_view f) { return egal_sans_casse_ascii(c, f); });
        });
        return firefox ? FormeExport::firefox : FormeExport::autre;
    }
    return std::nullopt;
}

// How far ahead the password column is looked for before the lines up to there
// are counted: a short text that names it nowhere is settled by one search, a
// longer one once its first lines are counted.
constexpr std::size_t pas_de_recherche = 4096;

// The header line within `texte`, among its first lines that are not blank.
// Only a line naming the password column is read as columns: the walk goes from
// one such name to the next, and counts the lines on its way.
std::optional<FormeExport> forme_dans(std::string_view texte, bool tout_lu) {
    constexpr std::size_t aucun = std::string_view::npos;
    // Lines end with LF, CRLF or, as old editors save them, CR alone.
    ProchainOctet fins(texte, '\n', '\r');
    ProchainOctet p(texte, 'p', 'P');
    std::size_t non_vides = 0;
    // Where the next line starts; where the next name is looked for.
    std::size_t debut = 0;
    std::size_t recherche = 0;
    for (;;) {
        const std::size_t horizon = std::min(texte.size(), recherche + pas_de_recherche);
        const std::size_t mot = mot_de_passe_nomme(texte, p, recherche, horizon);
        if (mot == aucun && horizon == texte.size()) return std::nullopt;
        // The lines that end before the name, or before the horizon, are no header.
        const std::size_t borne = mot == aucun ? horizon : mot;
        std::size_t fin = fins.depuis(debut);
        for (; fin < borne; fin = fins.depuis(debut)) {
            if (!ligne_vide(texte.substr(debut, fin - debut)) && ++non_vides == lignes_avant_entete)
                return std::nullopt;
            debut = fin + 1;
        }
        if (mot == aucun) {
            recherche = horizon;
            continue;
        }
        // A line that does not end within what was read may go on beyond it.
        const bool coupee = fin == aucun && !tout_lu;
        const std::string_view ligne = texte.substr(debut, fin == aucun ? aucun : fin - debut);
        // Re-saved by a spreadsheet, the columns may be cut by a semicolon (as
        // in French) or a tab (its Unicode text) rather than a comma.
        for (const char separateur : {',', ';', '\t'})
            if (const auto lues = colonnes(ligne, separateur, coupee))
                if (const auto forme = forme_des_colonnes(*lues)) return forme;
        if (++non_vides == lignes_avant_entete || fin == aucun) return std::nullopt;
        debut = recherche = fin + 1;
    }
}

// The header within UTF-16 text of that order. What the text is read into may
// hold passwords: it is wiped.
std::optional<FormeExport> forme_en_utf16(std::string_view octets, bool gros_boutiste, bool tout_lu) {
    std::string texte = depuis_utf16(octets, gros_boutiste);
    const auto forme = forme_dans(texte, tout_lu);
    ::explicit_bzero(texte.data(), texte.size());
    return forme;
}

}  // namespace

bool nom_d_export_possible(std::string_view nom) {
    const std::string texte(nom);
    return std::any_of(std::begin(motifs_export_mots_de_passe), std::end(motifs_export_mots_de_passe),
                       [&](std::string_view motif) {
                           return ::fnmatch(std::string(motif).c_str(), texte.c_str(), FNM_CASEFOLD) == 0;
                       });
}

std::optional<FormeExport> forme_export_mots_de_passe(std::string_view debut) {
    const bool tout_lu = debut.size() < debut_export_mots_de_passe;
    const std::string_view octets = debut.substr(0, debut_export_mots_de_passe);
    // No header line fits in fewer bytes.
    if (octets.size() < taille_min_export_mots_de_passe) return std::nullopt;
    // A byte-order mark says how the text is written.
    if (octets.starts_with("\xEF\xBB\xBF")) return forme_dans(octets.substr(3), tout_lu);
    if (octets.starts_with("\xFF\xFE")) return forme_en_utf16(octets.substr(2), false, tout_lu);
    if (octets.starts_with("\xFE\xFF")) return forme_en_utf16(octets.substr(2), true, tout_lu);
    // Without one: the bytes as they are, else UTF-16 of whichever order its units show.
    if (const auto forme = forme_dans(octets, tout_lu)) return forme;
    for (const bool gros : {false, true})
        if (ressemble_a_utf16(octets, gros))
            if (const auto forme = forme_en_utf16(octets, gros, tout_lu)) return forme;
    return std::nullopt;
}

Resultat<std::optional<FormeExport>> est_export_mots_de_passe(int fd) {
    std::string debut(debut_export_mots_de_passe, '\0');
    // The start of an export holds passwords: wiped however the reading ends.
    struct Effacement {
        std::string& texte;
        ~Effacement() { ::explicit_bzero(texte.data(), texte.size()); }
    } effacement{debut};
    std::size_t lus = 0;
    while (lus < debut.size()) {
        const ssize_t n = sans_interruption(
            [&] { return ::pread(fd, debut.data() + lus, debut.size() - lus, static_cast<off_t>(lus)); });
        if (n < 0) return echec(texte_errno(errno));
        if (n == 0) break;
        lus += static_cast<std::size_t>(n);
    }
    return forme_export_mots_de_passe(std::string_view(debut).substr(0, lus));
}

}  // namespace bv
