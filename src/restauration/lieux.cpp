#include "restauration/lieux.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/logiciel.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

// The mount a folder belongs to (its device on a system too old to say).
std::uint64_t montage(int fd, const struct stat& st) {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) return stx.stx_mnt_id;
    return static_cast<std::uint64_t>(st.st_dev);
}

}  // namespace

bool dossier_du_systeme(const fs::path& chemin) {
    static constexpr std::string_view systeme[] = {"etc",  "usr",   "bin",   "sbin",   "lib",  "lib32",
                                                   "lib64", "libx32", "boot", "var",   "root",  "opt",
                                                   "srv",  "proc",  "sys",   "dev",    "run",  "tmp"};
    const fs::path normal = chemin.lexically_normal();
    if (!normal.is_absolute()) return false;
    const fs::path relatif = normal.relative_path();
    if (relatif.empty() || relatif == ".") return true;
    const std::string premier = relatif.begin()->native();
    return std::find(std::begin(systeme), std::end(systeme), premier) != std::end(systeme);
}

std::optional<uid_t> proprietaire(const fs::path& chemin) {
    fs::path p = chemin.lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return st.st_uid;
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        const fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return std::nullopt;
        p = parent;
    }
}

std::optional<Identite> identite(const fs::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return std::nullopt;
    return Identite{st.st_dev, st.st_ino};
}

