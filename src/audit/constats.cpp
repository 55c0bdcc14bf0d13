/*
 * Turns a hardware inventory into findings. etablir_constats runs its checks in a fixed order,
 * each appending to one shared vector, then sorts them stably by severity, so within a severity
 * the check order stays. Several checks read rows of tables_regles(): controller traps, GPU vendor
 * ids, NVIDIA generations and Wi-Fi vendors. They read them through colonne, which gives null for
 * any missing key, so a malformed table yields fewer findings rather than a failure. The other
 * findings are fixed texts filled in by remplir. serie_nvidia and ordre_gravite are also used
 * outside the file, the first by distribution advice.
 */
#include "audit/constats.hpp"

#include <algorithm>
#include <charconv>

#include "audit/interne.hpp"
#include "audit/regles.hpp"
#include "audit/sondes.hpp"
#include "commun/affichage.hpp"
#include "commun/motif.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// 2^30 bytes: the amounts shown as "Go" are in GiB.
constexpr double octets_par_gio = 1073741824.0;
constexpr const char* adresse_openprinting = "https://www.openprinting.org/printers";
constexpr const char* adresse_pilotes_nvidia = "https://www.nvidia.com/fr-fr/drivers/";

// Same lookup as the one in audit.cpp: a value that is not an object, or a missing key, gives a
// static null whose reference stays valid.
const nlohmann::json& colonne(const nlohmann::json& valeur, const std::string& cle) {
    static const nlohmann::json nul;
    if (!valeur.is_object()) return nul;
    const auto it = valeur.find(cle);
    return it == valeur.end() ? nul : *it;
}

// Any value that is not a string, including the null from colonne, gives the default.
std::string texte_ou(const nlohmann::json& valeur, std::string defaut) {
    return valeur.is_string() ? valeur.get<std::string>() : defaut;
}

// Nearest, an exact half going to the even neighbour; "." becomes ",".
std::string decimal(double valeur, int decimales) {
    char tampon[64];
    // With fixed format, to_chars rounds to the requested decimals. decimal(38.5, 0) gives "38",
    // and decimal(3.75, 1) gives "3,8".
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales).ptr;
    std::string texte(tampon, fin);
    std::replace(texte.begin(), texte.end(), '.', ',');
    return texte;
}

// At most `max` items are joined, and the rest are dropped without a marker. Eight printers with
// max 6 give the first six, separated by ", ".
std::string joindre(const std::vector<std::string>& textes, std::string_view separateur, std::size_t max = SIZE_MAX) {
    std::string sortie;
    for (std::size_t i = 0; i < textes.size() && i < max; ++i) {
        if (i) sortie += separateur;
        sortie += textes[i];
    }
    return sortie;
}

void pieges_controleurs(const InventaireMateriel& inv, std::vector<Constat>& constats) {
    // The text is lower-cased, so table patterns must be lower case to match. Controllers are
    // joined by spaces, so a pattern can also match across the end of one name and the start of
    // the next.
    const std::string texte = en_minuscules(joindre(inv.controleurs, " "));
    const auto& pieges = colonne(tables_regles(), "storage_controller_traps");
    if (!pieges.is_array()) return;
    // Each matching trap adds one finding whose subject lists every controller. A trap without an
    // id gets an empty id, and a missing severity defaults to "warn".
    for (const auto& piege : pieges) {
        if (!piege.is_object()) continue;
        const auto& motifs = colonne(piege, "patterns");
        if (!motifs.is_array()) continue;
        const bool trouve = std::any_of(motifs.begin(), motifs.end(), [&](const nlohmann::json& m) {
            return m.is_string() && texte.find(m.get_ref<const std::string&>()) != std::string::npos;
        });
        if (!trouve) continue;
        constats.push_back(nouveau_constat(texte_ou(colonne(piege, "id"), ""),
                                           texte_ou(colonne(piege, "severity"), "warn"),
                                           texte_langue(colonne(piege, "title")), texte_langue(colonne(piege, "detail")),
                                           texte_langue(colonne(piege, "action")), joindre(inv.controleurs, "; ")));
    }
}

