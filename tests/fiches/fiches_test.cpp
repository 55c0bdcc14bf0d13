/*
 * Tests the printable HTML sheets: the embedded stylesheet and logo bytes, base64 output checked
 * against libsodium's decoder, the page, row, signature and footer fragments, and then
 * fiche_capture across modes, optional sections, escaping and a real print to PDF. manifeste_essai
 * builds the shared migration manifest, and each test copies it and changes only the fields its
 * case needs. The last test checks the assembled sheet as Chromium lays it out, not just its
 * markup.
 */
#include "fiches/fiches.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sodium.h>

#include "kit/dossier_essai.hpp"
#include "kit/navigateur.hpp"

namespace bv {
namespace {

using essai::contient;
using essai::occurrences;

using essai::DossierEssai;

// Joins four bytes from offset i, most significant first: bytes 00 00 00 C8 give 200. The caller
// must make sure that i + 3 is inside the view.
std::uint32_t gros_boutiste(std::string_view o, std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(o[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 2])) << 8 |
           static_cast<unsigned char>(o[i + 3]);
}

TEST(Fiches, FeuilleDeStyleEtImagesEmbarquees) {
    const auto style = feuille_de_style();
    // The exact length pins the stylesheet, so any edit to the CSS must update this count.
    EXPECT_EQ(style.size(), 2395u);
    EXPECT_EQ(style.front(), '\n');
    EXPECT_EQ(style.back(), '\n');
    EXPECT_TRUE(contient(std::string(style), "@page{size:letter;margin:0.5in 0.55in 0.65in}"));

    // PNG signature, then IHDR: width, height, 8-bit RGBA (colour type 6).
    const std::string_view png = logo_png();
    // Signature (8), chunk length (4), "IHDR" (4), the 13 header bytes and the CRC (4) make 33, so
    // offsets 16 to 25 are readable.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width is stored at offset 16 and height at offset 20, both big-endian.
    EXPECT_EQ(gros_boutiste(png, 16), 200u);
    EXPECT_EQ(gros_boutiste(png, 20), 220u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
}

TEST(Fiches, Base64AllerRetour) {
    // The cases cover every padding length (one input byte gives two '=', two give one, three give
    // none) and bytes above 0x7F, whose output uses '/'.
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
    for (const auto& [clair, code] : cas) EXPECT_EQ(base64(clair), code);

    const std::string code = base64(logo_png());
    // The padded length is 4 characters per started group of 3 bytes: 4 bytes give (4 + 2) / 3 * 4
    // = 8.
    EXPECT_EQ(code.size(), (logo_png().size() + 2) / 3 * 4);
    // The code is placed inline in an img data URI, so it must be a single line.
    EXPECT_EQ(code.find('\n'), std::string::npos);
    std::string retour(logo_png().size(), '\0');
    std::size_t longueur = 0;
    // Decodes with the standard alphabet and no ignored characters; 0 means success. The buffer is
    // the size of the logo, which is enough for the decoded bytes, and longueur receives their
    // count.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(retour.data()), retour.size(), code.data(),
                                code.size(), nullptr, &longueur, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_EQ(std::string_view(retour.data(), longueur), logo_png());
}

TEST(Fiches, PageEtLigne) {
    // The title is the first argument, a dash, then the second; here the second is empty, so the
    // title ends with " — ". The third argument becomes the escaped line under the heading.
    const std::string page = page_html("Titre <1>", "", "Ligne & \"2\"");
    EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"fr-CA\"><head><meta charset=\"utf-8\"><title>"
                                 "Titre &lt;1&gt; — </title><style>\n@page{"));
    EXPECT_TRUE(contient(page, "}\n</style></head><body><button class=\"imp\" onclick=\"print()\">Imprimer / PDF"
                               "</button><section class=\"page\"><div class=\"hd\"><div><img src=\"data:image/png;"
                               "base64," + base64(logo_png()) + "\" alt=\"Brenvik\"></div><div class=\"t\"><h1>"
                               "Titre &lt;1&gt;</h1><div>Ligne &amp; &quot;2&quot;</div></div></div>"));
    // The page is left open inside its header; ajouter_pied adds the closing tags shown below.
    EXPECT_TRUE(page.ends_with("</div></div></div>"));

    std::string doc;
    // A value that is empty or only whitespace adds no row, while any other value is kept as is,
    // surrounding spaces included.
    ligne_fiche(doc, "Vide", " \t\n");
    ligne_fiche(doc, "Vide", "");
    EXPECT_EQ(doc, "");
    ligne_fiche(doc, "L'<a>", " v ");
    // The label is HTML-escaped, but its apostrophe stays literal.
    EXPECT_EQ(doc, "<tr><td>L'&lt;a&gt;</td><td> v </td></tr>");

