#include "reglages/imprimantes.hpp"

#include "commun/chemins.hpp"
#include "commun/json_strict.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "reglages/utilitaires.hpp"
#include "commun/processus.hpp"

namespace bv {

namespace {

using Genre = LecteurJson::Genre;

Statut lire_texte_souple(LecteurJson& l, std::string& sortie) {
    if (l.suivant() == Genre::texte) return l.lire_texte(sortie);
    sortie.clear();
    return l.ignorer();
}

Statut lire_texte_optionnel(LecteurJson& l, std::optional<std::string>& sortie) {
    sortie.reset();
    if (l.suivant() != Genre::texte) return l.ignorer();
    std::string t;
    auto s = l.lire_texte(t);
    if (s) sortie = std::move(t);
    return s;
}

Statut lire_une(LecteurJson& l, Imprimante& p) {
    return pour_chaque_membre(l, "an object", [&](std::string cle) -> Statut {
        if (cle == "nom") return lire_texte_souple(l, p.nom);
        if (cle == "type") return lire_texte_souple(l, p.type);
        if (cle == "pilote") return lire_texte_souple(l, p.pilote);
        if (cle == "port") return lire_texte_souple(l, p.port);
        if (cle == "ip") return lire_texte_optionnel(l, p.ip);
        if (cle == "partage") return lire_texte_optionnel(l, p.partage);
        if (cle == "serveur") return lire_texte_optionnel(l, p.serveur);
        if (cle == "defaut") {
            if (l.suivant() == Genre::booleen) return l.lire_booleen(p.defaut);
            p.defaut = false;
            return l.ignorer();
        }
        return l.ignorer();
    });
}

}  // namespace

std::vector<Imprimante> lire_imprimantes(std::string_view texte) {
    LecteurJson l(texte);
    std::vector<Imprimante> liste;
    Statut s;
    switch (l.suivant()) {
        case Genre::objet: s = lire_une(l, liste.emplace_back()); break;
        case Genre::tableau:
            s = pour_chaque_element(l, "a sequence", [&]() -> Statut {
                if (l.suivant() != Genre::objet) return l.ignorer();
                return lire_une(l, liste.emplace_back());
            });
            break;
        default: return {};
    }
    if (!s || !l.terminer()) return {};
    return liste;
}

const std::string_view script_capture_imprimantes =
    "\n"
    "$def = (Get-CimInstance Win32_Printer -Filter \"Default=TRUE\").Name\n"
    "$l = @(Get-Printer | Where-Object { $_.Name -notmatch 'PDF|XPS|OneNote|Fax|Send To|Envoyer|Snagit' } | "
    "ForEach-Object {\n"
    "  $port = Get-PrinterPort -Name $_.PortName\n"
    "  @{ nom=$_.Name; type=[string]$_.Type; pilote=$_.DriverName; port=$_.PortName; "
    "ip=$port.PrinterHostAddress;\n"
    "     partage=$_.ShareName; serveur=$_.ComputerName; defaut=($_.Name -eq $def) } })\n"
    "Write-Output '<<<J'\n"
    "ConvertTo-Json -InputObject $l -Depth 4 -Compress\n"
    "Write-Output 'J>>>'";

Resultat<FichiersGeneres> capturer_imprimantes(const fs::path& dossier_travail) {
    const auto [code, sortie] = executer_powershell(script_capture_imprimantes);
    (void)code;
    const std::string charge = extraire_entre_marqueurs(sortie).value_or("[]");
    const fs::path fichier = dossier_travail / "imprimantes.json";
    if (auto s = ecrire_fichier_entier(fichier, charge); !s) return echec(s.erreur());
    return FichiersGeneres{{fichier, "reglages/imprimantes.json"}};
}

std::string script_imprimante_partagee(std::string_view nom) {
    return remplir("Add-Printer -ConnectionName {}; if($?){'OK'}", {litteral_powershell(nom)});
}

std::string script_imprimante_reseau(std::string_view nom, std::string_view pilote, std::string_view port,
                                     std::string_view ip) {
    const std::string n = litteral_powershell(nom), d = litteral_powershell(pilote), p = litteral_powershell(port),
                      a = litteral_powershell(ip);
    return "if (Get-Printer | Where-Object { $_.Name -eq " + n + " }) { 'EXISTE' }\r\n" +
           "elseif (Get-PrinterDriver | Where-Object { $_.Name -eq " + d + " }) {\r\n" +
           "if (-not (Get-PrinterPort | Where-Object { $_.Name -eq " + p + " })) { Add-PrinterPort -Name " + p +
           " -PrinterHostAddress " + a + " }\r\n" + "Add-Printer -Name " + n + " -DriverName " + d + " -PortName " + p +
           "; if($?){'OK'} else {'ECHEC'}\r\n" + "} else { 'PILOTE' }";
}

std::string script_imprimante_defaut(std::string_view nom) {
    return "(Get-CimInstance Win32_Printer | Where-Object { $_.Name -eq " + litteral_powershell(nom) +
           " }) | Invoke-CimMethod -MethodName SetDefaultPrinter";
}

std::string restaurer_imprimantes_windows(const fs::path& dossier, Progression& progression,
                                          std::vector<std::string>& a_faire) {
    auto texte = lire_fichier_sous(dossier, "reglages/imprimantes.json");
    const auto imprimantes = texte ? lire_imprimantes(*texte) : std::vector<Imprimante>{};
    std::vector<std::string> installees;
    for (const auto& p : imprimantes) {
        progression.definir_detail(p.nom);
        const std::string ip = p.ip.value_or("");
        enum class Issue { Ok, Existe, Pilote, Echec } issue;
        if (egal_sans_casse_ascii(p.type, "Connection") || p.nom.starts_with("\\\\")) {
            const auto sortie = executer_powershell(script_imprimante_partagee(p.nom)).second;
            issue = sortie.find("OK") != std::string::npos ? Issue::Ok : Issue::Echec;
        } else if (ip.empty()) {
            a_faire.push_back(remplir("Imprimante « {} » (USB) : la brancher ; Windows l'installera.", {p.nom}));
            continue;
        } else {
            const auto sortie = executer_powershell(script_imprimante_reseau(p.nom, p.pilote, p.port, ip)).second;
            if (sortie.find("EXISTE") != std::string::npos)
                issue = Issue::Existe;
            else if (sortie.find("PILOTE") != std::string::npos)
                issue = Issue::Pilote;
            else if (sortie.find("OK") != std::string::npos)
                issue = Issue::Ok;
            else
                issue = Issue::Echec;
        }
        switch (issue) {
            case Issue::Ok:
            case Issue::Existe:
                if (p.defaut) (void)executer_powershell(script_imprimante_defaut(p.nom));
                installees.push_back(p.nom);
                break;
            case Issue::Pilote:
                a_faire.push_back(remplir("Imprimante « {} » ({}) : installer le pilote « {} », puis l'ajouter.",
                                          {p.nom, ip, p.pilote}));
                break;
            case Issue::Echec:
                a_faire.push_back(remplir("Imprimante « {} » : ajout impossible, à faire à la main.", {p.nom}));
                break;
        }
    }
    const std::string liste = installees.empty() ? "" : " : " + joindre_premiers(installees, 6);
    return remplir("{} sur {} installée(s){}",
                   {std::to_string(installees.size()), std::to_string(imprimantes.size()), liste});
}

}  // namespace bv