void espace_libre(const InventaireMateriel& inv, std::vector<Constat>& constats) {
    // Drive names are compared upper-cased, so "c:" matches "C:". The upper-cased name is also the
    // finding's subject.
    const std::string lecteur = en_majuscules(inv.lecteur_systeme);
    const auto volume = std::find_if(inv.volumes.begin(), inv.volumes.end(),
                                     [&](const auto& v) { return en_majuscules(v.first) == lecteur; });
    // No volume entry for the system drive means the free space is unknown, and no finding is
    // made.
    if (volume == inv.volumes.end()) return;
    constexpr const char* detail =
        "Un Linux confortable demande 30 à 50 Go, et Windows a besoin d'au moins 20 Go libres pour ses mises à jour.";
    constexpr const char* action = "Libérer de l'espace, ou renoncer au dual-boot et dédier le disque à Linux.";
    // A drive with nothing free is full, the worst case of all.
    if (volume->second == 0) {
        constats.push_back(
            nouveau_constat("storage.space", "block", "Disque système plein : aucun espace libre", detail, action, lecteur));
        return;
    }
    const double libre = static_cast<double>(volume->second) / octets_par_gio;
    // At 40 GiB or more there is no finding, from 25 to 40 a warn, and below 25 a block.
    // 32212254720 bytes is 30 GiB, which gives a warn titled "(30 Go)".
    if (libre >= 40.0) return;
    constats.push_back(nouveau_constat("storage.space", libre < 25.0 ? "block" : "warn",
                                       remplir("Espace libre insuffisant pour un dual-boot ({} Go)", {decimal(libre, 0)}),
                                       detail, action, lecteur));
}

void fin_de_support(const InventaireMateriel& inv, std::vector<Constat>& constats) {
    static const std::pair<const char*, const char*> phrases[] = {
        {"7", "Windows 7 n'est plus mis à jour depuis janvier 2020."},
        {"8", "Windows 8 n'est plus mis à jour depuis janvier 2016."},
        {"8.1", "Windows 8.1 n'est plus mis à jour depuis janvier 2023."},
        {"10", "Windows 10 n'est plus mis à jour depuis octobre 2025."},
    };
    // The family is compared for equality, so "8" never matches "8.1". Families "11", "inconnu" or
    // empty produce no finding.
    for (const auto& [famille, phrase] : phrases) {
        if (inv.os_famille != famille) continue;
        constats.push_back(nouveau_constat(
            "os.eol", "info", remplir("Windows {} : fin de support", {famille}),
            remplir("{} La machine ne reçoit plus de correctifs de sécurité.", {phrase}), "", inv.os_nom));
    }
}

void processeur(const InventaireMateriel& inv, std::vector<Constat>& constats) {
    if (inv.cpu.empty()) return;
    const auto largeur = bits_processeur(inv);
    // The OS counts as 32-bit if its architecture text contains "32" anywhere.
    const bool os_32 = inv.os_arch.find("32") != std::string::npos;
    switch (largeur.largeur) {
        case LargeurProcesseur::Bits32:
            constats.push_back(nouveau_constat(
                "cpu.32bit", "warn", "Processeur 32 bits : choix de distributions très restreint",
                "Ubuntu, Linux Mint et Fedora ne publient plus d'image 32 bits depuis 2019. Seules quelques "
                "distributions (MX Linux, antiX, Debian) restent installables sur cette machine.",
                "Retenir une distribution de la liste 32 bits proposée, et confirmer en démarrant sa clé d'installation "
                "avant de toucher au disque.",
                inv.cpu));
            break;
        case LargeurProcesseur::BitsInconnus:
            // Both branches share the id cpu.bits_unknown. Only the detail and action differ when
            // Windows runs on ARM.
            if (windows_arm(inv)) {
                constats.push_back(nouveau_constat(
                    "cpu.bits_unknown", "warn", "Impossible de déterminer si le processeur gère le 64 bits",
                    "Windows est installé pour un processeur ARM : les images Linux pour PC (x86) ne démarreront pas "
                    "sur cette machine.",
                    "Vérifier qu'une distribution publie une image ARM pour ce modèle, et la démarrer en session live "
                    "avant de toucher au disque.",
                    inv.cpu));
                break;
            }
            constats.push_back(nouveau_constat(
                "cpu.bits_unknown", "warn", "Impossible de déterminer si le processeur gère le 64 bits",
                "Windows est installé en 32 bits, et il ne renseigne alors pas la largeur réelle du processeur.",
                "Démarrer une clé d'installation 64 bits en session live : si elle démarre, la machine gère le 64 bits.",
                inv.cpu));
            break;
        case LargeurProcesseur::Bits64:
            // A 64-bit processor under a 64-bit OS gives no finding.
            if (!os_32) break;
            // Any certainty other than "certain" (probable or unknown) appends the hint to confirm
            // in a live session.
            constats.push_back(nouveau_constat(
                "cpu.64bit_but_os32", "info", "Processeur 64 bits bridé par un Windows 32 bits",
                remplir("La machine peut recevoir un Linux 64 bits et exploiter toute sa mémoire{}.",
                        {largeur.certitude == "certain"
                             ? ""
                             : " (déduit du modèle de processeur, à confirmer en session live)"}),
                "", inv.cpu));
            break;
    }
}

