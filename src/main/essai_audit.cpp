/*
 * Runs the Linux-readiness audit without the window and prints its verdict and each finding. The
 * probe texts come from files in a folder given as the first argument. Without that argument there
 * is no hardware probe, and only this machine's installed programs are listed. An HTML sheet is
 * then written to the second argument, or to a default name. Any probe file that is missing reads
 * as empty, so the audit runs on whatever subset of files the folder holds.
 */
#include "main/essai.hpp"

#include "audit/audit.hpp"
#include "audit/fiche_audit.hpp"
#include "audit/sondes.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"
#include "reglages/utilitaires.hpp"

namespace bv {

namespace {

// A probe file that is missing or unreadable reads as the empty text.
std::string texte_sonde(const fs::path& dossier, std::string_view nom) {
    auto texte = lire_fichier_sous(dossier, nom);
    return texte ? std::move(texte).valeur() : std::string();
}

// Any verdict other than the three named ones, the empty string included, reads as blocked.
const char* message_verdict(std::string_view verdict) {
    if (verdict == "ok") return "Passage à Linux simple : aucun obstacle détecté.";
    if (verdict == "warn") return "Passage à Linux possible, avec des points d'attention.";
    if (verdict == "inconnu") return "Audit incomplet : les informations sur le matériel n'ont pas pu être lues.";
    return "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant.";
}

}  // namespace

bool essai_audit(const std::vector<std::string>& arguments) {
    Sondes sondes;
    std::vector<std::string> programmes;
    const std::string dossier_sondes = argument_essai(arguments, 1);
    if (!dossier_sondes.empty()) {
        const fs::path dossier = dossier_sondes;
        // Each WMI query's section is read from a file with the same name plus ".txt", and stored
        // under that section's key.
        for (const auto& requete : requetes_wmi)
            sondes[std::string(requete.section)] = texte_sonde(dossier, std::string(requete.section) + ".txt");
        // Two files are joined by a newline under the single "firmware" key, so the audit sees
        // firmware and fast-startup probes together.
        sondes["firmware"] = texte_sonde(dossier, "firmware.txt") + "\n" + texte_sonde(dossier, "faststartup.txt");
        sondes["bitlocker"] = texte_sonde(dossier, "bitlocker.txt");
        sondes["wifi"] = texte_sonde(dossier, "wifi_profiles.txt");
        // Only rows that have a DisplayName column add a program; rows without one are skipped.
        for (const auto& ligne : lire_csv_powershell(texte_sonde(dossier, "software.txt"))) {
            const auto nom = ligne.find("DisplayName");
            if (nom != ligne.end()) programmes.push_back(nom->second);
        }
    } else {
        // This machine's own programs, with no hardware probe.
        for (const auto& logiciel : lister_logiciels_registre())
            if (!logiciel.bruit) programmes.push_back(logiciel.nom);
    }

    const Audit audit = auditer(sondes, programmes);
    ecrire_ligne(message_verdict(audit.verdict));
    for (const auto& c : audit.constats) ecrire_ligne(remplir("  [{}] {}", {c.gravite, c.titre}));

    const std::string argument_fiche = argument_essai(arguments, 2);
    // With fewer than three arguments, or an empty second one, the sheet goes to
    // "audit-linux-essai.html" in the current folder.
    const std::string fiche = arguments.size() >= 3 && !argument_fiche.empty() ? argument_fiche : "audit-linux-essai.html";
    // When the sheet cannot be written, the mode fails after the verdict and findings are already
    // printed.
    if (!ecrire_fichier_essai(fiche, fiche_audit_linux(audit, nom_ordinateur(), date_locale("%Y-%m-%d"))))
        return false;
    ecrire_ligne(remplir("Rapport : {}", {fiche}));
    return true;
}

}  // namespace bv
