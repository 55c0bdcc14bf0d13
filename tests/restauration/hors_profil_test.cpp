// Folders of the old PC that a migration folder places outside the target
// profile, on a machine laid out as a technician's is: the operator's home, a
// Windows disk mounted under /media and bound a second time, a data disk, and an
// account whose home lies on a disk under /mnt.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/impossible_ici.hpp"
#include "migration_essai.hpp"
#include "restauration/windows.hpp"

namespace bv {
namespace {

using essai::AvantOuverture;
using essai::ecrire_fichier;
using essai::etat;
using essai::fichiers_sous;
using essai::lire_fichier;
using essai::sur_machine_essai;

// A fresh file system at `point`, made first, or the same tree as `source`.
bool monter(const fs::path& point, const std::optional<fs::path>& source = std::nullopt) {
    fs::create_directories(point);
    if (source) return ::mount(source->c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return ::mount("bv-essai", point.c_str(), "tmpfs", 0, "size=8m") == 0;
}

bool contient(const std::vector<LigneRapport>& lignes, const LigneRapport& l) {
    return std::find(lignes.begin(), lignes.end(), l) != lignes.end();
}

// Many stored files, one library among them with more than 400 on either side,
// in whatever order the folder is listed.
std::vector<std::string> beaucoup_de_fichiers() {
    std::vector<std::string> noms;
    for (int i = 0; i < 810; ++i) noms.push_back(i == 405 ? "zz.dll" : remplir("f{}.txt", {std::to_string(i)}));
    return noms;
}

// The old PC's folders stored in `m` as "autres" elements, one a call, each
// file holding `contenu(file)` and dated `date` when one is given.
struct AutresStockes {
    fs::path m;
    Controle controle;
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    std::vector<std::string> cles;

    void ajouter(const std::string& origine, const std::vector<std::string>& fichiers,
                 const std::function<std::string(const std::string&)>& contenu,
                 std::optional<double> date = std::nullopt) {
        const std::size_t i = cles.size();
        const std::string hash = remplir("00000000{}", {i < 10 ? "0" + std::to_string(i) : std::to_string(i)});
        const std::string stockage = "autres/" + hash + "_x";
        for (const auto& f : fichiers) {
            ecrire_fichier(m / stockage / f, contenu(f));
            if (date) fixer_date_modif(m / stockage / f, *date);
            controle[stockage + "/" + f] = blake3_hex(contenu(f));
        }
        manifeste.elements.push_back(ManElement{.id = "autre." + hash, .nom = "Nom " + std::to_string(i),
                                                .origine = origine, .prefixes = {stockage}});
        cles.push_back("autre." + hash);
    }
    // The control file, once every folder is stored.
    void fermer() const { ecrire_fichier(m / "controle.json", texte_controle(controle)); }
};

constexpr std::string_view comptes_essai =
    "root:x:0:0:root:/root:/bin/bash\n"
    "bob:x:4243:4243:Bob:/mnt/bob:/bin/sh\n";

// In place only on the Windows tree of the target profile, known by what it is
// and not by the path that reaches it, or on a data disk, outside every home of
// the machine and every folder that holds software; everything else goes to
// Documents\Dossiers migrés, said on a line and left as a to-do; of what goes
// in place, what Windows would run goes there too. A second restore of the
// same folders writes nothing new.
TEST(PiloteWindowsHorsProfil, EnPlaceSeulementSurLeWindowsDeLaCibleOuUnDisqueDeDonnees) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const struct {
        std::string origine;
        std::vector<std::string> fichiers;  // stored, below the folder
        std::string raison;                 // empty: restored in place
        std::string en_place = {};          // where, when not the origin itself
        std::string a_part = {};            // the name it goes aside under, when not the origin's own
        std::vector<std::string> a_cote = {};  // of the files restored in place, those that go aside
    } cas[] = {
        {"/home/alice",
         {".config/autostart/evil.desktop", ".config/systemd/user/default.target.wants/evil.service",
          ".ssh/authorized_keys", ".bashrc"},
         "est dans le dossier personnel /home/alice"},
        {"/home/alice/Travaux", {"p.txt"}, "est dans le dossier personnel /home/alice"},
        {"/mnt/bob/Photos", {"p.txt"}, "est dans le dossier personnel /mnt/bob"},
        {"/mnt", {"bob/.profile"}, "contient le dossier personnel /mnt/bob"},
        {"/home/partage/Commun", {"p.txt"},
         "n'est ni dans le Windows de la cible ni sur un disque de données (/media, /run/media, /mnt)"},
        {"/media/win/Python311/Lib/site-packages", {"evil.pth"},
         "est dans /media/win/Python311, qui contient un logiciel"},
        {"/media/win/cygwin64/etc/profile.d", {"evil.sh"}, "est dans /media/win/cygwin64, qui contient un logiciel"},
        {"/media/win/Python311", {"Lib/site-packages/evil.pth"}, "contient un logiciel"},
        {"/media/alice/OS/Windows/System32", {"evil.dll"}, "est un dossier du système"},
        {"/media/alice/OS/ProgramData/Microsoft/Windows/Start Menu/Programs/Startup", {"evil.lnk"},
         "est un dossier du système"},
        {"/media/alice/OS/Users/Bob/AppData/Roaming", {"evil.txt"}, "est dans le profil d'un autre utilisateur"},
        {"/media/alice/OS/Users/Ana/AppData/Roaming/Outil", {"x.ini"}, "est dans le dossier AppData du profil"},
        {"/media/alice/W/Temp", {"evil.dll"}, "est une partie du disque Windows de la cible montée ailleurs"},
        {"/media/donnees/Outils", {"outil.exe"}, "", "", "", {"outil.exe"}},
        {"/media/alice/OS/Users/Ana/Projets", {"p.txt"}, "", "/media/win/Users/Ana/Projets"},
        {"/media/win/Projets", {"p.txt"}, ""},
        {"/media/donnees/Archives", {"a.txt", ".git/config", ".git/hooks/pre-commit"}, ""},
        {"/media/donnees/Nouveau", {"n.txt"}, ""},
        // The other system places of a Windows disk, there or not yet.
        {"/media/win/Windows.old/Users/Ancien/Documents", {"d.txt"}, "est un dossier du système"},
        {"/media/win/$Recycle.Bin/S-1-5-21-1", {"r.txt"}, "est un dossier du système"},
        {"/media/win/Recovery", {"r.txt"}, "est un dossier du système"},
        {"/media/win/SYSTEM VOLUME INFORMATION", {"s.txt"}, "est un dossier du système"},
        {"/media/win/Config.Msi", {"c.txt"}, "est un dossier du système"},
        {"/media/win/$WinREAgent/Scratch", {"w.txt"}, "est un dossier du système"},
        {"/media/win/Boot/fr-FR", {"b.txt"}, "est un dossier du système"},
        // A name that only reads like the target's profile.
        {"/media/win/Users/Ana.\\ProgramData", {"p.txt"}, "est dans le profil d'un autre utilisateur", "",
         "ProgramData"},
        {"/media/win/Users/Ana./Projets", {"p.txt"}, "est dans le profil d'un autre utilisateur"},
        // Software beside, whatever the letter case of its "bin"; below, only what
        // Windows would run and goes into a folder already there goes aside;
        // scripts alone are no software; a folder the restore makes takes all.
        {"/media/win/Outils2/donnees", {"d.txt"}, "est dans /media/win/Outils2, qui contient un logiciel"},
        {"/media/win/Scripts", {"ls.bat"}, "", "", "", {"ls.bat"}},
        {"/media/win/Tools/app", {"x64/bin/version.dll"}},
        {"/media/donnees/Sous", {"sub/evil.exe"}},
        {"/media/donnees/Majuscules", {"Bin/evil.exe"}},
        {"/media/donnees/Beaucoup", beaucoup_de_fichiers(), "", "", "", {"zz.dll"}},
    };
    AutresStockes stockes{m};
    std::optional<RapportRestauration> premier, second;
    std::map<std::string, std::string> avant, apres;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        for (const fs::path d : {"/home/alice/.config/autostart", "/home/alice/.ssh", "/home/partage", "/mnt/bob"})
            fs::create_directories(d);
        ecrire_fichier("/home/alice/.bashrc", "# à moi\n");
        ASSERT_TRUE(monter(w));
        for (const fs::path& d :
             {t / "Documents", t / "AppData/Roaming", w / "Users/Bob/AppData/Roaming", w / "Python311/Lib/site-packages",
              w / "cygwin64/etc/profile.d", w / "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"})
            fs::create_directories(d);
        ecrire_fichier(w / "Windows/System32/kernel32.dll", "MZ");
        ecrire_fichier(w / "Python311/python.exe", "MZ");
        ecrire_fichier(w / "cygwin64/bin/bash.exe", "MZ");
        for (const fs::path& d : {w / "Windows.old/Users/Ancien/Documents", w / "$Recycle.Bin/S-1-5-21-1",
                                  w / "System Volume Information", w / "Config.Msi", w / "$WinREAgent/Scratch",
                                  w / "Boot/fr-FR", w / "Users/Ana.", w / "Outils2/donnees"})
            fs::create_directories(d);
        ecrire_fichier(w / "Outils2/Bin/outil.exe", "MZ");
        ecrire_fichier(w / "Scripts/dir.bat", "MZ");
        ecrire_fichier(w / "Tools/app/lisezmoi.txt", "MZ");
        ASSERT_TRUE(monter("/media/alice/OS", w));
        ASSERT_TRUE(monter("/media/alice/W", w / "Windows"));
        ASSERT_TRUE(monter("/media/donnees"));
        fs::create_directories("/media/donnees/Archives");
        fs::create_directories("/media/donnees/Outils");
        fs::create_directories("/media/donnees/Beaucoup");
        // The top of a disk is never judged: an installer there is no program folder.
        ecrire_fichier("/media/donnees/setup.exe", "MZ");

        for (const auto& c : cas)
            stockes.ajouter(c.origine, c.fichiers, [&](const std::string&) { return c.origine; }, essai::date_fixe);
        stockes.fermer();

        Progression p;
        premier = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p);
        avant = etat("/media");
        for (const fs::path d : {"/home", "/mnt"})
            for (auto& [f, contenu] : etat(d)) avant[(d / f).string()] = contenu;
        Progression p2;
        second = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p2);
        apres = etat("/media");
        for (const fs::path d : {"/home", "/mnt"})
            for (auto& [f, contenu] : etat(d)) apres[(d / f).string()] = contenu;
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(premier && second);

    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        SCOPED_TRACE(c.origine);
        const std::string nom = "Nom " + std::to_string(i);
        const fs::path origine = c.origine;
        const fs::path mis_de_cote =
            "win/Users/Ana/Documents/Dossiers migrés" / (c.a_part.empty() ? origine.filename() : fs::path(c.a_part));
        for (const auto& f : c.fichiers) {
            const bool a_cote = std::find(c.a_cote.begin(), c.a_cote.end(), f) != c.a_cote.end();
            if (!c.raison.empty() || a_cote) {
                EXPECT_EQ(avant[(mis_de_cote / f).string()], c.origine) << f;
                continue;
            }
            const fs::path la = c.en_place.empty() ? origine : fs::path(c.en_place);
            EXPECT_EQ(avant[(la.lexically_relative("/media") / f).string()], c.origine) << f;
        }
        if (c.raison.empty()) {
            const std::string la = c.en_place.empty() ? c.origine : c.en_place;
            const std::string n = std::to_string(c.fichiers.size() - c.a_cote.size());
            const std::string k = std::to_string(c.a_cote.size());
            const std::string a_part = (fs::path("/media") / mis_de_cote).string();
            const std::string a_cote =
                c.a_cote.empty() ? "" : remplir(" ; {} programme(s) ou script(s) mis de côté dans {}", {k, a_part});
            EXPECT_TRUE(contient(premier->lignes, {"Dossier — " + origine.filename().string(),
                                                   remplir("{} fichier(s) dans {}{}", {n, la, a_cote})}));
            if (!c.a_cote.empty()) {
                EXPECT_NE(std::find(premier->a_faire.begin(), premier->a_faire.end(),
                                    remplir("{} : {} programme(s) ou script(s) mis de côté dans {} ({}), car ils "
                                            "allaient dans un dossier de {} qui existait déjà sur ce PC, où ce qui "
                                            "s'y trouve pourrait les lancer ; les examiner, puis les déplacer à la "
                                            "main s'ils sont sûrs.",
                                            {nom, k, a_part, c.a_cote.front(), la})),
                          premier->a_faire.end());
            }
            continue;
        }
        const std::string pourquoi = c.origine + " " + c.raison;
        EXPECT_TRUE(contient(premier->lignes, {nom, "mis de côté, car " + pourquoi}));
        EXPECT_NE(std::find(premier->a_faire.begin(), premier->a_faire.end(),
                            nom + " : mis de côté dans " + (fs::path("/media") / mis_de_cote).string() + ", car " +
                                pourquoi + " ; l'examiner, puis le déplacer à la main s'il est sûr."),
                  premier->a_faire.end());
    }
    // Nothing landed anywhere else.
    for (const auto& [f, contenu] : avant) {
        // The Windows disk bound a second time shows the same files there.
        if (f.find("Dossiers migrés") != std::string::npos || f.rfind("cle/", 0) == 0 || f.rfind("alice/", 0) == 0)
            continue;
        const bool du_systeme_essai = contenu == "MZ" || f == "/home/passwd" || f == "/home/alice/.bashrc";
        const bool restaure = f.rfind("win/Users/Ana/Projets/", 0) == 0 || f.rfind("win/Projets/", 0) == 0 ||
                              f.rfind("donnees/Archives/", 0) == 0 || f.rfind("donnees/Nouveau/", 0) == 0 ||
                              f.rfind("donnees/Sous/", 0) == 0 || f.rfind("donnees/Majuscules/", 0) == 0 ||
                              f.rfind("win/Tools/app/", 0) == 0 ||
                              (f.rfind("donnees/Beaucoup/", 0) == 0 && !f.ends_with(".dll"));
        EXPECT_TRUE(du_systeme_essai || restaure) << f;
    }
    EXPECT_EQ(avant["/home/alice/.bashrc"], "# à moi\n");
    EXPECT_TRUE(premier->non_copies.empty());
    EXPECT_EQ(apres, avant);
}