void memoire(const InventaireMateriel& inv, std::vector<Constat>& constats) {
    // RAM 0 means unknown, so no finding is made.
    if (inv.ram == 0) return;
    const double g = static_cast<double>(inv.ram) / octets_par_gio;
    const std::string quantite = decimal(g, 1) + " Go";
    // Below 2.5 GiB is a warn, from 2.5 to 4.5 an info, and above that nothing. 2 GiB gives a warn
    // titled "(2,0 Go)", and 4 GiB an info with "4,0 Go".
    if (g < 2.5) {
        constats.push_back(nouveau_constat(
            "ram.very_low", "warn", remplir("Mémoire vive très limitée ({})", {quantite}),
            "Un bureau moderne (GNOME, KDE, Cinnamon) sera inutilisable à cette capacité dès qu'un navigateur sera "
            "ouvert.",
            "S'en tenir à un bureau très léger (antiX, Lubuntu, MX Linux XFCE), ou ajouter de la mémoire.", quantite));
    } else if (g < 4.5) {
        constats.push_back(nouveau_constat(
            "ram.low", "info", remplir("Mémoire vive limitée ({})", {quantite}),
            "Suffisant pour un bureau léger, insuffisant pour un bureau complet avec de nombreux onglets.",
            "Préférer un bureau XFCE ou LXQt.", quantite));
    }
}

std::string vendeur_graphique(const Carte& carte) {
    // The PCI vendor id is looked up in gpu_vendors first, and a string found there wins.
    // Otherwise keywords are searched in vendor and name, nvidia first, so a name mentioning both
    // nvidia and intel gives "nvidia".
    if (carte.pci) {
        const auto& mot = colonne(colonne(tables_regles(), "gpu_vendors"), *carte.pci);
        if (mot.is_string()) return mot.get<std::string>();
    }
    const std::string noms = en_minuscules(carte.vendeur + " " + carte.nom);
    const auto a = [&](std::string_view m) { return noms.find(m) != std::string::npos; };
    if (a("nvidia") || a("geforce") || a("quadro")) return "nvidia";
    // "ati " needs a following space, so "ati" followed by more letters inside a word does not
    // match.
    if (a("amd") || a("ati ") || a("radeon")) return "amd";
    if (a("intel")) return "intel";
    return "inconnu";
}

// The first row of the NVIDIA table whose series list holds `serie`.
const nlohmann::json* generation_nvidia(std::uint64_t serie) {
    // Rows are scanned in table order and the first holding the series wins, so a series listed
    // twice takes the earlier row.
    const auto& generations = colonne(tables_regles(), "nvidia_generations");
    if (!generations.is_array()) return nullptr;
    for (const auto& ligne : generations) {
        if (!ligne.is_object()) continue;
        const auto& series = colonne(ligne, "series");
        if (!series.is_array()) continue;
        for (const auto& s : series)
            if (s.is_number_unsigned() && s.get<std::uint64_t>() == serie) return &ligne;
    }
    return nullptr;
}

