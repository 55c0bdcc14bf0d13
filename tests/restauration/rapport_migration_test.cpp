/*
 * Exercises rapport_migration, which turns a restoration summary, the capture manifest, the people
 * involved and the software lists into one HTML sheet. Each test searches the returned text for
 * exact markup fragments. Two local helpers fix the inputs that most tests leave alone, so each
 * test changes only the field it checks. The tests cover the header band, the optional sections
 * that appear only when their list is non-empty, the caps on long file lists, wording that depends
 * on the manifest mode, and the escaping of HTML and control characters, down to printing the
 * sheet as a PDF.
 */
#include "restauration/rapport_migration.hpp"

#include <gtest/gtest.h>

#include "commun/affichage.hpp"
#include "commun/systeme.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/navigateur.hpp"

namespace bv {
namespace {

using essai::contient;
using essai::occurrences;

using essai::DossierEssai;

// The two elements of 1000 and 24 bytes sum to 1024 bytes, which is why the new computer block
// reads "1,0 Ko" under Données. The ISO capture timestamp is expected back with a space in place
// of the T and without its seconds.
Manifeste manifeste_essai() {
    Manifeste m;
    m.mode = "migration";
    m.date = "2026-12-01T09:30:00";
    m.pc = "VIEUX-PC";
    m.utilisateur = "Élodie";
    m.elements = {ManElement{.nom = "Documents", .taille = 1000}, ManElement{.nom = "Images", .taille = 24}};
    return m;
}

// The defaults leave both software lists and the work order empty, so the sections built from them
// stay absent unless a test passes them. The user shown for the new computer is the last component
// of the fixed home path.
std::string rapport(const RapportRestauration& r, const Manifeste& m = manifeste_essai(),
                    const std::vector<LogicielRegistre>& manuels = {},
                    const std::vector<InstallationWinget>& installations = {}, std::string_view bon = "") {
    return rapport_migration(r, m, "Mme Tremblay", "Jean", bon, "/home/elodie", "2026-12-13 14:05", manuels,
                             installations);
}

TEST(RapportMigration, BandeauPersonnesEtElements) {
    RapportRestauration r;
    // Passing a work order number adds the Bon de travail row checked below.
    const std::string d = rapport(r, manifeste_essai(), {}, {}, "1234");
    EXPECT_TRUE(contient(d, "<title>Rapport de migration — Mme Tremblay</title>"));
    EXPECT_TRUE(contient(d, "<h1>Rapport de migration</h1><div>2026-12-13 14:05</div>"));
    // The new computer's name comes from nom_ordinateur on the machine running the test, escaped
    // the same way the report escapes it.
    EXPECT_TRUE(contient(d, "<div class=\"band\"><div class=\"bloc\"><h4>Ancien ordinateur</h4><div class=\"l\"><b>Nom"
                            "</b><span>VIEUX-PC</span><b>Utilisateur</b><span>Élodie</span><b>Capturé le</b><span>"
                            "2026-12-01 09:30</span></div></div><div class=\"fl\">➜</div><div class=\"bloc\"><h4>"
                            "Nouvel ordinateur</h4><div class=\"l\"><b>Nom</b><span>" +
                                echapper_html(nom_ordinateur()) +
                                "</span><b>Utilisateur</b><span>elodie</span><b>Données</b><span>1,0 Ko</span></div>"
                                "</div></div>"));
    EXPECT_TRUE(contient(d, "<div class=\"l\" style=\"margin-bottom:6px\"><b>Client</b><span>Mme Tremblay</span><b>"
                            "Technicien</b><span>Jean</span><b>Bon de travail</b><span>1234</span></div>"));
    // An empty restoration still gets both sections, each with a single placeholder row or item,
    // rather than having them dropped.
    EXPECT_TRUE(contient(d, "<h2>Éléments transférés</h2><table><tr><td colspan=2>Aucun élément restauré.</td></tr>"
                            "</table><h2>À faire / à savoir</h2><ul><li>Rien de particulier.</li></ul>"));
    // A manifest without a cleanup value gets no cleanup line at all.
    EXPECT_FALSE(contient(d, "Nettoyage"));
    // The signature block follows the to-do list directly.
    EXPECT_TRUE(contient(d, "</ul><div class=\"sig\">"));
    // With the default empty work order, the row is left out entirely.
    EXPECT_FALSE(contient(rapport(r), "Bon de travail"));

    Manifeste formatage = manifeste_essai();
    formatage.mode = "formatage";
    const std::string f = rapport(r, formatage);
    EXPECT_TRUE(contient(f, "<h4>Avant le formatage</h4>"));
    EXPECT_TRUE(contient(f, "<h4>Après la réinstallation</h4>"));
    // Only the exact lowercase mode switches the headings; any other spelling falls back to the
    // migration wording.
    formatage.mode = "Formatage";
    EXPECT_TRUE(contient(rapport(r, formatage), "<h4>Ancien ordinateur</h4>"));

    // Each report line becomes a two-cell row with its label in bold, and each to-do becomes a
    // list item.
    r.lignes = {{"Documents", "12 fichier(s)"}};
    r.a_faire = {"Se connecter à Chrome."};
    const std::string p = rapport(r);
    EXPECT_TRUE(contient(p, "<table><tr><td><b>Documents</b></td><td>12 fichier(s)</td></tr></table>"));
    EXPECT_TRUE(contient(p, "<ul><li>Se connecter à Chrome.</li></ul>"));
}

TEST(RapportMigration, NettoyageAvantTransfert) {
    // Each pair gives a cleanup value and either the size text expected or null when no line must
    // appear. A line appears only for a positive integer, or for an object whose positive integer
    // members are summed. In the object, 1000 + 24 = 1024 bytes gives 1,0 Ko, and the string,
    // negative and fractional members are skipped. 1048576 bytes gives 1,0 Mo.
    const std::pair<nlohmann::json, const char*> cas[] = {
        {0, nullptr},
        {nullptr, nullptr},
        {-5, nullptr},
        {2.5, nullptr},
        {"1000", nullptr},
        {nlohmann::json::array({1000}), nullptr},
        {1048576, "1,0 Mo"},
        {nlohmann::json{{"a", 1000}, {"b", 24}, {"c", "x"}, {"d", -3}, {"e", 1.5}}, "1,0 Ko"},
    };
    for (const auto& [nettoyage, attendu] : cas) {
        Manifeste m = manifeste_essai();
        m.nettoyage = nettoyage;
        const std::string d = rapport(RapportRestauration{}, m);
        if (!attendu) {
            // The dumped value names the failing case in the test output.
            EXPECT_FALSE(contient(d, "Nettoyage")) << nettoyage.dump();
        } else {
            EXPECT_TRUE(contient(d, std::string("<div class=\"l\"><b>Nettoyage avant transfert</b><span>") + attendu +
                                        " libérés sur l'ancien PC</span></div>"))
                << nettoyage.dump();
        }
    }
}

TEST(RapportMigration, ComptesEtLogicielsReinstalles) {
    RapportRestauration r;
    // The first account field is never shown: only the name, address, type and server columns
    // reach the table.
    r.comptes = {{"profil", "Courriel maison", "elodie@exemple.ca", "IMAP", "imap.exemple.ca"}};
    // An empty label falls back to the package identifier. Installed and already-present both
    // count as successes, so the heading reads 2 of 3, and a failure shows its reason after a
    // dash.
    const std::vector<InstallationWinget> installations = {
        {"Firefox", "Mozilla.Firefox", "", "", StatutInstallation::Installe, ""},
        {"", "VideoLAN.VLC", "", "", StatutInstallation::DejaPresent, ""},
        {"7-Zip", "7zip.7zip", "", "", StatutInstallation::Echec, "code 5"}};
    // The one manual entry produces the hand-reinstall section with its count and explanation.
    const std::string d = rapport(r, manifeste_essai(), {{"Sage 50"}}, installations);
    EXPECT_TRUE(contient(d, "<h2>Comptes de courriel à reconfigurer</h2><table><tr><th>Compte</th><th>Adresse</th><th>"
                            "Type</th><th>Serveur</th></tr><tr><td><b>Courriel maison</b></td><td>elodie@exemple.ca"
                            "</td><td>IMAP</td><td>imap.exemple.ca</td></tr></table><p class=\"mut\">"));
    EXPECT_FALSE(contient(d, "profil"));
    EXPECT_TRUE(contient(d, "<h2>Logiciels réinstallés (2 sur 3)</h2><table><tr><td><b>Firefox</b></td><td>Installé"
                            "</td></tr><tr><td><b>VideoLAN.VLC</b></td><td>Déjà présent</td></tr><tr><td><b>7-Zip</b>"
                            "</td><td>Échec — code 5</td></tr></table>"));
    EXPECT_TRUE(contient(d, "<h2>À réinstaller à la main (1)</h2><p class=\"mut\">Logiciels de l'ancien PC sans paquet "
                            "winget (licences, logiciels métier, versions anciennes).</p><ul class=\"logs\"><li>Sage 50"
                            "</li></ul>"));

    const std::vector<InstallationWinget> echecs = {{"A", "a", "", "", StatutInstallation::Echec, "x"},
                                                    {"B", "b", "", "", StatutInstallation::Echec, "y"}};
    // A list of failures only still produces the section, counting zero successes.
    EXPECT_TRUE(contient(rapport(r, manifeste_essai(), {}, echecs), "<h2>Logiciels réinstallés (0 sur 2)</h2>"));
    // With no installation list the section disappears, just as the account table disappears with
    // no accounts.
    EXPECT_FALSE(contient(rapport(r), "Logiciels réinstallés"));
    EXPECT_FALSE(contient(rapport(RapportRestauration{}), "Comptes de courriel"));
}

TEST(RapportMigration, PlanLinux) {
    RapportRestauration r;
    r.plan = PlanLinux{};
    r.plan->distribution.nom = "Debian GNU/Linux 12";
    // With a Linux plan, the manual list passed here is not shown and the Linux section takes its
    // place. An empty plan yields one placeholder row under a heading that carries the
    // distribution name.
    const std::string vide = rapport(r, manifeste_essai(), {{"Sage 50"}});
    EXPECT_TRUE(contient(vide, "<h2>Logiciels sous Linux (Debian GNU/Linux 12)</h2><table><tr><td colspan=2>Tous les "
                               "logiciels reconnus ont un équivalent installé ou installable.</td></tr></table>"));
    EXPECT_FALSE(contient(vide, "À réinstaller à la main"));
    EXPECT_FALSE(contient(vide, "Non reconnus"));

    // Each plan category gets its own row style: the entry without an equivalent in red with its
    // note, the publisher download with its address, and the built-in one with its label.
    r.plan->sans_equivalent = {EntreePlan{.windows = "Sage 50", .note = "BLOQUANT : logiciel comptable."}};
    r.plan->editeur = {EntreePlan{.label = "Zoom", .windows = "Zoom Workplace", .url = "https://zoom.us/download"}};
    r.plan->inclus = {EntreePlan{.label = "Visionneuse", .windows = "Photos"}};
    r.plan->natifs = {EntreePlan{.label = "LibreOffice", .windows = "Microsoft Office"}};
    // Unrecognised names are escaped, counted and joined with commas in a closing paragraph.
    r.plan->non_reconnus = {"Outil <maison>", "Autre"};
    const std::string d = rapport(r);
    EXPECT_TRUE(contient(d, "<tr><td><b style=\"color:#b3261e\">Sans équivalent</b><br>Sage 50</td><td>point bloquant à "
                            "régler avec le client<div class=\"err\">BLOQUANT : logiciel comptable.</div></td></tr>"
                            "<tr><td><b>À télécharger chez l'éditeur</b><br>Zoom Workplace</td><td><b>Zoom</b> — "
                            "<br><span class=\"err\">https://zoom.us/download</span></td></tr>"
                            "<tr><td><b>Déjà fourni</b><br>Photos</td><td><b>Visionneuse</b> — </td></tr></table>"
                            "<p class=\"mut\">Non reconnus, à examiner (2) : Outil &lt;maison&gt;, Autre</p>"));
    // Native equivalents produce no row, so their label never appears.
    EXPECT_FALSE(contient(d, "LibreOffice"));
}

// After a Linux restoration, its installs are listed with how each ended and,
// for a failure, why; a plan that leaves nothing aside no longer reads as all
// settled once an install failed.
TEST(RapportMigration, LesInstallationsLinuxEtLeursEchecs) {
    RapportRestauration r;
    r.plan = PlanLinux{};
    r.plan->distribution.nom = "Debian GNU/Linux 12";
    // Linux installations go in the tenth argument, after the two empty software lists.
    const auto linux_ = [&](const std::vector<InstallationLinux>& installations) {
        return rapport_migration(r, manifeste_essai(), "Mme Tremblay", "Jean", "", "/home/elodie", "2026-12-13 14:05",
                                 {}, {}, installations);
    };
    using S = StatutInstallation;
    // The counting is the same as for the other installs: an empty label shows the package name,
    // and two of three count as done.
    const std::string d = linux_({{"VLC", "vlc", "apt", S::Installe, ""},
                                  {"", "org.gimp.GIMP", "flatpak", S::DejaPresent, ""},
                                  {"Inkscape", "inkscape", "apt", S::Echec,
                                   "le gestionnaire de paquets a refusé — E: Unable to locate package inkscape"}});
    EXPECT_TRUE(contient(d, "<h2>Logiciels réinstallés (2 sur 3)</h2><table><tr><td><b>VLC</b></td><td>Installé</td>"
                            "</tr><tr><td><b>org.gimp.GIMP</b></td><td>Déjà présent</td></tr><tr><td><b>Inkscape</b>"
                            "</td><td>Échec — le gestionnaire de paquets a refusé — E: Unable to locate package "
                            "inkscape</td></tr></table><h2>Logiciels sous Linux (Debian GNU/Linux 12)</h2><table><tr>"
                            "<td colspan=2>Tous les logiciels reconnus ont un équivalent installable, mais 1 "
                            "installation(s) ont échoué (voir plus haut).</td></tr></table>"))
        << d;
    // Once an install has failed, the all-settled wording is replaced by one that gives the
    // failure count and points back to the install table.
    EXPECT_FALSE(contient(d, "équivalent installé ou installable"));
    // A single successful install keeps the original wording.
    EXPECT_TRUE(contient(linux_({{"VLC", "vlc", "apt", S::Installe, ""}}),
                         "<tr><td colspan=2>Tous les logiciels reconnus ont un équivalent installé ou installable."
                         "</td></tr>"));
}

TEST(RapportMigration, FichiersAbimesEtNonCopies) {
    RapportRestauration r;
    // 61 damaged files exceed the cap of 60 listed items, while the heading still gives the full
    // count.
    for (int i = 0; i < 61; ++i) r.non_intacts.push_back("abime/" + std::to_string(i));
    // The non-copied heading adds the 40 journal entries and the 21 capture errors, 61 in all.
    for (int i = 0; i < 40; ++i) r.journal.push_back("journal/" + std::to_string(i));
    Manifeste m = manifeste_essai();
    for (int i = 0; i < 21; ++i) m.erreurs.push_back("capture/" + std::to_string(i));
    const std::string d = rapport(r, m);
    EXPECT_TRUE(contient(d, "<h2>Fichiers abîmés (61)</h2>"));
    EXPECT_EQ(occurrences(d, "<li>abime/"), 60u);
    EXPECT_TRUE(contient(d, "<h2>Fichiers non copiés (61)</h2>"));
    // Journal entries come first and are all listed. The capture errors fill the 20 places left
    // out of 60, and the last one is folded into an overflow line.
    EXPECT_EQ(occurrences(d, "<li>journal/"), 40u);
    EXPECT_EQ(occurrences(d, "<li>capture/"), 20u);
    EXPECT_LT(d.find("<li>journal/39</li>"), d.find("<li>capture/0</li>"));
    EXPECT_TRUE(contient(d, "<li>capture/19</li><li>… et 1 autre(s)</li></ul>"));
    // The overflow line found above closes the non-copied list, not a list that ends right before
    // that heading.
    EXPECT_FALSE(contient(d, "… et 1 autre(s)</li></ul><h2>Fichiers non"));

    // With 40 + 20 = 60 entries the cap is exactly met, so no overflow line is written.
    m.erreurs.resize(20);
    const std::string soixante = rapport(r, m);
    EXPECT_TRUE(contient(soixante, "<h2>Fichiers non copiés (60)</h2>"));
    EXPECT_FALSE(contient(soixante, "autre(s)"));
    // An empty restoration with the default manifest has no non-copied section.
    EXPECT_FALSE(contient(rapport(RapportRestauration{}), "Fichiers non copiés"));
}

// A password export the capture left out of its element never reached the new
// PC: its line says it stayed on the old PC, not that it travels encrypted.
TEST(RapportMigration, UnExportLaisseSurLAncienPcYEstDitReste) {
    // The same capture error must be reworded for each mode, naming the old PC for a migration and
    // the PC before formatting otherwise.
    const struct {
        std::string mode;
        std::string ligne;
    } cas[] = {
        {"migration",
         "<li>fichiers/Documents/Chrome Passwords (1).csv : non copié : export de mots de passe resté sur l'ancien "
         "PC</li>"},
        {"formatage",
         "<li>fichiers/Documents/Chrome Passwords (1).csv : non copié : export de mots de passe resté sur le PC avant "
         "le formatage</li>"},
    };
    for (const auto& c : cas) {
        RapportRestauration r;
        Manifeste m = manifeste_essai();
        m.mode = c.mode;
        // Only the password export error is reworded; the locked-file error passes through
        // unchanged, and the count covers both.
        m.erreurs = {"fichiers/Documents/Chrome Passwords (1).csv : non copié : export de mots de passe, qui ne voyage "
                     "que chiffré",
                     "fichiers/Documents/verrou.docx : fichier ouvert par un programme"};
        const std::string d = rapport(r, m);
        EXPECT_TRUE(contient(d, "<h2>Fichiers non copiés (2)</h2>")) << c.mode;
        EXPECT_TRUE(contient(d, c.ligne)) << c.mode;
        EXPECT_TRUE(contient(d, "<li>fichiers/Documents/verrou.docx : fichier ouvert par un programme</li>")) << c.mode;
        EXPECT_FALSE(contient(d, "voyage")) << c.mode;
    }
}

// Names read from the migration folder keep their control characters visible,
// each on its one line of the sheet.
TEST(RapportMigration, LesCaracteresDeControleRestentVisibles) {
    RapportRestauration r;
    r.plan = PlanLinux{};
    // The newline and the escape sequence come from a plan entry, and the carriage return and line
    // feed from the manifest's computer name.
    r.plan->web = {EntreePlan{.label = "Logiciel\nÀ FAIRE", .windows = "W\x1b[2J"}};
    Manifeste m = manifeste_essai();
    m.pc = "PC\r\nFAUX";
    const std::string d = rapport(r, m);
    // Each control character shows as a backslash-x escape with two uppercase hex digits, and no
    // raw escape or carriage return is left anywhere in the sheet.
    for (const char* visible : {"PC\\x0D\\x0AFAUX", "Logiciel\\x0AÀ FAIRE", "W\\x1B[2J"})
        EXPECT_TRUE(contient(d, visible)) << visible;
    EXPECT_FALSE(contient(d, "\x1b"));
    EXPECT_FALSE(contient(d, "\r"));
}

TEST(RapportMigration, LesDonneesSontEchappeesEtChromiumLImprime) {
    // One string holding tags, quotes, an ampersand and an apostrophe goes into every text input
    // the report takes, so any field left unescaped would let a literal tag through.
    const std::string piege = "<script>alert(\"x\")</script> & l'autre";
    RapportRestauration r;
    r.lignes = {{piege, piege}};
    r.a_faire = {piege};
    r.comptes = {{piege, piege, piege, piege, piege}};
    r.non_intacts = {piege};
    r.journal = {piege};
    r.plan = PlanLinux{};
    r.plan->distribution.nom = piege;
    r.plan->web = {EntreePlan{.label = piege, .windows = piege, .url = piege, .note = piege}};
    r.plan->non_reconnus = {piege};
    Manifeste m = manifeste_essai();
    m.pc = m.utilisateur = piege;
    m.nb_en_ligne = 1;
    m.en_ligne = {piege};
    const std::string d = rapport_migration(r, m, piege, piege, piege, "/home/" + piege, piege, {{piege}},
                                            {{piege, piege, "", "", StatutInstallation::Echec, piege}});
    EXPECT_FALSE(contient(d, "<script>"));
    // Angle brackets, double quotes and the ampersand become entities; the apostrophe is kept as
    // it is.
    EXPECT_TRUE(contient(d, "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; l'autre"));

    DossierEssai dossier;
    essai::ecrire_fichier(dossier / "rapport.html", d);
    // The HTML checker returns an empty string when it finds no error in the written sheet.
    EXPECT_EQ(essai::erreurs_html(dossier / "rapport.html"), "");
    ASSERT_TRUE(essai::imprimer_pdf(dossier / "rapport.html", dossier / "rapport.pdf"));
    const std::string infos = essai::infos_pdf(dossier / "rapport.pdf");
    // The page must come out in US letter size, 612 by 792 points.
    EXPECT_TRUE(contient(infos, "612 x 792 pts (letter)")) << infos;
    const std::string texte = essai::texte_pdf(dossier / "rapport.pdf");
    // The headings read back from the PDF text show that every section printed, with counts that
    // match the single entry given to each list. The escaped markup reads back as literal text.
    for (const char* titre : {"Rapport de migration", "Éléments transférés", "À faire / à savoir",
                              "Comptes de courriel à reconfigurer", "Logiciels réinstallés (0 sur 1)", "Fichiers abîmés (1)",
                              "Fichiers non copiés (1)", "Signature du client", "<script>alert"})
        EXPECT_TRUE(contient(texte, titre)) << titre;
}

}  // namespace
}  // namespace bv