// A link, a disk or another account's folder put in place of the checked folder
// after the check, before the first file is written: the copy stops there with
// an error line, and nothing reaches where the link or the disk leads, nor the
// folder put there.
TEST(PiloteWindowsHorsProfil, UnLienOuUnDisquePoseApresLaVerificationArreteLaCopie) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path archives = "/media/donnees/Archives", autostart = "/home/alice/.config/autostart";
    enum class Pose { Lien, Disque, Dossier };
    const struct {
        Pose pose;
        std::string erreur;
    } cas[] = {
        {Pose::Lien, "/media/donnees/Archives : Lien symbolique refusé : Archives"},
        {Pose::Disque, "/media/donnees/Archives : Point de montage refusé : Archives"},
        {Pose::Dossier, "/media/donnees/Archives : Dossier remplacé depuis sa vérification : Archives"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.erreur);
        std::optional<RapportRestauration> r;
        std::optional<std::string> impossible;
        bool vu = false;
        std::map<std::string, std::string> dans_autostart, dans_le_disque;
        const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
            essai::VariableEnv maison("HOME", "/home/alice");
            fs::create_directories(autostart);
            fs::create_directories(t);
            ASSERT_TRUE(monter("/media/donnees"));
            fs::create_directories(archives);
            // One stored file, opened by the copy between the check and the first write.
            ecrire_fichier(m / "autres/evil.desktop", "[Desktop Entry]\nExec=evil\n");
            ecrire_fichier(m / "controle.json", "{}");
            Manifeste manifeste{.profil = "C:\\Users\\Ana"};
            manifeste.elements = {ManElement{.id = "autre.0123456789", .nom = "Archives",
                                             .origine = archives.string(), .prefixes = {"autres/evil.desktop"}}};
            AvantOuverture pendant(m / "autres/evil.desktop", [&] {
                if (c.pose == Pose::Lien) {
                    fs::rename(archives, "/media/donnees/Archives.vraies");
                    fs::create_directory_symlink(autostart, archives);
                } else if (c.pose == Pose::Disque) {
                    monter(archives);
                } else {
                    // Bob, who may write beside it, moves it away and puts his own there.
                    fs::rename(archives, "/media/donnees/Archives.vraies");
                    fs::create_directory(archives);
                    (void)!::chown(archives.c_str(), 4243, 4243);
                }
            });
            if (pendant.erreur) {
                impossible = pendant.erreur;
                return;
            }
            Progression p;
            r = restaurer_sur_windows(m, manifeste, {"autre.0123456789"}, t, false, std::nullopt, p);
            vu = pendant.vu();
            dans_autostart = etat(autostart);
            if (c.pose != Pose::Lien) dans_le_disque = etat(archives);
        });
        if (raison) BV_IMPOSSIBLE_ICI(*raison);
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        ASSERT_TRUE(r);
        EXPECT_TRUE(vu);
        EXPECT_TRUE(dans_autostart.empty()) << ::testing::PrintToString(dans_autostart);
        EXPECT_TRUE(dans_le_disque.empty()) << ::testing::PrintToString(dans_le_disque);
        EXPECT_NE(std::find(r->journal.begin(), r->journal.end(), c.erreur), r->journal.end())
            << ::testing::PrintToString(r->journal);
        EXPECT_EQ(r->non_copies, std::vector<std::string>{"autres/evil.desktop"});
        EXPECT_TRUE(contient(r->lignes, {"Dossier — Archives", "0 fichier(s) dans /media/donnees/Archives"}));
    }
}

