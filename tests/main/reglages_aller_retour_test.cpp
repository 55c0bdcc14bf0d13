/*
 * Runs a full capture of a simulated Windows profile into a migration folder, then a Windows
 * restore from that folder. Scripted fakes stand in for netsh, winget and PowerShell and record
 * every call they receive. The fixture points TMPDIR and XDG_RUNTIME_DIR at a private folder and
 * installs the fakes in SetUp. Its capturer builds capture options from the test profile's
 * catalogue. The tests check stored files against the stored control hashes, decrypt Wi-Fi files
 * with a Python reference, scan folders for keys in clear, and inspect what the restore handed to
 * each fake.
 */
#include <gtest/gtest.h>

#include <set>

#include "audit/audit.hpp"
#include "capture/session.hpp"
#include "commun/chemins.hpp"
#include "elements/catalogue.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_windows.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "logiciels/inventaire.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::FauxProgrammes;
using essai::lire_fichier;
using essai::sortie_de;
using essai::VariableEnv;
namespace fs = std::filesystem;

// A Python decryption script run as a separate command, so the stored Wi-Fi files are read by an
// implementation other than the program's own.
const std::string reference = std::string("/usr/bin/python3 ") + BV_SOURCES + "/tests/secret/chiffre_reference.py";
// The capture and the restore get this dashed form, while the decryptions below pass "K7QF3MZD",
// so both spellings must derive the same key.
const std::string code = "K7QF-3MZD";

// The name is inserted raw, so callers pass it already XML-escaped, as the Café entry does with
// &apos;. Every key starts with "cle-secrete-", which is the marker cles_en_clair searches for.
std::string profil_wifi(std::string_view nom, std::string_view cle) {
    return std::string(R"(<?xml version="1.0"?>
<WLANProfile xmlns="http://www.microsoft.com/networking/WLAN/profile/v1">
	<name>)") + std::string(nom) + R"(</name>
	<SSIDConfig><SSID><name>)" + std::string(nom) + R"(</name></SSID></SSIDConfig>
	<connectionType>ESS</connectionType>
	<connectionMode>auto</connectionMode>
	<MSM><security><authEncryption><authentication>WPA2PSK</authentication><encryption>AES</encryption>
	<useOneX>false</useOneX></authEncryption>
	<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>)" + std::string(cle) +
           R"(</keyMaterial></sharedKey></security></MSM>
</WLANProfile>
)";
}

// File names as the netsh export writes them: one has an apostrophe and an accented letter, one
// has a space. Each is stored under secrets/wifi as the same name plus ".chiffre".
const std::vector<std::pair<std::string, std::string>> reseaux = {
    {"Wi-Fi-Maison.xml", profil_wifi("Maison", "cle-secrete-maison-1")},
    {"Wi-Fi-Café d'Ana.xml", profil_wifi("Café d&apos;Ana", "cle-secrete-cafe-2")},
    {"Wi-Fi-Bureau 5G.xml", profil_wifi("Bureau 5G", "cle-secrete-bureau-3")},
};

// The printer list the fake PowerShell returns between <<<J and J>>>: one local IP printer set as
// default, and one connection to a shared printer on a server. The capture must store it byte for
// byte, and the restore must turn it into Add-Printer calls.
const std::string imprimantes_json =
    R"([{"nom":"HP LaserJet Bureau","type":"Local","pilote":"HP Universal Printing PCL 6","port":"IP_192.168.1.50",)"
    R"("ip":"192.168.1.50","partage":null,"serveur":null,"defaut":true},)"
    R"({"nom":"\\\\SERVEUR\\Canon","type":"Connection","pilote":"Canon Generic Plus UFR II","port":"nul:",)"
    R"("ip":null,"partage":"Canon","serveur":"SERVEUR","defaut":false}])";

