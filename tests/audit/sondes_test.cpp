/*
 * Tests how raw probe output becomes a hardware inventory. It pins the embedded rules document and
 * its lookup tables, and checks CSV splitting of PowerShell exports, key=value probe lines and PCI
 * vendor ids. construire_inventaire takes a map from section name to raw text and reads each known
 * section into an InventaireMateriel; a section left out keeps the default, apart from schema
 * "inconnu" and firmware "Unknown". bits_processeur combines the Windows architecture, the
 * processor name and its data width, and ecrire_sondes writes the raw probes back as JSON.
 */
#include "audit/sondes.hpp"

#include <gtest/gtest.h>

#include "audit/regles.hpp"
#include "kit/dossier_essai.hpp"
#include "modele/empreinte.hpp"

namespace bv {
namespace {

using Champs = std::vector<std::string>;

// The embedded text must equal the file under BV_SOURCES.
TEST(Regles, LeDocumentEmbarqueEstCeluiAttendu) {
    // The program carries the data file byte for byte, and that file is the document of
    // 10,698 bytes whose tables follow (its hash pins every byte of them).
    const std::string fichier = essai::lire_fichier(std::string(BV_SOURCES) + "/donnees/regles_audit.json");
    EXPECT_TRUE(texte_regles() == fichier);
    EXPECT_EQ(texte_regles().size(), 10698u);
    EXPECT_EQ(blake3_hex(texte_regles()), "80a64f5c6beaf6dcbaadb1e2cdfd3108c3723d0afb122d92ce36a0a959f39c70");
    const auto& t = tables_regles();
    ASSERT_TRUE(t.is_object());
    // tables_regles returns the same parsed object on every call, which the address comparison
    // checks.
    EXPECT_EQ(&t, &tables_regles());
    EXPECT_EQ(t["gpu_vendors"].size(), 9u);
    EXPECT_EQ(t["gpu_vendors"]["10de"], "nvidia");
    EXPECT_EQ(t["nvidia_generations"].size(), 6u);
    EXPECT_EQ(t["wifi_vendors"].size(), 9u);
    EXPECT_EQ(t["wifi_vendors"]["14e4"]["severity"], "block");
    EXPECT_EQ(t["storage_controller_traps"].size(), 1u);
    EXPECT_EQ(t["distros"].size(), 11u);
    EXPECT_EQ(t["cpu_64bit_families"].size(), 18u);
    EXPECT_EQ(t["cpu_32bit_only_families"].size(), 13u);
    // Every distribution must give its minimum RAM and core count as unsigned numbers, and a
    // French reason as a string.
    for (const auto& d : t["distros"]) {
        EXPECT_TRUE(d["min_ram_gb"].is_number_unsigned());
        EXPECT_TRUE(d["min_cores"].is_number_unsigned());
        EXPECT_TRUE(d["reason"]["fr"].is_string());
    }
    // The keys in their document order.
    const std::string texte(texte_regles());
    // Each key must first appear after the previous one; find returns the first occurrence of
    // each.
    std::size_t avant = 0;
    for (const char* cle : {"\"_comment\"", "\"gpu_vendors\"", "\"nvidia_generations\"", "\"wifi_vendors\"",
                            "\"storage_controller_traps\"", "\"distros\"", "\"cpu_64bit_families\"",
                            "\"cpu_32bit_only_families\""}) {
        const auto ici = texte.find(cle);
        ASSERT_NE(ici, std::string::npos) << cle;
        EXPECT_GT(ici, avant) << cle;
        avant = ici;
    }
}

TEST(Regles, FamillesDeProcesseurs) {
    struct Cas {
        const char* nom;
        bool bits32;
        bool bits64;
    };
    // famille_correspond is given lowercase names. A name can match both lists, as the Atom does,
    // or neither, as the Core Ultra and the empty name do. "core duo" and "core 2 duo" must land
    // in opposite lists.
    const Cas cas[] = {
        {"intel core i5-8250u cpu", false, true},
        {"intel celeron j4125 cpu", false, true},
        {"intel pentium m processor", true, false},
        {"intel atom cpu z520", true, true},
        {"intel core ultra 7 155h", false, false},
        {"amd phenom ii x4 955 processor", false, true},
        {"amd athlon xp 2400+", true, false},
        {"intel core 2 duo t7200", false, true},
        {"intel core duo t2400", true, false},
        {"", false, false},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(famille_correspond(c.nom, "cpu_32bit_only_families"), c.bits32) << c.nom;
        EXPECT_EQ(famille_correspond(c.nom, "cpu_64bit_families"), c.bits64) << c.nom;
    }
    // A missing table name, "_comment", and gpu_vendors, which is not a family list, all give
    // false.
    EXPECT_FALSE(famille_correspond("xeon", "absente"));
    EXPECT_FALSE(famille_correspond("xeon", "_comment"));
    EXPECT_FALSE(famille_correspond("xeon", "gpu_vendors"));
}

TEST(DecouperLigneCsv, GuillemetsVirgulesEtChampsVides) {
    // Doubled quotes inside a quoted field become one quote. Empty fields are kept, the trailing
    // one included, and an empty line gives a single empty field. Spaces outside quotes are kept,
    // and an unclosed quote takes the rest of the line, commas included.
    const std::pair<std::string_view, Champs> cas[] = {
        {R"("a","b""c","d")", {"a", "b\"c", "d"}},
        {"a,,b,", {"a", "", "b", ""}},
        {"", {""}},
        {R"("x,y", z )", {"x,y", " z "}},
        {R"("non fermé,a)", {"non fermé,a"}},
    };
    for (const auto& [ligne, attendu] : cas) EXPECT_EQ(decouper_ligne_csv(ligne), attendu) << ligne;
}

TEST(LireCsvPowershell, EnteteLignesEtValeursVides) {
    // The #TYPE line and blank lines are skipped. Header names and values are trimmed, and an
    // empty value leaves its column out of the row, so a row of blanks gives an empty map. " Model
    // " trims to a second Model column whose "XPS" replaces the blank value. A short row fills
    // only its first columns.
    const auto lignes = lire_csv_powershell(
        "#TYPE Selected.System.Management.ManagementObject\r\n"
        "\"Manufacturer\",\"Model\",\"TotalPhysicalMemory\",\" Model \"\r\n"
        "\r\n"
        "\"Dell Inc.\",\"  \",\"8589934592\",\"XPS\"\r\n"
        "\"\",\"\"\n"
        "\"HP\"");
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_EQ(lignes[0], (LigneCsv{{"Manufacturer", "Dell Inc."}, {"Model", "XPS"}, {"TotalPhysicalMemory", "8589934592"}}));
    EXPECT_TRUE(lignes[1].empty());
    EXPECT_EQ(lignes[2], (LigneCsv{{"Manufacturer", "HP"}}));
    // A header with no rows, or input holding only blanks and a #TYPE line, gives no rows.
    EXPECT_TRUE(lire_csv_powershell("\"Name\"\r\n").empty());
    EXPECT_TRUE(lire_csv_powershell("  \n#TYPE x\n").empty());
    EXPECT_TRUE(lire_csv_powershell("").empty());
}

TEST(CleValeurSonde, CoupeAuPremierEgal) {
    // Each line is cut at its first '=' and both sides are trimmed, \r included. A line without
    // '=' is dropped, while an empty key is kept.
    EXPECT_EQ(cle_valeur_sonde("firmware_type = UEFI\r\nsans egal\n=vide\nx=a=b"),
              (std::vector<std::pair<std::string, std::string>>{{"firmware_type", "UEFI"}, {"", "vide"}, {"x", "a=b"}}));
}

TEST(IdentifiantPci, VenEtVid) {
    // The id is the four characters after VEN_ or VID_, lowercased. Lowercase prefixes are not
    // recognised, and an id with neither prefix gives nullopt.
    EXPECT_EQ(identifiant_pci("PCI\\VEN_10DE&DEV_1C82"), "10de");
    EXPECT_EQ(identifiant_pci("USB\\VID_0BDA&PID_8179"), "0bda");
    EXPECT_EQ(identifiant_pci("pci\\ven_10de"), std::nullopt);
    EXPECT_EQ(identifiant_pci("BTH\\MS_BTHPAN"), std::nullopt);
}

// Joins the header and each row with CRLF, as the PowerShell exports are read.
std::string csv(std::string_view entete, std::initializer_list<std::string_view> lignes) {
    std::string texte = std::string(entete) + "\r\n";
    for (const auto l : lignes) texte += std::string(l) + "\r\n";
    return texte;
}

TEST(ConstruireInventaire, SansSondesToutEstParDefaut) {
    InventaireMateriel attendu;
    attendu.schema = "inconnu";
    attendu.firmware = "Unknown";
    const auto inv = construire_inventaire({});
    EXPECT_EQ(inv, attendu);
    // With no probes, the processor width is unknown and its certainty "inconnu".
    EXPECT_EQ(bits_processeur(inv), (LargeurProcesseur{LargeurProcesseur::BitsInconnus, "inconnu"}));
}

TEST(ConstruireInventaire, FamilleDeWindows) {
    struct Cas {
        std::string_view version, build, titre, famille;
    };
    // The version number wins over the caption: 10.0.19045 gives "10" although the caption says
    // Windows 11, while 10.0.22631 gives "11". 6.1, 6.2 and 6.3 map to 7, 8 and 8.1. With no
    // version the caption decides, Vista gives "inconnu", and a bare "10" with no minor part also
    // gives "inconnu".
    const Cas cas[] = {
        {"10.0.22631", "22631", "", "11"},       {"10.0.19045", "19045", "Windows 11", "10"},
        {"6.1.7601", "7601", "", "7"},           {"6.2.9200", "9200", "", "8"},
        {"6.3.9600", "9600", "", "8.1"},         {"", "", "Microsoft Windows 11 Famille", "11"},
        {"", "", "Microsoft Windows 10 Pro", "10"}, {"", "", "Microsoft Windows Vista", "inconnu"},
        {"10", "22631", "", "inconnu"},
    };
    for (const auto& c : cas) {
        std::string ligne = "\"" + std::string(c.titre) + "\",\"" + std::string(c.version) + "\",\"" +
                            std::string(c.build) + "\"";
        const auto inv = construire_inventaire({{"os", csv("Caption,Version,BuildNumber", {ligne})}});
        EXPECT_EQ(inv.os_famille, c.famille) << c.version << " " << c.titre;
        // Any os section sets the system drive to "C:"; without one it stays empty, as checked
        // further down.
        EXPECT_EQ(inv.lecteur_systeme, "C:");
    }
}

TEST(ConstruireInventaire, ChampsLusDesSections) {
    // Several rows here are built to be dropped: an unnamed GPU, network adapters marked False,
    // one marked TRUE whose id has no VEN_ part, disks whose DriveType is not 3, a blank
    // controller, and the PDF, Fax and OneNote printers. A battery whose only name is blank still
    // makes the machine portable.
    const Sondes sondes = {
        {"computersystem", csv("Manufacturer,Model,TotalPhysicalMemory", {"Dell,XPS,8 GB"})},
        {"battery", csv("Name", {"\" \""})},
        {"cpu", csv("Name,NumberOfCores,DataWidth", {"\"  Intel(R)   Core(TM)\u00A0i5 \",+4,x64"})},
        {"gpu", csv("Name,AdapterCompatibility,PNPDeviceID",
                    {"\" NVIDIA  GeForce GT 730 \",NVIDIA,PCI\\VEN_10DE&DEV_1287", "\"\",X,Y", "Basic Display,,ROOT\\BASIC"})},
        {"netadapter", csv("Name,Manufacturer,PNPDeviceID,AdapterType,PhysicalAdapter",
                           {"Intel(R) Wi-Fi 6 AX200 160MHz,Intel,PCI\\VEN_8086&DEV_2723,Ethernet 802.3,True",
                            "Realtek  PCIe GbE,Realtek,PCI\\VEN_10EC&DEV_8168,Ethernet 802.3,1",
                            "Virtuelle,Microsoft,PCI\\VEN_1414&DEV_0001,,False",
                            "Sans identifiant,Microsoft,ROOT\\NET\\0000,,TRUE",
                            "Centrino Advanced-N 6205,Intel,PCI\\VEN_8086&DEV_0085,,true"})},
        {"logicaldisk", csv("DeviceID,DriveType,FreeSpace", {"C:,3,", "D:,2,100", "E:,trois,5", "F:,3,12"})},
        {"partition", csv("Type", {"Installable File System"})},
        {"scsicontroller", csv("Name", {"Contrôleur RAID", "\"\""})},
        {"firmware", "firmware_type=UEFI\nsecureboot=True\nhiberboot=1\nhiberboot=0\n"},
        {"printer", csv("Name,PortName",
                        {"Microsoft Print to PDF,PORTPROMPT:", "Fax,USB001", "HP LaserJet,IP_192.168.1.20",
                         "Canon,Envoyer vers OneNote", "Epson"})},
        {"wifi", "  Profil Tous les utilisateurs : Maison \n  All User Profile : Maison\nProfil sans deux-points\n"
                 "Profile : \nAutre : ignoré\nPROFIL : Bureau : 2\n"},
    };
    const auto inv = construire_inventaire(sondes);
    EXPECT_EQ(inv.fabricant, "Dell");
    // "8 GB" is not a number, so the memory stays 0.
    EXPECT_EQ(inv.ram, 0u);
    EXPECT_TRUE(inv.portable);
    // Spaces are trimmed, and runs of spaces, including the no-break space, collapse to one in the
    // CPU and GPU names, while network names keep their double space. "+4" reads as 4 cores and
    // "x64" as a data width of 0.
    EXPECT_EQ(inv.cpu, "Intel(R) Core(TM) i5");
    EXPECT_EQ(inv.coeurs, 4u);
    EXPECT_EQ(inv.data_width, 0u);
    EXPECT_EQ(inv.gpus, (std::vector<Carte>{{"NVIDIA GeForce GT 730", "NVIDIA", "10de", false},
                                            {"Basic Display", "", std::nullopt, false}}));
    EXPECT_EQ(inv.reseau, (std::vector<Carte>{{"Intel(R) Wi-Fi 6 AX200 160MHz", "Intel", "8086", true},
                                              {"Realtek  PCIe GbE", "Realtek", "10ec", false},
                                              {"Centrino Advanced-N 6205", "Intel", "8086", true}}));
    // An empty FreeSpace gives 0, and "trois" for the drive type drops E:.
    EXPECT_EQ(inv.volumes, (std::vector<std::pair<std::string, std::uint64_t>>{{"C:", 0}, {"F:", 12}}));
    EXPECT_EQ(inv.schema, "MBR");
    EXPECT_EQ(inv.controleurs, (std::vector<std::string>{"Contrôleur RAID"}));
    EXPECT_EQ(inv.firmware, "UEFI");
    // secureboot=True leaves Secure Boot unknown. hiberboot appears twice, 1 then 0, and the
    // result is false.
    EXPECT_EQ(inv.secure_boot, std::nullopt);
    EXPECT_EQ(inv.demarrage_rapide, false);
    EXPECT_EQ(inv.imprimantes, (std::vector<std::string>{"HP LaserJet", "Epson"}));
    // Both the French and English profile labels are read, and case is ignored. The duplicate
    // Maison is kept once, an empty name is dropped, and the value after the first " : " is kept
    // whole, so "Bureau : 2" stays intact.
    EXPECT_EQ(inv.wifi, (std::vector<std::string>{"Maison", "Bureau : 2"}));
    EXPECT_EQ(inv.os_nom, "");
    EXPECT_EQ(inv.lecteur_systeme, "");

    // The scheme is GPT when the partition types carry "GPT:"; the single "Installable File
    // System" above gave MBR.
    const auto gpt = construire_inventaire({{"partition", csv("Type", {"GPT: Basic Data", "GPT: System"})}});
    EXPECT_EQ(gpt.schema, "GPT");
}

TEST(ConstruireInventaire, BitLocker) {
    // Blank text gives unknown, and so does text saying BitLocker is unavailable, even with
    // "Protection On". "Percentage Encrypted: 100.0%" gives false while "100% encrypted" gives
    // true. Protection on, activée or 1 give true; désactivée, 0 and Fully Decrypted give false.
    const std::pair<std::string_view, std::optional<bool>> cas[] = {
        {"", std::nullopt},
        {"  \r\n", std::nullopt},
        {"Percentage Encrypted: 100.0%", false},
        {"100% encrypted", true},
        {"Chiffré à 42,5 % : 42.5 % chiffré", true},
        {"Protection Status: Protection On", true},
        {"État de la protection : Protection activée", true},
        {"État de la protection : Protection désactivée", false},
        {"ProtectionStatus : 1", true},
        {"ProtectionStatus : 0", false},
        {"BitLocker unavailable. Protection On", std::nullopt},
        {"Fully Decrypted", false},
    };
    for (const auto& [texte, attendu] : cas)
        EXPECT_EQ(construire_inventaire({{"bitlocker", std::string(texte)}}).bitlocker, attendu) << texte;
}

TEST(BitsProcesseur, SelonWindowsEtLeNomDuProcesseur) {
    struct Cas {
        std::string_view arch, cpu;
        std::uint64_t largeur;
        LargeurProcesseur attendu;
    };
    // A 64-bit Windows is "certain". On 32-bit Windows a name in the 32-bit-only list gives Bits32
    // even with a data width of 64, so the Atom, which matches both lists, is Bits32. A 64-bit
    // family gives Bits64. An unknown name is decided by the data width alone, 64 being Bits64 and
    // 32 unknown.
    const Cas cas[] = {
        {"64 bits", "", 0, {LargeurProcesseur::Bits64, "certain"}},
        {"32 bits", "Intel(R) Pentium(R) M processor 1.73GHz", 32, {LargeurProcesseur::Bits32, "probable"}},
        {"32 bits", "Intel(R) Core(TM) i5-3320M CPU", 0, {LargeurProcesseur::Bits64, "probable"}},
        {"32 bits", "Processeur mystère", 64, {LargeurProcesseur::Bits64, "probable"}},
        {"32 bits", "Processeur mystère", 32, {LargeurProcesseur::BitsInconnus, "inconnu"}},
        {"32-bit", "Intel(R) Atom(TM) CPU Z520 @ 1.33GHz", 64, {LargeurProcesseur::Bits32, "probable"}},
        // An ARM Windows reports 64 bits, yet no x86 system runs on it.
        {"ARM 64 bits", "Snapdragon (TM) 8cx Gen 3", 64, {LargeurProcesseur::BitsInconnus, "inconnu"}},
    };
    for (const auto& c : cas) {
        InventaireMateriel inv;
        inv.os_arch = c.arch;
        inv.cpu = c.cpu;
        inv.data_width = c.largeur;
        EXPECT_EQ(bits_processeur(inv), c.attendu) << c.arch << " " << c.cpu;
    }
}

TEST(EcrireSondes, ObjetTrieOuAccoladesVides) {
    // Empty probes give "{}". Keys come out sorted, so cpu precedes os, and values are
    // JSON-escaped.
    EXPECT_EQ(ecrire_sondes({}), "{}");
    EXPECT_EQ(ecrire_sondes({{"os", "a\r\n"}, {"cpu", "\"x\""}}), "{\n  \"cpu\": \"\\\"x\\\"\",\n  \"os\": \"a\\r\\n\"\n}");
}

}  // namespace
}  // namespace bv