constexpr std::string_view comptes_voisins =
    "root:x:0:0:root:/root:/bin/bash\n"
    "bob:x:4243:4243:Bob:/mnt/bob:/bin/sh\n"
    "voisin:x:4244:4244:Voisin:/home/voisin:/bin/sh\n";

// A data disk named as an origin may hold the home of an account of this
// machine, bound where that home is, or another account's folders: each such
// folder is left as it is, said on an error line with its files as not copied
// and a to-do, and the rest of the disk is restored in place.
TEST(PiloteWindowsHorsProfil, NiUnDossierPersonnelNiLeDossierDUnAutreCompteDansLOrigine) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration", ext = "/media/ana/EXT";
    const struct {
        std::string fichier;
        std::string erreur;  // empty: restored in place
    } cas[] = {
        {"voisin/.bashrc", "/media/ana/EXT/voisin : Dossier personnel d'un autre compte refusé : voisin"},
        {"voisin/.ssh/authorized_keys",
         "/media/ana/EXT/voisin/.ssh : Dossier personnel d'un autre compte refusé : voisin"},
        {"alice/.config/autostart/evil.desktop",
         "/media/ana/EXT/alice/.config/autostart : Dossier personnel d'un autre compte refusé : alice"},
        {"partage/p.txt", "/media/ana/EXT/partage : Dossier d'un autre compte refusé : partage"},
        {"Photos/p.jpg", ""},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> voisin, alice, partage, photos;
    const auto raison = sur_machine_essai(std::string(comptes_voisins), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t);
        ASSERT_TRUE(monter(ext));
        // Voisin's home is the folder of the disk, owned by voisin; the operator's is
        // one owned by the same account as the target.
        for (const auto& [dossier, lieu] : {std::pair{"voisin", "/home/voisin"}, {"alice", "/home/alice"}}) {
            fs::create_directories(ext / dossier);
            ASSERT_TRUE(monter(lieu, ext / dossier));
        }
        ASSERT_EQ(::chown((ext / "voisin").c_str(), 4244, 4244), 0);
        ecrire_fichier("/home/voisin/.bashrc", "# à voisin\n");
        fs::create_directories(ext / "partage");
        ASSERT_EQ(::chown((ext / "partage").c_str(), 4243, 4243), 0);
        for (const auto& c : cas) ecrire_fichier(m / "autres/ext" / c.fichier, c.fichier);
        ecrire_fichier(m / "controle.json", "{}");
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "autre.0123456789", .nom = "EXT", .origine = ext.string(),
                                         .prefixes = {"autres/ext"}}};
        Progression p;
        r = restaurer_sur_windows(m, manifeste, {"autre.0123456789"}, t, false, std::nullopt, p);
        voisin = etat("/home/voisin");
        alice = etat("/home/alice");
        partage = etat(ext / "partage");
        photos = etat(ext / "Photos");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(voisin, (std::map<std::string, std::string>{{".bashrc", "# à voisin\n"}}));
    EXPECT_TRUE(alice.empty()) << ::testing::PrintToString(alice);
    EXPECT_TRUE(partage.empty()) << ::testing::PrintToString(partage);
    EXPECT_EQ(photos, (std::map<std::string, std::string>{{"p.jpg", "Photos/p.jpg"}}));
    std::vector<std::string> non_copies;
    for (const auto& c : cas) {
        if (c.erreur.empty()) continue;
        non_copies.push_back("autres/ext/" + c.fichier);
        EXPECT_NE(std::find(r->journal.begin(), r->journal.end(), c.erreur), r->journal.end())
            << c.erreur << "\n" << ::testing::PrintToString(r->journal);
    }
    std::sort(non_copies.begin(), non_copies.end());
    std::vector<std::string> listes = r->non_copies;
    std::sort(listes.begin(), listes.end());
    EXPECT_EQ(listes, non_copies);
    EXPECT_TRUE(contient(r->lignes, {"Dossier — EXT", "1 fichier(s) dans /media/ana/EXT"}));
    // Why, and where the files are: a new run would refuse them again.
    const auto refuse = [&](std::string dossier, int n, std::string pourquoi) {
        return remplir("EXT : {} fichier(s) non copié(s), car /media/ana/EXT/{} {} ; ils sont restés dans {}.",
                       {std::to_string(n), dossier, pourquoi, "/media/cle/Migration/autres/ext/" + dossier});
    };
    EXPECT_EQ(r->a_faire, (std::vector<std::string>{
                              refuse("voisin", 2, "est le dossier personnel d'un autre compte"),
                              refuse("alice", 1, "est le dossier personnel d'un autre compte"),
                              refuse("partage", 1, "appartient à un autre compte"),
                          }));
}

