/*
 * Builds the shared table of password-export variants. Each of two browser exports (a header plus
 * one data row) gets eleven re-saved forms: leading empty rows, "sep=" lines, title lines, padded
 * separators, CR-only line ends, UTF-16 with and without a byte order mark, and an extra leading
 * column. One export of another shape is added at the end. Each entry is named "<browser> :
 * <case>" and tagged with the FormeExport expected. `poser_formes_d_export` then writes them out
 * in the table's order.
 */
#include "kit/formes_export.hpp"

#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

namespace {

// The header cells and the data row are kept apart, so each form can join them with its own
// separator and line end; the Firefox cells carry their quotes inside the text.
struct Navigateur {
    const char* nom;
    std::vector<std::string> entete;
    std::vector<std::string> ligne;
    FormeExport forme;
};

// The separator goes only between cells: {"a","b"} with ", " gives "a, b", and an empty list gives
// "".
std::string joindre(const std::vector<std::string>& colonnes, std::string_view separateur) {
    std::string texte;
    for (std::size_t i = 0; i < colonnes.size(); ++i) texte += (i ? std::string(separateur) : "") + colonnes[i];
    return texte;
}

}  // namespace

std::vector<FormeExportEssai> formes_d_export() {
    const Navigateur navigateurs[] = {
        {"Chrome",
         {"name", "url", "username", "password", "note"},
         {"banque.example.ca", "https://banque.example.ca/", "ana.tremblay", "Hx7-tRuite-Qc-2291", ""},
         FormeExport::chromium},
        {"Firefox",
         {"\"url\"", "\"username\"", "\"password\"", "\"httpRealm\"", "\"formActionOrigin\"", "\"guid\"",
          "\"timeCreated\"", "\"timeLastUsed\"", "\"timePasswordChanged\""},
         {"\"https://courriel.example.ca\"", "\"ana\"", "\"Pw-9k2-Xq7-zz-rien\"", "", "\"https://courriel.example.ca\"",
          "\"{0d1f}\"", "\"1700000000000\"", "\"1700000000000\"", "\"1700000000000\""},
         FormeExport::firefox},
    };
    std::vector<FormeExportEssai> formes;
    for (const auto& n : navigateurs) {
        // Gives the header, the line end, the data row and the line end again.
        const auto texte = [&](std::string_view sep, std::string_view fin) {
            return joindre(n.entete, sep) + std::string(fin) + joindre(n.ligne, sep) + std::string(fin);
        };
        const auto ajouter = [&](std::string nom, std::string contenu, FormeExport forme) {
            formes.push_back({std::string(n.nom) + " : " + nom, std::move(contenu), forme});
        };
        std::string blancs;
        // 120 rows of 7 bytes make 840 bytes of empty rows before the header.
        for (int i = 0; i < 120; ++i) blancs += ",,,,,\r\n";
        ajouter("plus de 512 octets de lignes vides d'abord", blancs + texte(",", "\r\n"), n.forme);
        ajouter("première ligne sep=;", "sep=;\r\n" + texte(";", "\r\n"), n.forme);
        // A title row, then a row of bare separators, come before the header.
        ajouter("ligne de titre", "Mots de passe exportés le 2024-05-01;;;;\r\n;;;;\r\n" + texte(";", "\r\n"), n.forme);
        // Lines end with LF alone here, unlike the CRLF used in the two cases before it.
        ajouter("sep=, puis un titre", "sep=,\nMes comptes,,,\n" + texte(",", "\n"), n.forme);
        ajouter("espaces après les séparateurs", texte(", ", "\n"), n.forme);
        ajouter("tabulations et espaces", texte(" \t ", "\n"), n.forme);
        ajouter("fins de ligne CR seul", texte(",", "\r"), n.forme);
        ajouter("UTF-16 sans marque", utf16_depuis_utf8(texte(",", "\r\n"), false), n.forme);
        // Passing true gives the big-endian case, as the name says; the two cases before it pass
        // false.
        ajouter("UTF-16 gros-boutiste sans marque", utf16_depuis_utf8(texte("\t", "\r\n"), true), n.forme);
        std::string vides;
        for (int i = 0; i < 60; ++i) vides += "\t\t\t\r\n";
        // FF FE is the little-endian byte order mark; the 60 tab rows are converted along with the
        // table.
        ajouter("UTF-16 avec marque et lignes vides", "\xFF\xFE" + utf16_depuis_utf8(vides + texte("\t", "\r\n"), false),
                n.forme);
        // Copies, so that "id" and "1" can be put first while the browser's own cells stay
        // untouched.
        auto entete = n.entete;
        auto ligne = n.ligne;
        entete.insert(entete.begin(), "id");
        ligne.insert(ligne.begin(), "1");
        formes.push_back({std::string(n.nom) + " : colonne ajoutée en tête",
                          joindre(entete, ",") + "\n" + joindre(ligne, ",") + "\n", n.forme});
    }
    // Another browser's export: a title column before the url.
    formes.push_back({"Safari : Title,URL,Username,Password,Notes,OTPAuth",
                      "Title,URL,Username,Password,Notes,OTPAuth\nbanque.example.ca (ana),https://banque.example.ca/,"
                      "ana,Sf-8Lq-Tz4-pomme,,\n",
                      FormeExport::autre});
    return formes;
}

std::vector<std::filesystem::path> poser_formes_d_export(const std::filesystem::path& dossier,
                                                         const std::vector<FormeExportEssai>& formes) {
    constexpr const char* extensions[] = {".csv", ".txt", ".tsv"};
    std::vector<std::filesystem::path> chemins;
    for (std::size_t i = 0; i < formes.size(); ++i) {
        // Extensions cycle by index (0 .csv, 1 .txt, 2 .tsv, 3 .csv, …), whatever the content; for
        // example, form 4 becomes "export 4.txt".
        chemins.push_back(dossier / ("export " + std::to_string(i) + extensions[i % 3]));
        ecrire_fichier(chemins.back(), formes[i].contenu);
    }
    return chemins;
}

}  // namespace bv::essai
