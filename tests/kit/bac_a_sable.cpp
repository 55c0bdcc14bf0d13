#include "kit/bac_a_sable.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/ouverture_sure.hpp"

namespace bv::essai {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view masques[] = {"/tmp", "/var", "/run/log"};

bool sous(const fs::path& chemin, std::string_view dossier) {
    const std::string texte = chemin.string();
    return texte.size() > dossier.size() && texte.compare(0, dossier.size(), dossier) == 0 &&
           texte[dossier.size()] == '/';
}

// A tree of the project that a tmpfs would hide, held open from before.
struct Arbre {
    fs::path chemin;
    Descripteur fd;
};

std::optional<std::string> entrer() {
    if (::geteuid() != 0) return "il faut être root";
    struct stat avant {};
    if (::stat("/proc/thread-self/ns/mnt", &avant) != 0) return "espace de montage illisible";
    // Processes of our own as well: the cleaner skips an item while its program
    // runs, and the machine's other processes (a browser another test started)
    // must not decide that.
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) return std::string("unshare : ") + std::strerror(errno);
    const pid_t enfant = ::fork();
    if (enfant < 0) return std::string("fork : ") + std::strerror(errno);
    if (enfant > 0) {
        // The test goes on in the child, first process of the new namespace; this
        // one only waits for it and ends as it does. What it has written but not
        // yet flushed is the child's to write.
        int statut = 0;
        sans_interruption([&] { return ::waitpid(enfant, &statut, 0); });
        ::_exit(WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut));
    }
    // Killed with the process that waits for it (a test runner's time limit).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Without this, the tmpfs below would propagate to the machine's own mounts.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("montages privés : ") + std::strerror(errno);
    }
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        return std::string("/proc : ") + std::strerror(errno);
    }
    struct stat apres {};
    if (::stat("/proc/thread-self/ns/mnt", &apres) != 0 || apres.st_ino == avant.st_ino) {
        return "espace de montage non séparé";
    }
    return std::nullopt;
}

// The source and build trees (and the folder of the running test) that lie
// under a masked folder, outermost first, each held by a descriptor taken
// before any tmpfs hides it.
std::vector<Arbre> arbres_masques() {
    std::vector<fs::path> chemins;
    std::error_code ec;
    for (const fs::path& lieu : {fs::path(BV_SOURCES), fs::path(BV_CONSTRUCTION), fs::read_symlink("/proc/self/exe", ec).parent_path()}) {
        const fs::path resolu = fs::weakly_canonical(lieu, ec);
        if (ec || resolu.empty()) continue;
        for (auto masque : masques)
            if (sous(resolu, masque)) chemins.push_back(resolu);
    }
    std::sort(chemins.begin(), chemins.end());
    std::vector<Arbre> arbres;
    for (const auto& chemin : chemins) {
        if (!arbres.empty() && (chemin == arbres.back().chemin || sous(chemin, arbres.back().chemin.string()))) continue;
        arbres.push_back({chemin, Descripteur(::open(chemin.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))});
    }
    return arbres;
}

std::vector<Arbre>& arbres() {
    static std::vector<Arbre> liste = arbres_masques();
    return liste;
}

std::optional<std::string> monter(const char* point, const char* mode) {
    const std::string options = std::string("mode=") + mode;
    if (::mount("tmpfs", point, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return std::string("tmpfs sur ") + point + " : " + std::strerror(errno);
    }
    return std::nullopt;
}

// Binds each tree, through its descriptor, at its own path in the new tmpfs.
std::optional<std::string> remettre_arbres() {
    for (const auto& arbre : arbres()) {
        if (!arbre.fd.valide()) return "arbre du projet illisible : " + arbre.chemin.string();
        std::error_code ec;
        fs::create_directories(arbre.chemin, ec);
        const std::string source = "/proc/self/fd/" + std::to_string(arbre.fd.fd());
        if (::mount(source.c_str(), arbre.chemin.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "arbre du projet " + arbre.chemin.string() + " : " + std::strerror(errno);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> preparer_bac_a_sable() {
    static const std::optional<std::string> entree = [] {
        auto erreur = entrer();
        // Opened inside the namespace, before the first tmpfs hides them.
        if (!erreur) arbres();
        return erreur;
    }();
    if (entree) return entree;
    // A fresh tmpfs over the previous one: each test starts from empty folders.
    for (auto [point, mode] : {std::pair{"/tmp", "1777"}, {"/var", "755"}, {"/run/log", "755"}}) {
        if (auto erreur = monter(point, mode)) return erreur;
    }
    if (auto erreur = remettre_arbres()) return erreur;
    std::error_code ec;
    for (const char* dossier : {"/var/cache/apt/archives", "/var/lib/systemd/coredump", "/var/crash",
                                "/var/log/journal", "/var/lib/flatpak", "/tmp/maison"}) {
        fs::create_directories(dossier, ec);
    }
    fs::create_directory("/var/tmp", ec);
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

fs::path programme_pour_autrui(const fs::path& programme, const fs::path& dossier) {
    const fs::path copie = dossier / programme.filename();
    fs::create_directories(dossier);
    fs::copy_file(programme, copie, fs::copy_options::overwrite_existing);
    constexpr auto lisible = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    for (const auto& p : {dossier, copie}) fs::permissions(p, lisible);
    return copie;
}

std::uint64_t arbres_remis_sous(const fs::path& dossier) {
    return static_cast<std::uint64_t>(
        std::count_if(arbres().begin(), arbres().end(), [&](const Arbre& a) { return sous(a.chemin, dossier.string()); }));
}

}  // namespace bv::essai