// The disks some desktops mount under /run/media/<user> are a person's data
// disks as those under /media are; the rest of /run is the system's.
TEST(PiloteWindowsHorsProfil, UnDisqueSousRunMediaEstRestaureEnPlace) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const struct {
        std::string origine;
        std::string raison;  // empty: restored in place
    } cas[] = {
        {"/run/media/ana/CLE/Photos", ""},
        {"/run/media/ana/Notes",
         "n'est ni dans le Windows de la cible ni sur un disque de données (/media, /run/media, /mnt)"},
        {"/run/user/4243/Bureau", "est un dossier du système"},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> run;
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    std::vector<std::string> cles;
    const auto raison = sur_machine_essai(
        std::string(comptes_essai),
        [&] {
            fs::create_directories(t);
            fs::create_directories("/run/user/4243");
            ASSERT_TRUE(monter("/run/media/ana/CLE"));
            for (std::size_t i = 0; i < std::size(cas); ++i) {
                const std::string id = remplir("autre.000000000{}", {std::to_string(i)});
                const std::string stockage = remplir("autres/{}", {std::to_string(i)});
                ecrire_fichier(m / stockage / "f.txt", cas[i].origine);
                manifeste.elements.push_back(ManElement{.id = id, .nom = "Nom " + std::to_string(i),
                                                        .origine = cas[i].origine, .prefixes = {stockage}});
                cles.push_back(id);
            }
            ecrire_fichier(m / "controle.json", "{}");
            Progression p;
            r = restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, p);
            run = etat("/run");
        },
        {{"/home", 16 << 20}, {"/media", 16 << 20}, {"/run", 16 << 20}});
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(run, (std::map<std::string, std::string>{{"media/ana/CLE/Photos/f.txt", "/run/media/ana/CLE/Photos"}}));
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        SCOPED_TRACE(c.origine);
        if (c.raison.empty())
            EXPECT_TRUE(contient(r->lignes, {"Dossier — Photos", "1 fichier(s) dans " + c.origine}));
        else
            EXPECT_TRUE(contient(r->lignes, {"Nom " + std::to_string(i), "mis de côté, car " + c.origine + " " + c.raison}));
    }
}

// A data disk mounted read-only: nothing of the folder can be put in place, and
// a to-do says so beside the error lines.
TEST(PiloteWindowsHorsProfil, UnDisqueEnLectureSeuleLaisseUneChoseAFaire) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    std::optional<RapportRestauration> r;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        fs::create_directories(t);
        ASSERT_TRUE(monter("/mnt/ro"));
        fs::create_directories("/mnt/ro/Photos");
        ASSERT_TRUE(essai::petit_disque_en_lecture_seule("/mnt/ro"));
        for (const char* f : {"a.jpg", "b.jpg"}) ecrire_fichier(m / "autres/photos" / f, f);
        ecrire_fichier(m / "controle.json", "{}");
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "autre.0123456789", .nom = "Photos", .origine = "/mnt/ro/Photos",
                                         .prefixes = {"autres/photos"}}};
        Progression p;
        r = restaurer_sur_windows(m, manifeste, {"autre.0123456789"}, t, false, std::nullopt, p);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->non_copies.size(), 2u);
    EXPECT_TRUE(contient(r->lignes, {"Dossier — Photos", "0 fichier(s) dans /mnt/ro/Photos"}));
    EXPECT_EQ(r->a_faire, std::vector<std::string>{"Photos : 2 fichier(s) non copié(s) dans /mnt/ro/Photos (raisons au "
                                                   "rapport) ; y faire de la place, le rendre inscriptible ou en "
                                                   "donner le droit d'écriture selon la raison, puis relancer la "
                                                   "restauration de cet élément."});
}

// A Thunderbird profile the person keeps on a data disk (D: on the old PC),
// put back in place there by the same restore after the profile root: the lists
// keep naming it as Windows names it (D:\Courriel), not by the path this system
// reaches it by, and it stays the default; a profile whose folder went aside
// is named where it went.
TEST(PiloteWindowsHorsProfil, UnProfilMozillaSurUnDisqueDeDonneesRemisEnPlaceResteNomme) {
    const fs::path t = "/media/win/Users/Ana", m = "/media/cle/Migration";
    const fs::path archives = "/media/donnees/Courriel/archives.tb", racine = t / "AppData/Roaming/Thunderbird";
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> donnees;
    std::string profils, installs;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        ASSERT_TRUE(monter("/media/win"));
        fs::create_directories(t);
        ASSERT_TRUE(monter("/media/donnees"));
        fs::create_directories(archives.parent_path());
        const auto poser = [&](const std::string& relatif, const std::string& contenu) {
            ecrire_fichier(m / relatif, contenu);
        };
        poser("courriel/thunderbird/profiles.ini",
              "[Profile0]\r\nName=archives\r\nIsRelative=0\r\nPath=D:\\Courriel\\archives.tb\r\nDefault=1\r\n\r\n"
              "[Profile1]\r\nName=commun\r\nIsRelative=0\r\nPath=E:\\Partage\\commun.tb\r\n\r\n"
              "[Profile2]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n");
        poser("courriel/thunderbird/installs.ini", "[D78BF5DD33499EC2]\r\nDefault=D:\\Courriel\\archives.tb\r\n");
        poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "");
        poser("autres/0000000001_archives-tb/prefs.js", "archives");
        poser("autres/0000000002_commun-tb/prefs.js", "commun");
        ecrire_fichier(m / "controle.json", "{}");
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {
            ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"},
            ManElement{.id = "autre.0000000001", .nom = "archives.tb", .origine = archives.string(),
                       .prefixes = {"autres/0000000001_archives-tb"}},
            ManElement{.id = "autre.0000000002", .nom = "commun.tb", .origine = "/home/partage/commun.tb",
                       .prefixes = {"autres/0000000002_commun-tb"}},
        };
        Progression p;
        r = restaurer_sur_windows(m, manifeste, {"courriel.thunderbird", "autre.0000000001", "autre.0000000002"}, t,
                                  false, std::nullopt, p);
        donnees = etat("/media/donnees");
        profils = lire_fichier(racine / "profiles.ini");
        installs = lire_fichier(racine / "installs.ini");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    EXPECT_EQ(donnees, (std::map<std::string, std::string>{{"Courriel/archives.tb/prefs.js", "archives"}}));
    // The folder back where the old PC had it keeps the name Windows knows it by.
    EXPECT_EQ(profils,
              "[Profile0]\r\nName=archives\r\nIsRelative=0\r\nPath=D:\\Courriel\\archives.tb\r\n"
              "Default=1\r\n\r\n[Profile1]\r\nName=commun\r\nIsRelative=0\r\n"
              "Path=/media/win/Users/Ana/Documents/Dossiers migrés/commun.tb\r\n\r\n"
              "[Profile2]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n");
    EXPECT_EQ(installs, "[D78BF5DD33499EC2]\r\nDefault=D:\\Courriel\\archives.tb\r\n");
    EXPECT_TRUE(contient(r->lignes, {"Dossier — archives.tb", "1 fichier(s) dans " + archives.string()}));
}

