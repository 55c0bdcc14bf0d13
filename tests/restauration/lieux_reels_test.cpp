// Places a migration folder names outside the target profile, judged by what
// they are on a real Windows disk (NTFS through ntfs-3g): the target named
// through the junction every Windows disk has, a link or a bind; a folder of
// some disk bound elsewhere; a folder whose disk is not there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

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

// The element "autre.0000000001" (Projets, in place at /media/win/Projets) of
// `m` restored into `t`, while the second of the stored files `sources` to be
// opened is held until `deplacer` has moved a folder of it: whatever order the
// folder lists them in, that file finds the folder gone. The report, and
// whether the folder moved; why this could not be done, when it could not.
struct Deplacement {
    std::optional<RapportRestauration> rapport;
    bool deplace = false;
    std::optional<std::string> impossible;
};
Deplacement restaurer_en_deplacant(const fs::path& m, const fs::path& t, const std::vector<fs::path>& sources,
                                   const std::function<bool()>& deplacer) {
    Manifeste manifeste{.profil = "C:\\Users\\Ana"};
    manifeste.elements = {ManElement{.id = "autre.0000000001", .nom = "Projets", .origine = "/media/win/Projets",
                                     .prefixes = {"autres/0000000001_Projets"}}};
    Deplacement d;
    std::atomic<int> ouverts = 0;
    std::vector<std::unique_ptr<essai::AvantOuverture>> pendant;
    for (const auto& source : sources) {
        pendant.push_back(std::make_unique<essai::AvantOuverture>(source, [&] {
            if (++ouverts == 2) d.deplace = deplacer();
        }));
        if (pendant.back()->erreur) {
            d.impossible = pendant.back()->erreur;
            return d;
        }
    }
    Progression p;
    d.rapport = restaurer_sur_windows(m, manifeste, {"autre.0000000001"}, t, false, std::nullopt, p);
    return d;
}

// What a folder moved away that way must leave: the first file went with it
// (`lances`, what the place it went to holds), the two others were not copied,
// a line of the journal says where it went (`dit` finds it) and the to-do
// counts what was not copied.
void verifier_deplacement(const Deplacement& d, const std::map<std::string, std::string>& lances,
                          const std::function<bool(const std::string&)>& dit) {
    ASSERT_TRUE(d.rapport);
    ASSERT_TRUE(d.deplace);
    const RapportRestauration& r = *d.rapport;
    EXPECT_EQ(lances.size(), 1u) << ::testing::PrintToString(lances);
    EXPECT_EQ(r.non_copies.size(), 2u) << ::testing::PrintToString(r.non_copies);
    EXPECT_TRUE(std::any_of(r.journal.begin(), r.journal.end(), dit)) << ::testing::PrintToString(r.journal);
    EXPECT_TRUE(contient(r.lignes, {"Dossier — Projets", "1 fichier(s) dans /media/win/Projets"}));
    EXPECT_TRUE(std::any_of(r.a_faire.begin(), r.a_faire.end(), [](const std::string& a) {
        return a.starts_with("Projets : 2 fichier(s) non copié(s) dans /media/win/Projets (raisons au rapport)");
    })) << ::testing::PrintToString(r.a_faire);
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
    Deplacement d;
    std::map<std::string, std::string> lances;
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
        std::vector<fs::path> sources;
        for (const auto& f : fichiers) sources.push_back(m / "autres/0000000001_Projets" / f);
        d = restaurer_en_deplacant(m, t, sources,
                                   [&] { return ::rename((w / "Projets").c_str(), demarrage.c_str()) == 0; });
        lances = etat(demarrage);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (d.impossible) BV_IMPOSSIBLE_ICI(*d.impossible);
    verifier_deplacement(d, lances, [&](const std::string& l) {
        return l == "/media/win/Projets : dossier déplacé pendant la copie, vers " + demarrage.string();
    });
}

