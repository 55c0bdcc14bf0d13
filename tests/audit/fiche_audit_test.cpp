/*
 * Checks that fiche_audit_linux turns an Audit into an HTML sheet: a banner chosen by the verdict,
 * a computer table built from the inventory, the findings, distributions and software sections,
 * and escaping of every text it inserts. Each test fills an Audit by hand, renders it with a
 * machine name and a date, and looks for exact fragments with contient. The helper section cuts
 * one titled block out of the rendered page, so a test can compare that block alone.
 */
#include "audit/fiche_audit.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/navigateur.hpp"

namespace bv {
namespace {

using essai::contient;

// Returns "" when the title is absent and keeps the rest of the page when no "</table>" follows.
// The cut stops just before "</table>", which is why the expected tables below end on "</tr>".
std::string section(const std::string& document, std::string_view titre) {
    const auto debut = document.find("<h2>" + std::string(titre));
    if (debut == std::string::npos) return "";
    const auto fin = document.find("</table>", debut);
    return document.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
}

TEST(FicheAuditLinux, BandeauSelonLeVerdict) {
    // Only the four exact lowercase verdicts get their own colours and sentence, checked together
    // with the style. An empty verdict and "OK" in capitals both fall back to the red colours of
    // the blocking banner.
    const std::pair<const char*, const char*> cas[] = {
        {"ok", "#e3f4e8;color:#1d6b35;font-weight:600;margin-top:14px\">Passage à Linux simple : aucun obstacle détecté."},
        {"warn", "#fff2dc;color:#7a4a10;font-weight:600;margin-top:14px\">Passage à Linux possible, avec des points d'attention."},
        {"inconnu", "#fff2dc;color:#7a4a10;font-weight:600;margin-top:14px\">Audit incomplet : les informations sur le matériel n'ont pas pu être lues."},
        {"block", "#fde4e4;color:#8a1f1f;font-weight:600;margin-top:14px\">Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant."},
        {"", "#fde4e4;color:#8a1f1f"},
        {"OK", "#fde4e4;color:#8a1f1f"},
    };
    for (const auto& [verdict, attendu] : cas) {
        Audit a;
        a.verdict = verdict;
        // The verdict is streamed into the failure message so a failing case names itself.
        EXPECT_TRUE(contient(fiche_audit_linux(a, "PC", "2026-12-13"), attendu)) << verdict;
    }
}

TEST(FicheAuditLinux, TableDeLOrdinateur) {
    Audit a;
    a.inventaire.os_nom = "Windows 10";
    a.inventaire.firmware = "Unknown";
    a.inventaire.schema = "inconnu";
    // With only the OS name, firmware and disk scheme set, the table holds just the Windows and
    // Démarrage rows. The space after "Windows 10" is kept even though nothing follows it.
    const std::string minimal = section(fiche_audit_linux(a, "PC", "d"), "Ordinateur");
    EXPECT_EQ(minimal, "<h2>Ordinateur</h2><table><tr><td>Windows</td><td>Windows 10 </td></tr>"
                       "<tr><td>Démarrage</td><td>Unknown — disque inconnu</td></tr>");

    auto& inv = a.inventaire;
    inv.fabricant = "Dell Inc.";
    inv.modele = "Latitude";
    inv.portable = true;
    inv.cpu = "Intel i5";
    inv.coeurs = 4;
    // 8589934592 bytes must read "8,0 Go", with one decimal and a comma as the separator.
    inv.ram = 8589934592ULL;
    inv.gpus = {{"Intel UHD", "", std::nullopt, false}, {"GeForce", "", std::nullopt, false}};
    // Card names are joined with " ; ", and a card whose last field is true gets " (Wi-Fi)" after
    // its name in the network row.
    inv.reseau = {{"Realtek GbE", "", "10ec", false}, {"Intel AX200", "", "8086", true}};
    const std::string complet = section(fiche_audit_linux(a, "PC", "d"), "Ordinateur");
    for (const char* ligne :
         {"<tr><td>Modèle</td><td>Dell Inc. Latitude (portable)</td></tr>",
          "<tr><td>Processeur</td><td>Intel i5 — 4 cœurs</td></tr>", "<tr><td>Mémoire</td><td>8,0 Go</td></tr>",
          "<tr><td>Graphiques</td><td>Intel UHD ; GeForce</td></tr>",
          "<tr><td>Réseau</td><td>Realtek GbE ; Intel AX200 (Wi-Fi)</td></tr>"})
        EXPECT_TRUE(contient(complet, ligne)) << ligne;
}

TEST(FicheAuditLinux, ConstatsDistributionsEtLogiciels) {
    Audit a;
    a.verdict = "block";
    // Severity picks the label and colour: "block" gives red Bloquant, "warn" gives orange
    // Attention, and any other value, here "autre", gives grey Info. The action and subject lines
    // appear only when they are non-empty.
    a.constats = {{"a", "block", "Titre B", "Détail B", "Agir", "Sujet"},
                  {"b", "warn", "Titre W", "Détail W", "", ""},
                  {"c", "autre", "Titre I", "Détail I", "", ""}};
    a.distributions = {{"Linux Mint (XFCE)", "Léger."}};
    // A "same" entry lists its target labels separated by commas. A "none" entry shows its note in
    // an err block. An unknown status such as "bizarre" reads "Non reconnu : à examiner". The
    // section title counts all three entries.
    a.logiciels = {{"Firefox", "same", {{"natif", "firefox", "Firefox"}, {"flatpak", "x", "Firefox (Flatpak)"}}, ""},
                   {"Sage 50", "none", {}, "BLOQUANT : aucun équivalent."},
                   {"Truc", "bizarre", {}, ""}};
    const std::string d = fiche_audit_linux(a, "PC", "d");
    EXPECT_TRUE(contient(d, "<h2>Points relevés</h2><table>"
                            "<tr><td><b style=\"color:#b3261e\">Bloquant</b><br>Titre B</td><td>Détail B<br><b>À faire :"
                            "</b> Agir<div class=\"err\">Sujet</div></td></tr>"
                            "<tr><td><b style=\"color:#b06000\">Attention</b><br>Titre W</td><td>Détail W</td></tr>"
                            "<tr><td><b style=\"color:#5b6475\">Info</b><br>Titre I</td><td>Détail I</td></tr></table>"));
    EXPECT_TRUE(contient(d, "<h2>Distributions conseillées</h2><ul><li><b>Linux Mint (XFCE)</b> — Léger.</li></ul>"));
    EXPECT_TRUE(contient(d, "<h2>Logiciels (3)</h2><table><tr><th>Sous Windows</th><th>Sous Linux</th></tr>"
                            "<tr><td>Firefox</td><td><b style=\"color:#1d6b35\">Le même logiciel existe sous Linux</b> : "
                            "Firefox, Firefox (Flatpak)</td></tr>"
                            "<tr><td>Sage 50</td><td><b style=\"color:#b3261e\">Aucun équivalent : point bloquant</b>"
                            "<div class=\"err\">BLOQUANT : aucun équivalent.</div></td></tr>"
                            "<tr><td>Truc</td><td><b style=\"color:#1d6b35\">Non reconnu : à examiner</b></td></tr>"));
    // This rendering must contain no element of class "sig", and its last paragraph must come
    // straight before the footer div.
    EXPECT_FALSE(contient(d, "class=\"sig\""));
    EXPECT_TRUE(contient(d, "avant d'effacer Windows.</p><div class=\"pied\">"));

    // A default Audit leaves the three sections out entirely rather than rendering them empty.
    const std::string vide = fiche_audit_linux(Audit{}, "PC", "d");
    for (const char* absent : {"Points relevés", "Distributions conseillées", "<h2>Logiciels"})
        EXPECT_FALSE(contient(vide, absent)) << absent;
}

TEST(FicheAuditLinux, LesDonneesSontEchappees) {
    Audit a;
    a.verdict = "warn";
    // The same hostile text goes into every inserted field, including the machine name and the
    // date. The expected output escapes <, >, " and &, but leaves the apostrophe as it is.
    const std::string piege = "<script>alert(\"x\")</script> & l'autre";
    a.constats = {{"x", "warn", piege, piege, piege, piege}};
    a.distributions = {{piege, piege}};
    a.logiciels = {{piege, "same", {{"natif", "x", piege}}, piege}};
    a.inventaire.os_nom = piege;
    a.inventaire.gpus = {{piege, "", std::nullopt, false}};
    a.inventaire.reseau = {{piege, "", "10ec", true}};
    const std::string d = fiche_audit_linux(a, piege, piege);
    EXPECT_FALSE(contient(d, "<script>"));
    EXPECT_FALSE(contient(d, "\"x\""));
    EXPECT_TRUE(contient(d, "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; l'autre"));

    essai::DossierEssai dossier;
    essai::ecrire_fichier(dossier / "fiche.html", d);
    // The saved sheet must also pass essai::erreurs_html with an empty result.
    EXPECT_EQ(essai::erreurs_html(dossier / "fiche.html"), "");
}

}  // namespace
}  // namespace bv