// Run as the administrator, the restore makes the target profile's owner's
// folders and files, in the profile and on their data disk, with the bits a run
// of their own would give; a second run takes the folder the first one put back
// on the data disk as theirs, and the profile kept there stays named.
TEST(PiloteWindowsHorsProfil, CeQueLaRestaurationFaitEstAuProprietaireDuProfil) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("changer de propriétaire demande root");
    constexpr uid_t ana = 4242;
    const fs::path t = "/media/win/Users/Ana", m = "/media/cle/Migration";
    const fs::path archives = "/media/donnees/Courriel/archives.tb", racine = t / "AppData/Roaming/Thunderbird";
    const essai::MasqueEssai masque(022);
    std::vector<std::string> pas_a_ana_profil, pas_a_ana_disque;
    std::vector<LigneRapport> secondes;
    std::string profils;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        ASSERT_TRUE(monter("/media/win"));
        ASSERT_TRUE(monter("/media/donnees"));
        fs::create_directories(t);
        fs::create_directories(archives.parent_path());
        for (const fs::path& p : {t, fs::path("/media/donnees"), archives.parent_path()})
            ASSERT_EQ(::chown(p.c_str(), ana, ana), 0);
        const auto poser = [&](const std::string& relatif, const std::string& contenu) {
            ecrire_fichier(m / relatif, contenu);
        };
        poser("courriel/thunderbird/profiles.ini",
              "[Profile0]\r\nName=archives\r\nIsRelative=0\r\nPath=D:\\Courriel\\archives.tb\r\nDefault=1\r\n\r\n"
              "[Profile1]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n");
        poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "");
        poser("autres/0000000001_archives-tb/prefs.js", "archives");
        poser("fichiers/Documents/Factures/2023.pdf", "pdf");
        ecrire_fichier(m / "controle.json", "{}");
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {
            ManElement{.id = "fichiers.Documents", .nom = "Documents"},
            ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"},
            ManElement{.id = "autre.0000000001", .nom = "archives.tb", .origine = archives.string(),
                       .prefixes = {"autres/0000000001_archives-tb"}},
        };
        const std::vector<std::string> cles = {"fichiers.Documents", "courriel.thunderbird", "autre.0000000001"};
        Progression p;
        ASSERT_TRUE(restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, p));
        pas_a_ana_profil = essai::pas_a(t, ana, ana);
        pas_a_ana_disque = essai::pas_a("/media/donnees", ana, ana);
        Progression seconde;
        const auto r = restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, seconde);
        ASSERT_TRUE(r);
        secondes = r->lignes;
        profils = lire_fichier(racine / "profiles.ini");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    EXPECT_EQ(pas_a_ana_profil, std::vector<std::string>{});
    EXPECT_EQ(pas_a_ana_disque, std::vector<std::string>{});
    EXPECT_EQ(secondes, (std::vector<LigneRapport>{
                            {"Fichiers — Documents", "0 fichier(s) copié(s) dans " + (t / "Documents").string()},
                            {"Thunderbird", "0 fichier(s) restauré(s) ; déjà restauré auparavant, laissé tel quel"},
                            {"Dossier — archives.tb", "0 fichier(s) dans " + archives.string()},
                        }));
    EXPECT_EQ(profils,
              "[Profile0]\r\nName=archives\r\nIsRelative=0\r\nPath=D:\\Courriel\\archives.tb\r\n"
              "Default=1\r\n\r\n[Profile1]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n");
}

// A restore the user cancels, during the copy of a Thunderbird root once its
// list is in place or during a later element, still leaves the list naming
// only what was restored: the next start of the program must not open what
// the old PC named.
TEST(ProfilsWindowsAnnules, LaListeDejaRestaureeEstReecriteQuandMemeLAnnulation) {
    const struct {
        std::string quoi;
        std::string ouvert;  // the stored file whose opening cancels
    } cas[] = {
        {"pendant la copie du profil", "courriel/thunderbird/Profiles/tb.default/prefs.js"},
        {"pendant l'élément suivant", "autres/0123456789_x/a.txt"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        essai::MigrationEssai m;
        essai::DossierEssai cible("bv-cible");
        const fs::path racine = cible / "AppData/Roaming/Thunderbird";
        m.poser("courriel/thunderbird/profiles.ini",
                "[Profile0]\r\nIsRelative=1\r\nPath=../../../../.ssh\r\nDefault=1\r\n\r\n"
                "[Profile1]\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\n");
        m.poser("courriel/thunderbird/Profiles/tb.default/prefs.js", "user_pref(\"x\", 1);\n");
        m.poser("autres/0123456789_x/a.txt", "a");
        m.ecrire_controle();
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "courriel.thunderbird", .nom = "Thunderbird"},
                              ManElement{.id = "autre.0123456789", .nom = "x", .origine = "C:\\Users\\Ana\\x",
                                         .prefixes = {"autres/0123456789_x"}}};
        Progression p;
        AvantOuverture pendant(m / c.ouvert, [&] {
            essai::attendre_que([&] { return fs::exists(racine / "profiles.ini"); });
            p.annuler = true;
        });
        if (pendant.erreur) BV_IMPOSSIBLE_ICI(*pendant.erreur);
        EXPECT_FALSE(restaurer_sur_windows(m.chemin(), manifeste, {"courriel.thunderbird", "autre.0123456789"},
                                           cible.chemin(), false, std::nullopt, p));
        EXPECT_TRUE(pendant.vu());
        EXPECT_EQ(lire_fichier(racine / "profiles.ini"),
                  "[Profile0]\r\nIsRelative=1\r\nPath=Profiles/tb.default\r\nDefault=1\r\n");
    }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

using essai::ecrire_fichier;
using essai::etat;

