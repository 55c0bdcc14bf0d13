/*
 * Checks how findings are drawn from a hardware inventory: storage, firmware, RAM, Windows
 * version, printers, processor width, graphics cards, Wi-Fi and storage controllers, along with
 * their sort order and the NVIDIA series parser. Each test starts from a default inventory, which
 * yields no findings. It sets only the fields under test and compares ids, severities, titles,
 * subjects or details. Two helpers reduce results to ordered ids or look one id up.
 */
#include "audit/constats.hpp"

#include <gtest/gtest.h>

#include "audit/audit.hpp"

namespace bv {
namespace {

std::vector<std::string> ids(const std::vector<Constat>& constats) {
    std::vector<std::string> sortie;
    for (const auto& c : constats) sortie.push_back(c.id);
    return sortie;
}

// Returns the first finding with that id, or nullptr. The pointer refers into the vector passed
// in, so that vector must outlive it.
const Constat* trouver(const std::vector<Constat>& constats, std::string_view id) {
    for (const auto& c : constats)
        if (c.id == id) return &c;
    return nullptr;
}

// 1024³ bytes; the "Go" figures in the titles count these units.
constexpr std::uint64_t gio = 1073741824ULL;

// Because the default inventory yields nothing, each later test can attribute every finding to the
// fields it sets.
TEST(Constats, UnInventaireParDefautNeDonneRien) {
    EXPECT_TRUE(etablir_constats(InventaireMateriel{}).empty());
}

// The sort is stable. Block comes first, the two warns keep their input order A then B, info
// follows and the unknown severity comes last. The rank lookup is case-sensitive, so "Block" does
// not rank as block.
TEST(Constats, TriStableParGravite) {
    std::vector<Constat> c = {nouveau_constat("A", "warn", "", "", "", ""), nouveau_constat("i", "info", "", "", "", ""),
                              nouveau_constat("B", "warn", "", "", "", ""), nouveau_constat("X", "block", "", "", "", ""),
                              nouveau_constat("z", "autre", "", "", "", "")};
    trier_constats(c);
    EXPECT_EQ(ids(c), (std::vector<std::string>{"X", "A", "B", "i", "z"}));
    EXPECT_EQ(ordre_gravite("block"), 0);
    EXPECT_EQ(ordre_gravite("warn"), 1);
    EXPECT_EQ(ordre_gravite("Block"), 2);
}

// The four findings come out in a fixed order. Setting fast startup to nullopt (unknown) yields
// nothing, and UEFI with GPT raises no mixed-scheme finding.
TEST(Constats, MicrologicielEtChiffrement) {
    InventaireMateriel inv;
    inv.secure_boot = true;
    inv.demarrage_rapide = true;
    inv.bitlocker = true;
    inv.firmware = "UEFI";
    inv.schema = "MBR";
    EXPECT_EQ(ids(etablir_constats(inv)),
              (std::vector<std::string>{"storage.bitlocker", "firmware.secureboot", "firmware.faststartup",
                                        "firmware.mixed"}));
    inv.secure_boot = false;
    inv.demarrage_rapide = std::nullopt;
    inv.bitlocker = false;
    inv.schema = "GPT";
    EXPECT_TRUE(etablir_constats(inv).empty());
}

// 20 Gio blocks, 30 warns and 40 passes. The title rounds half to even, so 24.5 shows as 24 and
// blocks while 25.5 shows as 26 and warns. The block/warn boundary therefore lies between those
// two sizes.
TEST(Constats, EspaceLibreDuDisqueSysteme) {
    struct Cas {
        std::uint64_t libre;
        const char* gravite;  // nullptr: no finding
        const char* titre;
    };
    const Cas cas[] = {
        {20 * gio, "block", "Espace libre insuffisant pour un dual-boot (20 Go)"},
        {30 * gio, "warn", "Espace libre insuffisant pour un dual-boot (30 Go)"},
        {40 * gio, nullptr, nullptr},
        {gio * 49 / 2, "block", "Espace libre insuffisant pour un dual-boot (24 Go)"},  // 24.5 → even
        {gio * 51 / 2, "warn", "Espace libre insuffisant pour un dual-boot (26 Go)"},   // 25.5 → even
        // A full drive is the worst case, not an unknown one.
        {0, "block", "Disque système plein : aucun espace libre"},
    };
    for (const auto& c : cas) {
        InventaireMateriel inv;
        inv.lecteur_systeme = "C:";
        // The system drive "C:" matches the volume "c:" regardless of case, and the first match
        // wins, so the later 500 Gio "C:" entry is ignored. The subject is still "C:", taken from
        // lecteur_systeme.
        inv.volumes = {{"D:", 1}, {"c:", c.libre}, {"C:", 500 * gio}};
        const auto constats = etablir_constats(inv);
        // nullptr severity marks a size that must give no finding at all.
        if (!c.gravite) {
            EXPECT_TRUE(constats.empty()) << c.libre;
            continue;
        }
        ASSERT_EQ(constats.size(), 1u) << c.libre;
        EXPECT_EQ(constats[0].id, "storage.space");
        EXPECT_EQ(constats[0].gravite, c.gravite);
        EXPECT_EQ(constats[0].titre, c.titre);
        EXPECT_EQ(constats[0].sujet, "C:");
    }
    // A system drive missing from the volume list gives no finding, unlike a drive with zero free
    // bytes, which blocks.
    InventaireMateriel sans_volume;
    sans_volume.lecteur_systeme = "C:";
    sans_volume.volumes = {{"D:", 1}};
    EXPECT_TRUE(etablir_constats(sans_volume).empty());
}

// Findings come out as RAM, then OS end of support, then printers. The printer title counts all
// eight, but its subject lists only the first six names. RAM is shown with a decimal comma and one
// digit.
TEST(Constats, WindowsImprimantesMemoire) {
    InventaireMateriel inv;
    inv.os_famille = "8.1";
    inv.os_nom = "Windows 8.1 Pro";
    inv.imprimantes = {"A", "B", "C", "D", "E", "F", "G", "H"};
    inv.ram = 2 * gio;
    auto c = etablir_constats(inv);
    EXPECT_EQ(ids(c), (std::vector<std::string>{"ram.very_low", "os.eol", "printer.check"}));
    EXPECT_EQ(c[0].titre, "Mémoire vive très limitée (2,0 Go)");
    EXPECT_EQ(c[0].sujet, "2,0 Go");
    EXPECT_EQ(c[1].titre, "Windows 8.1 : fin de support");
    EXPECT_EQ(c[1].detail, "Windows 8.1 n'est plus mis à jour depuis janvier 2023. La machine ne reçoit plus de "
                           "correctifs de sécurité.");
    EXPECT_EQ(c[1].sujet, "Windows 8.1 Pro");
    EXPECT_EQ(c[2].titre, "8 imprimante(s) à vérifier");
    EXPECT_EQ(c[2].sujet, "A, B, C, D, E, F");

    // Windows 11, an unknown family and an empty family raise no end-of-support finding.
    for (const char* famille : {"11", "inconnu", ""}) {
        InventaireMateriel autre;
        autre.os_famille = famille;
        EXPECT_TRUE(etablir_constats(autre).empty()) << famille;
    }
    // 4 and 2.5 Gio are "low", 2.4 Gio is "very low", and 4.5 Gio passes. So the low band spans at
    // least 2.5 to 4 Gio.
    const std::pair<std::uint64_t, const char*> memoires[] = {
        {4 * gio, "ram.low"}, {gio * 9 / 2, nullptr}, {gio * 5 / 2, "ram.low"}, {gio * 24 / 10, "ram.very_low"}};
    for (const auto& [ram, id] : memoires) {
        InventaireMateriel m;
        m.ram = ram;
        const auto cm = etablir_constats(m);
        EXPECT_EQ(ids(cm), id ? std::vector<std::string>{id} : std::vector<std::string>{}) << ram;
    }
    InventaireMateriel quatre;
    quatre.ram = 4 * gio;
    EXPECT_EQ(etablir_constats(quatre)[0].titre, "Mémoire vive limitée (4,0 Go)");
}

// A 32-bit OS on a CPU known to be 32-bit-only gives cpu.32bit. An unrecognised model or an ARM
// system gives cpu.bits_unknown. A 64-bit data width under a 32-bit OS gives cpu.64bit_but_os32. A
// 64-bit or empty OS architecture, or an empty CPU name, gives nothing.
TEST(Constats, Processeur) {
    struct Cas {
        std::string_view arch, cpu;
        std::uint64_t largeur;
        std::vector<std::string> attendus;
    };
    const Cas cas[] = {
        {"32 bits", "Intel(R) Pentium(R) M processor 1.73GHz", 32, {"cpu.32bit"}},
        {"32 bits", "Processeur mystère", 32, {"cpu.bits_unknown"}},
        {"32 bits", "Intel(R) Core(TM) i5-3320M CPU", 64, {"cpu.64bit_but_os32"}},
        {"64 bits", "Intel(R) Core(TM) i5-3320M CPU", 64, {}},
        {"", "Intel(R) Core(TM) i5-3320M CPU", 64, {}},
        {"32 bits", "", 32, {}},
        {"ARM 64 bits", "Snapdragon 8cx", 64, {"cpu.bits_unknown"}},
    };
    for (const auto& c : cas) {
        InventaireMateriel inv;
        inv.os_arch = c.arch;
        inv.cpu = c.cpu;
        inv.data_width = c.largeur;
        EXPECT_EQ(ids(etablir_constats(inv)), c.attendus) << c.arch << " " << c.cpu;
    }
    // data_width stays at its default here, so the 64-bit capability is inferred from the model
    // name, and the detail says it must be confirmed.
    InventaireMateriel probable;
    probable.os_arch = "32 bits";
    probable.cpu = "AMD Ryzen 5";
    EXPECT_EQ(etablir_constats(probable)[0].detail,
              "La machine peut recevoir un Linux 64 bits et exploiter toute sa mémoire (déduit du modèle de "
              "processeur, à confirmer en session live).");
    InventaireMateriel arm;
    arm.os_arch = "ARM 64 bits";
    arm.cpu = "Snapdragon 8cx";
    EXPECT_NE(etablir_constats(arm)[0].detail.find("ARM"), std::string::npos);
}

// The model number is truncated to hundreds: 1060 → 1000, 1650 → 1600, 730 → 700, 8800 → 8000. A
// name with no number, MX names and Quadro names give no series.
TEST(SerieNvidia, NumeroDeModele) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cas[] = {
        {"NVIDIA GeForce GTX 1060 6GB", 1000},
        {"NVIDIA GeForce GT 730", 700},
        {"NVIDIA GeForce GTX 1650", 1600},
        {"NVIDIA GeForce GTX 960", 900},
        {"NVIDIA GeForce RTX 3060 Laptop GPU", 3000},
        {"NVIDIA GeForce RTX 4070 12 GB", 4000},
        {"NVIDIA GeForce 8800 GT", 8000},
        {"NVIDIA GeForce", std::nullopt},
        // Their numbers are not GeForce series.
        {"NVIDIA GeForce MX450", std::nullopt},
        {"NVIDIA GeForce MX 150", std::nullopt},
        {"NVIDIA Quadro P4000", std::nullopt},
        {"NVIDIA Quadro RTX 4000", std::nullopt},
        {"NVIDIA Quadro K2200", std::nullopt},
    };
    for (const auto& [nom, serie] : cas) EXPECT_EQ(serie_nvidia(nom), serie) << nom;
}

// Each NVIDIA series maps to a generation and driver: 1000 → 580, 700 → 470 legacy, 1600 → 570+.
// An unmapped series (8000) or no series (MX450) falls back to gpu.nvidia.unknown. Intel Arc
// warns, and other Intel, AMD and ATI cards are native. Some cases have an empty vendor and no PCI
// id, so the name alone must be enough.
TEST(Constats, CartesGraphiques) {
    struct Cas {
        Carte carte;
        std::string id;
        std::string gravite;
        std::string titre;
    };
    const Cas cas[] = {
        {{"NVIDIA GeForce GTX 1060 6GB", "NVIDIA", "10de"}, "gpu.nvidia.maxwell_pascal", "info",
         "Carte NVIDIA récente : pilote 580 disponible"},
        {{"NVIDIA GeForce GT 730", "", std::nullopt}, "gpu.nvidia.kepler", "warn",
         "Carte NVIDIA ancienne : pilote 470 (legacy), abandonné"},
        {{"NVIDIA GeForce GTX 1650", "", "10de"}, "gpu.nvidia.turing", "info",
         "Carte NVIDIA récente : pilote 570+ disponible"},
        {{"NVIDIA GeForce 8800 GT", "", "10de"}, "gpu.nvidia.unknown", "warn",
         "Carte NVIDIA : pilote propriétaire à installer"},
        {{"NVIDIA GeForce MX450", "", "10de"}, "gpu.nvidia.unknown", "warn",
         "Carte NVIDIA : pilote propriétaire à installer"},
        {{"Intel(R) Arc(TM) A370M Graphics", "Intel Corporation", "8086"}, "gpu.intel.arc", "warn",
         "Carte Intel Arc : noyau récent requis"},
        {{"Intel(R) UHD Graphics 620", "", std::nullopt}, "gpu.intel.native", "info",
         "Graphiques Intel : gérés nativement"},
        {{"AMD Radeon RX 580", "Advanced Micro Devices, Inc.", "1002"}, "gpu.amd.native", "info",
         "Graphiques AMD/ATI : gérés nativement"},
        {{"ATI Mobility Radeon HD 5470", "", std::nullopt}, "gpu.amd.native", "info",
         "Graphiques AMD/ATI : gérés nativement"},
        {{"Red Hat QXL controller", "Red Hat", "1234"}, "gpu.virtual", "info", "Carte graphique virtuelle"},
        {{"Microsoft Hyper-V Video", "Microsoft", "1414"}, "gpu.virtual", "info", "Carte graphique virtuelle"},
    };
    for (const auto& c : cas) {
        InventaireMateriel inv;
        inv.gpus = {c.carte};
        const auto constats = etablir_constats(inv);
        ASSERT_EQ(constats.size(), 1u) << c.carte.nom;
        EXPECT_EQ(constats[0].id, c.id) << c.carte.nom;
        EXPECT_EQ(constats[0].gravite, c.gravite) << c.carte.nom;
        EXPECT_EQ(constats[0].titre, c.titre) << c.carte.nom;
        EXPECT_EQ(constats[0].sujet, c.carte.nom);
    }
    // Cards the rules do not know raise nothing.
    for (const Carte& muette : {Carte{"ASPEED Graphics Family", "ASPEED", "1a03"}, Carte{"Carte inconnue", "", std::nullopt}}) {
        InventaireMateriel inv;
        inv.gpus = {muette};
        EXPECT_TRUE(etablir_constats(inv).empty()) << muette.nom;
    }

    // An Intel card with an NVIDIA card adds gpu.optimus first, followed by the per-card findings
    // in card order.
    InventaireMateriel optimus;
    optimus.gpus = {{"Intel(R) UHD Graphics 630", "Intel", "8086"}, {"NVIDIA GeForce GTX 1650", "NVIDIA", "10de"}};
    EXPECT_EQ(ids(etablir_constats(optimus)),
              (std::vector<std::string>{"gpu.optimus", "gpu.intel.native", "gpu.nvidia.turing"}));
}

TEST(Constats, CartesWifi) {
    // The fourth field marks a wireless card. The wired card only matters as a fallback
    // connection.
    const Carte broadcom{"Broadcom 802.11ac", "Broadcom", "14e4", true};
    const Carte filaire{"Realtek PCIe GbE", "Realtek", "10ec", false};
    InventaireMateriel seul;
    seul.reseau = {broadcom};
    auto c = etablir_constats(seul);
    // A lone Broadcom card blocks and also raises net.no_fallback, which disappears once a wired
    // card is present.
    EXPECT_EQ(ids(c), (std::vector<std::string>{"wifi.broadcom", "net.no_fallback"}));
    EXPECT_EQ(c[0].gravite, "block");
    EXPECT_EQ(c[0].titre, "Wi-Fi Broadcom : ne fonctionnera pas immédiatement");
    EXPECT_EQ(c[0].sujet, "Broadcom 802.11ac");

    InventaireMateriel avec_cable;
    avec_cable.reseau = {broadcom, filaire};
    EXPECT_EQ(ids(etablir_constats(avec_cable)), (std::vector<std::string>{"wifi.broadcom"}));

    // Each row gives a PCI id, the expected finding id and severity, and whether net.no_fallback
    // must appear. Two different ids map to wifi.realtek, and an absent or unlisted id gives
    // wifi.unknown.
    const std::tuple<std::optional<std::string>, std::string, std::string, bool> cas[] = {
        {"10ec", "wifi.realtek", "warn", true},
        {"0bda", "wifi.realtek", "warn", true},
        {"8086", "wifi.intel", "info", false},
        {"17cb", "wifi.qualcomm", "warn", true},
        {std::nullopt, "wifi.unknown", "warn", true},
        {"abcd", "wifi.unknown", "warn", true},
    };
    for (const auto& [pci, id, gravite, incertain] : cas) {
        InventaireMateriel inv;
        inv.reseau = {{"Carte sans fil", "", pci, true}};
        const auto constats = etablir_constats(inv);
        const auto* carte = trouver(constats, id);
        ASSERT_NE(carte, nullptr) << id;
        EXPECT_EQ(carte->gravite, gravite);
        // A finding carries an action exactly when its severity is not info.
        EXPECT_EQ(carte->action.empty(), gravite == "info") << id;
        // Only the info-level case omits net.no_fallback, so a lone wireless card rated warn
        // counts as having no fallback.
        EXPECT_EQ(trouver(constats, "net.no_fallback") != nullptr, incertain) << id;
    }
}

TEST(Constats, PiegeDuControleurDeStockage) {
    InventaireMateriel inv;
    inv.controleurs = {"Intel(R) Chipset SATA/PCIe RST Premium Controller", "Autre"};
    const auto c = etablir_constats(inv);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].id, "intel_rst_vmd");
    EXPECT_EQ(c[0].gravite, "block");
    EXPECT_EQ(c[0].titre, "Intel RST / VMD actif : le disque sera invisible pour Linux");
    // One matching controller is enough, and the subject then joins every controller name with ";
    // ", unrelated ones included.
    EXPECT_EQ(c[0].sujet, "Intel(R) Chipset SATA/PCIe RST Premium Controller; Autre");
    inv.controleurs = {"Contrôleur NVM Express standard"};
    EXPECT_TRUE(etablir_constats(inv).empty());
}

}  // namespace
}  // namespace bv
