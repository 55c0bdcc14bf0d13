// Places a migration folder names outside the target profile, judged by what
// they are on a real Windows disk (NTFS through ntfs-3g): the target named
// through the junction every Windows disk has, a link or a bind; a folder of
// some disk bound elsewhere; a folder whose disk is not there.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::ecrire_fichier;
using essai::etat;

bool contient(const std::vector<LigneRapport>& lignes, const LigneRapport& l) {
    return std::find(lignes.begin(), lignes.end(), l) != lignes.end();
}

// The junction "Documents and Settings" to C:\Users that Windows makes at the
// top of its disk, on the NTFS disk `w` (mounted from /mnt/windows.img, where
// `sur_disque_ntfs` keeps it), then the disk mounted again: ntfs-3g shows it as
// a link once it knows the disk is C:. Why it could not be made.
std::optional<std::string> jonction_documents_and_settings(const fs::path& w) {
    const fs::path jonction = w / "Documents and Settings";
    fs::create_directories(jonction);
    fs::create_directories(w / ".NTFS-3G");
    fs::create_directory_symlink("..", w / ".NTFS-3G/C:");
    const auto utf16 = [](std::string_view t) { return essai::en_utf16(t); };
    const std::string substitut = utf16("\\??\\C:\\Users"), affiche = utf16("C:\\Users");
    const auto mot = [](std::size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    std::string tampon = mot(0) + mot(substitut.size()) + mot(substitut.size() + 2) + mot(affiche.size()) +
                         substitut + std::string(2, '\0') + affiche + std::string(2, '\0');
    const std::string donnees = std::string("\x03\x00\x00\xA0", 4) + mot(tampon.size()) + mot(0) + tampon;
    if (::setxattr(jonction.c_str(), "system.ntfs_reparse_data", donnees.data(), donnees.size(), 0) != 0)
        return std::string("system.ntfs_reparse_data : ") + std::strerror(errno);
    if (::umount2(w.c_str(), 0) != 0) return std::string("umount : ") + std::strerror(errno);
    int code = -1;
    const std::string sortie = essai::sortie_de("ntfs-3g /mnt/windows.img " + w.string() + " 2>&1", &code);
    if (code != 0) return "ntfs-3g : " + sortie;
    if (fs::read_symlink(jonction) != w / ".NTFS-3G/C:/Users") return "jonction non lue comme un lien";
    return std::nullopt;
}

bool lier(const fs::path& source, const fs::path& point) {
    fs::create_directories(point);
    return ::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Origins on the target's Windows disk, and what each must become.
struct Origine {
    std::string chemin;
    std::string raison;  // empty: restored in place
};

// Every origin as one "autre." element of the migration folder `m`.
Manifeste migration_des(const fs::path& m, const std::vector<Origine>& origines) {
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    Controle controle;
    for (std::size_t i = 0; i < origines.size(); ++i) {
        const std::string hash = remplir("00000000{}", {i < 10 ? "0" + std::to_string(i) : std::to_string(i)});
        const std::string stockage = "autres/" + hash + "_x";
        ecrire_fichier(m / stockage / "evil.desktop", origines[i].chemin);
        controle[stockage + "/evil.desktop"] = blake3_hex(origines[i].chemin);
        manifeste.elements.push_back(ManElement{.id = "autre." + hash, .nom = "Nom " + std::to_string(i),
                                                .origine = origines[i].chemin, .prefixes = {stockage}});
    }
    ecrire_fichier(m / "controle.json", texte_controle(controle));
    return manifeste;
}

std::vector<std::string> cles_de(const Manifeste& manifeste) {
    std::vector<std::string> cles;
    for (const auto& e : manifeste.elements) cles.push_back(e.id);
    return cles;
}

// Whatever path names the target (the junction every Windows disk has, a link,
// a bind), its Windows tree is found by what the target is: another profile,
// ProgramData, Program Files and Windows.old stay out of reach, and only a
// person's folder of the disk is restored in place.
TEST(CibleReelle, LeWindowsDeLaCibleSeReconnaitQuelQueSoitLeCheminQuiLaNomme) {
    const fs::path w = "/media/win", m = "/media/cle/Migration";
    const std::vector<Origine> origines = {
        {"/media/win/Users/Bob/Documents", "est dans le profil d'un autre utilisateur"},
        {"/media/win/ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp", "est un dossier du système"},
        {"/media/win/Program Files/App", "est un dossier du système"},
        {"/media/win/Windows.old/Users/Ancien/Documents", "est un dossier du système"},
        {"/media/win/Projets", ""},
    };
    const std::vector<std::string> cibles = {"/media/win/Users/Ana", "/media/win/Documents and Settings/Ana",
                                             "/home/alice/Ana par un lien", "/home/tech/Ana liée"};
    std::map<std::string, std::vector<LigneRapport>> lignes;
    std::map<std::string, std::string> systeme;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        for (const char* d : {"Users/Ana/Documents", "Users/Bob/Documents", "ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp",
                              "Program Files/App", "Windows.old/Users/Ancien/Documents"})
            fs::create_directories(w / d);
        if ((impossible = jonction_documents_and_settings(w))) return;
        fs::create_directories("/home/alice");
        fs::create_directory_symlink(w / "Users/Ana", "/home/alice/Ana par un lien");
        if (!lier(w / "Users/Ana", "/home/tech/Ana liée")) {
            impossible = std::string("mount --bind : ") + std::strerror(errno);
            return;
        }
        const Manifeste manifeste = migration_des(m, origines);
        for (const auto& cible : cibles) {
            Progression p;
            const auto r = restaurer_sur_windows(m, manifeste, cles_de(manifeste), cible, false, std::nullopt, p);
            if (r) lignes[cible] = r->lignes;
        }
        for (const char* d : {"Users/Bob", "ProgramData", "Program Files", "Windows.old"})
            for (auto& [f, contenu] : etat(w / d)) systeme[std::string(d) + "/" + f] = contenu;
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    EXPECT_TRUE(systeme.empty()) << ::testing::PrintToString(systeme);
    for (const auto& cible : cibles) {
        SCOPED_TRACE(cible);
        ASSERT_TRUE(lignes.contains(cible));
        for (std::size_t i = 0; i < origines.size(); ++i) {
            const auto& o = origines[i];
            if (o.raison.empty())
                EXPECT_TRUE(contient(lignes[cible], {"Dossier — Projets", "1 fichier(s) dans " + o.chemin}) ||
                            contient(lignes[cible], {"Dossier — Projets", "0 fichier(s) dans " + o.chemin}))
                    << ::testing::PrintToString(lignes[cible]);
            else
                EXPECT_TRUE(contient(lignes[cible], {"Nom " + std::to_string(i), "mis de côté, car " + o.chemin + " " + o.raison}))
                    << ::testing::PrintToString(lignes[cible]);
        }
    }
}

// A folder of some disk bound where disks are mounted, or into the Windows tree
// (a part of a home: its ~/.config), is no disk of its own and takes nothing in
// place; a whole disk bound a second time still does. A folder whose disk is not
// there goes aside, said like every other.
TEST(CibleReelle, UnDossierLieOuAbsentNEstPasUnDisqueDeDonnees) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const std::vector<Origine> origines = {
        {"/media/ana/C/autostart", "est dans un dossier monté depuis un autre endroit, pas sur un disque de données"},
        {"/media/win/Donnees/systemd",
         "est dans un dossier monté depuis un autre endroit, pas sur un disque de données"},
        {"/media/ana/D/Archives", "est dans un dossier absent de ce PC"},
        {"/media/ana/E/Photos", ""},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> config, photos;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        fs::create_directories("/home/alice/.config/autostart");
        fs::create_directories(w / "Donnees");
        fs::create_directories("/media/ana");
        if (!lier("/home/alice/.config", "/media/ana/C") || !lier("/home/alice/.config", w / "Donnees") ||
            !lier("/mnt", "/media/ana/E")) {
            impossible = std::string("mount --bind : ") + std::strerror(errno);
            return;
        }
        const Manifeste manifeste = migration_des(m, origines);
        Progression p;
        r = restaurer_sur_windows(m, manifeste, cles_de(manifeste), t, false, std::nullopt, p);
        config = etat("/home/alice/.config");
        photos = etat("/mnt/Photos");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    EXPECT_TRUE(config.empty()) << ::testing::PrintToString(config);
    EXPECT_EQ(photos, (std::map<std::string, std::string>{{"evil.desktop", "/media/ana/E/Photos"}}));
    for (std::size_t i = 0; i < origines.size(); ++i) {
        const auto& o = origines[i];
        SCOPED_TRACE(o.chemin);
        const std::string nom = "Nom " + std::to_string(i);
        if (o.raison.empty()) {
            EXPECT_TRUE(contient(r->lignes, {"Dossier — Photos", "1 fichier(s) dans " + o.chemin}));
            continue;
        }
        const std::string pourquoi = o.chemin + " " + o.raison;
        EXPECT_TRUE(contient(r->lignes, {nom, "mis de côté, car " + pourquoi})) << ::testing::PrintToString(r->lignes);
        const fs::path a_part = t / "Documents/Dossiers migrés" / fs::path(o.chemin).filename();
        EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                            nom + " : mis de côté dans " + a_part.string() + ", car " + pourquoi +
                                " ; l'examiner, puis le déplacer à la main s'il est sûr."),
                  r->a_faire.end())
            << ::testing::PrintToString(r->a_faire);
    }
}