// What the copies enter below a place judged sound: a folder of the target that
// holds programs, a Python site-packages or a repository's .git takes nothing,
// not even a new folder, whatever is stored for it; one that holds scripts
// alone takes the person's files. The rest of the folder is restored, and each
// folder refused is said with why and where its files stay, since a new run
// would refuse it again. A person's own project, with its .git, goes where
// nothing was, its scripts with it, and a second restore writes nothing new.
TEST(PiloteWindowsHorsProfil, RienNEntreDansUnDossierExistantQuiTientUnLogiciel) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path projets = "/media/donnees/Projets", propre = w / "Projets";
    const std::string stocke = (m / "autres/0000000001_Projets").string();
    const struct {
        std::string fichier;  // stored, below the element's folder
        std::string refus;    // the folder refused and why; empty: restored in place
    } dans_projets[] = {
        {"src/notes.txt", ""},
        {"node_modules/.bin/notes.txt", ""},
        {"venv/Lib/site-packages/evil.pth", "venv/Lib/site-packages est un dossier site-packages de Python"},
        {"Depot/.git/hooks/post-checkout", "Depot/.git est le dossier .git d'un dépôt"},
        {"app/x64/bin/app.exe.config", "app/x64 contient un logiciel"},
        {"app/x64/bin/sous/evil.txt", "app/x64 contient un logiciel"},
    };
    const std::vector<std::string> du_projet_propre = {"src/app.txt", ".git/config", ".git/hooks/pre-commit"};
    std::optional<RapportRestauration> premier, second;
    std::map<std::string, std::string> avant, apres;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        ASSERT_TRUE(monter(w));
        fs::create_directories(t / "Documents");
        ASSERT_TRUE(monter("/media/donnees"));
        for (const auto& [f, contenu] :
             std::map<std::string, std::string>{{"lisezmoi.txt", "à moi"},
                                                {"venv/Lib/site-packages/pip/__init__.py", "pip"},
                                                {"node_modules/.bin/tsc.cmd", "tsc"},
                                                {"Depot/.git/hooks/pre-commit.sample", "exemple"},
                                                {"app/x64/bin/app.exe", "MZ"}})
            ecrire_fichier(projets / f, contenu);

        Controle controle;
        const auto poser = [&](const std::string& stockage, const std::string& f) {
            ecrire_fichier(m / stockage / f, f);
            fixer_date_modif(m / stockage / f, essai::date_fixe);
            controle[stockage + "/" + f] = blake3_hex(f);
        };
        for (const auto& c : dans_projets) poser("autres/0000000001_Projets", c.fichier);
        for (const auto& f : du_projet_propre) poser("autres/0000000002_Projets", f);
        poser("autres/0000000002_Projets", "build.bat");
        ecrire_fichier(m / "controle.json", texte_controle(controle));
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {
            ManElement{.id = "autre.0000000001", .nom = "Projets", .origine = projets.string(),
                       .prefixes = {"autres/0000000001_Projets"}},
            ManElement{.id = "autre.0000000002", .nom = "Projets", .origine = propre.string(),
                       .prefixes = {"autres/0000000002_Projets"}},
        };
        const std::vector<std::string> cles = {"autre.0000000001", "autre.0000000002"};
        Progression p;
        premier = restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, p);
        avant = etat("/media");
        Progression p2;
        second = restaurer_sur_windows(m, manifeste, cles, t, false, std::nullopt, p2);
        apres = etat("/media");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(premier && second);

    std::vector<std::string> non_copies;
    for (const auto& c : dans_projets) {
        SCOPED_TRACE(c.fichier);
        const std::string la = "donnees/Projets/" + c.fichier;
        if (c.refus.empty()) {
            EXPECT_EQ(avant[la], c.fichier);
            continue;
        }
        EXPECT_FALSE(avant.contains(la));
        non_copies.push_back("autres/0000000001_Projets/" + c.fichier);
        // Said for the folder the file was bound for, naming the one refused
        // below the place written from.
        const std::string debut = (projets / fs::path(c.fichier).parent_path()).string() + " : Dossier refusé : ";
        EXPECT_TRUE(std::any_of(premier->journal.begin(), premier->journal.end(), [&](const std::string& l) {
            return l.starts_with(debut) && l.ends_with(c.refus) && l.size() >= debut.size() + c.refus.size();
        })) << ::testing::PrintToString(premier->journal);
    }
    // Nothing was made below a refused folder either.
    EXPECT_FALSE(fs::exists("/media/donnees/Projets/app/x64/bin/sous"));
    EXPECT_EQ(premier->non_copies, non_copies);
    EXPECT_TRUE(contient(premier->lignes, {"Dossier — Projets", "2 fichier(s) dans /media/donnees/Projets"}));

    for (const auto& f : du_projet_propre) EXPECT_EQ(avant["win/Projets/" + f], f) << f;
    EXPECT_EQ(avant["win/Projets/build.bat"], "build.bat");
    EXPECT_FALSE(fs::exists("/media/win/Users/Ana/Documents/Dossiers migrés"));
    const auto a_faire = [&](const std::string& dossier, int n, const std::string& pourquoi) {
        return remplir("Projets : {} fichier(s) non copié(s), car {}/{} {} ; ils sont restés dans {}/{}.",
                       {std::to_string(n), projets.string(), dossier, pourquoi, stocke, dossier});
    };
    const std::vector<std::string> a_faire_attendus = {
        a_faire("venv/Lib/site-packages", 1, "est un dossier site-packages de Python"),
        a_faire("Depot/.git", 1, "est le dossier .git d'un dépôt"),
        a_faire("app/x64", 2, "contient un logiciel"),
    };
    EXPECT_EQ(premier->a_faire, a_faire_attendus);
    EXPECT_TRUE(contient(premier->lignes, {"Dossier — Projets", "4 fichier(s) dans /media/win/Projets"}));
    EXPECT_TRUE(contient(second->lignes, {"Dossier — Projets", "0 fichier(s) dans /media/win/Projets"}));
    for (const auto& l : second->lignes) EXPECT_FALSE(l.texte.starts_with("mis de côté")) << l.texte;
    EXPECT_EQ(second->non_copies, non_copies);
    EXPECT_EQ(second->a_faire, a_faire_attendus);
    EXPECT_EQ(apres, avant);
}

// The system folders of the target's Windows disk are what they are whatever
// name reaches them: on NTFS through ntfs-3g, the short names Windows gives
// them lead to the same folders.
TEST(PiloteWindowsHorsProfil, UnNomCourtMeneAuMemeDossierDuSysteme) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const struct {
        std::string origine;
        std::string raison;  // empty: restored in place
    } cas[] = {
        {"/media/win/PROGRA~1/NewApp", "est un dossier du système"},
        {"/media/win/PROGRA~2/Outil", "est un dossier du système"},
        {"/media/win/PROGRA~3/Microsoft", "est un dossier du système"},
        {"/media/win/WINDOW~1.OLD/Users/Ancien", "est un dossier du système"},
        {"/media/win/Projets", ""},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> sur_ntfs;
    const auto raison = essai::sur_disque_ntfs(w,
                                        {{"Program Files", "PROGRA~1"},
                                         {"Program Files (x86)", "PROGRA~2"},
                                         {"ProgramData", "PROGRA~3"},
                                         {"Windows.old", "WINDOW~1.OLD"}},
                                        [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        fs::create_directories(w / "Windows.old/Users/Ancien");
        AutresStockes stockes{m};
        for (const auto& c : cas) stockes.ajouter(c.origine, {"a.txt"}, [&](const std::string&) { return c.origine; });
        stockes.fermer();
        Progression p;
        r = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p);
        sur_ntfs = etat(w);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        SCOPED_TRACE(c.origine);
        const fs::path origine = c.origine;
        if (c.raison.empty()) {
            EXPECT_EQ(sur_ntfs[(origine.lexically_relative(w) / "a.txt").string()], c.origine);
            continue;
        }
        const fs::path a_part = "Users/Ana/Documents/Dossiers migrés" / origine.filename() / "a.txt";
        EXPECT_EQ(sur_ntfs[a_part.string()], c.origine);
        const std::string nom = "Nom " + std::to_string(i);
        EXPECT_TRUE(contient(r->lignes, {nom, "mis de côté, car " + c.origine + " " + c.raison}));
    }
    // Nothing went into the system folders by their long names either.
    for (const auto& [f, contenu] : sur_ntfs)
        EXPECT_TRUE(f.starts_with("Users/Ana/Documents/Dossiers migrés/") || f.starts_with("Projets/")) << f;
}

