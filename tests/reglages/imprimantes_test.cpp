#include "reglages/imprimantes.hpp"

#include <gtest/gtest.h>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"

namespace bv {
namespace {

using essai::Comportement;
using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::FauxProgrammes;
using essai::VariableEnv;

constexpr std::string_view preambule =
    "\xEF\xBB\xBF$ErrorActionPreference='SilentlyContinue'\r\n"
    "$ProgressPreference='SilentlyContinue'\r\n"
    "try{[Console]::OutputEncoding=[Text.Encoding]::UTF8}catch{}\r\n";

TEST(ScriptsImprimantes, TextesExactsAvecUnNomQuiPorteDesApostrophes) {
    EXPECT_EQ(script_imprimante_reseau("Bureau d’Anne's", "HP Universal", "IP_10.0.0.5", "10.0.0.5"),
              "if (Get-Printer | Where-Object { $_.Name -eq 'Bureau d’’Anne''s' }) { 'EXISTE' }\r\n"
              "elseif (Get-PrinterDriver | Where-Object { $_.Name -eq 'HP Universal' }) {\r\n"
              "if (-not (Get-PrinterPort | Where-Object { $_.Name -eq 'IP_10.0.0.5' })) { Add-PrinterPort -Name "
              "'IP_10.0.0.5' -PrinterHostAddress '10.0.0.5' }\r\n"
              "Add-Printer -Name 'Bureau d’’Anne''s' -DriverName 'HP Universal' -PortName 'IP_10.0.0.5'; "
              "if($?){'OK'} else {'ECHEC'}\r\n"
              "} else { 'PILOTE' }");
    EXPECT_EQ(script_imprimante_partagee("\\\\srv\\l'imprimante"),
              "Add-Printer -ConnectionName '\\\\srv\\l''imprimante'; if($?){'OK'}");
    EXPECT_EQ(script_imprimante_defaut("Bureau*"),
              "(Get-CimInstance Win32_Printer | Where-Object { $_.Name -eq 'Bureau*' }) | Invoke-CimMethod "
              "-MethodName SetDefaultPrinter");
    EXPECT_EQ(script_capture_imprimantes, R"(
$def = (Get-CimInstance Win32_Printer -Filter "Default=TRUE").Name
$l = @(Get-Printer | Where-Object { $_.Name -notmatch 'PDF|XPS|OneNote|Fax|Send To|Envoyer|Snagit' } | ForEach-Object {
  $port = Get-PrinterPort -Name $_.PortName
  @{ nom=$_.Name; type=[string]$_.Type; pilote=$_.DriverName; port=$_.PortName; ip=$port.PrinterHostAddress;
     partage=$_.ShareName; serveur=$_.ComputerName; defaut=($_.Name -eq $def) } })
Write-Output '<<<J'
ConvertTo-Json -InputObject $l -Depth 4 -Compress
Write-Output 'J>>>')");
}

TEST(LireImprimantes, LitCeQueConvertToJsonEcrit) {
    const auto liste = lire_imprimantes(
        R"([{"nom":"A","type":"Local","pilote":"P","port":"IP_1","ip":"10.0.0.1","partage":null,"serveur":null,"defaut":true},)"
        R"({"nom":5,"type":"Connection","ip":7,"defaut":"true","autre":[1]},3,"x"])");
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[0], (Imprimante{"A", "Local", "P", "IP_1", "10.0.0.1", std::nullopt, std::nullopt, true}));
    EXPECT_EQ(liste[1], (Imprimante{"", "Connection", "", "", std::nullopt, std::nullopt, std::nullopt, false}));