void carte_graphique(const Carte& carte, const std::string& vendeur, std::vector<Constat>& constats) {
    // The strings "qemu", "vmware" and "microsoft" can only come from the gpu_vendors table,
    // because the keyword search returns nvidia, amd, intel or inconnu. A card with vendor
    // "inconnu" gets no finding.
    if (vendeur == "amd") {
        constats.push_back(nouveau_constat("gpu.amd.native", "info", "Graphiques AMD/ATI : gérés nativement",
                                           "Les pilotes amdgpu et radeon sont intégrés au noyau ; aucun pilote "
                                           "propriétaire à installer.",
                                           "", carte.nom));
    } else if (vendeur == "intel") {
        // Compiled once, because it is static. The match is case-insensitive and needs word
        // boundaries, so "Arc A770" matches but "search" does not.
        static const Motif arc = motif_fixe("(?i)\\barc\\b");
        if (arc.trouve(carte.nom)) {
            constats.push_back(nouveau_constat(
                "gpu.intel.arc", "warn", "Carte Intel Arc : noyau récent requis",
                "Le pilote Xe des cartes Arc n'est mature qu'à partir du noyau 6.2.",
                "Choisir une distribution à noyau récent (Fedora, Ubuntu récent) plutôt qu'une LTS ancienne.",
                carte.nom));
        } else {
            constats.push_back(nouveau_constat("gpu.intel.native", "info", "Graphiques Intel : gérés nativement",
                                               "Le pilote i915 est intégré au noyau. Rien à installer.", "", carte.nom));
        }
    } else if (vendeur == "qemu" || vendeur == "vmware" || vendeur == "microsoft") {
        constats.push_back(nouveau_constat(
            "gpu.virtual", "info", "Carte graphique virtuelle",
            "Machine virtuelle détectée : l'audit matériel ne reflète pas une machine physique.", "", carte.nom));
    } else if (vendeur == "nvidia") {
        const auto serie = serie_nvidia(carte.nom);
        const nlohmann::json* generation = serie ? generation_nvidia(*serie) : nullptr;
        // A name with no series, or a series in no table row, gives the generic warn.
        if (!generation) {
            constats.push_back(nouveau_constat(
                "gpu.nvidia.unknown", "warn", "Carte NVIDIA : pilote propriétaire à installer",
                "Modèle non reconnu par la table interne. Les cartes NVIDIA demandent le pilote propriétaire pour la 3D.",
                remplir("Vérifier la génération sur {} avant de choisir la distribution.", {adresse_pilotes_nvidia}),
                carte.nom));
            return;
        }
        // The id is built from the row's id: a row id "x" gives "gpu.nvidia.x", and a row without
        // an id gives "gpu.nvidia.".
        const std::string id = "gpu.nvidia." + texte_ou(colonne(*generation, "id"), "");
        const std::string pilote = texte_ou(colonne(*generation, "driver"), "");
        const std::string libelle = texte_langue(colonne(*generation, "label"));
        // Only a severity of exactly "info" gives the recent-card finding. Any other or missing
        // severity gives the abandoned-driver warn.
        if (texte_ou(colonne(*generation, "severity"), "") == "info") {
            constats.push_back(nouveau_constat(
                id, "info", remplir("Carte NVIDIA récente : pilote {} disponible", {pilote}),
                remplir("{}. Pilote propriétaire actuel, installable via le gestionnaire de pilotes.", {libelle}),
                "Installer le pilote NVIDIA proposé par la distribution après l'installation.", carte.nom));
        } else {
            constats.push_back(nouveau_constat(
                id, "warn", remplir("Carte NVIDIA ancienne : pilote {}, abandonné", {pilote}),
                remplir("{}. Cette génération n'est plus gérée par les pilotes NVIDIA actuels ; le pilote libre "
                        "nouveau fonctionne sans 3D sérieuse.",
                        {libelle}),
                "Rester en session X11 avec le pilote figé, ou accepter le pilote libre si la machine ne sert pas à "
                "la 3D.",
                carte.nom));
        }
    }
}

// Returns whether the card leaves the Wi-Fi uncertain.
bool carte_wifi(const Carte& carte, std::vector<Constat>& constats) {
    const auto& fabricants = colonne(tables_regles(), "wifi_vendors");
    // A card is known only if it has a PCI id and that id is a key of wifi_vendors. A card without
    // a PCI id therefore always counts as uncertain.
    const bool connu = carte.pci && fabricants.is_object() && fabricants.contains(*carte.pci);
    if (!connu) {
        constats.push_back(nouveau_constat("wifi.unknown", "warn", "Carte Wi-Fi de fabricant non reconnu",
                                           "Impossible de garantir le support par le noyau Linux.",
                                           "Tester le Wi-Fi depuis la clé USB en session live AVANT d'installer.",
                                           carte.nom));
        return true;
    }
    const auto& ligne = fabricants.at(*carte.pci);
    const std::string gravite = texte_ou(colonne(ligne, "severity"), "warn");
    const std::string fabricant = texte_ou(colonne(ligne, "vendor"), "?");
    // The id takes the first space-separated word of the vendor, lower-cased: a vendor "Foo Bar"
    // gives "wifi.foo", and a missing vendor gives "wifi.?".
    const std::string mots = blancs_reduits(fabricant);
    const std::string premier_mot = mots.substr(0, mots.find(' '));
    // A severity other than info or block picks the "à vérifier" title, but the finding keeps that
    // severity as written in the table.
    const char* modele_titre = gravite == "info"    ? "Wi-Fi {} : géré nativement"
                               : gravite == "block" ? "Wi-Fi {} : ne fonctionnera pas immédiatement"
                                                    : "Wi-Fi {} : support à vérifier";
    constats.push_back(nouveau_constat(
        "wifi." + en_minuscules(premier_mot), gravite, remplir(modele_titre, {fabricant}),
        texte_langue(colonne(ligne, "note")),
        gravite == "info" ? ""
                          : "Vérifier le Wi-Fi en session live avant d'installer ; prévoir un câble réseau ou un "
                            "partage de connexion par téléphone USB.",
        carte.nom));
    // Only an "info" row leaves the Wi-Fi certain. A warn, a block or any other severity makes it
    // uncertain.
    return gravite != "info";
}

}  // namespace