    std::string fin;
    ajouter_signatures(fin);
    // The signature block is pinned to its exact length.
    EXPECT_EQ(fin.size(), 87u);
    ajouter_pied(fin);
    EXPECT_TRUE(fin.ends_with("</div></section></body></html>"));
    EXPECT_TRUE(contient(fin, "<div class=\"pied\">Brenvik Vodezevur 3.0.0 — Brenvik — "));
}

Manifeste manifeste_essai() {
    Manifeste m;
    m.mode = "migration";
    m.date = "2026-12-13T10:15:00";
    m.pc = "PC-SALON";
    m.utilisateur = "Élodie";
    m.client = "Mme Tremblay";
    m.tech = "Jean";
    m.elements = {ManElement{.id = "fichiers.Documents", .nom = "Documents", .fichiers = 12, .taille = 2048},
                  ManElement{.id = "nav.firefox", .nom = "Firefox", .fichiers = 3, .taille = 100}};
    return m;
}

TEST(FicheCapture, ContenuSelonLeManifeste) {
    Manifeste m = manifeste_essai();
    // The third argument is the optional protection code; passing a value makes the code block
    // appear.
    const std::string d = fiche_capture(m, "/media/disque/Migration", std::string("ABCD-EFGH"));
    EXPECT_TRUE(contient(d, "<title>Fiche de capture — Mme Tremblay</title>"));
    EXPECT_TRUE(contient(d, "<h1>Fiche de capture</h1><div>2026-12-13 10:15</div>"));
    EXPECT_TRUE(contient(d, "<div class=\"l\" style=\"margin:14px 0 6px\"><b>Ordinateur</b><span>PC-SALON</span>"
                            "<b>Utilisateur</b><span>Élodie</span><b>Client</b><span>Mme Tremblay</span><b>Technicien"
                            "</b><span>Jean</span><b>Enregistré dans</b><span>/media/disque/Migration</span></div>"));
    EXPECT_TRUE(contient(d, "<div class=\"code\">ABCD-EFGH</div>"));
    // Sizes use a decimal comma: 2048 bytes show as "2,0 Ko", and anything under 1024 shows in
    // bytes.
    EXPECT_TRUE(contient(d, "<h2>Contenu</h2><table><tr><td><b>Documents</b></td><td>12 fichier(s), 2,0 Ko</td></tr>"
                            "<tr><td><b>Firefox</b></td><td>3 fichier(s), 100 o</td></tr></table>"));
    EXPECT_FALSE(contient(d, "Après la réinstallation"));
    EXPECT_FALSE(contient(d, "dans le nuage"));
    EXPECT_FALSE(contient(d, "class=\"alerte\""));
    EXPECT_TRUE(contient(d, "</table><div class=\"sig\">"));
    EXPECT_TRUE(d.ends_with("</div></section></body></html>"));

    // With nullopt the code section is left out entirely, while an empty string still gives an
    // empty code div.
    EXPECT_FALSE(contient(fiche_capture(m, "x", std::nullopt), "Code de protection"));
    EXPECT_TRUE(contient(fiche_capture(m, "x", std::string()), "<div class=\"code\"></div>"));

    // The "formatage" mode changes the title and adds the reinstallation steps. The client is
    // emptied, so the title ends with " — ".
    m.mode = "formatage";
    m.client = "";
    m.elements.clear();
    // Two errors give an alert that counts 2 files.
    m.erreurs = {"a", "b"};
    // The heading shows nb_en_ligne (3), not the size of the list, and the list itself stops at 40
    // of its 45 entries.
    m.nb_en_ligne = 3;
    for (int i = 0; i < 45; ++i) m.en_ligne.push_back("nuage/" + std::to_string(i));
    const std::string f = fiche_capture(m, "x", std::nullopt);
    EXPECT_TRUE(contient(f, "<title>Fiche de sauvegarde avant formatage — </title>"));
    EXPECT_TRUE(contient(f, "<h2>Contenu</h2><table></table><h2>Après la réinstallation</h2><ol>"));
    EXPECT_TRUE(contient(f, "<h2>Fichiers restés dans le nuage (3)</h2>"));
    EXPECT_EQ(occurrences(f, "<li>nuage/"), 40u);
    EXPECT_TRUE(contient(f, "<div class=\"alerte\">2 fichier(s) n'ont pas pu être copiés : voir la liste à l'écran ou "
                            "dans manifest.json.</div><div class=\"sig\">"));

    // The mode is matched case-sensitively, so "Formatage" gives the capture sheet. With
    // nb_en_ligne at 0 the cloud section is hidden even though en_ligne still holds 45 paths.
    m.mode = "Formatage";
    m.nb_en_ligne = 0;
    const std::string g = fiche_capture(m, "x", std::nullopt);
    EXPECT_TRUE(contient(g, "<h1>Fiche de capture</h1>"));
    EXPECT_FALSE(contient(g, "Après la réinstallation"));
    EXPECT_FALSE(contient(g, "nuage"));
}

