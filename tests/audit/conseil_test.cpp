/*
 * Checks the distribution advice, the overall audit verdict and the combined audit against small
 * hardware inventories built by hand. Each case fills only the InventaireMateriel fields it needs,
 * calls the function under test and compares names or strings. The last test checks that auditer
 * produces the same inventory and software matches as calling construire_inventaire and
 * correspondances_logiciels directly.
 */
#include <gtest/gtest.h>

#include "audit/audit.hpp"
#include "audit/sondes.hpp"

namespace bv {
namespace {

// 1024³ bytes, so 16 * gio means sixteen binary gibibytes.
constexpr std::uint64_t gio = 1073741824ULL;

// Reducing the advice to names lets one EXPECT_EQ compare the whole list, order included.
std::vector<std::string> noms(const std::vector<Distro>& distros) {
    std::vector<std::string> sortie;
    for (const auto& d : distros) sortie.push_back(d.nom);
    return sortie;
}

TEST(ConseillerDistributions, SelonLaMachine) {
    struct Cas {
        const char* quoi;
        std::string os_arch, cpu;
        std::uint64_t ram, coeurs;
        std::vector<std::string> gpus;
        std::vector<std::string> attendu;
    };
    // An empty inventory gets the same light trio as a 2 Gio machine. The 3,6 and 3,4 Gio cases
    // bracket a RAM threshold: integer division gives 3865470566 and 3650722201 bytes, and only
    // the larger one changes the second and third choices.
    const Cas cas[] = {
        {"inventaire vide", "", "", 0, 0, {}, {"Linux Mint (XFCE)", "Lubuntu", "Debian stable"}},
        {"machine de jeu", "64 bits", "Intel", 16 * gio, 8,
         {"Intel(R) UHD Graphics", "NVIDIA GeForce RTX 3060 Laptop GPU"},
         {"Linux Mint (Cinnamon)", "Zorin OS", "Bazzite"}},
        {"2 Gio, 2 cœurs", "64 bits", "Intel", 2 * gio, 2, {}, {"Linux Mint (XFCE)", "Lubuntu", "Debian stable"}},
        {"32 bits seulement", "32 bits", "Intel(R) Pentium(R) M processor", gio, 1, {},
         {"MX Linux (32 bits)", "antiX", "Debian stable (32 bits)"}},
        {"3,6 Gio", "64 bits", "Intel", gio * 36 / 10, 2, {},
         {"Linux Mint (XFCE)", "Linux Mint (Cinnamon)", "Zorin OS"}},
        {"3,4 Gio", "64 bits", "Intel", gio * 34 / 10, 2, {}, {"Linux Mint (XFCE)", "Lubuntu", "Debian stable"}},
        // 6000 is in the NVIDIA table but earns no game bonus.
        {"série 6000", "64 bits", "Intel", 16 * gio, 8, {"NVIDIA RTX 6000"},
         {"Linux Mint (Cinnamon)", "Zorin OS", "Linux Mint (XFCE)"}},
        // No x86 image starts on an ARM machine.
        {"Windows ARM", "ARM 64 bits", "Snapdragon", 16 * gio, 8, {}, {}},
    };
    for (const auto& c : cas) {
        InventaireMateriel inv;
        inv.os_arch = c.os_arch;
        inv.cpu = c.cpu;
        inv.ram = c.ram;
        inv.coeurs = c.coeurs;
        // Only the card name is set, with an empty vendor, no PCI id and false in the last field,
        // so these cases depend on the name alone.
        for (const auto& g : c.gpus) inv.gpus.push_back({g, "", std::nullopt, false});
        const auto conseil = conseiller_distributions(inv);
        EXPECT_EQ(noms(conseil), c.attendu) << c.quoi;
        // Every proposed distribution must carry a non-empty reason.
        for (const auto& d : conseil) EXPECT_FALSE(d.raison.empty()) << d.nom;
    }
}

// With no CPU and no OS name the verdict is "inconnu", even with a block finding. Once the machine
// is known, the worst severity wins and "autre" counts as ok. The severity match is
// case-sensitive, so "BLOCK" still gives "ok".
TEST(VerdictAudit, SelonLesConstats) {
    // Builds a finding where only the id "x" and the severity are set.
    const auto constat = [](const char* gravite) { return Constat{"x", gravite, "", "", "", ""}; };
    InventaireMateriel vide;
    EXPECT_EQ(verdict_audit(vide, {constat("block")}), "inconnu");
    InventaireMateriel cpu;
    cpu.cpu = "Intel";
    EXPECT_EQ(verdict_audit(cpu, {}), "ok");
    EXPECT_EQ(verdict_audit(cpu, {constat("info"), constat("autre")}), "ok");
    EXPECT_EQ(verdict_audit(cpu, {constat("warn"), constat("info")}), "warn");
    EXPECT_EQ(verdict_audit(cpu, {constat("warn"), constat("block")}), "block");
    InventaireMateriel os;
    os.os_nom = "Windows";
    EXPECT_EQ(verdict_audit(os, {constat("BLOCK")}), "ok");
}

// With no probe data and two program names, the audit is "inconnu", has no findings and falls back
// to the default trio.
TEST(Auditer, UneCaptureSansSondes) {
    const auto audit = auditer({}, {"Mozilla Firefox", "VLC media player"});
    EXPECT_EQ(audit.verdict, "inconnu");
    EXPECT_TRUE(audit.constats.empty());
    EXPECT_EQ(noms(audit.distributions), (std::vector<std::string>{"Linux Mint (XFCE)", "Lubuntu", "Debian stable"}));
    EXPECT_EQ(audit.inventaire, construire_inventaire({}));
    EXPECT_EQ(audit.logiciels, correspondances_logiciels({"Mozilla Firefox", "VLC media player"}));
}

}  // namespace
}  // namespace bv
