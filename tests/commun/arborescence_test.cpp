/*
 * Tests the tree walk: which entries exclusions remove, how links, pipes and odd roots are
 * handled, the fields of each entry, folders the process may not read, a tree deeper than the
 * descriptor limit, and stopping on a cancel flag. relatifs reduces a walk to its set of relative
 * names; sans_passe_droit runs code on a thread stripped of the capabilities that let root read
 * anything; ArretALOuverture raises the cancel flag from a fanotify permission event the moment
 * one folder is opened. parcourir_arborescence is the path-based walk, and parcourir_dossiers is
 * the descriptor-based one with per-folder and per-error callbacks.
 */
#include "commun/arborescence.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;

// A set loses order and duplicates, so callers compare sizes as well when duplicates matter.
std::set<std::string> relatifs(const std::vector<EntreeArbre>& entrees) {
    std::set<std::string> s;
    for (const auto& e : entrees) s.insert(e.relatif);
    return s;
}

TEST(Arborescence, ExclusionsEtLiens) {
    DossierEssai d;
    // Names differ only in case or by one character, so each case below shows exactly where an
    // exclusion stops matching.
    for (const char* f : {"a.txt", "Cache/x", "sous/CACHE/y", "sous/cache", "AppData/Local/Temp/t",
                          "AppData/Local/Temp2/t2", "autre/AppData/Local/Temp/u", "Default/Service Worker/CacheStorage/z",
                          "Profile 1/Service Worker/CacheStorage/w", "Default/Service Worker/Database/k",
                          "Default/XService Worker/CacheStorage/v"})
        ecrire_fichier(d / f, f);
    // A link to the parent, a link to a file and a pipe: none is in the expected set, so the walk
    // follows none of them and lists none of them.
    fs::create_directory_symlink("..", d / "sous" / "parent");
    fs::create_symlink("a.txt", d / "lien.txt");
    ASSERT_EQ(::mkfifo((d / "tube").c_str(), 0600), 0);

    // Only regular files reached through real folders are expected.
    const std::set<std::string> tout = {"a.txt", "Cache/x", "sous/CACHE/y", "sous/cache", "AppData/Local/Temp/t",
                                        "AppData/Local/Temp2/t2", "autre/AppData/Local/Temp/u",
                                        "Default/Service Worker/CacheStorage/z",
                                        "Profile 1/Service Worker/CacheStorage/w", "Default/Service Worker/Database/k",
                                        "Default/XService Worker/CacheStorage/v"};
    const struct {
        std::vector<std::string> exclusions;
        std::set<std::string> retires;
    } cas[] = {
        {{}, {}},
        {{"Cache"}, {"Cache/x", "sous/CACHE/y", "sous/cache"}},
        {{"appdata/local/temp"}, {"AppData/Local/Temp/t", "autre/AppData/Local/Temp/u"}},
        {{"Service Worker/CacheStorage"},
         {"Default/Service Worker/CacheStorage/z", "Profile 1/Service Worker/CacheStorage/w"}},
        {{"TEMP2", "a.txt"}, {"AppData/Local/Temp2/t2", "a.txt"}},
    };
    for (const auto& c : cas) {
        std::set<std::string> attendu;
        for (const auto& r : tout)
            if (!c.retires.contains(r)) attendu.insert(r);
        const auto entrees = parcourir_arborescence(d.chemin(), c.exclusions);
        // The first exclusion labels a failing case.
        EXPECT_EQ(relatifs(entrees), attendu) << (c.exclusions.empty() ? "" : c.exclusions.front());
        // The size check catches a file listed twice, which the set comparison alone would hide.
        EXPECT_EQ(entrees.size(), attendu.size());
    }
}

TEST(Arborescence, CheminNeDesigneJamaisUnFichier) {
    DossierEssai d;
    ecrire_fichier(d / "AppData/Local/Temp", "un fichier");
    // A multi-part exclusion only ever removes a folder: here the last part is a file, and the
    // file is still listed.
    EXPECT_EQ(relatifs(parcourir_arborescence(d.chemin(), {"AppData/Local/Temp"})),
              std::set<std::string>{"AppData/Local/Temp"});
}