// Copies each view into owned strings. The parameters follow Constat's field order: id, severity,
// title, detail, action, subject.
Constat nouveau_constat(std::string_view id, std::string_view gravite, std::string_view titre,
                        std::string_view detail, std::string_view action, std::string_view sujet) {
    return Constat{std::string(id),     std::string(gravite), std::string(titre),
                   std::string(detail), std::string(action),  std::string(sujet)};
}

std::optional<std::uint64_t> serie_nvidia(std::string_view nom) {
    // Memory sizes such as "6GB" or "12 GB" are removed first, so that they cannot be taken for
    // the model number.
    const Motif memoire = motif_fixe("(?i)\\b\\d+\\s*GB\\b");
    const std::string sans_memoire = memoire.remplacer_tout(nom, "");
    // Quadro and MX numbers do not follow the GeForce series (an MX450 is no
    // Fermi card, a Quadro P4000 no Ada one): the generation stays unknown.
    const Motif hors_serie = motif_fixe("(?i)quadro|\\bMX\\s*[0-9]{3,4}\\b");
    if (hors_serie.trouve(sans_memoire)) return std::nullopt;
    // The first group of 3 or 4 digits is taken, after an optional prefix. "GeForce GTX 1060 6GB"
    // becomes "GeForce GTX 1060 " and gives 1060.
    const Motif modele = motif_fixe("(?i)\\b(?:GTX|RTX|GT|GTS|Quadro\\s*\\w?|MX)?\\s*([0-9]{3,4})\\b");
    const auto groupes = modele.premier(sans_memoire);
    if (!groupes) return std::nullopt;
    std::uint64_t numero = 0;
    const std::string& chiffres = (*groupes)[1];
    // The group holds at most 4 digits, so the value fits without overflow.
    std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), numero);
    // 1600–1699 stay a series of their own instead of falling into 1000: "GTX 1650" gives 1600.
    if (numero >= 1600 && numero <= 1699) return 1600;
    // Three digits round down to the hundred, four to the thousand: 980 gives 900, 9800 gives
    // 9000, and 3070 gives 3000.
    if (numero < 1000) return numero / 100 * 100;
    return numero / 1000 * 1000;
}

// Anything other than "block" or "warn", whether "info", empty or an unknown word, ranks last.
int ordre_gravite(std::string_view gravite) {
    if (gravite == "block") return 0;
    if (gravite == "warn") return 1;
    return 2;
}

// The sort is stable, so findings of equal severity keep the order in which etablir_constats added
// them.
void trier_constats(std::vector<Constat>& constats) {
    std::stable_sort(constats.begin(), constats.end(), [](const Constat& a, const Constat& b) {
        return ordre_gravite(a.gravite) < ordre_gravite(b.gravite);
    });
}

