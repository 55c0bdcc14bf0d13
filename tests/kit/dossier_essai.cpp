/*
 * Test helpers for folders, files, environment, descriptor limits and disks. DossierEssai makes a
 * folder with mkdtemp and, when destroyed, empties it through vider_dossier, which walks by
 * descriptors so depth is never limited by path length. VariableEnv, SessionEssai and
 * PeuDeDescripteurs change state shared by the whole process and restore it in their destructors.
 * sur_disques_essai and sur_image_disque run a callback on a new thread that first unshares its
 * mount namespace, so the mounts made there stay out of the machine's. The remaining functions
 * build, fill, map or poll what the tests need.
 */
#include "kit/dossier_essai.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commun/processus.hpp"

namespace bv::essai {

DossierEssai::DossierEssai(std::string_view prefixe) {
    // mkdtemp replaces XXXXXX in place through data(). On failure the constructor throws, so no
    // object exists with an empty path.
    std::string modele = (fs::temp_directory_path() / (std::string(prefixe) + "-XXXXXX")).string();
    if (!::mkdtemp(modele.data())) throw std::runtime_error("mkdtemp");
    chemin_ = modele;
}

void vider_dossier(int racine) {
    // Lists every name except "." and "..". A failed openat makes fdopendir fail, which gives an
    // empty list. closedir also closes the descriptor that openat made, so courant itself stays
    // open.
    const auto noms_de = [](int dossier) {
        std::vector<std::string> noms;
        if (DIR* liste = ::fdopendir(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            while (const dirent* e = ::readdir(liste))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) noms.emplace_back(e->d_name);
            ::closedir(liste);
        }
        return noms;
    };
    // Depth first with one folder open at a time: down into each folder, back
    // up through "..", which must be the folder left on the way down.
    struct Niveau {
        std::string nom;  // in its parent
        dev_t dev;
        ino_t ino;
        std::vector<std::string> restants;
    };
    // Works on a duplicate, so the caller's descriptor is never closed or moved here.
    int courant = ::fcntl(racine, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (courant < 0 || ::fstat(courant, &st) != 0) return;
    std::vector<Niveau> pile;
    // The root level has an empty name because it is never removed here; the caller removes it.
    pile.push_back({"", st.st_dev, st.st_ino, noms_de(courant)});
    while (!pile.empty()) {
        Niveau& haut = pile.back();
        if (haut.restants.empty()) {
            // Once the root's names are used up, the walk is over.
            if (pile.size() == 1) break;
            const std::string nom = std::move(haut.nom);
            pile.pop_back();
            const int parent = ::openat(courant, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(courant);
            courant = parent;
            // If ".." is not the folder recorded on the way down (for example because a folder was
            // moved during the walk), the walk stops rather than deleting inside some other
            // folder.
            if (courant < 0 || ::fstat(courant, &st) != 0 || st.st_dev != pile.back().dev ||
                st.st_ino != pile.back().ino)
                break;
            ::unlinkat(courant, nom.c_str(), AT_REMOVEDIR);
            continue;
        }
        const std::string nom = std::move(haut.restants.back());
        haut.restants.pop_back();
        // With no flag, unlinkat removes files and symlinks but fails on folders. The name is then
        // tried as a folder, and O_NOFOLLOW keeps it from going through a link. A name that can be
        // neither removed nor opened is skipped.
        if (::unlinkat(courant, nom.c_str(), 0) == 0) continue;
        const int d = ::openat(courant, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (d < 0) continue;
        // Tests may leave read-only folders behind.
        ::fchmod(d, 0700);
        if (::fstat(d, &st) != 0) {
            ::close(d);
            continue;
        }
        ::close(courant);
        courant = d;
        // The folder's names are listed once, on the way in, so entries created afterwards are not
        // seen.
        pile.push_back({nom, st.st_dev, st.st_ino, noms_de(d)});
    }
    // courant may already be -1 after a failed open of "..".
    if (courant >= 0) ::close(courant);
}

DossierEssai::~DossierEssai() {
    // Through descriptors, as deep as a test made it: a walk by paths would
    // hold one descriptor and one path per level.
    const int fd = ::open(chemin_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes the open fail if chemin_ is now a symlink, and then nothing is removed.
    if (fd < 0) return;
    ::fchmod(fd, 0700);
    vider_dossier(fd);
    ::close(fd);
    ::rmdir(chemin_.c_str());
}

void ecrire_fichier(const fs::path& chemin, std::string_view contenu) {
    // The stream is checked only after the write, so a failed open and a failed write both throw.
    fs::create_directories(chemin.parent_path());
    std::ofstream sortie(chemin, std::ios::binary | std::ios::trunc);
    sortie.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
    if (!sortie) throw std::runtime_error("écriture impossible : " + chemin.string());
}

std::string lire_fichier(const fs::path& chemin) {
    // A missing or unreadable file gives an empty string.
    std::ifstream entree(chemin, std::ios::binary);
    std::stringstream tampon;
    tampon << entree.rdbuf();
    return tampon.str();
}

TemoinOuvert::TemoinOuvert(const fs::path& chemin) : fd_(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC)) {}

TemoinOuvert::~TemoinOuvert() {
    if (fd_ >= 0) ::close(fd_);
}

// pread takes an explicit offset, so each call reads from the start without using or moving the
// descriptor's position. It reads until end of file or error.
std::string TemoinOuvert::contenu() const {
    std::string texte;
    char tampon[65536];
    for (off_t decalage = 0; fd_ >= 0;) {
        const ssize_t n = ::pread(fd_, tampon, sizeof tampon, decalage);
        if (n <= 0) break;
        texte.append(tampon, std::size_t(n));
        decalage += n;
    }
    return texte;
}

VariableEnv::VariableEnv(std::string nom, const char* valeur) : nom_(std::move(nom)) {
    // The old value is copied before setenv can replace the storage getenv pointed to. A null
    // valeur unsets the variable.
    if (const char* v = std::getenv(nom_.c_str())) {
        avait_ = true;
        ancienne_ = v;
    }
    if (valeur)
        ::setenv(nom_.c_str(), valeur, 1);
    else
        ::unsetenv(nom_.c_str());
}

VariableEnv::~VariableEnv() {
    if (avait_)
        ::setenv(nom_.c_str(), ancienne_.c_str(), 1);
    else
        ::unsetenv(nom_.c_str());
}

namespace {

// Shared by SessionEssai, prefixe_session and environnement_session, so all three act on the same
// variables.
constexpr const char* variables_xdg[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                         "XDG_STATE_HOME",  "XDG_DATA_DIRS",   "XDG_CONFIG_DIRS",
                                         "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR"};

}  // namespace

SessionEssai::SessionEssai(const fs::path& maison, const std::map<std::string, std::string>& valeurs) {
    variables_.push_back(std::make_unique<VariableEnv>("HOME", maison.c_str()));
    for (const char* nom : variables_xdg) {
        const auto v = valeurs.find(nom);
        // Names in valeurs that are not in variables_xdg are ignored. Each VariableEnv sits behind
        // unique_ptr because it can be neither copied nor moved.
        variables_.push_back(std::make_unique<VariableEnv>(nom, v == valeurs.end() ? nullptr : v->second.c_str()));
    }
}

std::string prefixe_session(const fs::path& maison) {
    std::string prefixe = "env";
    for (const char* nom : variables_xdg) prefixe += std::string(" -u ") + nom;
    std::string cite = "'";
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen). For example, /tmp/a'b gives
    // HOME='/tmp/a'\''b' followed by a space, ready for a command to be appended.
    for (const char c : maison.string()) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return prefixe + " HOME=" + cite + "' ";
}

std::vector<std::pair<std::string, std::optional<std::string>>> environnement_session(
    const fs::path& maison, const std::map<std::string, std::string>& autres) {
    // HOME comes first, then each XDG variable as a removal, then the entries of autres, in the
    // map's sorted order.
    std::vector<std::pair<std::string, std::optional<std::string>>> changements{{"HOME", maison.string()}};
    for (const char* nom : variables_xdg) changements.emplace_back(nom, std::nullopt);
    for (const auto& [nom, valeur] : autres) changements.emplace_back(nom, valeur);
    return changements;
}

std::string sortie_de(const std::string& commande, int* code) {
    std::string sortie;
    FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return sortie;
    char tampon[4096];
    std::size_t n;
    while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0) sortie.append(tampon, n);
    const int etat = ::pclose(f);
    // *code is -1 when the command did not exit normally. It is left untouched when popen itself
    // fails.
    if (code) *code = WIFEXITED(etat) ? WEXITSTATUS(etat) : -1;
    return sortie;
}

bool attendre_que(const std::function<bool()>& condition, double secondes) {
    // The steady clock is unaffected by wall-clock changes. The condition is checked once more at
    // the deadline, so it may turn true during the last 10 ms sleep and still count.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondes);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= fin) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace bv::essai

namespace bv::essai {

std::optional<std::string> sur_disques_essai(const std::vector<DisqueEssai>& disques,
                                             const std::function<void()>& corps) {
    // raison is written by the thread and read only after join, which orders the two.
    std::optional<std::string> raison;
    std::thread fil([&] {
        // Only this thread (and those it starts) leaves the machine's mounts.
        if (::unshare(CLONE_NEWNS) != 0) {
            raison = std::string("unshare : ") + std::strerror(errno);
            return;
        }
        // Marking / recursively private keeps the tmpfs mounts below from spreading into the
        // machine's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            raison = std::string("mount / : ") + std::strerror(errno);
            return;
        }
        for (const auto& disque : disques) {
            // For example, octets 1048576 gives the tmpfs option "size=1048576". No umount
            // follows; the mounts go with the namespace once nothing uses it.
            const std::string taille = "size=" + std::to_string(disque.octets);
            // If a later disk fails, the earlier ones stay mounted in that namespace and corps is
            // not run.
            if (::mount("bv-disque-essai", disque.point.c_str(), "tmpfs", 0, taille.c_str()) != 0) {
                raison = "mount " + disque.point.string() + " : " + std::strerror(errno);
                return;
            }
        }
        corps();
    });
    fil.join();
    return raison;
}

std::optional<std::string> sur_petit_disque(const fs::path& point, std::size_t octets,
                                            const std::function<void()>& corps) {
    return sur_disques_essai({{point, octets}}, corps);
}

std::optional<std::string> sur_image_disque(const std::string& type, const fs::path& image, const fs::path& point,
                                            const std::function<void()>& corps) {
    // btrfs makes nothing smaller; the image file stays sparse.
    const std::uintmax_t taille = type == "btrfs" ? 128u << 20 : 16u << 20;
    ecrire_fichier(image, "");
    // The size is set on an empty file, so no data blocks are written.
    fs::resize_file(image, taille);
    // mkfs.btrfs is forced with -f and the other mkfs tools with -F. -q keeps them quiet.
    const std::vector<std::string> mkfs = type == "btrfs"
                                              ? std::vector<std::string>{"mkfs.btrfs", "-q", "-f", image.string()}
                                              : std::vector<std::string>{"mkfs." + type, "-q", "-F", image.string()};
    if (const auto [code, sortie] = lancer_et_lire(mkfs); code != 0) return mkfs.front() + " : " + sortie;
    std::optional<std::string> raison;
    std::thread fil([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            raison = std::string("espace de montage privé : ") + std::strerror(errno);
            return;
        }
        // mount(8) with -o loop attaches the image to a loop device itself.
        if (const auto [code, sortie] = lancer_et_lire({"mount", "-o", "loop", image.string(), point.string()});
            code != 0) {
            raison = "mount : " + sortie;
            return;
        }
        // corps runs only after the mount succeeded, and the umount2 after it is what lets the
        // image be read back.
        corps();
        ::umount2(point.c_str(), 0);
    });
    fil.join();
    return raison;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> etendues(const fs::path& fichier) {
    constexpr unsigned nombre = 64;
    // A uint64_t vector gives the fiemap struct aligned, zeroed storage (fm_start = 0, reserved
    // fields clear) for the header and 64 extents. The +1 covers truncation in the division.
    std::vector<std::uint64_t> tampon((sizeof(fiemap) + nombre * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
    auto* carte = reinterpret_cast<fiemap*>(tampon.data());
    carte->fm_length = FIEMAP_MAX_OFFSET;
    // FIEMAP_FLAG_SYNC flushes the file first, so extents whose allocation was delayed are placed
    // before they are mapped.
    carte->fm_flags = FIEMAP_FLAG_SYNC;
    carte->fm_extent_count = nombre;
    const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> resultat;
    const bool lue = fd >= 0 && ::ioctl(fd, FS_IOC_FIEMAP, carte) == 0;
    if (fd >= 0) ::close(fd);
    if (!lue) return resultat;
    // At most the first 64 extents are reported.
    for (unsigned i = 0; i < carte->fm_mapped_extents; ++i) {
        const fiemap_extent& e = carte->fm_extents[i];
        // Only blocks the disk really holds tell where the content lies.
        if (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE)) return {};
        resultat.emplace_back(e.fe_physical, e.fe_length);
    }
    return resultat;
}

std::string arbre_profond(const fs::path& racine, int niveaux, std::string_view contenu) {
    // 200-byte names: for example, 25 levels make 25 × 201 = 5025 bytes of path. Each level is
    // opened from the previous one, which is then closed, so one folder descriptor is held at a
    // time.
    const std::string segment(200, 'p');
    int fd = ::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string relatif;
    for (int i = 0; i < niveaux && fd >= 0; ++i) {
        ::mkdirat(fd, segment.c_str(), 0755);
        const int suivant = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = suivant;
        relatif += segment + "/";
    }
    const int f = ::openat(fd, "fond.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0 || ::write(f, contenu.data(), contenu.size()) != static_cast<ssize_t>(contenu.size()))
        throw std::runtime_error("arbre profond impossible");
    ::close(f);
    ::close(fd);
    // For two levels this gives "<200 p>/<200 p>/fond.txt".
    return relatif + "fond.txt";
}

bool petit_disque_en_lecture_seule(const fs::path& point) {
    // Remounts the mount point read-only. This is meant for the private namespace of
    // sur_petit_disque.
    return ::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void remplir_petit_disque(const fs::path& dossier) {
    const int fd = ::open((dossier / "remplissage").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // In a void function, ASSERT_GE returns on failure, so no write is tried without a descriptor.
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Block by block: the last one that fits is written, and nothing is left.
    const std::string bloc(4096, 'x');
    while (::write(fd, bloc.data(), bloc.size()) > 0) {
    }
    // errno is saved before close, which could change it.
    const int e = errno;
    ::close(fd);
    EXPECT_EQ(e, ENOSPC);
}

PeuDeDescripteurs::PeuDeDescripteurs(unsigned long nombre) {
    struct rlimit limite {};
    ::getrlimit(RLIMIT_NOFILE, &limite);
    avant_ = limite.rlim_cur;
    // Only the soft limit changes; the hard limit is written back as it was read.
    limite.rlim_cur = nombre;
    ::setrlimit(RLIMIT_NOFILE, &limite);
}

PeuDeDescripteurs::~PeuDeDescripteurs() {
    struct rlimit limite {};
    ::getrlimit(RLIMIT_NOFILE, &limite);
    // Restores the soft limit saved by the constructor, re-reading the hard limit first.
    limite.rlim_cur = avant_;
    ::setrlimit(RLIMIT_NOFILE, &limite);
}

}  // namespace bv::essai