TEST(Arborescence, RacinesParticulieres) {
    DossierEssai d;
    ecrire_fichier(d / "vrai/f", "f");
    fs::create_directory_symlink(d / "vrai", d / "lien");
    // A root that is itself a link to a folder is followed.
    EXPECT_EQ(relatifs(parcourir_arborescence(d / "lien")), std::set<std::string>{"f"});
    // A root that is a file, a missing root and an empty path each give an empty walk rather than
    // an error.
    EXPECT_TRUE(parcourir_arborescence(d / "vrai/f").empty());
    EXPECT_TRUE(parcourir_arborescence(d / "absent").empty());
    EXPECT_TRUE(parcourir_arborescence("").empty());
}

TEST(Arborescence, ChampsDesEntrees) {
    DossierEssai d;
    const std::string brut = "caf\xE9.txt";  // Latin-1, not UTF-8
    ecrire_fichier(d.chemin() / "n" / brut, "contenu latin");
    fixer_date_modif(d.chemin() / "n" / brut, 1234567890.5);
    ecrire_fichier(d / "ancien", "12345");
    // Modification time -1000 s, before 1970; the access time is left as it is.
    const timespec avant_1970[2] = {{0, UTIME_OMIT}, {-1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "ancien").c_str(), avant_1970, 0), 0);

    auto entrees = parcourir_arborescence(d.chemin());
    ASSERT_EQ(entrees.size(), 2u);
    // The walk's order is not fixed, so the entry under n/ is swapped to the front.
    if (entrees[0].relatif == "ancien") std::swap(entrees[0], entrees[1]);
    EXPECT_EQ(entrees[0].relatif, "n/caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(entrees[0].chemin_absolu, d.chemin() / "n" / brut);
    EXPECT_EQ(essai::lire_fichier(entrees[0].chemin_absolu), "contenu latin");
    // 13 is the length of "contenu latin".
    EXPECT_EQ(entrees[0].octets, 13u);
    EXPECT_DOUBLE_EQ(entrees[0].date_modif, 1234567890.5);
    EXPECT_FALSE(entrees[0].en_ligne_seulement);
    EXPECT_EQ(entrees[1].octets, 5u);
    // A time before 1970 is reported as 0.0.
    EXPECT_EQ(entrees[1].date_modif, 0.0);
}