std::vector<Constat> etablir_constats(const InventaireMateriel& inv) {
    std::vector<Constat> constats;
    pieges_controleurs(inv, constats);
    // Comparing the optional to true is false when it is empty, so an unknown state gives no
    // finding. The same holds for fast startup and BitLocker below.
    if (inv.secure_boot == true) {
        constats.push_back(nouveau_constat(
            "firmware.secureboot", "warn", "Secure Boot actif",
            "Ubuntu, Fedora et Mint démarrent avec Secure Boot, mais un pilote tiers (NVIDIA, Wi-Fi DKMS) devra être "
            "signé : mot de passe MOK à l'installation puis confirmation au redémarrage.",
            "Accompagner l'inscription de la clé MOK au premier redémarrage, ou désactiver Secure Boot dans le BIOS si "
            "Windows n'est pas conservé.",
            ""));
    }
    if (inv.demarrage_rapide == true) {
        constats.push_back(nouveau_constat(
            "firmware.faststartup", "warn", "Démarrage rapide de Windows actif",
            "Windows met le disque en hibernation : Linux refuse alors d'écrire sur les partitions NTFS.",
            "Désactiver le démarrage rapide (Options d'alimentation > Choisir l'action des boutons) AVANT un "
            "dual-boot.",
            ""));
    }
    // The firmware and schema strings are compared exactly, so "inconnu" in either gives no
    // finding.
    if (inv.firmware == "UEFI" && inv.schema == "MBR") {
        constats.push_back(nouveau_constat(
            "firmware.mixed", "warn", "Firmware UEFI mais disque partitionné en MBR",
            "Windows a été installé en mode legacy sur une machine UEFI ; un dual-boot mélangeant les deux modes ne "
            "marche pas.",
            "Si Windows reste : démarrer la clé dans le même mode (legacy). Sinon : UEFI pur et disque en GPT.", ""));
    }
    if (inv.bitlocker == true) {
        constats.push_back(nouveau_constat(
            "storage.bitlocker", "block", "BitLocker actif : disque chiffré",
            "Linux ne pourra ni lire les données, ni redimensionner la partition ; un partitionnement forcé les "
            "rendrait irrécupérables.",
            "Déchiffrer complètement le disque depuis Windows et attendre la fin AVANT toute installation. Garder la "
            "clé de récupération.",
            ""));
    }
    espace_libre(inv, constats);
    fin_de_support(inv, constats);
    // The title counts every printer, while the subject lists at most the first six.
    if (!inv.imprimantes.empty()) {
        constats.push_back(nouveau_constat(
            "printer.check", "info", remplir("{} imprimante(s) à vérifier", {std::to_string(inv.imprimantes.size())}),
            "Les imprimantes réseau récentes marchent sans pilote (IPP Everywhere). Pour les modèles USB anciens, le "
            "support dépend du modèle.",
            remplir("Vérifier chaque modèle sur {} avant de le promettre au client.", {adresse_openprinting}),
            joindre(inv.imprimantes, ", ", 6)));
    }
    processeur(inv, constats);
    memoire(inv, constats);

    // vendeurs runs parallel to gpus and holds one vendor per card. The Optimus finding needs both
    // an nvidia card and an intel card among them.
    std::vector<std::string> vendeurs;
    for (const auto& carte : inv.gpus) {
        vendeurs.push_back(vendeur_graphique(carte));
        carte_graphique(carte, vendeurs.back(), constats);
    }
    const auto a_vendeur = [&](std::string_view v) { return std::find(vendeurs.begin(), vendeurs.end(), v) != vendeurs.end(); };
    if (a_vendeur("nvidia") && a_vendeur("intel")) {
        constats.push_back(nouveau_constat(
            "gpu.optimus", "warn", "Portable NVIDIA Optimus (double carte graphique)",
            "La commutation Intel / NVIDIA se fait par PRIME sous Linux, moins transparente que sous Windows ; "
            "l'autonomie peut baisser.",
            "Installer le pilote NVIDIA propriétaire et vérifier l'autonomie ; désactiver la carte dédiée dans le BIOS "
            "si inutile.",
            ""));
    }

    // Every wireless card is checked and may add its own finding. One uncertain card is enough to
    // mark the Wi-Fi uncertain.
    bool wifi_incertain = false;
    for (const auto& carte : inv.reseau)
        if (carte.sans_fil && carte_wifi(carte, constats)) wifi_incertain = true;
    // With no network card at all there is no wireless card either, so wifi_incertain stays false
    // and no block is added.
    const bool filaire = std::any_of(inv.reseau.begin(), inv.reseau.end(), [](const Carte& c) { return !c.sans_fil; });
    if (wifi_incertain && !filaire) {
        constats.push_back(nouveau_constat(
            "net.no_fallback", "block", "Wi-Fi incertain et aucune carte Ethernet",
            "Sans port réseau filaire, si le Wi-Fi ne marche pas après l'installation, impossible de télécharger le "
            "pilote manquant.",
            "Prévoir un adaptateur USB-Ethernet, ou un téléphone Android en partage de connexion USB, ou les paquets du "
            "pilote sur une clé.",
            ""));
    }
    // Sorted last, so that every finding, including net.no_fallback, is ordered by severity.
    trier_constats(constats);
    return constats;
}

}  // namespace bv
