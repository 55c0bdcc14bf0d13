/*
 * Turns the raw text of each probe section (keyed by section name in Sondes) into an
 * InventaireMateriel. requetes_wmi names the WMI class and properties behind each CSV section;
 * those sections are parsed by lire_csv_powershell into column-to-value maps and read through the
 * colonne helpers, while the firmware section is key=value lines and the bitlocker and wifi
 * sections are scanned as free text. A missing or empty section leaves its fields at their
 * defaults rather than failing. bits_processeur then judges processor width from the inventory and
 * the embedded rule tables, and ecrire_sondes dumps the raw sections back out as JSON.
 */
#include "audit/sondes.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "audit/interne.hpp"
#include "audit/regles.hpp"
#include "commun/json_strict.hpp"
#include "commun/texte.hpp"

namespace bv {

// Each entry pairs a section name with the WMI class and the comma-separated properties queried
// for it; construire_inventaire reads those same section names and column names.
const std::array<RequeteWmi, 10> requetes_wmi = {{
    {"computersystem", "Win32_ComputerSystem", "Manufacturer,Model,TotalPhysicalMemory,SystemType"},
    {"os", "Win32_OperatingSystem", "Caption,Version,BuildNumber,OSArchitecture,SystemDrive"},
    {"cpu", "Win32_Processor", "Name,Manufacturer,NumberOfCores,NumberOfLogicalProcessors,AddressWidth,DataWidth"},
    {"gpu", "Win32_VideoController", "Name,AdapterCompatibility,PNPDeviceID"},
    {"netadapter", "Win32_NetworkAdapter", "Name,Manufacturer,PNPDeviceID,AdapterType,PhysicalAdapter"},
    {"partition", "Win32_DiskPartition", "DiskIndex,Index,Type"},
    {"logicaldisk", "Win32_LogicalDisk", "DeviceID,DriveType,FreeSpace"},
    {"printer", "Win32_Printer", "Name,PortName"},
    {"battery", "Win32_Battery", "Name"},
    {"scsicontroller", "Win32_SCSIController", "Name"},
}};

namespace {

// An unsigned decimal: optional "+", ASCII digits only, within 64 bits.
std::optional<std::uint64_t> nombre(std::string_view brut) {
    // Blanks are trimmed first, so " +42 " gives 42, while "-3", "1e3" or "" give no value.
    const std::string texte = sans_blancs(brut);
    std::string_view chiffres(texte);
    if (!chiffres.empty() && chiffres.front() == '+') chiffres.remove_prefix(1);
    if (chiffres.empty() || !std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t valeur = 0;
    // from_chars fails with out-of-range past 2^64-1, so a 20-digit value yields no value instead
    // of wrapping.
    const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
    if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
    return valeur;
}

// Returns null when the column is absent; since lire_csv_powershell drops empty values, a blank
// field also reads as absent.
const std::string* colonne(const LigneCsv& ligne, const char* nom) {
    const auto it = ligne.find(nom);
    return it == ligne.end() ? nullptr : &it->second;
}

std::string colonne_ou_vide(const LigneCsv& ligne, const char* nom) {
    const auto* v = colonne(ligne, nom);
    return v ? *v : std::string();
}

// Absent and unparsable values both read as 0, so callers cannot tell them from a real zero.
std::uint64_t colonne_nombre(const LigneCsv& ligne, const char* nom) {
    const auto* v = colonne(ligne, nom);
    return v ? nombre(*v).value_or(0) : 0;
}

// Plain substring search, case-sensitive; every caller lower-cases the text first and passes
// lower-case words.
bool contient_un(std::string_view texte, std::initializer_list<std::string_view> mots) {
    return std::any_of(mots.begin(), mots.end(), [&](std::string_view m) { return texte.find(m) != texte.npos; });
}

// A missing section yields no rows, which callers treat the same as an empty query result.
std::vector<LigneCsv> section(const Sondes& sondes, const char* nom) {
    const auto it = sondes.find(nom);
    return it == sondes.end() ? std::vector<LigneCsv>{} : lire_csv_powershell(it->second);
}

std::string_view texte_section(const Sondes& sondes, const char* nom) {
    const auto it = sondes.find(nom);
    return it == sondes.end() ? std::string_view() : std::string_view(it->second);
}

// Maps the first two version pieces plus the build to a family: "6.1.7601" gives "7"; "10.0" with
// build 22631 gives "11", with 19045 gives "10". Other versions, including one with no dot, fall
// back to searching the caption for "11" then "10".
std::string famille_windows(const LigneCsv& os) {
    const std::string version = colonne_ou_vide(os, "Version");
    // The first two pieces cut at ".": 10.0.22631 gives 10.0.
    std::string deux;
    const auto point = version.find('.');
    if (point == std::string::npos) {
        deux = version;
    } else {
        const auto second = version.find('.', point + 1);
        deux = version.substr(0, second);
    }
    const std::uint64_t build = colonne_nombre(os, "BuildNumber");
    if (deux == "6.3") return "8.1";
    if (deux == "6.2") return "8";
    if (deux == "6.1") return "7";
    if (deux == "10.0") return build >= 22000 ? "11" : "10";
    const std::string titre = colonne_ou_vide(os, "Caption");
    if (titre.find("11") != std::string::npos) return "11";
    if (titre.find("10") != std::string::npos) return "10";
    return "inconnu";
}

// Returns no value for blank text or text containing "unavailable"; otherwise true on a percentage
// of 1 to 100 followed by an encryption word (e.g. "50.5 % chiffr"), on "protection
// on"/"protection activ", or on "protectionstatus : 1", and false for anything else. A 0% figure
// never matches, since the first digit must be 1 to 9.
std::optional<bool> bitlocker(std::string_view texte) {
    const std::string minuscule = en_minuscules(texte);
    if (sans_blancs(minuscule).empty()) return std::nullopt;
    if (minuscule.find("unavailable") != std::string::npos) return std::nullopt;
    if (regex_bitlocker().trouve(minuscule)) return true;
    if (contient_un(minuscule, {"protection on", "protection activ"})) return true;
    const auto statut = Motif::compiler("protectionstatus\\s*:\\s*1");
    return statut && statut->trouve(minuscule);
}

// Only the exact strings "1" and "0" give a value; a missing key or any other text stays unknown.
std::optional<bool> interrupteur(const std::map<std::string, std::string>& valeurs, const char* cle) {
    const auto it = valeurs.find(cle);
    if (it == valeurs.end()) return std::nullopt;
    if (it->second == "1") return true;
    if (it->second == "0") return false;
    return std::nullopt;
}

}  // namespace

// A quote outside quoting opens a quoted run, even mid-field; inside it, a doubled quote gives one
// quote and a single quote closes it. For example `"a,b","c""d",e` splits into [a,b], [c"d] and
// [e]. A trailing comma adds an empty last field, and an empty line yields one empty field.
std::vector<std::string> decouper_ligne_csv(std::string_view ligne) {
    std::vector<std::string> champs;
    std::string courant;
    bool entre_guillemets = false;
    for (std::size_t i = 0; i < ligne.size(); ++i) {
        const char c = ligne[i];
        if (c == ',' && !entre_guillemets) {
            champs.push_back(std::move(courant));
            courant.clear();
        } else if (c == '"' && !entre_guillemets) {
            entre_guillemets = true;
        } else if (c == '"') {
            if (i + 1 < ligne.size() && ligne[i + 1] == '"') {
                courant.push_back('"');
                ++i;
            } else {
                entre_guillemets = false;
            }
        } else {
            courant.push_back(c);
        }
    }
    champs.push_back(std::move(courant));
    return champs;
}

// Skips blank lines and "#TYPE" header lines; the first remaining line is the header. Each later
// row maps trimmed header names to trimmed values, leaving out empty values and fields beyond the
// header's width; a repeated header name keeps the later value. A row whose fields are all empty
// is still kept, as an empty map.
std::vector<LigneCsv> lire_csv_powershell(std::string_view texte) {
    std::vector<std::string_view> gardees;
    for (const auto ligne : lignes(texte)) {
        if (sans_blancs(ligne).empty() || ligne.starts_with("#TYPE")) continue;
        gardees.push_back(ligne);
    }
    std::vector<LigneCsv> lignes_csv;
    if (gardees.empty()) return lignes_csv;
    const auto entete = decouper_ligne_csv(gardees.front());
    for (std::size_t n = 1; n < gardees.size(); ++n) {
        const auto champs = decouper_ligne_csv(gardees[n]);
        LigneCsv ligne;
        for (std::size_t i = 0; i < entete.size() && i < champs.size(); ++i) {
            std::string valeur = sans_blancs(champs[i]);
            if (valeur.empty()) continue;
            ligne.insert_or_assign(sans_blancs(entete[i]), std::move(valeur));
        }
        lignes_csv.push_back(std::move(ligne));
    }
    return lignes_csv;
}

// Splits at the first "=", so "a = b=c" gives ("a", "b=c"); lines without "=" are dropped and
// repeated keys are all kept in order.
std::vector<std::pair<std::string, std::string>> cle_valeur_sonde(std::string_view texte) {
    std::vector<std::pair<std::string, std::string>> paires;
    for (const auto ligne : lignes(texte)) {
        const auto egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        paires.emplace_back(sans_blancs(ligne.substr(0, egal)), sans_blancs(ligne.substr(egal + 1)));
    }
    return paires;
}

// Function-local statics compile each pattern once; motif_fixe aborts the process if one fails to
// compile.
const Motif& regex_bitlocker() {
    static const Motif motif = motif_fixe("(100|[1-9][0-9]?(\\.\\d+)?)\\s*%\\s*(chiffr|encrypt)");
    return motif;
}

const Motif& regex_pci() {
    static const Motif motif = motif_fixe("(?:VEN|VID)_([0-9A-Fa-f]{4})");
    return motif;
}

// Takes the first VEN_ or VID_ match and lower-cases its four hex digits, so
// "PCI\VEN_10DE&DEV_..." gives "10de"; no match gives no value.
std::optional<std::string> identifiant_pci(std::string_view identifiant) {
    const auto groupes = regex_pci().premier(identifiant);
    if (!groupes) return std::nullopt;
    return en_minuscules((*groupes)[1]);
}

InventaireMateriel construire_inventaire(const Sondes& sondes) {
    InventaireMateriel inv;

    // For the computersystem, os and cpu sections only the first row is read.
    if (const auto systeme = section(sondes, "computersystem"); !systeme.empty()) {
        inv.fabricant = colonne_ou_vide(systeme.front(), "Manufacturer");
        inv.modele = colonne_ou_vide(systeme.front(), "Model");
        inv.ram = colonne_nombre(systeme.front(), "TotalPhysicalMemory");
    }

    // Only the presence of a battery counts.
    inv.portable = !section(sondes, "battery").empty();

    if (const auto os = section(sondes, "os"); !os.empty()) {
        const auto& ligne = os.front();
        inv.os_nom = colonne_ou_vide(ligne, "Caption");
        inv.os_arch = colonne_ou_vide(ligne, "OSArchitecture");
        const auto* lecteur = colonne(ligne, "SystemDrive");
        // Defaults to "C:" only when the os row lacks SystemDrive; with no os section at all the
        // field keeps its initial value.
        inv.lecteur_systeme = lecteur ? *lecteur : "C:";
        inv.os_famille = famille_windows(ligne);
    }

    if (const auto cpu = section(sondes, "cpu"); !cpu.empty()) {
        inv.cpu = blancs_reduits(colonne_ou_vide(cpu.front(), "Name"));
        inv.coeurs = colonne_nombre(cpu.front(), "NumberOfCores");
        inv.data_width = colonne_nombre(cpu.front(), "DataWidth");
    }

    for (const auto& ligne : section(sondes, "gpu")) {
        const auto* nom = colonne(ligne, "Name");
        if (!nom) continue;
        const auto* appareil = colonne(ligne, "PNPDeviceID");
        inv.gpus.push_back(Carte{blancs_reduits(*nom), colonne_ou_vide(ligne, "AdapterCompatibility"),
                                 appareil ? identifiant_pci(*appareil) : std::nullopt, false});
    }

    // Keeps only adapters marked physical ("true" or "1") that carry a PCI or USB vendor id;
    // wireless is guessed from keywords in the name and adapter type.
    for (const auto& ligne : section(sondes, "netadapter")) {
        const auto* nom = colonne(ligne, "Name");
        if (!nom) continue;
        const std::string physique = en_minuscules(colonne_ou_vide(ligne, "PhysicalAdapter"));
        if (physique != "true" && physique != "1") continue;
        const auto* appareil = colonne(ligne, "PNPDeviceID");
        auto pci = appareil ? identifiant_pci(*appareil) : std::nullopt;
        if (!pci) continue;
        const std::string description = en_minuscules(*nom + " " + colonne_ou_vide(ligne, "AdapterType"));
        const bool sans_fil =
            contient_un(description, {"wireless", "wi-fi", "wifi", "wlan", "802.11", "sans fil", "centrino"});
        inv.reseau.push_back(Carte{*nom, colonne_ou_vide(ligne, "Manufacturer"), std::move(pci), sans_fil});
    }

    for (const auto& ligne : section(sondes, "logicaldisk")) {
        const auto* genre = colonne(ligne, "DriveType");
        const auto type = genre ? nombre(*genre) : std::nullopt;
        // Only rows whose DriveType parses to exactly 3 are kept as volumes.
        if (!type || *type != 3) continue;
        inv.volumes.emplace_back(colonne_ou_vide(ligne, "DeviceID"), colonne_nombre(ligne, "FreeSpace"));
    }

    std::string types;
    for (const auto& ligne : section(sondes, "partition")) {
        const auto* type = colonne(ligne, "Type");
        if (!type) continue;
        if (!types.empty()) types += ' ';
        types += *type;
    }
    types = en_majuscules(types);
    // Types are upper-cased and joined, so any partition type containing "GPT" makes the disk GPT,
    // other non-blank types make it MBR, and no types at all give "inconnu".
    inv.schema = types.find("GPT") != std::string::npos ? "GPT" : !sans_blancs(types).empty() ? "MBR" : "inconnu";

    for (const auto& ligne : section(sondes, "scsicontroller"))
        if (const auto* nom = colonne(ligne, "Name")) inv.controleurs.push_back(*nom);

    std::map<std::string, std::string> firmware;
    // Later duplicate keys overwrite earlier ones; a missing firmware_type reads as "Unknown".
    for (auto& [cle, valeur] : cle_valeur_sonde(texte_section(sondes, "firmware")))
        firmware.insert_or_assign(std::move(cle), std::move(valeur));
    const auto type = firmware.find("firmware_type");
    inv.firmware = type == firmware.end() ? "Unknown" : type->second;
    inv.secure_boot = interrupteur(firmware, "secureboot");
    inv.demarrage_rapide = interrupteur(firmware, "hiberboot");

    inv.bitlocker = bitlocker(texte_section(sondes, "bitlocker"));

    for (const auto& ligne : section(sondes, "printer")) {
        const auto* nom = colonne(ligne, "Name");
        if (!nom) continue;
        const std::string description = en_minuscules(*nom + " " + colonne_ou_vide(ligne, "PortName"));
        // Printers whose name or port mentions a virtual target such as PDF, XPS, OneNote or fax
        // are left out.
        if (contient_un(description,
                        {"pdf", "xps", "onenote", "fax", "microsoft print", "envoyer vers", "send to"}))
            continue;
        inv.imprimantes.push_back(*nom);
    }

    // Takes lines containing "profil" in any case and keeps the trimmed text after the first
    // colon, so "Profil : Maison" gives "Maison"; empty and already-seen names are skipped,
    // keeping first-seen order.
    for (const auto ligne : lignes(texte_section(sondes, "wifi"))) {
        if (en_minuscules(ligne).find("profil") == std::string::npos) continue;
        const auto deux_points = ligne.find(':');
        if (deux_points == std::string_view::npos) continue;
        std::string nom = sans_blancs(ligne.substr(deux_points + 1));
        if (nom.empty() || std::find(inv.wifi.begin(), inv.wifi.end(), nom) != inv.wifi.end()) continue;
        inv.wifi.push_back(std::move(nom));
    }
    return inv;
}

bool windows_arm(const InventaireMateriel& inventaire) {
    // Any architecture string containing "arm" in any case counts.
    return en_minuscules(inventaire.os_arch).find("arm") != std::string::npos;
}

LargeurProcesseur bits_processeur(const InventaireMateriel& inventaire) {
    // An ARM Windows reports 64 bits too, but no x86 system will run on it.
    if (windows_arm(inventaire)) return {LargeurProcesseur::BitsInconnus, "inconnu"};
    // An OS architecture containing "64" is taken as proof; the name-based checks below only give
    // "probable".
    if (inventaire.os_arch.find("64") != std::string::npos) return {LargeurProcesseur::Bits64, "certain"};
    static const Motif marques = motif_fixe("(?i)\\((?:r|tm|c)\\)");
    // Removes (r), (tm) and (c) marks and collapses blanks before matching the rule families.
    const std::string nom = blancs_reduits(marques.remplacer_tout(en_minuscules(inventaire.cpu), ""));
    tables_regles();
    // The 32-bit-only families are tested before the 64-bit ones, so a name matching both is
    // judged 32-bit; a DataWidth of 64 only counts after that test.
    if (famille_correspond(nom, "cpu_32bit_only_families")) return {LargeurProcesseur::Bits32, "probable"};
    if (famille_correspond(nom, "cpu_64bit_families") || inventaire.data_width == 64)
        return {LargeurProcesseur::Bits64, "probable"};
    return {LargeurProcesseur::BitsInconnus, "inconnu"};
}

std::string ecrire_sondes(const Sondes& sondes) {
    // ordered_json keeps keys in the order the loop visits sondes, each section's raw text stored
    // as a JSON string.
    nlohmann::ordered_json objet = nlohmann::ordered_json::object();
    for (const auto& [section, texte] : sondes) objet[section] = texte;
    return texte_json_joli(objet);
}

}  // namespace bv