// netsh exports the three profiles into "folder=", and keeps a copy of each
// profile it is asked to add.
void faux_netsh(FauxProgrammes& faux) {
    // Builds a shell loop over every argument. On "folder=" it strips the prefix to get the export
    // directory.
    std::string script = "for a in \"$@\"; do case \"$a\" in\n  folder=*) d=\"${a#folder=}\"\n";
    for (std::size_t i = 0; i < reseaux.size(); ++i) {
        // The profile XML is written once into the fake's folder, so the script only copies files
        // and never has to quote XML in shell.
        ecrire_fichier(faux.dossier() / ("reponses/wifi" + std::to_string(i)), reseaux[i].second);
        script += "    cp \"$D/reponses/wifi" + std::to_string(i) + "\" \"$d/" + reseaux[i].first + "\"\n";
    }
    // On "filename=" the profile netsh is asked to add is copied to a ".ajoute" file. The test
    // later collects these from appels/netsh to compare them with what was sent.
    script += "    ;;\n  filename=*) cp \"${a#filename=}\" \"$f.ajoute\" ;;\nesac; done";
    faux.ajouter("netsh", {.script = script});
}

// Quotes text for sh: the whole text goes between single quotes, and each inner ' becomes '\''
// (close, escaped quote, reopen). For example, Café d'Ana becomes 'Café d'\''Ana'.
std::string cite(const std::string& texte) {
    std::string sortie = "'";
    for (const char c : texte) sortie += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sortie + "'";
}