// Root reads any folder; this runs `f` on a thread whose own capabilities no
// longer let it, as an ordinary user would.
template <class F>
void sans_passe_droit(F f) {
    std::thread fil([&] {
        // pid 0 in the header means the calling thread, and version 3 uses two data words for the
        // capability sets.
        __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct donnees[2]{};
        if (::syscall(SYS_capget, &entete, donnees) == 0) {
            // Capabilities belong to each thread, so clearing them here leaves the test's other
            // threads as they were; if capget fails, f runs with full rights.
            donnees[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            ::syscall(SYS_capset, &entete, donnees);
        }
        f();
    });
    // The join is what makes anything f wrote visible to the caller.
    fil.join();
}

TEST(Arborescence, SousDossierIllisible) {
    DossierEssai d;
    ecrire_fichier(d / "visible.txt", "v");
    ecrire_fichier(d / "ferme/cache.txt", "c");
    fs::permissions(d / "ferme", fs::perms::none);
    std::set<std::string> vus;
    sans_passe_droit([&] { vus = relatifs(parcourir_arborescence(d.chemin())); });
    // The unreadable folder and the file in it are skipped silently, and the rest of the tree is
    // still listed.
    EXPECT_EQ(vus, std::set<std::string>{"visible.txt"});
}

// Holds every opening of one folder until the test has raised the cancel flag,
// so the flag goes up while that folder is being entered.
class ArretALOuverture {
public:
    ArretALOuverture(const fs::path& dossier, std::atomic<bool>& drapeau) {
        // Permission events such as FAN_OPEN_PERM can only be asked for with a content class.
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        // FAN_ONDIR makes opens of the folder itself report, so the walk's open of it blocks until
        // the thread answers.
        if (fd_ < 0 || ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, dossier.c_str()) != 0)
            throw std::runtime_error("fanotify indisponible");
        // The thread handles the first event only: it raises the flag before allowing the open, so
        // the walk sees the flag already up once that folder is open.
        fil_ = std::thread([this, &drapeau] {
            alignas(fanotify_event_metadata) char tampon[4096];
            const ssize_t n = ::read(fd_, tampon, sizeof tampon);
            if (n <= 0) return;
            auto* m = reinterpret_cast<fanotify_event_metadata*>(tampon);
            drapeau = true;
            fanotify_response reponse{m->fd, FAN_ALLOW};
            (void)::write(fd_, &reponse, sizeof reponse);
            ::close(m->fd);
        });
    }
    // The join comes before the close because the thread still reads and writes through fd_.
    ~ArretALOuverture() {
        fil_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread fil_;
};

// A tree deeper than the descriptors the process may hold: walked whole, with
// the folders of its branches reached again up from the folder last left or down
// from the root, whichever is nearer. On a file system in memory, which lists a
// folder in the order its entries were made: of two branches made before and
// after the chain goes on, the walk comes back to one of them from below.
TEST(Arborescence, UnArbreProfondSeParcourtAvecPeuDeDescripteurs) {
    // Mounting a file system in memory needs root, so without it the test is marked impossible
    // here.
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("monter un tmpfs demande root");
    DossierEssai d;
    // The lambda runs with d mounted as a 64 MiB (64 << 20 bytes) file system, and any reason it
    // could not be set up is reported after.
    const auto raison = essai::sur_petit_disque(d.chemin(), 64u << 20, [&] {
        std::set<std::string> attendus{"haut"};
        int fd = ::open(d.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(::openat(fd, "haut", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        std::string chemin;
        for (int i = 0; i < 3000; ++i) {
            // At depth 1000 the side branch is made before the next d, at depth 2900 after it, so
            // listed in creation order one branch comes before the chain and the other after it.
            const bool branche = i == 1000 || i == 2900;
            if (i == 2900) { ASSERT_EQ(::mkdirat(fd, "d", 0755), 0); }
            if (branche) {
                ASSERT_EQ(::mkdirat(fd, "cote", 0755), 0);
                const int cote = ::openat(fd, "cote", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ::close(::openat(cote, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                ::close(cote);
                attendus.insert(chemin + "cote/f");
            }
            if (i != 2900) { ASSERT_EQ(::mkdirat(fd, "d", 0755), 0); }
            // Each level is opened from its parent, and the parent is then closed, so building
            // 3000 levels holds at most two descriptors at once.
            const int suivant = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = suivant;
            chemin += "d/";
        }
        ::close(::openat(fd, "fond", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ::close(fd);
        attendus.insert(chemin + "fond");

        const Descripteur racine(::open(d.chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::set<std::string> trouves;
        std::vector<std::string> illisibles;
        bool complet;
        {
            // Capping the process at 64 descriptors, far below the 3000 levels, forces the walk to
            // reopen folders instead of keeping one per level.
            essai::PeuDeDescripteurs limite(64);
            // No cancel flag is passed; the folder callback returns true to go on.
            complet = parcourir_dossiers(
                racine.fd(), {"Exclu"}, nullptr,
                [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
                    for (const auto& f : fichiers) trouves.insert(f.relatif);
                    return true;
                },
                [&](const std::string& relatif, const std::string& erreur) {
                    // Only the last 20 characters of a 3000-level path are kept, so a failure
                    // message stays readable.
                    illisibles.push_back(relatif.substr(relatif.size() > 20 ? relatif.size() - 20 : 0) + " : " + erreur);
                });
        }
        // The walk reports itself complete, with no folder it could not read, and every file at
        // every depth was found.
        EXPECT_TRUE(complet);
        EXPECT_EQ(illisibles, std::vector<std::string>{});
        EXPECT_EQ(trouves, attendus);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
}

TEST(Arborescence, Annulation) {
    DossierEssai d;
    ecrire_fichier(d / "f0", "0");
    ecrire_fichier(d / "b/f1", "1");
    ecrire_fichier(d / "b/c/f2", "2");

    std::atomic<bool> leve{true};
    // A flag already up gives nothing at all.
    EXPECT_TRUE(parcourir_arborescence(d.chemin(), {}, &leve).empty());

    std::atomic<bool> pendant{false};
    std::set<std::string> vus;
    {
        ArretALOuverture arret(d / "b", pendant);
        vus = relatifs(parcourir_arborescence(d.chemin(), {}, &pendant));
    }
    // The flag went up while b was being opened: b's own file is still listed, but b/c is never
    // entered.
    EXPECT_EQ(vus, (std::set<std::string>{"f0", "b/f1"}));
}

}  // namespace
}  // namespace bv
