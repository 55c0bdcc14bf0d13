/*
 * Runs the program's "--essai-audit" mode as a shell child and checks what it prints, its exit
 * status and the HTML sheet it writes. Each entry of the machines table is one probe folder under
 * the sources' tests/audit/sondes, with its expected verdict, findings and advised distributions.
 * Other tests cover a run with no probe folder, where the programs list comes from a fake
 * PowerShell registry query, and a sheet that cannot be written. The last test prints one sheet to
 * PDF and checks the paper size and the section titles.
 */
#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/faux_windows.hpp"
#include "kit/navigateur.hpp"

namespace bv {
namespace {

using essai::contient;

using essai::DossierEssai;
using essai::lire_fichier;
using essai::sortie_de;
namespace fs = std::filesystem;

// The path is fixed when the tests are compiled, from BV_SOURCES, so the tests run wherever the
// sources are.
const fs::path sondes = fs::path(BV_SOURCES) / "tests/audit/sondes";

std::string lancer(const std::string& arguments, const fs::path& dossier, int* code) {
    // The shell first moves into the given folder, so a relative sheet name such as "fiche.html"
    // or the default one lands there. stderr is merged into the returned text so failure messages
    // can be compared too. Arguments are pasted as they are, so callers single-quote each path.
    return sortie_de("cd '" + dossier.string() + "' && " BV_PROGRAMME " --essai-audit " + arguments + " 2>&1", code);
}

// The names of the advised distributions, as the sheet lists them.
std::vector<std::string> noms_conseilles(const std::string& html) {
    std::vector<std::string> noms;
    const auto debut = html.find("<h2>Distributions conseillées</h2><ul>");
    // Without the section header the list is empty, so a sheet missing the section only matches an
    // expected empty list.
    if (debut == std::string::npos) return noms;
    const auto fin = html.find("</ul>", debut);
    // Each "<li><b>" found before the list's "</ul>" gives one name: it starts 7 characters on,
    // past the tag, and runs up to the next "</b>". For example, "<li><b>Zorin OS</b>" gives
    // "Zorin OS". A search that finds nothing returns npos, which is never below fin, so that ends
    // the loop.
    for (auto i = html.find("<li><b>", debut); i < fin; i = html.find("<li><b>", i + 1))
        noms.push_back(html.substr(i + 7, html.find("</b>", i) - i - 7));
    return noms;
}

// Each machine's verdict, findings and advice, worked out by hand from its probe files.
struct Machine {
    // The probe folder's name under sondes, also used as the sheet's file stem.
    const char* dossier;
    // The expected output before the "Rapport : " line, each line ending in a newline.
    const char* sortie;
    std::vector<std::string> distributions;
};

// In these entries the verdict follows the worst finding: any [block] gives "bloqué", only [warn]
// gives "possible, avec des points d'attention", and only [info] gives "simple". Findings are
// listed block, then warn, then info.
const Machine machines[] = {
    {"bureau-nvidia",
     "Passage à Linux possible, avec des points d'attention.\n"
     "  [warn] Secure Boot actif\n"
     "  [warn] Démarrage rapide de Windows actif\n"
     "  [info] Windows 10 : fin de support\n"
     "  [info] 1 imprimante(s) à vérifier\n"
     "  [info] Carte NVIDIA récente : pilote 580 disponible\n"
     "  [info] Wi-Fi Intel : géré nativement\n",
     {"Linux Mint (Cinnamon)", "Zorin OS", "Bazzite"}},
    {"portable-broadcom",
     "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant.\n"
     "  [block] BitLocker actif : disque chiffré\n"
     "  [block] Wi-Fi Broadcom : ne fonctionnera pas immédiatement\n"
     "  [block] Wi-Fi incertain et aucune carte Ethernet\n"
     "  [warn] Secure Boot actif\n"
     "  [warn] Espace libre insuffisant pour un dual-boot (30 Go)\n"
     "  [info] Graphiques Intel : gérés nativement\n",
     {"Linux Mint (Cinnamon)", "Zorin OS", "Linux Mint (XFCE)"}},
    {"vieux-32bits",
     "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant.\n"
     "  [block] Espace libre insuffisant pour un dual-boot (12 Go)\n"
     "  [warn] Processeur 32 bits : choix de distributions très restreint\n"
     "  [warn] Mémoire vive très limitée (1,0 Go)\n"
     "  [info] Windows 7 : fin de support\n"
     "  [info] Graphiques Intel : gérés nativement\n"
     "  [info] Wi-Fi Intel : géré nativement\n",
     {"MX Linux (32 bits)", "antiX", "Debian stable (32 bits)"}},
    {"machine-virtuelle",
     "Passage à Linux simple : aucun obstacle détecté.\n"
     "  [info] Mémoire vive limitée (4,0 Go)\n"
     "  [info] Carte graphique virtuelle\n",
     {"Linux Mint (XFCE)", "Linux Mint (Cinnamon)", "Zorin OS"}},
    {"raid-optimus",
     "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant.\n"
     "  [block] Intel RST / VMD actif : le disque sera invisible pour Linux\n"
     "  [warn] Secure Boot actif\n"
     "  [warn] Démarrage rapide de Windows actif\n"
     "  [warn] Portable NVIDIA Optimus (double carte graphique)\n"
     "  [warn] Wi-Fi Qualcomm : support à vérifier\n"
     "  [info] 2 imprimante(s) à vérifier\n"
     "  [info] Graphiques Intel : gérés nativement\n"
     "  [info] Carte NVIDIA récente : pilote 570+ disponible\n",
     {"Linux Mint (Cinnamon)", "Zorin OS", "Bazzite"}},
};

TEST(EssaiAudit, ChaqueMachineDonneSonVerdictSesConstatsEtSesConseils) {
    DossierEssai ici;
    for (const auto& m : machines) {
        const fs::path fiche = ici / (std::string(m.dossier) + ".html");
        int code = -1;
        const std::string sortie = lancer("'" + (sondes / m.dossier).string() + "' '" + fiche.string() + "'", ici.chemin(), &code);
        EXPECT_EQ(code, 0) << m.dossier;
        // The report line repeats the sheet path exactly as it was passed.
        EXPECT_EQ(sortie, std::string(m.sortie) + "Rapport : " + fiche.string() + "\n") << m.dossier;
        EXPECT_EQ(noms_conseilles(lire_fichier(fiche)), m.distributions) << m.dossier;
        // An empty text from erreurs_html means the sheet has no HTML errors.
        EXPECT_EQ(essai::erreurs_html(fiche), "") << m.dossier;
    }
    // The programs of software.txt reach the sheet, noise left out.
    const std::string bureau = lire_fichier(ici / "bureau-nvidia.html");
    EXPECT_TRUE(contient(bureau, "<h2>Logiciels (3)</h2>"));
    EXPECT_TRUE(contient(bureau, "<td>Mozilla Firefox (x64 fr)</td>"));
    EXPECT_FALSE(contient(bureau, "Redistributable"));
}

TEST(EssaiAudit, SansDossierDeSondes) {
    DossierEssai ici;
    // This machine's programs come from the Windows registry listing.
    essai::FauxProgrammes faux;
    // SystemRoot points to a folder that does not exist, so no hardware information can be read on
    // this machine.
    essai::VariableEnv racine("SystemRoot", "/nulle-part");
    essai::ajouter_faux_powershell(faux, {{"CurrentVersion\\Uninstall", essai::sortie_registre_powershell()}});
    int code = -1;
    // With no arguments the sheet takes its default name in the working folder, which lancer sets
    // to ici.
    std::string sortie = lancer("", ici.chemin(), &code);
    EXPECT_EQ(code, 0);
    // Unreadable hardware information still gives status 0: the audit says it is incomplete but
    // still writes its sheet.
    EXPECT_EQ(sortie, "Audit incomplet : les informations sur le matériel n'ont pas pu être lues.\n"
                      "Rapport : audit-linux-essai.html\n");
    const std::string fiche = lire_fichier(ici / "audit-linux-essai.html");
    EXPECT_TRUE(contient(fiche, "<h1>Passage à Linux — audit</h1>"));
    EXPECT_TRUE(contient(fiche, "<td>Mozilla Firefox (x64 fr)</td>"));
    EXPECT_TRUE(contient(fiche, "<td>Sage 100c Comptabilité</td>"));
    EXPECT_FALSE(contient(fiche, "Redistributable"));
    EXPECT_FALSE(contient(fiche, "Management Engine"));

    // An empty probe-folder argument behaves like no folder at all, while the sheet still goes to
    // the path that was given.
    sortie = lancer("'' '" + (ici / "autre.html").string() + "'", ici.chemin(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(contient(sortie, "Rapport : " + (ici / "autre.html").string() + "\n"));
    EXPECT_TRUE(fs::exists(ici / "autre.html"));

    // Probe files missing altogether read as empty texts; a sheet that cannot be
    // written is said so, and the mode fails.
    sortie = lancer("'" + (ici / "absent").string() + "' '" + (ici / "absent/x.html").string() + "'", ici.chemin(), &code);
    // The sheet's parent folder "absent" does not exist, so the write fails. The message carries
    // the system's error text in French.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(sortie, "Audit incomplet : les informations sur le matériel n'ont pas pu être lues.\n"
                      "Échec : Écriture impossible (" + (ici / "absent/x.html").string() +
                          ") : Aucun fichier ou dossier de ce nom\n");
}

TEST(EssaiAudit, ChromiumImprimeLaFicheSurDuPapierLettre) {
    DossierEssai ici;
    int code = -1;
    lancer("'" + (sondes / "raid-optimus").string() + "' fiche.html", ici.chemin(), &code);
    ASSERT_EQ(code, 0);
    // Asserted so that the PDF checks below never read a file that was not printed.
    ASSERT_TRUE(essai::imprimer_pdf(ici / "fiche.html", ici / "fiche.pdf"));
    const std::string infos = essai::infos_pdf(ici / "fiche.pdf");
    // 612 × 792 points is the Letter page size, as the PDF information reports it.
    EXPECT_TRUE(contient(infos, "612 x 792 pts (letter)")) << infos;
    const std::string texte = essai::texte_pdf(ici / "fiche.pdf");
    for (const char* titre : {"Passage à Linux — audit", "Passage à Linux bloqué en l'état", "Ordinateur",
                              "Points relevés", "Distributions conseillées", "Logiciels (2)", "Brenvik Vodezevur 3.0.0"})
        EXPECT_TRUE(contient(texte, titre)) << titre;
}

}  // namespace
}  // namespace bv
