#pragma once
// The printable HTML sheets for letter paper: the page every sheet shares (style,
// logo, header, footer, signatures) and the capture sheet. Each sheet is one
// self-contained document text; nothing here reads or writes a file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modele/manifeste.hpp"

namespace bv {

// The start of a document, up to the end of its header block; the footer closes it.
std::string page_html(std::string_view titre, std::string_view sous_titre, std::string_view ligne);
// One two-column table row, or nothing when the value is blank.
void ligne_fiche(std::string& document, std::string_view libelle, std::string_view valeur);
// The technician's and the client's signature lines.
void ajouter_signatures(std::string& document);
// Closes the page and the document.
void ajouter_pied(std::string& document);
// The files left online-only in the cloud, when the manifest counts any.
void ajouter_fichiers_nuage(std::string& document, const Manifeste& manifeste);

// What became of the site-password exports of a capture: one sentence per
// export sealed into the migration (what it was sealed and wiped from), and the
// paths of the exports left on the old PC, which hold passwords in clear.
struct BilanExports {
    std::vector<std::string> scelles;
    std::vector<std::string> laisses;
};

// `enregistre_dans`: where the capture was saved; `code`: the protection code,
// when one was set; `exports`: what the capture did with the password exports.
std::string fiche_capture(const Manifeste& manifeste, std::string_view enregistre_dans,
                          const std::optional<std::string>& code, const BilanExports& exports = {});

// The embedded stylesheet and images, byte for byte.
std::string_view feuille_de_style();
std::string_view logo_png();          // 200 × 220 RGBA
std::string base64(std::string_view octets);

}  // namespace bv