// The sheet says what became of the site-password exports: sealed and wiped
// (or not), and where the ones left on the old PC lie, escaped like any data.
TEST(FicheCapture, LesExportsDeMotsDePasseScellesEtLaisses) {
    const Manifeste m = manifeste_essai();
    // Without the exports argument, neither exports section appears.
    EXPECT_FALSE(contient(fiche_capture(m, "x", std::nullopt), "Mots de passe des sites"));
    EXPECT_FALSE(contient(fiche_capture(m, "x", std::nullopt), "Exports de mots de passe"));
    BilanExports exports;
    exports.scelles = {"Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements."};
    // The angle brackets test escaping, and 45 paths exceed the 40 listed while the heading still
    // counts all 45.
    for (int i = 0; i < 45; ++i) exports.laisses.push_back("/home/ana/Downloads/<Chrome> Passwords (" + std::to_string(i) + ").csv");
    const std::string d = fiche_capture(m, "x", std::nullopt, exports);
    EXPECT_TRUE(contient(d, "<h2>Mots de passe des sites</h2><ul><li>Google Chrome : le fichier est chiffré dans la "
                            "migration et effacé de Téléchargements.</li></ul>"));
    EXPECT_TRUE(contient(d, "<h2>Exports de mots de passe restés sur l'ancien PC (45)</h2>"));
    EXPECT_TRUE(contient(d, "<li>/home/ana/Downloads/&lt;Chrome&gt; Passwords (0).csv</li>"));
    EXPECT_EQ(occurrences(d, "<li>/home/ana/Downloads/"), 40u);
}

TEST(FicheCapture, LesDonneesSontEchappees) {
    Manifeste m = manifeste_essai();
    const std::string piege = "<script>alert(\"x\")</script> & l'autre";
    // The chained assignment puts the same hostile text in every text field; it is also passed as
    // the folder and as the code.
    m.pc = m.utilisateur = m.client = m.tech = m.date = piege;
    m.elements[0].nom = piege;
    m.nb_en_ligne = 1;
    m.en_ligne = {piege};
    const std::string d = fiche_capture(m, piege, piege);
    EXPECT_FALSE(contient(d, "<script>"));
    EXPECT_TRUE(contient(d, "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; l'autre"));
    DossierEssai dossier;
    essai::ecrire_fichier(dossier / "fiche.html", d);
    // An empty report means the HTML checker found no errors in the escaped document.
    EXPECT_EQ(essai::erreurs_html(dossier / "fiche.html"), "");
}

TEST(FicheCapture, ChromiumLImprimeSurDuPapierLettre) {
    DossierEssai dossier;
    Manifeste m = manifeste_essai();
    // The lists are kept short so the whole sheet should fit on a single page.
    m.nb_en_ligne = 2;
    m.en_ligne = {"OneDrive/Photos/vacances.jpg", "OneDrive/Documents/budget.xlsx"};
    BilanExports exports;
    exports.scelles = {"Google Chrome : le fichier est chiffré dans la migration et effacé de Téléchargements."};
    exports.laisses = {"C:\\Users\\Ana\\Downloads\\Chrome Passwords (1).csv"};
    essai::ecrire_fichier(dossier / "fiche.html",
                          fiche_capture(m, "/media/disque/Migration", std::string("ABCD-EFGH"), exports));
    // Assert rather than expect, because every check below reads the PDF.
    ASSERT_TRUE(essai::imprimer_pdf(dossier / "fiche.html", dossier / "fiche.pdf"));
    // Kept for a person to look at when BV_GARDER_CAPTURES names a folder.
    if (const char* garder = std::getenv("BV_GARDER_CAPTURES"))
        std::filesystem::copy_file(dossier / "fiche.pdf", std::filesystem::path(garder) / "fiche-capture.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    const std::string infos = essai::infos_pdf(dossier / "fiche.pdf");
    // 612 x 792 points is 8.5 x 11 inches at 72 points per inch.
    EXPECT_TRUE(contient(infos, "612 x 792 pts (letter)")) << infos;
    EXPECT_TRUE(contient(infos, "Pages:           1")) << infos;
    const std::string texte = essai::texte_pdf(dossier / "fiche.pdf");
    for (const char* titre : {"Fiche de capture", "Code de protection", "ABCD-EFGH", "Contenu",
                              "Fichiers restés dans le nuage (2)", "Mots de passe des sites",
                              "Exports de mots de passe restés sur l'ancien PC (1)", "Chrome Passwords (1).csv",
                              "Signature du technicien", "Brenvik Vodezevur 3.0.0"})
        EXPECT_TRUE(contient(texte, titre)) << titre;
    // The print button is for the screen only.
    EXPECT_FALSE(contient(texte, "Imprimer / PDF"));
}

}  // namespace
}  // namespace bv
