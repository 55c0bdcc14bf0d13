#pragma once
// Linux-readiness audit of the old Windows PC: from probe outputs and the list of
// installed programs, a hardware inventory, findings sorted by severity, up to three
// advised distributions, the Linux verdict of each program and an overall verdict,
// stored as reglages/audit-linux.json.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/json_strict.hpp"
#include "commun/resultat.hpp"
#include "logiciels/equivalences.hpp"

namespace bv {

// One finding. Fields in file key order.
struct Constat {
    std::string id;       // dotted, such as "gpu.optimus"
    std::string gravite;  // "info", "warn" or "block"
    std::string titre;
    std::string detail;
    std::string action;
    std::string sujet;  // the device or value concerned; may be empty
    bool operator==(const Constat&) const = default;
};

// One advised distribution. Fields in file key order.
struct Distro {
    std::string nom;
    std::string raison;
    bool operator==(const Distro&) const = default;
};

// One graphics or network adapter. Fields in file key order.
struct Carte {
    std::string nom;
    std::string vendeur;
    std::optional<std::string> pci;  // four lower-case hex digits
    bool sans_fil = false;
    bool operator==(const Carte&) const = default;
};

// The machine's hardware. Stored under the record name "Inventaire", like the
// software inventory of logiciels.json: the two never meet in one file.
// Fields in file key order.
struct InventaireMateriel {
    std::string fabricant;
    std::string modele;
    std::uint64_t ram = 0;  // bytes
    bool portable = false;
    std::string os_nom;
    std::string os_famille;  // "7", "8", "8.1", "10", "11", "inconnu", or empty
    std::string os_arch;
    std::string lecteur_systeme;
    std::string cpu;
    std::uint64_t coeurs = 0;
    std::uint64_t data_width = 0;
    std::vector<Carte> gpus;
    std::vector<Carte> reseau;
    std::vector<std::pair<std::string, std::uint64_t>> volumes;  // (drive, free bytes)
    std::string schema;  // "GPT", "MBR" or "inconnu"
    std::vector<std::string> controleurs;
    std::string firmware;
    std::optional<bool> secure_boot;
    std::optional<bool> demarrage_rapide;
    std::optional<bool> bitlocker;
    std::vector<std::string> imprimantes;
    std::vector<std::string> wifi;
    bool operator==(const InventaireMateriel&) const = default;
};

// Fields in file key order.
struct Audit {
    std::string verdict;  // "ok", "warn", "block" or "inconnu"
    std::vector<Constat> constats;
    std::vector<Distro> distributions;
    std::vector<Correspondance> logiciels;
    InventaireMateriel inventaire;
    bool operator==(const Audit&) const = default;
};

// The text of audit-linux.json (two-space indent, no line feed at the end).
std::string ecrire_audit(const Audit& audit);
// The whole file's bytes; any refusal refuses the file.
Resultat<Audit> lire_audit(std::string_view texte);

Statut lire_strict(LecteurJson& l, Constat& c);
Statut lire_strict(LecteurJson& l, Distro& d);
Statut lire_strict(LecteurJson& l, Carte& c);
Statut lire_strict(LecteurJson& l, InventaireMateriel& i);
Statut lire_strict(LecteurJson& l, Audit& a);

// Probe section name → raw probe text, ordered by name; a missing section reads
// as the empty text.
using Sondes = std::map<std::string, std::string>;

struct LargeurProcesseur {
    enum Largeur { Bits32, Bits64, BitsInconnus };
    Largeur largeur = BitsInconnus;
    std::string certitude;  // "certain", "probable" or "inconnu"
    bool operator==(const LargeurProcesseur&) const = default;
};

// The whole audit; never fails (an empty map gives the verdict "inconnu").
Audit auditer(const Sondes& sondes, const std::vector<std::string>& programmes);
std::string verdict_audit(const InventaireMateriel& inventaire, const std::vector<Constat>& constats);
// At most three, best first.
std::vector<Distro> conseiller_distributions(const InventaireMateriel& inventaire);

}  // namespace bv