bool racine_de_montage(const fs::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const Descripteur dossier(fd);
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return false;
    const Descripteur au_dessus(parent);
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(parent, &b) != 0) return false;
    // "/" is its own parent.
    return montage(fd, a) != montage(parent, b) || (a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

Maisons maisons_des_comptes() {
    std::vector<std::string> ecrites;
    {
        // The database is read through one position for the whole process.
        static std::mutex verrou;
        const std::lock_guard garde(verrou);
        ::setpwent();
        while (const passwd* compte = ::getpwent())
            if (compte->pw_dir) ecrites.emplace_back(compte->pw_dir);
        ::endpwent();
    }
    if (const char* maison = std::getenv("HOME")) ecrites.emplace_back(maison);
    ecrites.emplace_back("/root");

    Maisons maisons;
    const auto racine = identite("/");
    for (const auto& ecrite : ecrites) {
        const fs::path chemin(ecrite);
        if (!chemin.is_absolute()) continue;
        std::error_code ec;
        for (const fs::path& forme : {sans_barre_finale(chemin.lexically_normal()), fs::canonical(chemin, ec)}) {
            if (forme.empty() || forme.relative_path().empty()) continue;
            if (std::find(maisons.chemins.begin(), maisons.chemins.end(), forme) == maisons.chemins.end())
                maisons.chemins.push_back(forme);
        }
        const auto id = identite(chemin);
        if (id && id != racine &&
            std::find(maisons.identites.begin(), maisons.identites.end(), *id) == maisons.identites.end())
            maisons.identites.push_back(*id);
    }
    return maisons;
}

bool sous_points_de_disques(const fs::path& chemin) {
    const fs::path normal = chemin.lexically_normal();
    return est_dans(normal, "/media") || est_dans(normal, "/run/media") || est_dans(normal, "/mnt");
}

std::optional<std::string> refus_lieu_existant(int dossier, std::string_view nom) {
    const auto noms = noms_windows(nom);
    if (noms.size() == 1 && noms.front() == "site-packages") return "est un dossier site-packages de Python";
    if (noms.size() == 1 && noms.front() == ".git") return "est le dossier .git d'un dépôt";
    const auto logiciel = contient_logiciel(dossier, Portee::AvecBin, Sortes::ProgrammesEtScripts);
    if (!logiciel) return remplir("n'a pas pu être lu ({})", {logiciel.erreur()});
    if (*logiciel) return "contient un logiciel";
    return std::nullopt;
}

bool nom_systeme_windows(std::string_view nom) {
    static constexpr std::string_view noms_systeme[] = {
        "windows", "programdata", "users",    "recovery",         "system volume information",
        "config.msi", "boot",     "perflogs", "msocache",         "documents and settings"};
    const auto noms = noms_windows(nom);
    if (noms.size() != 1) return false;
    const std::string& n = noms.front();
    // "$Recycle.Bin", "$WinREAgent", "$Windows.~BT"...; "Program Files (x86)",
    // "(Arm)"; "Windows.old", "Windows.old.000".
    return n.starts_with("$") || n.starts_with("program files") || n.starts_with("windows.old") ||
           std::find(std::begin(noms_systeme), std::end(noms_systeme), n) != std::end(noms_systeme);
}

Resultat<SystemeWindows> systeme_windows(int haut) {
    DIR* flux = lister_dossier(Descripteur(::openat(haut, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux) return echec(texte_errno(errno));
    SystemeWindows systeme;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(flux);
        if (!e) break;
        if (!nom_systeme_windows(e->d_name)) continue;
        struct stat st {};
        // A link is no place of its own ("Documents and Settings"): never followed when writing.
        if (::fstatat(haut, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const auto noms = noms_windows(e->d_name);
        (noms.front() == "users" ? systeme.users : systeme.systeme).push_back({st.st_dev, st.st_ino});
    }
    const int erreur = errno;
    ::closedir(flux);
    if (erreur != 0) return echec(texte_errno(erreur));
    return systeme;
}

Resultat<CheminParcouru> parcourir_chemin(const fs::path& absolu) {
    CheminParcouru parcours;
    std::uint64_t montage_parent = 0;
    // Notes the open folder `fd` reached at `chemin` and keeps it open.
    const auto noter = [&](Descripteur fd, const fs::path& chemin) -> Statut {
        struct stat st {};
        if (::fstat(fd.fd(), &st) != 0) return echec(remplir("{} : {}", {texte_chemin(chemin), texte_errno(errno)}));
        const std::uint64_t m = montage(fd.fd(), st);
        parcours.dossiers.push_back({chemin, {st.st_dev, st.st_ino}, st.st_uid,
                                     parcours.dossiers.empty() || m != montage_parent,
                                     refus_lieu_existant(fd.fd(), chemin.filename().native())});
        montage_parent = m;
        parcours.avant_dernier = std::move(parcours.dernier);
        parcours.dernier = std::move(fd);
        return {};
    };

    const fs::path normal = absolu.lexically_normal();
    if (!normal.is_absolute()) return echec(remplir("Chemin refusé : {}", {texte_chemin(absolu)}));
    fs::path chemin = normal.root_path();
    int fd = ::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(remplir("{} : {}", {texte_chemin(chemin), texte_errno(errno)}));
    if (auto s = noter(Descripteur(fd), chemin); !s) return echec(s.erreur());
    for (const auto& segment : normal.relative_path()) {
        const std::string nom = segment.native();
        if (nom.empty()) continue;
        if (nom == "." || nom == "..") return echec(remplir("Chemin refusé : {}", {texte_chemin(absolu)}));
        if (!parcours.manquants.empty()) {
            parcours.manquants.push_back(nom);
            continue;
        }
        const int parent = parcours.dernier.fd();
        fd = sans_interruption([&] { return ::openat(parent, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) {
            const int e = errno;
            if ((e == ELOOP || e == ENOTDIR) && est_lien(parent, nom.c_str())) {
                parcours.lien = chemin / nom;
                return parcours;
            }
            if (e == ENOENT) {
                parcours.manquants.push_back(nom);
                continue;
            }
            if (e == ENOTDIR) {
                parcours.pas_un_dossier = true;
                return parcours;
            }
            return echec(remplir("{} : {}", {texte_chemin(chemin / nom), texte_errno(e)}));
        }
        chemin /= nom;
        if (auto s = noter(Descripteur(fd), chemin); !s) return echec(s.erreur());
    }
    return parcours;
}

}  // namespace bv