    EXPECT_EQ(lire_imprimantes(R"({"nom":"Seule","type":"connection"})").size(), 1u);
    for (const std::string_view rien : {"", "null", "\"texte\"", "12", "[{\"nom\":\"A\"", "[] []"})
        EXPECT_TRUE(lire_imprimantes(rien).empty()) << rien;
}

// A fake PowerShell that answers from the script it is handed.
struct FauxPowershell {
    FauxProgrammes faux;
    explicit FauxPowershell(const std::string& reponses) {
        Comportement c;
        c.copier_apres = "-File";
        c.script = "prec=''; for a in \"$@\"; do [ \"$prec\" = '-File' ] && s=\"$a\"; prec=\"$a\"; done\n" + reponses;
        faux.ajouter("powershell", c);
    }
    std::vector<std::string> scripts() const {
        std::vector<std::string> textes;
        for (const auto& a : faux.appels("powershell")) {
            EXPECT_EQ(a.fichier.substr(0, preambule.size()), preambule);
            textes.push_back(a.fichier.substr(preambule.size()));
        }
        return textes;
    }
};

TEST(RestaurerImprimantes, ChaqueIssueDonneSonCompteOuSaTache) {
    VariableEnv systeme("SystemRoot", nullptr);
    FauxPowershell ps(
        "if grep -q 'Pilote manquant' \"$s\"; then echo 'PILOTE OK'; "
        "elif grep -q 'Refusée' \"$s\"; then echo rien; "
        "elif grep -q 'Get-Printer |' \"$s\"; then echo OK; "
        "elif grep -q ConnectionName \"$s\"; then echo OK; fi\n");
    DossierEssai dossier;
    ecrire_fichier(
        dossier / "reglages/imprimantes.json",
        R"([{"nom":"Laser d'Anne","type":"Local","pilote":"HP","port":"IP_1","ip":"10.0.0.1","defaut":true},)"
        R"({"nom":"\\\\srv\\Partagée","type":"Local","pilote":"X","port":"p","ip":null,"defaut":false},)"
        R"({"nom":"USB","type":"Local","pilote":"Y","port":"USB001","ip":null},)"
        R"({"nom":"Pilote manquant","type":"Local","pilote":"Z","port":"IP_2","ip":"10.0.0.2"},)"
        R"({"nom":"Refusée","type":"Local","pilote":"W","port":"IP_3","ip":"10.0.0.3"}])");
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(restaurer_imprimantes_windows(dossier.chemin(), p, a_faire),
              "2 sur 5 installée(s) : Laser d'Anne, \\\\srv\\Partagée");
    EXPECT_EQ(a_faire, (std::vector<std::string>{
                           "Imprimante « USB » (USB) : la brancher ; Windows l'installera.",
                           "Imprimante « Pilote manquant » (10.0.0.2) : installer le pilote « Z », puis l'ajouter.",
                           "Imprimante « Refusée » : ajout impossible, à faire à la main.",
                       }));
    const auto scripts = ps.scripts();
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], script_imprimante_reseau("Laser d'Anne", "HP", "IP_1", "10.0.0.1"));
    EXPECT_EQ(scripts[1], script_imprimante_defaut("Laser d'Anne"));
    EXPECT_EQ(scripts[2], script_imprimante_partagee("\\\\srv\\Partagée"));
    EXPECT_EQ(p.detail(), "Refusée");
}

TEST(RestaurerImprimantes, FichierAbsentOuInvalide) {
    DossierEssai dossier;
    Progression p;
    std::vector<std::string> a_faire;
    EXPECT_EQ(restaurer_imprimantes_windows(dossier.chemin(), p, a_faire), "0 sur 0 installée(s)");
    ecrire_fichier(dossier / "reglages/imprimantes.json", "{pas du json");
    EXPECT_EQ(restaurer_imprimantes_windows(dossier.chemin(), p, a_faire), "0 sur 0 installée(s)");
    EXPECT_TRUE(a_faire.empty());
}

TEST(CaptureImprimantes, EcritLaChargeTelleQuelleOuUneListeVide) {
    VariableEnv systeme("SystemRoot", nullptr);
    DossierEssai travail;
    {
        FauxPowershell ps("printf 'avant\\n<<<J\\n[{\"nom\":\"A\"}]\\nJ>>>\\n'\n");
        auto fichiers = capturer_imprimantes(travail.chemin());
        ASSERT_TRUE(fichiers) << fichiers.erreur();
        EXPECT_EQ(*fichiers, (FichiersGeneres{{travail / "imprimantes.json", "reglages/imprimantes.json"}}));
        EXPECT_EQ(essai::lire_fichier(travail / "imprimantes.json"), "[{\"nom\":\"A\"}]");
        EXPECT_EQ(ps.scripts(), std::vector<std::string>{std::string(script_capture_imprimantes)});
    }
    FauxPowershell muet("");
    ASSERT_TRUE(capturer_imprimantes(travail.chemin()));
    EXPECT_EQ(essai::lire_fichier(travail / "imprimantes.json"), "[]");
}

}  // namespace
}  // namespace bv