// A folder restored in place on the Windows disk, moved by another account of
// the PC once its first file is written, over the folder from which Windows
// starts programs for every account: no later file follows it there, the copy
// of that folder stops, and the report counts what was not copied and says
// where the folder went.
TEST(CibleReelle, UnDossierDeplacePendantLaCopieNEmporteRienDePlus) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path demarrage = w / "ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp";
    const std::vector<std::string> fichiers = {"a.txt", "b.txt", "c.txt"};
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> lances;
    std::optional<std::string> impossible;
    bool deplace = false;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        fs::create_directories(demarrage);
        fs::create_directories(w / "Projets");
        Controle controle;
        for (const auto& f : fichiers) {
            ecrire_fichier(m / "autres/0000000001_Projets" / f, f);
            controle["autres/0000000001_Projets/" + f] = blake3_hex(f);
        }
        ecrire_fichier(m / "controle.json", texte_controle(controle));
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "autre.0000000001", .nom = "Projets", .origine = "/media/win/Projets",
                                         .prefixes = {"autres/0000000001_Projets"}}};
        // Whatever order the folder lists them in, the second file opened finds
        // the folder gone: held there until it is.
        std::atomic<int> ouverts = 0;
        std::vector<std::unique_ptr<essai::AvantOuverture>> pendant;
        for (const auto& f : fichiers) {
            pendant.push_back(std::make_unique<essai::AvantOuverture>(m / "autres/0000000001_Projets" / f, [&] {
                if (++ouverts == 2) deplace = ::rename((w / "Projets").c_str(), demarrage.c_str()) == 0;
            }));
            if (pendant.back()->erreur) {
                impossible = pendant.back()->erreur;
                return;
            }
        }
        Progression p;
        r = restaurer_sur_windows(m, manifeste, {"autre.0000000001"}, t, false, std::nullopt, p);
        pendant.clear();
        lances = etat(demarrage);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    ASSERT_TRUE(deplace);
    EXPECT_EQ(lances.size(), 1u) << ::testing::PrintToString(lances);
    EXPECT_EQ(r->non_copies.size(), 2u) << ::testing::PrintToString(r->non_copies);
    EXPECT_NE(std::find(r->journal.begin(), r->journal.end(),
                        "/media/win/Projets : dossier déplacé pendant la copie, vers " + demarrage.string()),
              r->journal.end())
        << ::testing::PrintToString(r->journal);
    EXPECT_TRUE(contient(r->lignes, {"Dossier — Projets", "1 fichier(s) dans /media/win/Projets"}));
    EXPECT_TRUE(std::any_of(r->a_faire.begin(), r->a_faire.end(), [](const std::string& a) {
        return a.starts_with("Projets : 2 fichier(s) non copié(s) dans /media/win/Projets (raisons au rapport)");
    })) << ::testing::PrintToString(r->a_faire);
}

}  // namespace
}  // namespace bv
