/*
 * Builds the sandbox the cleaner's tests run in. The first call to preparer_bac_a_sable refuses to
 * go on if the project lies under a folder it would hide, then enters a private mount namespace
 * once per process. Every call then lays fresh tmpfs over /tmp, /var and /run/log, recreates the
 * folders the catalogue looks for and points HOME and the XDG variables into /tmp/maison.
 * ProgrammeNomme starts a copy of sleep under a chosen name and waits until the process list shows
 * it.
 */
#include "bac_a_sable.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <signal.h>
#include <sys/wait.h>

#include "nettoyeur/mesure.hpp"

namespace bv::essai {

namespace {

// Needs root. The namespace is proved separate by comparing the inode of this thread's mount
// namespace before and after unshare; an equal inode means unshare changed nothing.
std::optional<std::string> entrer() {
    if (::geteuid() != 0) return "il faut être root";
    struct stat avant {};
    if (::stat("/proc/thread-self/ns/mnt", &avant) != 0) return "espace de montage illisible";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare : ") + std::strerror(errno);
    // Without this, the tmpfs below would propagate to the machine's own mounts.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("montages privés : ") + std::strerror(errno);
    }
    struct stat apres {};
    if (::stat("/proc/thread-self/ns/mnt", &apres) != 0 || apres.st_ino == avant.st_ino) {
        return "espace de montage non séparé";
    }
    return std::nullopt;
}

// Mounts with nosuid and nodev; `mode` is an octal string such as "1777", passed as the tmpfs root
// folder's permissions.
std::optional<std::string> monter(const char* point, const char* mode) {
    const std::string options = std::string("mode=") + mode;
    if (::mount("tmpfs", point, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return std::string("tmpfs sur ") + point + " : " + std::strerror(errno);
    }
    return std::nullopt;
}

}  // namespace

// The tmpfs would hide the tests' own files (golden tables, the build folder they
// run in) when the project itself lies under one of the masked folders.
std::optional<std::string> arbre_masque() {
    std::error_code ec;
    // Both the current folder and the golden-file folder are checked. A "/" is appended so that
    // "/tmp" itself matches "/tmp/" while "/tmpx" does not, and weakly_canonical resolves links
    // that lead into a masked folder.
    for (const std::filesystem::path& lieu : {std::filesystem::current_path(ec), std::filesystem::path(BV_ESSAIS)}) {
        const std::string texte = std::filesystem::weakly_canonical(lieu, ec).string() + "/";
        for (const char* masque : {"/tmp/", "/var/", "/run/log/"})
            if (texte.rfind(masque, 0) == 0) return "le projet est sous " + std::string(masque);
    }
    return std::nullopt;
}

std::optional<std::string> preparer_bac_a_sable() {
    // Both checks are static: they run once per process, and a failure is cached and returned to
    // every later test without a retry.
    static const std::optional<std::string> masque = arbre_masque();
    if (masque) return masque;
    static const std::optional<std::string> entree = entrer();
    if (entree) return entree;
    // A fresh tmpfs over the previous one: each test starts from empty folders.
    for (auto [point, mode] : {std::pair{"/tmp", "1777"}, {"/var", "755"}, {"/run/log", "755"}}) {
        // Stops at the first mount that fails and returns its error.
        if (auto erreur = monter(point, mode)) return erreur;
    }
    std::error_code ec;
    // Errors are ignored here; these are the folders the catalogue's items look for, and
    // /tmp/maison is the sandbox home.
    for (const char* dossier : {"/var/cache/apt/archives", "/var/lib/systemd/coredump", "/var/crash",
                                "/var/log/journal", "/var/lib/flatpak", "/tmp/maison"}) {
        std::filesystem::create_directories(dossier, ec);
    }
    // /var/tmp gets the sticky, world-writable mode 01777 of a real temporary folder.
    std::filesystem::create_directory("/var/tmp", ec);
    ::chmod("/var/tmp", 01777);
    ::setenv("TMPDIR", "/tmp", 1);
    ::setenv("HOME", maison_bac.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "/tmp/maison/.cache", 1);
    ::setenv("XDG_DATA_HOME", "/tmp/maison/.local/share", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/maison/.config", 1);
    ::setenv("XDG_STATE_HOME", "/tmp/maison/.local/state", 1);
    ::setenv("XDG_RUNTIME_DIR", "/tmp/execution", 1);
    ::unsetenv("XDG_DATA_DIRS");
    ::unsetenv("XDG_CONFIG_DIRS");
    return std::nullopt;
}

// Copies /bin/sleep under the new name, then forks. The child runs it with `argv0` as its first
// argument and "30" seconds; if exec fails, the child exits with 127.
ProgrammeNomme::ProgrammeNomme(const std::filesystem::path& dossier, const std::string& nom,
                               const std::string& argv0) {
    std::filesystem::create_directories(dossier);
    const std::filesystem::path copie = dossier / nom;
    std::filesystem::copy_file("/bin/sleep", copie, std::filesystem::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
        const std::string premier = argv0.empty() ? copie.string() : argv0;
        ::execl(copie.c_str(), premier.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child shows its new name once exec is done.
    const std::string bas = [&] {
        std::string s = nom;
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }();
    // Polls every 10 ms, at most 300 times (3 s), for the lowercased name; the constructor returns
    // when the time is up even if the name never appears.
    for (int i = 0; i < 300 && !processus_en_cours().contains(bas); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// pid_ stays -1 when fork failed, and then nothing is killed. Otherwise the child is killed and
// reaped so that no zombie remains.
ProgrammeNomme::~ProgrammeNomme() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace bv::essai