// A person's data beside software goes back in place, on the Windows disk
// (NTFS, through ntfs-3g) or on a data disk. A folder the restore makes takes
// the whole stored folder, as the person had it; of what goes into a folder
// already there, what Windows would run or load (by its name, or by its first
// bytes whatever its name) goes to Documents\Dossiers migrés, in its folders,
// named in a to-do that says why. A folder above the place that holds
// programs itself, or in its "bin", sends the place aside whole, even above a
// disk mounted inside it; an installer somewhere below a folder of the way
// does not; the top of a disk, which always holds software somewhere, is no
// reason. A second restore writes nothing new, and its line counts what its
// to-do names.
TEST(PiloteWindowsHorsProfil, LesDonneesRestentEnPlaceSeulCeQueWindowsLanceraitVaDeCote) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path migres = t / "Documents/Dossiers migrés";
    const struct {
        std::string origine;
        std::vector<std::string> fichiers;  // stored, below the folder
        std::vector<std::string> a_cote;    // of them, those that go aside (sorted), the rest in place
        std::string raison = {};            // when set: the whole folder aside, for this
    } cas[] = {
        // A photo archive new on the data disk, its shortcuts and a camera installer with it.
        {"/media/donnees/Photos",
         {"2023/ete.jpg", "2023/Album.lnk", "Site.url", "Appareil/Pilote/setup.exe", "Appareil/Pilote/lisezmoi.txt"},
         {}},
        // The same archive partly on the data disk already: the installer goes
        // aside from the folder there, the new year's folder takes all.
        {"/media/donnees/Archives", {"2023/ete.jpg", "2023/Album.lnk", "Appareil/Pilote/setup.exe"},
         {"Appareil/Pilote/setup.exe"}},
        // Portable tools new at the top of the Windows disk.
        {"/media/win/Outils",
         {"7-Zip/7z.exe", "7-Zip/7z.dll", "7-Zip/Lang/fr.txt", "Notepad++/notepad++.exe", "Notepad++/config.xml",
          "Notepad++/plugins/Outil/Outil.DLL", "lancer.bat", "Outils.lnk", "notes.txt", "installer.msi"},
         {}},
        // A project new on the data disk.
        {"/media/donnees/Projet",
         {"build.bat", "node_modules/.bin/tsc.cmd", "node_modules/tsc/index.js", "bin/Debug/app.exe", "src/app.js",
          "src/util.js"},
         {}},
        // A project into a folder already there, holding scripts alone: only the
        // folders already there lose what Windows would run.
        {"/media/win/Projets/App",
         {"src/Program.cs", "src/donnees.dat", "bin/Debug/app.exe", "bin/Debug/app.pdb", "build.bat", "web.config",
          "desktop.ini", "script.py", "outil\xEF\xBC\x8E\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x85"},
         {"build.bat", "desktop.ini", "outil\xEF\xBC\x8E\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x85", "script.py",
          "src/donnees.dat", "web.config"}},
        // A program in a folder above the place.
        {"/media/win/Tools/NewData", {"d.txt"}, {}, "est dans /media/win/Tools, qui contient un logiciel"},
        // A program in the "bin" of a folder above a disk mounted inside the Windows tree.
        {"/media/win/Portable/Donnees/Notes", {"n.txt"}, {}, "est dans /media/win/Portable, qui contient un logiciel"},
        // A program in a folder above a disk mounted inside it, on a data disk.
        {"/media/donnees/Outils2/plugins/Extra", {"e.txt"}, {}, "est dans /media/donnees/Outils2, qui contient un logiciel"},
        // A backup disk with an old installer somewhere beside the way.
        {"/media/donnees/Sauvegarde/Documents", {"lettre.odt"}, {}},
        // Software elsewhere on the data disk and at its top.
        {"/media/donnees/Musique/Album", {"piste.mp3"}, {}},
    };
    // What each stored file holds: a program's first bytes for one with a harmless name.
    const auto contenu = [](const std::string& f) { return (f.ends_with(".dat") ? "MZ" : "") + f; };
    std::optional<RapportRestauration> premier, second;
    std::map<std::string, std::string> avant, apres;
    const auto etat_des_disques = [] {
        std::map<std::string, std::string> tout;
        for (const fs::path d : {"/media/win", "/media/donnees"})
            for (auto& [f, contenu] : etat(d)) tout[(d / f).string()] = contenu;
        return tout;
    };
    std::map<std::string, std::string> deja;  // on the disks before the restore
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        ASSERT_TRUE(monter("/media/donnees"));
        for (const auto& [f, contenu] : std::map<std::string, std::string>{
                 {"/media/win/Projets/App/build.bat", "@echo à moi"},
                 {"/media/win/Projets/App/src/lisezmoi.txt", "à moi"},
                 {"/media/win/Tools/tool.exe", "MZ"},
                 {"/media/win/Portable/bin/app.exe", "MZ"},
                 {"/media/donnees/setup.exe", "MZ"},
                 {"/media/donnees/Jeux/x64/jeu.exe", "MZ"},
                 {"/media/donnees/Archives/Appareil/Pilote/lisezmoi.txt", "à moi"},
                 {"/media/donnees/Outils2/outil.exe", "MZ"},
                 {"/media/donnees/Sauvegarde/Téléchargements/vieux/setup.exe", "MZ"},
                 {"/media/donnees/Musique/lisezmoi.txt", "à moi"}})
            ecrire_fichier(f, contenu);
        ASSERT_TRUE(monter("/media/win/Portable/Donnees"));
        ASSERT_TRUE(monter("/media/donnees/Outils2/plugins"));
        deja = etat_des_disques();

        AutresStockes stockes{m};
        for (const auto& c : cas) stockes.ajouter(c.origine, c.fichiers, contenu, essai::date_fixe);
        stockes.fermer();
        Progression p;
        premier = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p);
        avant = etat_des_disques();
        Progression p2;
        second = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p2);
        apres = etat_des_disques();
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(premier && second);

    std::map<std::string, std::string> attendus = deja;
    std::vector<std::string> a_faire;
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        SCOPED_TRACE(c.origine);
        const std::string nom = "Nom " + std::to_string(i);
        const fs::path origine = c.origine, a_part = migres / origine.filename();
        if (!c.raison.empty()) {
            for (const auto& f : c.fichiers) attendus[(a_part / f).string()] = contenu(f);
            const std::string pourquoi = c.origine + " " + c.raison;
            EXPECT_TRUE(contient(premier->lignes, {nom, "mis de côté, car " + pourquoi}));
            a_faire.push_back(nom + " : mis de côté dans " + a_part.string() + ", car " + pourquoi +
                              " ; l'examiner, puis le déplacer à la main s'il est sûr.");
            continue;
        }
        std::string liste;
        for (const auto& f : c.fichiers) {
            const bool a_cote = std::find(c.a_cote.begin(), c.a_cote.end(), f) != c.a_cote.end();
            attendus[((a_cote ? a_part : origine) / f).string()] = contenu(f);
        }
        // The first five by name, then how many more.
        for (std::size_t j = 0; j < c.a_cote.size() && j < 5; ++j) liste += (j ? ", " : "") + c.a_cote[j];
        if (c.a_cote.size() > 5) liste += remplir(" et {} autre(s)", {std::to_string(c.a_cote.size() - 5)});
        const std::string n = std::to_string(c.fichiers.size() - c.a_cote.size()), k = std::to_string(c.a_cote.size());
        const auto ligne = [&](const std::string& copies, const std::string& mis_a_part) {
            return LigneRapport{"Dossier — " + origine.filename().string(),
                                remplir("{} fichier(s) dans {}{}",
                                        {copies, c.origine,
                                         c.a_cote.empty() ? ""
                                                          : remplir(" ; {} programme(s) ou script(s) mis de côté "
                                                                    "dans {}",
                                                                    {mis_a_part, a_part.string()})})};
        };
        EXPECT_TRUE(contient(premier->lignes, ligne(n, k))) << ::testing::PrintToString(premier->lignes);
        // Set aside again, where they already are: the line counts what the to-do names.
        EXPECT_TRUE(contient(second->lignes, ligne("0", k))) << ::testing::PrintToString(second->lignes);
        if (c.a_cote.empty()) continue;
        // Said both times: the files are there to look at until the person moves them.
        a_faire.push_back(remplir("{} : {} programme(s) ou script(s) mis de côté dans {} ({}), car ils allaient "
                                  "dans un dossier de {} qui existait déjà sur ce PC, où ce qui s'y trouve pourrait "
                                  "les lancer ; les examiner, puis les déplacer à la main s'ils sont sûrs.",
                                  {nom, k, a_part.string(), liste, c.origine}));
    }
    // Everything where it belongs, the person's own files as they were, and nothing else anywhere.
    EXPECT_EQ(avant, attendus);
    EXPECT_EQ(premier->a_faire, a_faire);
    EXPECT_EQ(second->a_faire, a_faire);
    EXPECT_TRUE(premier->non_copies.empty()) << ::testing::PrintToString(premier->non_copies);
    EXPECT_EQ(apres, avant);
}