// A chain of `niveaux` folders of 200-byte names below the folder `racine`,
// made from descriptors since its path passes the system's 4096-byte limit,
// with `fichiers` (name, content) at its bottom; its relative path.
std::string chaine_profonde(const fs::path& racine, int niveaux,
                            const std::vector<std::pair<std::string, std::string>>& fichiers) {
    const std::string segment(200, 'p');
    Descripteur fd(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string relatif;
    for (int i = 0; i < niveaux && fd.valide(); ++i) {
        ::mkdirat(fd.fd(), segment.c_str(), 0755);
        fd = Descripteur(::openat(fd.fd(), segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        relatif += (relatif.empty() ? "" : "/") + segment;
    }
    for (const auto& [nom, contenu] : fichiers) {
        const Descripteur f(::openat(fd.fd(), nom.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!f.valide() || ::write(f.fd(), contenu.data(), contenu.size()) != static_cast<ssize_t>(contenu.size()))
            ADD_FAILURE() << "chaîne profonde : " << std::strerror(errno);
    }
    return relatif;
}

// The folder `relatif` below `racine`, opened one name at a time.
Descripteur ouvrir_profond(const fs::path& racine, const std::string& relatif) {
    Descripteur fd(::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& nom : noms_du_chemin(fs::path(relatif)))
        if (fd.valide()) fd = Descripteur(::openat(fd.fd(), nom.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd;
}

// A folder restored in place on the Windows disk at a path past the system's
// 4096-byte limit, moved by another account of the PC once its first file is
// written, over the folder from which Windows starts programs for every
// account: checked at every depth as a short path is, no later file follows it.
TEST(CibleReelle, UnDossierAuCheminTresLongDeplacePendantLaCopieNEmporteRienDePlus) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const fs::path demarrage = w / "ProgramData/Microsoft/Windows/Start Menu/Programs/StartUp";
    const std::vector<std::pair<std::string, std::string>> fichiers = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
    const fs::path stocke = m / "autres/0000000001_Projets";
    Deplacement d;
    std::map<std::string, std::string> lances;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        fs::create_directories(demarrage);
        fs::create_directories(w / "Projets");
        fs::create_directories(stocke);
        const std::string profond = chaine_profonde(stocke, 21, fichiers);
        ASSERT_GE((w / "Projets" / profond).string().size(), 4096u);
        Controle controle;
        for (const auto& [f, contenu] : fichiers)
            controle["autres/0000000001_Projets/" + profond + "/" + f] = blake3_hex(contenu);
        ecrire_fichier(m / "controle.json", texte_controle(controle));
        // The deepest folder moves; its files are named through a descriptor, their paths being too long.
        const Descripteur source = ouvrir_profond(stocke, profond);
        std::vector<fs::path> sources;
        for (const auto& [f, contenu] : fichiers)
            sources.push_back("/proc/self/fd/" + std::to_string(source.fd()) + "/" + f);
        const std::string parent = profond.substr(0, profond.rfind('/')), dernier = profond.substr(profond.rfind('/') + 1);
        d = restaurer_en_deplacant(m, t, sources, [&] {
            const Descripteur au_dessus = ouvrir_profond(w / "Projets", parent);
            return ::renameat(au_dessus.fd(), dernier.c_str(), AT_FDCWD, demarrage.c_str()) == 0;
        });
        lances = etat(demarrage);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (d.impossible) BV_IMPOSSIBLE_ICI(*d.impossible);
    verifier_deplacement(d, lances, [&](const std::string& l) {
        return l.starts_with("/media/win/Projets/ppp") &&
               l.ends_with(" : dossier déplacé pendant la copie, vers " + demarrage.string());
    });
}

// The accounts of the test's machine as its password database, in its private mounts.
std::optional<std::string> comptes_de_la_machine(const std::string& lignes) {
    ecrire_fichier("/mnt/passwd", lignes);
    if (::mount("/mnt/passwd", "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        return std::string("mount /etc/passwd : ") + std::strerror(errno);
    return std::nullopt;
}

// Every Windows tree keeps its system places and profiles out of reach, not
// only the target's: a copy of the target's own disk mounted beside it, a
// second installation on a data disk. The disks a desktop mounts for another
// account are not this person's; the target's owner's are.
TEST(CibleReelle, UnAutreWindowsOuLeDisqueDUnAutreCompteGardeSesPlaces) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const std::string autre_profil = "est dans le profil d'un autre utilisateur", systeme = "est un dossier du système";
    const std::vector<Origine> origines = {
        {"/media/copie/Users/Bob/Documents", autre_profil},
        {"/media/copie/Users/Default/AppData/Roaming", autre_profil},
        {"/media/copie/Users/Ana/Documents", autre_profil},
        {"/media/copie/Windows/System32", systeme},
        {"/media/donnees/Users/Bob/Documents", autre_profil},
        {"/media/donnees/Users/Default/AppData", autre_profil},
        {"/media/donnees/Users", systeme},
        {"/media/donnees/Program Files/App", systeme},
        {"/media/donnees/Projets", ""},
        {"/media/bob/DATA/Photos", "est sur un disque de bob, un autre compte"},
        {"/run/media/bob/DATA/Photos", "est sur un disque de bob, un autre compte"},
        {"/media/root/CLE/Photos", ""},
    };
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> disques;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        if ((impossible = comptes_de_la_machine("root:x:0:0:root:/root:/bin/bash\nbob:x:4243:4243:Bob:/home/bob:/bin/sh\n")))
            return;
        for (const char* d : {"Users/Ana/Documents", "Users/Bob/Documents", "Users/Default/AppData/Roaming",
                              "Windows/System32", "Program Files/App"})
            fs::create_directories(w / d);
        // The target's own disk, copied and mounted beside it.
        if (::umount2(w.c_str(), 0) != 0) {
            impossible = std::string("umount : ") + std::strerror(errno);
            return;
        }
        fs::copy_file("/mnt/windows.img", "/mnt/copie.img");
        fs::create_directories("/media/copie");
        int code = -1;
        const std::string sortie = essai::sortie_de("ntfs-3g /mnt/windows.img " + w.string() +
                                                        " 2>&1 && ntfs-3g /mnt/copie.img /media/copie 2>&1",
                                                    &code);
        if (code != 0) {
            impossible = "ntfs-3g : " + sortie;
            return;
        }
        struct Demontage {
            ~Demontage() { ::umount2("/media/copie", MNT_DETACH); }
        } demontage;
        for (const fs::path d : {"/media/donnees", "/media/bob/DATA", "/run/media/bob/DATA", "/media/root/CLE"}) {
            fs::create_directories(d);
            if (::mount("bv-essai", d.c_str(), "tmpfs", 0, "size=4m") != 0) {
                impossible = std::string("mount tmpfs : ") + std::strerror(errno);
                return;
            }
        }
        for (const char* d : {"Windows/System32", "Users/Bob/Documents", "Users/Default/AppData", "Program Files/App"})
            fs::create_directories(fs::path("/media/donnees") / d);
        const Manifeste manifeste = migration_des(m, origines);
        Progression p;
        r = restaurer_sur_windows(m, manifeste, cles_de(manifeste), t, false, std::nullopt, p);
        for (const fs::path d : {"/media/copie", "/media/donnees", "/media/bob", "/run/media/bob", "/media/root"})
            for (auto& [f, contenu] : etat(d)) disques[(d / f).string()] = contenu;
        ::umount2("/run/media/bob/DATA", MNT_DETACH);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    EXPECT_EQ(disques, (std::map<std::string, std::string>{{"/media/donnees/Projets/evil.desktop", "/media/donnees/Projets"},
                                                           {"/media/root/CLE/Photos/evil.desktop", "/media/root/CLE/Photos"}}));
    for (std::size_t i = 0; i < origines.size(); ++i) {
        const auto& o = origines[i];
        SCOPED_TRACE(o.chemin);
        if (o.raison.empty())
            EXPECT_TRUE(contient(r->lignes, {"Dossier — " + fs::path(o.chemin).filename().string(),
                                             "1 fichier(s) dans " + o.chemin}));
        else
            EXPECT_TRUE(contient(r->lignes, {"Nom " + std::to_string(i), "mis de côté, car " + o.chemin + " " + o.raison}))
                << ::testing::PrintToString(r->lignes);
    }
}

// On a Windows disk, a stored name Windows could neither open nor remove (a
// trailing dot or space) is not written, as a folder or a file, and a name
// with a ":" leaves nothing behind where ntfs-3g reads it as a stream of
// another file; a to-do says where each stays.
TEST(CibleReelle, UnNomQueWindowsNePeutOuvrirNEstPasEcrit) {
    const fs::path w = "/media/win", t = w / "Users/Ana", m = "/media/cle/Migration";
    const std::vector<std::string> stockes = {"lettre.txt", "Startup./evil.txt", "WindowsPowerShell /notes.txt",
                                              "note. ", "a.txt:secret", "Projets/rapport.txt:Zone.Identifier"};
    std::optional<RapportRestauration> r;
    std::map<std::string, std::string> documents;
    std::optional<std::string> impossible;
    const auto raison = essai::sur_disque_ntfs(w, {}, [&] {
        essai::VariableEnv maison("HOME", "/home/alice");
        fs::create_directories(t / "Documents");
        // Named streams as Windows names them.
        int code = -1;
        const std::string sortie = essai::sortie_de("umount " + w.string() + " && ntfs-3g -o streams_interface=windows "
                                                        "/mnt/windows.img " + w.string() + " 2>&1",
                                                    &code);
        if (code != 0) {
            impossible = "ntfs-3g : " + sortie;
            return;
        }
        Controle controle;
        for (const auto& f : stockes) {
            ecrire_fichier(m / "fichiers/Documents" / f, f);
            controle["fichiers/Documents/" + f] = blake3_hex(f);
        }
        ecrire_fichier(m / "controle.json", texte_controle(controle));
        Manifeste manifeste{.profil = "C:\\Users\\Ana"};
        manifeste.elements = {ManElement{.id = "fichiers.Documents", .nom = "Documents", .prefixes = {"fichiers/Documents"}}};
        Progression p;
        r = restaurer_sur_windows(m, manifeste, {"fichiers.Documents"}, t, false, std::nullopt, p);
        documents = etat(t / "Documents");
        for (const auto& e : fs::recursive_directory_iterator(t / "Documents"))
            if (e.is_directory()) documents[fs::relative(e.path(), t / "Documents").string() + "/"] = "";
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
    ASSERT_TRUE(r);
    EXPECT_EQ(documents, (std::map<std::string, std::string>{{"lettre.txt", "lettre.txt"}}));
    for (const std::string lieu : {"Startup.", "WindowsPowerShell ", "note. ", "a.txt:secret", "Projets/rapport.txt:Zone.Identifier"}) {
        const std::string fin = remplir("car {} a un nom que Windows ne peut ni ouvrir ni supprimer ; ils sont restés dans {}.",
                                        {(t / "Documents" / lieu).string(), (m / "fichiers/Documents" / lieu).string()});
        EXPECT_TRUE(std::any_of(r->a_faire.begin(), r->a_faire.end(), [&](const std::string& a) {
            return a.starts_with("Documents : 1 fichier(s) non copié(s), ") && a.ends_with(fin);
        })) << lieu << "\n" << ::testing::PrintToString(r->a_faire);
    }
    EXPECT_TRUE(contient(r->lignes, {"Fichiers — Documents", remplir("1 fichier(s) copié(s) dans {} ; 5 non copié(s)",
                                                                    {(t / "Documents").string()})}))
        << ::testing::PrintToString(r->lignes);
}

}  // namespace
}  // namespace bv