// No byte of a Wi-Fi key in clear under `racine`.
std::vector<std::string> cles_en_clair(const fs::path& racine) {
    std::vector<std::string> trouves;
    std::error_code ec;
    // The error_code overloads stop the walk at the first error instead of throwing, so entries
    // after an unreadable one are not scanned.
    for (auto it = fs::recursive_directory_iterator(racine, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string contenu = lire_fichier(it->path());
        // Only the shared prefix is matched, which is enough to catch any of the three keys; paths
        // are returned so a failure names the offending file.
        if (contenu.find("cle-secrete-") != std::string::npos) trouves.push_back(it->path().string());
    }
    return trouves;
}

// temporaire is declared before tmpdir and runtime because their initialisers read its path, and
// members are built in declaration order.
struct AllerRetourReglages : ::testing::Test {
    FauxProgrammes faux;
    DossierEssai temporaire{"bv-tmp"};
    VariableEnv tmpdir{"TMPDIR", temporaire.chemin().c_str()};
    VariableEnv runtime{"XDG_RUNTIME_DIR", temporaire.chemin().c_str()};
    VariableEnv racine{"SystemRoot", "/nulle-part"};
    VariableEnv ordinateur{"COMPUTERNAME", "PC-ANA"};
    essai::ProfilWindows profil;
    DossierEssai migration{"bv-migration"};

    // The fake PowerShell picks its reply by a substring of the script it runs: printer install,
    // registry uninstall list, or printer listing.
    void SetUp() override {
        faux_netsh(faux);
        essai::ajouter_faux_winget(faux, essai::liste_winget_francaise());
        essai::ajouter_faux_powershell(faux, {{"Add-Printer", "OK\r\n"},
                                              {"CurrentVersion\\Uninstall", essai::sortie_registre_powershell()},
                                              {"Get-Printer |", "<<<J\n" + imprimantes_json + "\nJ>>>\n"}});
    }

    // A nullopt code runs the capture with no protection code, as in the second test.
    ResultatCapture capturer(std::optional<std::string> code_capture) {
        OptionsCapture options;
        options.elements = catalogue_elements(profil.chemin(), true);
        options.dossier_profil = profil.chemin();
        options.client = "Client";
        options.technicien = "Tech";
        options.code = std::move(code_capture);
        Progression progression;
        return capturer_vers_dossier(options, progression, migration.chemin());
    }
};

TEST_F(AllerRetourReglages, CaptureDuProfilDeLaSessionPuisRestaurationWindows) {
    const auto rapport = capturer(code);
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_TRUE(rapport->manifeste.erreurs.empty()) << rapport->manifeste.erreurs.front();

    // Every generated file at its place, with its hash.
    const auto controle = essai::controle_stocke(migration.chemin());
    // Every file the capture generates, plus one encrypted file per network. Each must appear in
    // the control file, and its hash must equal b3sum of the file on disk.
    std::set<std::string> attendus = {"reglages/logiciels.json", "reglages/profil-ostaro.json",
                                      "reglages/imprimantes.json", "reglages/fond/fond_ecran.jpg",
                                      "reglages/audit-linux.json", "Passage a Linux - audit.html",
                                      "reglages/audit-sondes.json"};
    for (const auto& [nom, xml] : reseaux) attendus.insert("secrets/wifi/" + nom + ".chiffre");
    for (const auto& relatif : attendus) {
        ASSERT_TRUE(controle.contains(relatif)) << relatif;
        EXPECT_EQ(controle.at(relatif), essai::b3sum(joindre_relatif(migration.chemin(), relatif))) << relatif;
    }
    EXPECT_EQ(lire_fichier(migration / "reglages/imprimantes.json"), imprimantes_json);
    EXPECT_EQ(lire_inventaire_logiciels(migration.chemin()).manuels.size(), 4u);
    EXPECT_EQ(lire_fichier(migration / "reglages/audit-sondes.json"), "{}");
    const auto audit = lire_audit(lire_fichier(migration / "reglages/audit-linux.json"));
    ASSERT_TRUE(audit) << audit.erreur();
    EXPECT_EQ(audit->verdict, "inconnu");
    // The registry programs without noise, matched on the old PC.
    EXPECT_EQ(audit->logiciels.size(), 8u);
    EXPECT_EQ(audit->logiciels.front().windows, "Adobe Photoshop 2023");
    EXPECT_NE(lire_fichier(migration / "Passage a Linux - audit.html").find("<html"), std::string::npos);

    // The Wi-Fi profiles open with the code (as typed, normalised) through tools of their own, and no
    // key is left in clear anywhere.
    for (const auto& [nom, xml] : reseaux) {
        const auto chiffre = migration / ("secrets/wifi/" + nom + ".chiffre");
        // The reference takes the salt through argv, which cannot carry a NUL byte (one salt in
        // sixteen holds one): such a file is opened by the program's own reader instead.
        if (lire_fichier(chiffre).substr(7, 16).find('\0') != std::string::npos) {
            const auto clair = dechiffrer("K7QF3MZD", lire_fichier(chiffre));
            ASSERT_TRUE(clair) << nom;
            EXPECT_EQ(*clair, xml) << nom;
            continue;
        }
        int statut = 1;
        // The path is quoted with cite because one file name holds an apostrophe; statut receives
        // the script's exit status.
        const auto clair = sortie_de(reference + " dechiffrer " + cite(chiffre.string()) + " K7QF3MZD", &statut);
        EXPECT_EQ(statut, 0) << nom;
        EXPECT_EQ(clair, xml) << nom;
    }
    // Both the temporary folder and the migration folder are scanned once the capture has
    // returned.
    EXPECT_EQ(cles_en_clair(temporaire.chemin()), std::vector<std::string>{});
    EXPECT_EQ(cles_en_clair(migration.chemin()), std::vector<std::string>{});
    // No entry whose name starts with "qmx_" may remain in the temporary folder after the capture.
    for (const auto& e : fs::directory_iterator(temporaire.chemin()))
        EXPECT_FALSE(nom_de_fichier(e.path()).starts_with("qmx_")) << e.path();

    // The Windows restore hands the profiles, the printers and the software list
    // to the programs that put them back.
    DossierEssai cible{"bv-cible"};
    int statut = 1;
    // The restore runs as a separate process of the program into an empty target folder; stderr is
    // merged so a failure prints the whole log.
    const auto sortie = sortie_de(std::string(BV_PROGRAMME) + " --essai-restaurer '" + migration.chemin().string() +
                                      "' '" + cible.chemin().string() + "' " + code + " 2>&1",
                                  &statut);
    EXPECT_EQ(statut, 0) << sortie;
    std::vector<std::string> ajoutes;
    // Only calls whose second argument is "add" are checked, and every such call must end with
    // user=all. Calls with fewer than three arguments are skipped.
    for (const auto& appel : faux.appels("netsh")) {
        if (appel.arguments.size() < 3 || appel.arguments[1] != "add") continue;
        EXPECT_EQ(appel.arguments.back(), "user=all");
    }
    // Multisets compare content regardless of order, so each of the three profiles must reach
    // netsh exactly once and unchanged.
    std::multiset<std::string> recus, envoyes;
    for (const auto& e : fs::directory_iterator(faux.dossier() / "appels/netsh"))
        if (e.path().extension() == ".ajoute") recus.insert(lire_fichier(e.path()));
    for (const auto& [nom, xml] : reseaux) envoyes.insert(xml);
    EXPECT_EQ(recus, envoyes);
    EXPECT_NE(sortie.find("3 réseau(x) ajouté(s) : "), std::string::npos) << sortie;

    std::vector<std::string> scripts;
    // appel.fichier holds the text of the script each PowerShell call ran, which the lambda
    // searches.
    for (const auto& appel : faux.appels("powershell")) scripts.push_back(appel.fichier);
    const auto un_script_contient = [&](std::string_view texte) {
        return std::any_of(scripts.begin(), scripts.end(),
                           [&](const std::string& s) { return s.find(texte) != std::string::npos; });
    };
    EXPECT_TRUE(un_script_contient("Add-Printer -ConnectionName '\\\\SERVEUR\\Canon'"));
    EXPECT_TRUE(un_script_contient("-PrinterHostAddress '192.168.1.50'"));
    EXPECT_TRUE(un_script_contient("SetDefaultPrinter"));
    EXPECT_NE(sortie.find("Logiciels sans paquet winget (4)"), std::string::npos) << sortie;
    // The restore decrypted the profiles to hand them to netsh, yet the temporary folder must
    // again hold no key.
    EXPECT_EQ(cles_en_clair(temporaire.chemin()), std::vector<std::string>{});
}

// Without a code, the Wi-Fi element is skipped and logged, while the other elements such as
// printers are still captured.
TEST_F(AllerRetourReglages, SansCodeAucunSecretWifiEtLeJournalDitPourquoi) {
    const auto rapport = capturer(std::nullopt);
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_FALSE(fs::exists(migration / "secrets"));
    const auto& erreurs = rapport->manifeste.erreurs;
    EXPECT_NE(std::find(erreurs.begin(), erreurs.end(),
                        "Réseaux Wi-Fi et leurs mots de passe : code de protection requis pour les mots de passe Wi-Fi"),
              erreurs.end());
    // netsh is never run, so no clear profile ever reaches the disk.
    EXPECT_TRUE(faux.appels("netsh").empty());
    EXPECT_TRUE(fs::exists(migration / "reglages/imprimantes.json"));
    EXPECT_EQ(cles_en_clair(temporaire.chemin()), std::vector<std::string>{});
}

// A netsh cut short stores nothing, and the capture's log (its end page and
// sheet) says why no network follows.
TEST_F(AllerRetourReglages, ExportWifiInterrompuDitDansLeJournal) {
    // This netsh writes a partial profile holding a key into the export folder, then kills its own
    // shell with SIGKILL. The capture must report signal 9 and leave that file behind nowhere.
    faux.ajouter("netsh", {.script = "for a in \"$@\"; do case \"$a\" in folder=*) printf '<WLANProfile><keyMaterial>"
                                     "cle-secrete-1' > \"${a#folder=}/Wi-Fi-A.xml\"; kill -KILL $$;; esac; done"});
    const auto rapport = capturer(code);
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_FALSE(fs::exists(migration / "secrets"));
    const auto& erreurs = rapport->manifeste.erreurs;
    EXPECT_NE(std::find(erreurs.begin(), erreurs.end(),
                        "Réseaux Wi-Fi et leurs mots de passe : export par netsh interrompu (arrêté par le signal 9), "
                        "aucun réseau sauvegardé"),
              erreurs.end());
    EXPECT_EQ(cles_en_clair(temporaire.chemin()), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