// A program's folder is known by the programs and libraries it holds itself,
// in the folders directly in it ("x64", "lib"), or at the top of a disk
// mounted there: nothing new goes into it, as a place above or as a folder the
// copies enter. An installer two folders down makes no program's folder, nor
// does one at the top of the data disk or in a folder of a disk mounted
// inside another's.
TEST(PiloteWindowsHorsProfil, UnDossierDeProgrammeSeReconnaitAuxProgrammesDeSesSousDossiers) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration", d = "/media/donnees";
    const struct {
        std::string origine;
        std::vector<std::string> fichiers;  // stored, below the folder
        std::string raison = {};            // the whole folder aside for this; empty: in place
        std::vector<std::string> refuses = {};  // in place, those kept out of a folder the copies enter
    } cas[] = {
        {"/media/donnees/Apps/Foo/plugins", {"extra.dll"}, "est dans /media/donnees/Apps/Foo, qui contient un logiciel"},
        {"/media/donnees/Apps/Foo", {"plugins/extra.dll"}, "contient un logiciel"},
        {"/media/donnees/Bar/mods", {"mod.dll"}, "est dans /media/donnees/Bar, qui contient un logiciel"},
        {"/media/donnees/Jeu/data", {"a.txt"}, "est dans /media/donnees/Jeu, qui contient un logiciel"},
        {"/media/donnees/Apps", {"Foo/plugins/extra.dll", "Notes/n.txt"}, "", {"Foo/plugins/extra.dll"}},
        {"/media/donnees/Apps/Notes", {"n.txt"}},
        {"/media/donnees/Sauvegarde/Documents", {"lettre.odt"}},
        {"/media/donnees/Sauvegarde", {"Documents/rapport.odt"}},
        {"/media/donnees/Disque2/Photos", {"p.jpg"}},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> apres;
    const auto raison = sur_machine_essai(std::string(comptes_essai), [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        ASSERT_TRUE(monter(w));
        fs::create_directories(t / "Documents");
        ASSERT_TRUE(monter(d));
        ASSERT_TRUE(monter(d / "Jeu"));
        ASSERT_TRUE(monter(d / "Disque2"));
        for (const auto& f : {"setup.exe", "Apps/Foo/x64/foo.exe", "Bar/lib/bar.dll", "Jeu/jeu.exe",
                              "Sauvegarde/Logiciels/vieux/setup.exe", "Disque2/Outils/outil.exe"})
            ecrire_fichier(d / f, "MZ");
        AutresStockes stockes{m};
        for (const auto& c : cas) stockes.ajouter(c.origine, c.fichiers, [&](const std::string&) { return c.origine; });
        stockes.fermer();
        Progression p;
        r = restaurer_sur_windows(m, stockes.manifeste, stockes.cles, t, false, std::nullopt, p);
        apres = etat("/media");
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(r);
    std::vector<std::string> non_copies;
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        const auto& c = cas[i];
        SCOPED_TRACE(c.origine);
        const fs::path origine = c.origine;
        const fs::path a_part = "win/Users/Ana/Documents/Dossiers migrés" / origine.filename();
        for (const auto& f : c.fichiers) {
            const bool refuse = std::find(c.refuses.begin(), c.refuses.end(), f) != c.refuses.end();
            const std::string la = (origine.lexically_relative("/media") / f).string();
            EXPECT_EQ(apres.contains(la), c.raison.empty() && !refuse) << f;
            EXPECT_EQ(apres.contains((a_part / f).string()), !c.raison.empty()) << f;
            if (refuse) non_copies.push_back(remplir("autres/000000000{}_x/{}", {std::to_string(i), f}));
        }
        if (!c.raison.empty()) {
            EXPECT_TRUE(contient(r->lignes, {"Nom " + std::to_string(i), "mis de côté, car " + c.origine + " " + c.raison}));
            continue;
        }
        EXPECT_TRUE(contient(r->lignes, {"Dossier — " + origine.filename().string(),
                                         remplir("{} fichier(s) dans {}",
                                                 {std::to_string(c.fichiers.size() - c.refuses.size()), c.origine})}))
            << ::testing::PrintToString(r->lignes);
    }
    EXPECT_EQ(r->non_copies, non_copies);
    EXPECT_NE(std::find(r->a_faire.begin(), r->a_faire.end(),
                        "Apps : 1 fichier(s) non copié(s), car /media/donnees/Apps/Foo contient un logiciel ; ils sont "
                        "restés dans /media/cle/Migration/autres/0000000004_x/Foo."),
              r->a_faire.end())
        << ::testing::PrintToString(r->a_faire);
}

}  // namespace
}  // namespace bv
