#include "restauration/lieux.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstring>

#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"

namespace bv {
namespace {

// The system's library folders are a fixed few; a person's folder may begin as
// they do.
TEST(DossierDuSysteme, SeulesLesBibliothequesDuSystemeEtNonCeQuiCommenceParLib) {
    const std::pair<const char*, bool> cas[] = {
        {"/lib", true},          {"/lib/x86_64-linux-gnu", true}, {"/lib32", true},  {"/lib64/ld.so", true},
        {"/libx32/x", true},     {"/usr/lib", true},              {"/libre", false}, {"/libre/Projets", false},
        {"/librairie", false},   {"/lib-perso/x", false},         {"/Lib", false},   {"/media/lib", false},
        {"/x/../lib/y", true},   {"/", true},
    };
    for (const auto& [chemin, attendu] : cas) EXPECT_EQ(dossier_du_systeme(chemin), attendu) << chemin;
}

// Where disks are mounted is read name by name as this system reads a path: a
// "\\" is a character of a name, and what some desktops mount under
// /run/media is a person's, the rest of /run the system's.
TEST(PointsDeDisques, NomParNomEtRunMediaAUnePersonne) {
    const struct {
        const char* chemin;
        bool disques, systeme;
    } cas[] = {
        {"/mnt\\evil", false, false},      {"/media\\x/y", false, false}, {"/mediax/y", false, false},
        {"/mnt", true, false},              {"/media/ana/CLE", true, false}, {"/run/media/ana/CLE", true, false},
        {"/run/media/ana/../../user/0", false, true},                       {"/run/media", true, true},
        {"/run/user/0/doc", false, true},   {"/mnt/../etc", false, true},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(sous_points_de_disques(c.chemin), c.disques) << c.chemin;
        EXPECT_EQ(dossier_du_systeme(c.chemin), c.systeme) << c.chemin;
    }
}

// Windows opens a device, not a file, for a device name, whatever extension
// follows it and whatever blanks stand before the dot; the superscript one to
// three count as digits there. Such a name, like one Windows reserves a
// character of or trims at its end, is never written on a Windows target.
TEST(NomsWindows, UnNomDAppareilAvecOuSansExtensionNEstPasEcrit) {
    const std::pair<std::string_view, bool> cas[] = {
        {"CON", true},         {"aux.c", true},        {"COM1", true},          {"lpt9.x", true},
        {"COM\xC2\xB9", true}, {"com\xC2\xB2.txt", true}, {"LPT\xC2\xB3", true}, {"lpt\xC2\xB9.log", true},
        {"CON .txt", true},    {"nul  .jpg", true},    {"PRN .tar.gz", true},   {"CONIN$", true},
        {"conout$.log", true}, {"CLOCK$", true},       {"Clock$.txt", true},    {"a.", true},
        {"b ", true},          {"x:y", true},          {"a<b", true},           {"\x01", true},
        {"COM", false},        {"COM10", false},       {"COM\xE2\x81\xB4", false}, {"LPT\xC2\xB9\xC2\xB9", false},
        {"CONSOLE", false},    {"CONIN", false},       {"console.txt", false},  {"LPT.txt", false},
        {"NULL.txt", false},   {"CLOCK", false},       {"clock.txt", false},    {"con-fiture.txt", false},
        {"Comptes .txt", false},
    };
    for (const auto& [nom, refuse] : cas) EXPECT_EQ(nom_impossible_sous_windows(nom), refuse) << nom;
}

// A mount is a disk of its own when it shows its file system from the top: a
// tmpfs, a btrfs subvolume, a disk bound whole a second time; a folder of a
// disk bound elsewhere is not one, whatever the folder.
// Lines as the kernel writes them: mount id, parent, device, root, mount point,
// options, optional fields, "-", file system type, source, super options.
TEST(ParcourirChemin, LaTableDesMontagesDitSiUnMontageMontreToutSonDisque) {
    const struct {
        std::string_view ligne;
        ino_t inode;
        bool entier;
    } cas[] = {
        {"40 1 8:1 / /media/d rw,relatime shared:1 - ext4 /dev/sda1 rw", 2, true},
        {"40 1 8:1 /dossier /media/d rw,relatime shared:1 - ext4 /dev/sda1 rw", 2, false},
        {"40 1 0:31 /@donnees /media/d rw,relatime shared:1 - btrfs /dev/loop0 rw,subvol=/@donnees", 256, true},
        {"40 1 0:31 /@donnees/dossier /media/d rw,relatime - btrfs /dev/loop0 rw", 260, false},
        {"40 1 0:31 /x /media/d rw,relatime - ext4 /dev/sda1 rw", 256, false},
        // Cut short: no separator, or nothing after it.
        {"40 1 0:31 /x /media/d rw,relatime shared:1", 256, false},
        {"40 1 0:31 /x /media/d", 256, false},
        {"40 1 0:31 /x /media/d rw -", 256, false},
        {"40 1 0:31 /x", 256, false},
        {"41 1 8:1 / /media/d rw - ext4 /dev/sda1 rw", 2, false},
    };
    for (const auto& c : cas) {
        struct stat st {};
        st.st_ino = c.inode;
        EXPECT_EQ(montage_entier(c.ligne, 40, st), c.entier) << c.ligne;
    }
    // The line of the mount asked for, among others.
    struct stat st {};
    EXPECT_TRUE(montage_entier("41 1 8:2 /x /a rw - ext4 /dev/sdb1 rw\n40 1 8:1 / /b rw - ext4 /dev/sda1 rw\n", 40, st));
}

TEST(ParcourirChemin, UnDossierLieNEstPasUnDisqueUnSousVolumeEnEstUn) {
    essai::DossierEssai racine("bv-montages");
    const fs::path disque = racine / "b";
    fs::create_directories(disque);
    std::map<std::string, bool> partiels;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_image_disque("btrfs", racine / "b.img", disque, [&] {
        if (const auto [code, sortie] = lancer_et_lire({"btrfs", "subvolume", "create", (disque / "@donnees").string()});
            code != 0) {
            impossible = "btrfs subvolume create : " + sortie;
            return;
        }
        fs::create_directories(disque / "dossier");
        // The loop device the image was mounted from, as the mount table names it.
        std::string peripherique;
        const Descripteur table(::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC));
        const auto texte = lire_descripteur(table.fd());
        for (const auto ligne : lignes(texte ? *texte : std::string()))
            if (ligne.find(" " + disque.string() + " ") != std::string_view::npos) {
                const auto apres = ligne.substr(ligne.find(" - btrfs ") + 9);
                peripherique = std::string(apres.substr(0, apres.find(' ')));
            }
        for (const char* d : {"sv", "lie", "entier", "t"}) fs::create_directories(racine / d);
        if (peripherique.empty() ||
            ::mount(peripherique.c_str(), (racine / "sv").c_str(), "btrfs", 0, "subvol=@donnees") != 0 ||
            ::mount((disque / "dossier").c_str(), (racine / "lie").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(disque.c_str(), (racine / "entier").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("bv-essai", (racine / "t").c_str(), "tmpfs", 0, "size=1m") != 0) {
            impossible = "mount : " + std::string(std::strerror(errno)) + " (" + peripherique + ")";
            return;
        }
        for (const char* d : {"b", "sv", "lie", "entier", "t"}) {
            auto parcours = parcourir_chemin(racine / d / "x");
            ASSERT_TRUE(parcours) << parcours.erreur();
            const auto& dossiers = parcours->dossiers;
            const auto it = std::find_if(dossiers.begin(), dossiers.end(),
                                         [&](const auto& dossier) { return dossier.chemin == racine / d; });
            ASSERT_NE(it, dossiers.end()) << d;
            EXPECT_TRUE(it->racine_de_montage) << d;
            partiels[d] = it->montage_partiel;
        }
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    EXPECT_EQ(partiels, (std::map<std::string, bool>{
                            {"b", false}, {"sv", false}, {"lie", true}, {"entier", false}, {"t", false}}));
}

}  // namespace
}  // namespace bv
