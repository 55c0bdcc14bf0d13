/*
 * Builds the Linux audit record, writes it as JSON and reads it back. auditer chains the steps in
 * a fixed order: the inventory from the probe texts, the findings from the inventory, the verdict
 * from both, distribution advice from the inventory, and the software matches from the program
 * list. ecrire_audit writes each record's keys in struct field order, and each lire_strict
 * overload lists the same keys for its record, so the two sides must change together. Distribution
 * advice scores the rows of the rules tables' "distros" array against the inventory's RAM, cores,
 * architecture and NVIDIA series, and keeps the best three.
 */
#include "audit/audit.hpp"

#include <algorithm>

#include "audit/constats.hpp"
#include "audit/regles.hpp"
#include "audit/sondes.hpp"
#include "commun/affichage.hpp"

namespace bv {

namespace {

using Json = nlohmann::ordered_json;

// An absent optional is written as JSON null rather than left out, so every record always carries
// the same set of keys.
Json json_optionnel(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json json_optionnel(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

Json json_liste_textes(const std::vector<std::string>& liste) {
    Json tableau = Json::array();
    for (const auto& t : liste) tableau.push_back(t);
    return tableau;
}

Json json_carte(const Carte& c) {
    Json o = Json::object();
    o["nom"] = c.nom;
    o["vendeur"] = c.vendeur;
    o["pci"] = json_optionnel(c.pci);
    o["sans_fil"] = c.sans_fil;
    return o;
}

Json json_cartes(const std::vector<Carte>& cartes) {
    Json tableau = Json::array();
    for (const auto& c : cartes) tableau.push_back(json_carte(c));
    return tableau;
}

Json json_inventaire(const InventaireMateriel& i) {
    Json o = Json::object();
    o["fabricant"] = i.fabricant;
    o["modele"] = i.modele;
    o["ram"] = i.ram;
    o["portable"] = i.portable;
    o["os_nom"] = i.os_nom;
    o["os_famille"] = i.os_famille;
    o["os_arch"] = i.os_arch;
    o["lecteur_systeme"] = i.lecteur_systeme;
    o["cpu"] = i.cpu;
    o["coeurs"] = i.coeurs;
    o["data_width"] = i.data_width;
    o["gpus"] = json_cartes(i.gpus);
    o["reseau"] = json_cartes(i.reseau);
    Json volumes = Json::array();
    // Each volume becomes a two-element array [drive, free bytes], for example ["C:", 53687091200]
    // for 50 GiB free.
    for (const auto& [lecteur, libre] : i.volumes) volumes.push_back(Json::array({lecteur, libre}));
    o["volumes"] = std::move(volumes);
    o["schema"] = i.schema;
    o["controleurs"] = json_liste_textes(i.controleurs);
    o["firmware"] = i.firmware;
    o["secure_boot"] = json_optionnel(i.secure_boot);
    o["demarrage_rapide"] = json_optionnel(i.demarrage_rapide);
    o["bitlocker"] = json_optionnel(i.bitlocker);
    o["imprimantes"] = json_liste_textes(i.imprimantes);
    o["wifi"] = json_liste_textes(i.wifi);
    return o;
}

}  // namespace

// Uses ordered_json, so keys come out in the order they are assigned here, which follows the field
// lists of the lire_strict overloads below.
std::string ecrire_audit(const Audit& audit) {
    Json o = Json::object();
    o["verdict"] = audit.verdict;
    Json constats = Json::array();
    for (const auto& c : audit.constats) {
        Json oc = Json::object();
        oc["id"] = c.id;
        oc["gravite"] = c.gravite;
        oc["titre"] = c.titre;
        oc["detail"] = c.detail;
        oc["action"] = c.action;
        oc["sujet"] = c.sujet;
        constats.push_back(std::move(oc));
    }
    o["constats"] = std::move(constats);
    Json distributions = Json::array();
    for (const auto& d : audit.distributions) {
        Json od = Json::object();
        od["nom"] = d.nom;
        od["raison"] = d.raison;
        distributions.push_back(std::move(od));
    }
    o["distributions"] = std::move(distributions);
    Json logiciels = Json::array();
    for (const auto& c : audit.logiciels) logiciels.push_back(json_correspondance(c));
    o["logiciels"] = std::move(logiciels);
    o["inventaire"] = json_inventaire(audit.inventaire);
    return texte_json_joli(o);
}

// The field list names every key that ecrire_audit writes for a finding, in the same order. A new
// Constat field must be added both here and there.
Statut lire_strict(LecteurJson& l, Constat& c) {
    return lire_enregistrement(l, "Constat",
                               {champ("id", c.id), champ("gravite", c.gravite), champ("titre", c.titre),
                                champ("detail", c.detail), champ("action", c.action), champ("sujet", c.sujet)});
}

Statut lire_strict(LecteurJson& l, Distro& d) {
    return lire_enregistrement(l, "Distro", {champ("nom", d.nom), champ("raison", d.raison)});
}

Statut lire_strict(LecteurJson& l, Carte& c) {
    return lire_enregistrement(l, "Carte", {champ("nom", c.nom), champ("vendeur", c.vendeur), champ("pci", c.pci),
                                            champ("sans_fil", c.sans_fil)});
}

// The record name "Inventaire" is the one the software inventory also uses. Each of the 22 fields
// written by json_inventaire appears here under the same key.
Statut lire_strict(LecteurJson& l, InventaireMateriel& i) {
    return lire_enregistrement(
        l, "Inventaire",
        {champ("fabricant", i.fabricant), champ("modele", i.modele), champ("ram", i.ram),
         champ("portable", i.portable), champ("os_nom", i.os_nom), champ("os_famille", i.os_famille),
         champ("os_arch", i.os_arch), champ("lecteur_systeme", i.lecteur_systeme), champ("cpu", i.cpu),
         champ("coeurs", i.coeurs), champ("data_width", i.data_width), champ("gpus", i.gpus),
         champ("reseau", i.reseau), champ("volumes", i.volumes), champ("schema", i.schema),
         champ("controleurs", i.controleurs), champ("firmware", i.firmware), champ("secure_boot", i.secure_boot),
         champ("demarrage_rapide", i.demarrage_rapide), champ("bitlocker", i.bitlocker),
         champ("imprimantes", i.imprimantes), champ("wifi", i.wifi)});
}

Statut lire_strict(LecteurJson& l, Audit& a) {
    return lire_enregistrement(l, "Audit",
                               {champ("verdict", a.verdict), champ("constats", a.constats),
                                champ("distributions", a.distributions), champ("logiciels", a.logiciels),
                                champ("inventaire", a.inventaire)});
}

Resultat<Audit> lire_audit(std::string_view texte) { return depuis_json_strict<Audit>(texte); }

std::string verdict_audit(const InventaireMateriel& inventaire, const std::vector<Constat>& constats) {
    // With neither a CPU nor an OS name, the probes told nothing, and "inconnu" is returned before
    // the findings are looked at. An empty Sondes map ends here.
    if (inventaire.cpu.empty() && inventaire.os_nom.empty()) return "inconnu";
    // Severities are tested worst first: findings warn, info and block give "block". Only "block"
    // and "warn" count, so findings that are all "info", or that have any other severity, leave
    // "ok".
    const auto a = [&](std::string_view gravite) {
        return std::any_of(constats.begin(), constats.end(), [&](const Constat& c) { return c.gravite == gravite; });
    };
    if (a("block")) return "block";
    if (a("warn")) return "warn";
    return "ok";
}

namespace {

// 2^30 bytes, so g below is in GiB, although the table columns and the messages say GB.
constexpr double octets_par_gio = 1073741824.0;

// True only for an array that holds exactly this string. A non-array, or entries that are not
// strings, count as no tag.
bool a_etiquette(const nlohmann::json& etiquettes, std::string_view mot) {
    if (!etiquettes.is_array()) return false;
    return std::any_of(etiquettes.begin(), etiquettes.end(),
                       [&](const nlohmann::json& e) { return e.is_string() && e.get_ref<const std::string&>() == mot; });
}

// A column as the rules document reads it: missing or of another kind gives null.
const nlohmann::json& colonne(const nlohmann::json& ligne, const char* cle) {
    // The null is static so that the returned reference stays valid after the call.
    static const nlohmann::json nul;
    if (!ligne.is_object()) return nul;
    const auto it = ligne.find(cle);
    return it == ligne.end() ? nul : *it;
}

}  // namespace

std::vector<Distro> conseiller_distributions(const InventaireMateriel& inventaire) {
    // g is 0 when RAM is unknown. The RAM filter and `legere` test g > 0, so unknown RAM neither
    // drops rows nor earns the light-desktop bonus.
    const double g = static_cast<double>(inventaire.ram) / octets_par_gio;
    // An unknown core count (0) counts as 1 for the min_cores filter, so only rows asking for more
    // than one core are dropped. bonus_recent below reads the raw count, so 0 cores gets -3.
    const std::uint64_t coeurs = inventaire.coeurs == 0 ? 1 : inventaire.coeurs;
    // No row of the table is built for an ARM processor: such a machine gets no
    // advice rather than a list of x86 images that will not start on it.
    std::string architecture = bits_processeur(inventaire).largeur == LargeurProcesseur::Bits32 ? "i386" : "x86_64";
    // ARM Windows overrides the width, so only rows whose arch is "aarch64" stay.
    if (windows_arm(inventaire)) architecture = "aarch64";

    bool serie_de_jeu = false;
    // A card is a gaming card when its NVIDIA series is one of the listed ones. "GTX 1660" gives
    // series 1600 and a bonus of +2, while "GT 730" gives 700, leaving -4.
    for (const auto& carte : inventaire.gpus) {
        const auto serie = serie_nvidia(carte.nom);
        if (serie && (*serie == 1000 || *serie == 1600 || *serie == 2000 || *serie == 3000 || *serie == 4000 ||
                      *serie == 5000))
            serie_de_jeu = true;
    }
    const int bonus_jeu = serie_de_jeu ? 2 : -4;
    // Recent hardware needs both at least 8 GiB and at least 4 cores. 16 GiB with 2 cores gets -3.
    const int bonus_recent = g >= 8.0 && inventaire.coeurs >= 4 ? 2 : -3;
    // Light means 0 < g < 4.5, heavy means g ≥ 8. A machine of 6 GiB is neither.
    const bool legere = g > 0.0 && g < 4.5;
    const bool lourde = g >= 8.0;

    const auto& distros = colonne(tables_regles(), "distros");
    // A missing or malformed table gives no advice at all, not an error.
    if (!distros.is_array()) return {};
    std::vector<std::pair<int, Distro>> candidates;
    for (const auto& ligne : distros) {
        const auto& arch = colonne(ligne, "arch");
        // A row without a string arch counts as x86_64.
        if ((arch.is_string() ? arch.get<std::string>() : std::string("x86_64")) != architecture) continue;
        const auto& ram_min = colonne(ligne, "min_ram_gb");
        // Half a GiB of tolerance. A row asking 4 GB stays for g = 3.6 (4 > 4.1 is false), but is
        // dropped for g = 3.4 (4 > 3.9).
        if (g > 0.0 && ram_min.is_number() && ram_min.get<double>() > g + 0.5) continue;
        const auto& coeurs_min = colonne(ligne, "min_cores");
        // Only an unsigned integer in min_cores filters. A float or negative value there is
        // ignored.
        if (coeurs_min.is_number_unsigned() && coeurs_min.get<std::uint64_t>() > coeurs) continue;

        const auto& etiquettes = colonne(ligne, "tags");
        // A row tagged "debutant" and "leger" scores 3 + 4 = 7 on a 4 GiB machine, but 3 − 2 = 1
        // on a 16 GiB one.
        int score = 0;
        if (a_etiquette(etiquettes, "debutant")) score += 3;
        if (a_etiquette(etiquettes, "windows-like")) score += 2;
        const bool legerete = a_etiquette(etiquettes, "leger") || a_etiquette(etiquettes, "tres-leger");
        if (legere && legerete) score += 4;
        if (lourde && legerete) score -= 2;
        if (a_etiquette(etiquettes, "materiel-recent")) score += bonus_recent;
        if (a_etiquette(etiquettes, "jeu")) score += bonus_jeu;
        if (a_etiquette(etiquettes, "intermediaire")) score -= 1;

        const auto& nom = colonne(ligne, "name");
        // A row without a string name still competes, with an empty name.
        candidates.emplace_back(score, Distro{nom.is_string() ? nom.get<std::string>() : std::string(),
                                              texte_langue(colonne(ligne, "reason"))});
    }
    // The sort is stable and descending, so rows with equal scores keep the table's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Distro> conseil;
    for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) conseil.push_back(std::move(candidates[i].second));
    return conseil;
}

// The order of these steps matters: the verdict reads the findings, and both are derived from the
// inventory built first.
Audit auditer(const Sondes& sondes, const std::vector<std::string>& programmes) {
    Audit audit;
    audit.inventaire = construire_inventaire(sondes);
    audit.constats = etablir_constats(audit.inventaire);
    audit.verdict = verdict_audit(audit.inventaire, audit.constats);
    audit.distributions = conseiller_distributions(audit.inventaire);
    audit.logiciels = correspondances_logiciels(programmes);
    return audit;
}

}  // namespace bv
