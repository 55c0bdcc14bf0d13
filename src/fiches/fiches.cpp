/*
 * Builds the printable HTML capture sheet. page_html opens the document with the title, the inline
 * stylesheet, the logo as a base64 data URI and the header line, and leaves the page section open.
 * fiche_capture then appends the machine details, the protection code, the contents table, the
 * cloud files and the password exports, and closes with ajouter_signatures and then ajouter_pied.
 * Text taken from the manifest or the caller goes through echapper_html.
 */
#include "fiches.hpp"

#include <sodium.h>

#include <cstddef>

#include "commun/affichage.hpp"
#include "commun/texte.hpp"
#include "commun/version.hpp"

namespace bv::donnees {
extern const std::string_view feuille_fiche;
extern const std::string_view logo_png;
}  // namespace bv::donnees

namespace bv {

namespace {

// Shown at most in a file list of a sheet (cloud, exports left); the rest only counts.
constexpr std::size_t max_fichiers_nuage = 40;

}  // namespace

std::string_view feuille_de_style() { return donnees::feuille_fiche; }
std::string_view logo_png() { return donnees::logo_png; }

std::string base64(std::string_view entree) {
    // The length libsodium gives counts a terminating zero: 3 bytes give 4 characters plus 1, so
    // 5, and the string is cut back to 4 below.
    const std::size_t taille = sodium_base64_encoded_len(entree.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string sortie(taille, '\0');
    sodium_bin2base64(sortie.data(), taille, reinterpret_cast<const unsigned char*>(entree.data()), entree.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    sortie.resize(taille - 1);  // the terminating zero
    return sortie;
}

std::string page_html(std::string_view titre, std::string_view sous_titre, std::string_view ligne) {
    // Escaped once and used in both the page title and the heading.
    const std::string t = echapper_html(titre);
    std::string document;
    // Room for the markup plus the logo, whose base64 form takes four characters for every three
    // bytes.
    document.reserve(4096 + logo_png().size() * 4 / 3);
    document += "<!doctype html><html lang=\"fr-CA\"><head><meta charset=\"utf-8\"><title>";
    document += t;
    document += " — ";
    document += echapper_html(sous_titre);
    document += "</title><style>";
    document += feuille_de_style();
    document += "</style></head><body><button class=\"imp\" onclick=\"print()\">Imprimer / PDF</button>"
                "<section class=\"page\"><div class=\"hd\"><div>";
    document += "<img src=\"data:image/png;base64,";
    document += base64(logo_png());
    document += "\" alt=\"Brenvik\">";
    document += "</div><div class=\"t\"><h1>";
    document += t;
    document += "</h1><div>";
    document += echapper_html(ligne);
    // The page section is left open: the caller appends its content and closes it with
    // ajouter_pied.
    document += "</div></div></div>";
    return document;
}

void ligne_fiche(std::string& document, std::string_view libelle, std::string_view valeur) {
    // A row whose value is empty or only blanks is left out, so unknown details leave no empty
    // line.
    if (sans_blancs(valeur).empty()) return;
    document += "<tr><td>";
    document += echapper_html(libelle);
    document += "</td><td>";
    document += echapper_html(valeur);
    document += "</td></tr>";
}

void ajouter_signatures(std::string& document) {
    document += "<div class=\"sig\"><div>Signature du technicien</div><div>Signature du client</div></div>";
}

void ajouter_pied(std::string& document) {
    document += "<div class=\"pied\">Brenvik Vodezevur ";
    document += version_programme;
    // Closes the section, body and html that page_html opened, so it must come last.
    document += " — Brenvik — brenvik.ca</div></section></body></html>";
}

void ajouter_fichiers_nuage(std::string& document, const Manifeste& manifeste) {
    // The heading gives the full count nb_en_ligne, while at most max_fichiers_nuage names from
    // en_ligne are listed; there is no section at all when the count is zero.
    if (manifeste.nb_en_ligne == 0) return;
    document += remplir(
        "<h2>Fichiers restés dans le nuage ({})</h2><p class=\"mut\">Fichiers OneDrive / Dropbox / Google Drive "
        "« en ligne seulement » : ils n'étaient pas sur le disque et n'ont pas été copiés. Ils reviennent en "
        "connectant le même compte sur le nouvel ordinateur.</p><ul class=\"err\">",
        {std::to_string(manifeste.nb_en_ligne)});
    for (std::size_t i = 0; i < manifeste.en_ligne.size() && i < max_fichiers_nuage; ++i)
        document += "<li>" + echapper_html(manifeste.en_ligne[i]) + "</li>";
    document += "</ul>";
}

std::string fiche_capture(const Manifeste& manifeste, std::string_view enregistre_dans,
                          const std::optional<std::string>& code, const BilanExports& exports) {
    // The mode "formatage" chooses the title and adds the steps to follow after reinstalling.
    const bool formatage = manifeste.mode == "formatage";
    std::string document = page_html(formatage ? "Fiche de sauvegarde avant formatage" : "Fiche de capture",
                                     manifeste.client, date_affichee(manifeste.date));
    document += remplir(
        "<div class=\"l\" style=\"margin:14px 0 6px\"><b>Ordinateur</b><span>{}</span><b>Utilisateur</b><span>{}"
        "</span><b>Client</b><span>{}</span><b>Technicien</b><span>{}</span><b>Enregistré dans</b><span>{}</span>"
        "</div>",
        {echapper_html(manifeste.pc), echapper_html(manifeste.utilisateur), echapper_html(manifeste.client),
         echapper_html(manifeste.tech), echapper_html(enregistre_dans)});
    // The protection code section appears only when a code is given.
    if (code) {
        document += remplir(
            "<h2>Code de protection</h2><p>Nécessaire pour remettre les mots de passe Wi-Fi et des sites :</p>"
            "<div class=\"code\">{}</div><p class=\"mut\">Garder cette fiche à part du disque de sauvegarde.</p>",
            {echapper_html(*code)});
    }
    document += "<h2>Contenu</h2><table>";
    // One row per element: its name, its file count and its size as text.
    for (const auto& e : manifeste.elements) {
        document += remplir("<tr><td><b>{}</b></td><td>{} fichier(s), {}</td></tr>",
                            {echapper_html(e.nom), std::to_string(e.fichiers), taille_en_texte(e.taille)});
    }
    document += "</table>";
    if (formatage) {
        document +=
            "<h2>Après la réinstallation</h2><ol><li>Installer Windows et créer le compte de l'utilisateur.</li>"
            "<li>Brancher le disque de sauvegarde, lancer Brenvik Vodezevur, choisir « Restaurer ».</li>"
            "<li>Choisir le dossier indiqué ci-dessus ; les logiciels seront réinstallés avant les données.</li></ol>";
    }
    ajouter_fichiers_nuage(document, manifeste);
    // Every sealed phrase is listed, with no limit.
    if (!exports.scelles.empty()) {
        document += "<h2>Mots de passe des sites</h2><ul>";
        for (const auto& phrase : exports.scelles) document += "<li>" + echapper_html(phrase) + "</li>";
        document += "</ul>";
    }
    if (!exports.laisses.empty()) {
        // As with the cloud files, the heading counts every export left behind, while the list
        // shows at most max_fichiers_nuage of them.
        document += remplir(
            "<h2>Exports de mots de passe restés sur l'ancien PC ({})</h2><p class=\"mut\">Ils n'ont pas été copiés : "
            "un export de mots de passe ne voyage que chiffré, joint à son navigateur. Ils gardent les mots de passe "
            "en clair.</p><ul class=\"err\">",
            {std::to_string(exports.laisses.size())});
        for (std::size_t i = 0; i < exports.laisses.size() && i < max_fichiers_nuage; ++i)
            document += "<li>" + echapper_html(exports.laisses[i]) + "</li>";
        document += "</ul>";
    }
    // Only the number of files that failed is shown here; their names stay on screen or in
    // manifest.json.
    if (!manifeste.erreurs.empty()) {
        document += remplir(
            "<div class=\"alerte\">{} fichier(s) n'ont pas pu être copiés : voir la liste à l'écran ou dans "
            "manifest.json.</div>",
            {std::to_string(manifeste.erreurs.size())});
    }
    // Signatures go before the footer, which must be the last thing added.
    ajouter_signatures(document);
    ajouter_pied(document);
    return document;
}

}  // namespace bv
