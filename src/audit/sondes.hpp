#pragma once
// Probe outputs of a Windows PC (WMI query results as PowerShell CSV, firmware
// KEY=VALUE lines, BitLocker and Wi-Fi texts) turned into the hardware inventory.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audit/audit.hpp"
#include "commun/motif.hpp"

namespace bv {

// One WMI section: the probe map key, the class queried and its properties.
struct RequeteWmi {
    std::string_view section;
    std::string_view classe;
    std::string_view proprietes;
};
extern const std::array<RequeteWmi, 10> requetes_wmi;

// One CSV data line: column → value, blank values left out.
using LigneCsv = std::map<std::string, std::string>;

std::vector<LigneCsv> lire_csv_powershell(std::string_view texte);
std::vector<std::string> decouper_ligne_csv(std::string_view ligne);
std::vector<std::pair<std::string, std::string>> cle_valeur_sonde(std::string_view texte);
// "PCI\VEN_10DE&DEV_1C82" → "10de"; "USB\VID_0BDA&PID_8179" → "0bda".
std::optional<std::string> identifiant_pci(std::string_view identifiant);

const Motif& regex_bitlocker();
const Motif& regex_pci();

InventaireMateriel construire_inventaire(const Sondes& sondes);
LargeurProcesseur bits_processeur(const InventaireMateriel& inventaire);
// The installed Windows is built for an ARM processor (its architecture says so).
bool windows_arm(const InventaireMateriel& inventaire);

// The probe map as audit-sondes.json ("{}" when empty).
std::string ecrire_sondes(const Sondes& sondes);

}  // namespace bv
