#include "restauration/lieux.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/logiciel.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

// The mount a folder belongs to (its device on a system too old to say, and
// then `connu` is false).
std::uint64_t montage(int fd, const struct stat& st, bool* connu = nullptr) {
    struct statx stx {};
    const bool lu = ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID);
    if (connu) *connu = lu;
    return lu ? stx.stx_mnt_id : static_cast<std::uint64_t>(st.st_dev);
}

// An entry of the account database, as `chercher(entree, tampon, taille,
// trouvee)` (getpwuid_r or getpwnam_r bound to its key) finds it; its texts
// lie in `tampon`.
template <typename Chercher>
std::optional<struct passwd> compte_trouve(std::vector<char>& tampon, Chercher chercher) {
    const long max = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    tampon.resize(max > 0 ? static_cast<std::size_t>(max) : 16384);
    struct passwd compte {};
    struct passwd* trouve = nullptr;
    while (chercher(&compte, tampon.data(), tampon.size(), &trouve) == ERANGE) tampon.resize(tampon.size() * 2);
    if (!trouve) return std::nullopt;
    return compte;
}

// The account `uid`'s primary group and every group it belongs to, as the
// account database gives them; `gid` alone when it does not know the account.
std::pair<gid_t, std::vector<gid_t>> groupes_du_compte(uid_t uid, gid_t gid) {
    std::vector<char> tampon;
    const auto trouve = compte_trouve(tampon, [uid](struct passwd* e, char* t, std::size_t n, struct passwd** r) {
        return ::getpwuid_r(uid, e, t, n, r);
    });
    if (!trouve) return {gid, {gid}};
    const struct passwd& compte = *trouve;
    int n = 32;
    std::vector<gid_t> groupes(static_cast<std::size_t>(n));
    while (::getgrouplist(compte.pw_name, compte.pw_gid, groupes.data(), &n) < 0) {
        if (static_cast<std::size_t>(n) <= groupes.size()) n = static_cast<int>(groupes.size() * 2);
        groupes.resize(static_cast<std::size_t>(n));
    }
    groupes.resize(static_cast<std::size_t>(n));
    return {compte.pw_gid, std::move(groupes)};
}

// What the kernel says of writing into the open folder with the calling
// thread's rights.
bool acces_en_ecriture(int dossier) {
    if (::syscall(SYS_faccessat2, dossier, "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
    if (errno != EINVAL) return false;
    // A kernel that takes no descriptor alone there: the folder by its name in /proc.
    const std::string nom = "/proc/self/fd/" + std::to_string(dossier);
    return ::syscall(SYS_faccessat2, AT_FDCWD, nom.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

bool montage_entier(std::string_view table, std::uint64_t id, const struct stat& st) {
    const std::string cherche = std::to_string(id);
    for (const auto ligne : lignes(table)) {
        std::vector<std::string_view> champs;
        for (std::size_t debut = 0; debut <= ligne.size();) {
            const auto fin = ligne.find(' ', debut);
            champs.push_back(ligne.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
            if (fin == std::string_view::npos) break;
            debut = fin + 1;
        }
        if (champs.size() < 5 || champs[0] != cherche) continue;
        if (champs[3] == "/") return true;
        const auto tiret = std::find(champs.begin() + 5, champs.end(), "-");
        constexpr ino_t racine_sous_volume = 256;
        // The field after the separator names the file system; a line without one names none.
        return champs.end() - tiret > 1 && tiret[1] == "btrfs" && st.st_ino == racine_sous_volume;
    }
    return false;
}

bool dossier_du_systeme(const fs::path& chemin) {
    static constexpr std::string_view systeme[] = {"etc",  "usr",   "bin",   "sbin",   "lib",  "lib32",
                                                   "lib64", "libx32", "boot", "var",   "root",  "opt",
                                                   "srv",  "proc",  "sys",   "dev",    "run",  "tmp"};
    const fs::path normal = chemin.lexically_normal();
    if (!normal.is_absolute()) return false;
    const fs::path relatif = normal.relative_path();
    if (relatif.empty() || relatif == ".") return true;
    const auto noms = noms_du_chemin(normal);
    if (noms.size() > 2 && noms[0] == "run" && noms[1] == "media") return false;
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

std::optional<IdentiteFichier> identite(const fs::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return std::nullopt;
    return identite_de(st);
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
    return montage(fd, a) != montage(parent, b) || identite_de(a) == identite_de(b);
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
        for (const fs::path& forme :
             {normalise_sans_barre_finale(chemin.lexically_normal()), fs::canonical(chemin, ec)}) {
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
    return sous_chemin(chemin, "/media") || sous_chemin(chemin, "/run/media") || sous_chemin(chemin, "/mnt");
}

bool dossier_des_disques(const fs::path& chemin) {
    const auto noms = noms_du_chemin(chemin.lexically_normal());
    if (!chemin.is_absolute()) return false;
    if (noms.size() == 1) return noms[0] == "media" || noms[0] == "mnt";
    if (noms.size() == 2 && noms[0] == "run") return noms[1] == "media";
    if (noms.size() == 3 && noms[0] == "run") return noms[1] == "media";
    return noms.size() == 2 && noms[0] == "media" && compte_des_disques(chemin);
}

std::optional<std::pair<std::string, uid_t>> compte_des_disques(const fs::path& chemin) {
    const auto noms = noms_du_chemin(chemin.lexically_normal());
    std::size_t i = 0;
    if (noms.size() > 1 && noms[0] == "media") i = 1;
    else if (noms.size() > 2 && noms[0] == "run" && noms[1] == "media") i = 2;
    else return std::nullopt;
    std::vector<char> tampon;
    const auto trouve = compte_trouve(tampon, [&](struct passwd* e, char* t, std::size_t n, struct passwd** r) {
        return ::getpwnam_r(noms[i].c_str(), e, t, n, r);
    });
    if (!trouve) return std::nullopt;
    return std::pair{noms[i], trouve->pw_uid};
}

bool peut_ecrire(int dossier, uid_t uid, gid_t gid) {
    // Any other user writes as itself, and is judged so.
    if (::geteuid() != 0) return acces_en_ecriture(dossier);
    // The account's rights, without the privilege that passes over them, are
    // taken on a thread of its own: to the kernel they are that thread's alone,
    // and they end with it.
    const auto [primaire, groupes] = groupes_du_compte(uid, gid);
    bool ecrit = false;
    std::thread fil([&, primaire = primaire, &groupes = groupes] {
        if (::syscall(SYS_setgroups, groupes.size(), groupes.data()) != 0) return;
        ::syscall(SYS_setfsgid, primaire);
        ::syscall(SYS_setfsuid, uid);
        if (static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) != uid) return;
        __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct droits[_LINUX_CAPABILITY_U32S_3] {};
        if (::syscall(SYS_capget, &entete, droits) != 0) return;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            droits[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        if (::syscall(SYS_capset, &entete, droits) != 0) return;
        ecrit = acces_en_ecriture(dossier);
    });
    fil.join();
    return ecrit;
}

namespace {

// What a folder is by its name alone.
std::optional<std::string> refus_par_le_nom(std::string_view nom) {
    const auto noms = noms_windows(nom);
    if (noms.size() == 1 && noms.front() == "site-packages") return "est un dossier site-packages de Python";
    if (noms.size() == 1 && noms.front() == ".git") return "est le dossier .git d'un dépôt";
    return std::nullopt;
}

std::optional<std::string> refus_du_logiciel(const Resultat<bool>& logiciel) {
    if (!logiciel) return remplir("n'a pas pu être lu ({})", {logiciel.erreur()});
    if (*logiciel) return "contient un logiciel";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refus_lieu_existant(int dossier, std::string_view nom) {
    if (auto refus = refus_par_le_nom(nom)) return refus;
    // The top of a disk holds that disk's own folders, a program's among others.
    struct stat st {}, dessus {};
    const Descripteur parent(::openat(dossier, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valide() || ::fstat(dossier, &st) != 0 || ::fstat(parent.fd(), &dessus) != 0)
        return refus_du_logiciel(Resultat<bool>(echec(texte_errno(errno))));
    const bool sommet = montage(dossier, st) != montage(parent.fd(), dessus);
    return refus_du_logiciel(
        contient_logiciel(dossier, sommet ? Portee::Dossier : Portee::AvecSousDossiers, Sortes::Programmes));
}

bool nom_impossible_sous_windows(std::string_view nom) {
    if (nom.empty() || nom.back() == '.' || nom.back() == ' ') return true;
    for (const char c : nom)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)
            return true;
    // What comes before the first dot, without the blanks Windows drops there.
    std::string_view base = nom.substr(0, nom.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // No device name is shorter than three bytes or longer than seven.
    if (base.size() < 3 || base.size() > 7) return false;
    static constexpr std::string_view appareils[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    const std::string b = majuscules_ascii(base);
    if (std::find(std::begin(appareils), std::end(appareils), b) != std::end(appareils)) return true;
    if (!b.starts_with("COM") && !b.starts_with("LPT")) return false;
    const std::string_view numero = std::string_view(b).substr(3);
    // A digit, or the superscript one, two or three Windows reads as one.
    static constexpr std::string_view exposants[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    return (numero.size() == 1 && numero[0] >= '0' && numero[0] <= '9') ||
           std::find(std::begin(exposants), std::end(exposants), numero) != std::end(exposants);
}

std::string texte_nom_windows(const fs::path& lieu) {
    return remplir("{} : nom que Windows ne peut ni ouvrir ni supprimer", {texte_chemin(lieu)});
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

namespace {

// The system places at the top `haut`, and the names its users folders are listed under.
Resultat<SystemeWindows> lire_systeme(int haut, std::vector<std::string>* noms_users) {
    auto flux = lister_dossier(Descripteur(::openat(haut, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux.valide()) return echec(texte_errno(errno));
    SystemeWindows systeme;
    for (;;) {
        errno = 0;
        const dirent* e = flux.suivante();
        if (!e) break;
        if (!nom_systeme_windows(e->d_name)) continue;
        struct stat st {};
        // A link is no place of its own ("Documents and Settings"): never followed when writing.
        if (::fstatat(haut, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const std::string nom = noms_windows(e->d_name).front();
        const bool users = nom == "users" || nom == "documents and settings";
        (users ? systeme.users : systeme.systeme).push_back(identite_de(st));
        if (nom == "windows") systeme.windows = true;
        if (users && noms_users) noms_users->emplace_back(e->d_name);
    }
    if (errno != 0) return echec(texte_errno(errno));
    return systeme;
}

// The open folder holds, under some name, the folder `voulu` itself (a link is
// no folder of its own).
Resultat<bool> tient(int dossier, const IdentiteFichier& voulu) {
    auto flux = lister_dossier(Descripteur(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux.valide()) return echec(texte_errno(errno));
    for (;;) {
        errno = 0;
        const dirent* e = flux.suivante();
        if (!e) break;
        struct stat st {};
        if (::fstatat(dossier, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            identite_de(st) == voulu && std::string_view(e->d_name) != "." &&
            std::string_view(e->d_name) != "..")
            return true;
    }
    if (errno != 0) return echec(texte_errno(errno));
    return false;
}

}  // namespace

Resultat<std::optional<SystemeWindows>> arbre_windows(int haut) {
    auto systeme = lire_systeme(haut, nullptr);
    if (!systeme) return echec(systeme.erreur());
    if (!systeme->windows || systeme->users.empty()) return std::optional<SystemeWindows>();
    return std::optional<SystemeWindows>(std::move(*systeme));
}

Resultat<std::optional<SystemeWindows>> windows_du_profil(int haut, const IdentiteFichier& profil) {
    std::vector<std::string> noms;
    auto systeme = lire_systeme(haut, &noms);
    if (!systeme) return echec(systeme.erreur());
    for (std::size_t i = 0; i < noms.size(); ++i) {
        // Opened by the name just listed, and taken only as the folder listed then.
        const Descripteur users(
            sans_interruption([&] { return ::openat(haut, noms[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        struct stat st {};
        if (!users.valide() || ::fstat(users.fd(), &st) != 0) continue;
        if (std::find(systeme->users.begin(), systeme->users.end(), identite_de(st)) ==
            systeme->users.end())
            continue;
        auto dedans = tient(users.fd(), profil);
        if (!dedans) return echec(dedans.erreur());
        if (*dedans) return std::optional<SystemeWindows>(std::move(*systeme));
    }
    return std::optional<SystemeWindows>();
}

Resultat<CheminParcouru> parcourir_chemin(const fs::path& absolu) {
    CheminParcouru parcours;
    std::uint64_t montage_parent = 0;
    // The process's mount table, read at the first top met below "/".
    std::optional<std::string> table;
    // Notes the open folder `fd` reached at `chemin` and keeps it open.
    const auto noter = [&](Descripteur fd, const fs::path& chemin) -> Statut {
        struct stat st {};
        if (::fstat(fd.fd(), &st) != 0) return echec(remplir("{} : {}", {texte_chemin(chemin), texte_errno(errno)}));
        bool connu = false;
        const std::uint64_t m = montage(fd.fd(), st, &connu);
        const bool premier = parcours.dossiers.empty(), sommet = premier || m != montage_parent;
        bool partiel = false;
        if (sommet && !premier) {
            if (!table) {
                const Descripteur f(::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC));
                auto lu = f.valide() ? lire_descripteur(f.fd()) : Resultat<std::string>(echec(texte_errno(errno)));
                table = lu ? std::move(*lu) : std::string();
            }
            partiel = !connu || !montage_entier(*table, m, st);
        }
        parcours.dossiers.push_back({chemin, identite_de(st), st.st_uid, sommet, partiel});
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
            struct stat la {};
            // A folder by now that could not be opened as one was a link a moment ago.
            if ((e == ELOOP || e == ENOTDIR) &&
                (est_lien(parent, nom.c_str()) ||
                 (::fstatat(parent, nom.c_str(), &la, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(la.st_mode)))) {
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

Ancre dupliquer(const Ancre& ancre) {
    const auto copie = [](const Descripteur& d) {
        return d.valide() ? Descripteur(::fcntl(d.fd(), F_DUPFD_CLOEXEC, 0)) : Descripteur();
    };
    return Ancre{copie(ancre.dossier), copie(ancre.dessus), ancre.reste, ancre.sommet, ancre.juger_lieux_existants};
}

std::optional<Ancre> ancre_du_parcours(CheminParcouru&& parcours) {
    if (parcours.lien || parcours.pas_un_dossier || parcours.dossiers.empty()) return std::nullopt;
    Ancre ancre;
    if (parcours.manquants.empty()) {
        if (parcours.dossiers.size() < 2) return std::nullopt;
        ancre.dossier = std::move(parcours.dernier);
        ancre.dessus = std::move(parcours.avant_dernier);
        ancre.reste = parcours.dossiers.back().chemin.filename().native();
        ancre.sommet = parcours.dossiers.back().racine_de_montage;
        return ancre;
    }
    ancre.dessus = std::move(parcours.dernier);
    for (const auto& nom : parcours.manquants) ancre.reste += (ancre.reste.empty() ? "" : "/") + nom;
    return ancre;
}

LieuDansCible juger_dans_cible(const fs::path& cible, const std::vector<std::string>& noms, std::string_view texte,
                               const std::function<bool()>& deja_en_place,
                               const std::function<std::string(const fs::path&)>& montrer) {
    const auto refuser = [](std::string raison) { return LieuDansCible{.raison = std::move(raison)}; };
    const auto illisible = [&](int e) { return refuser(remplir("{} n'a pas pu être examiné ({})", {texte, texte_errno(e)})); };
    // The target itself is followed: the person chose it.
    Descripteur dessus(::open(cible.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A target still to be made holds nothing yet: it is made as the copies make it.
    if (!dessus.valide()) return errno == ENOENT ? LieuDansCible{} : illisible(errno);
    if (noms.empty()) return illisible(EINVAL);
    Ancre ancre;
    fs::path chemin = cible;
    bool deja = false;
    std::size_t i = 0;
    for (; i < noms.size(); ++i) {
        const std::string& nom = noms[i];
        // A short name of a Windows file system ("APPDAT~1") leads where its long
        // name does: not judged here either, the copies refuse it themselves.
        if (nom.find('~') != std::string::npos) {
            const auto listes = noms_du_dossier(dessus.fd());
            if (std::find(listes.begin(), listes.end(), nom) == listes.end()) return {};
        }
        Descripteur dossier(sans_interruption(
            [&] { return ::openat(dessus.fd(), nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!dossier.valide()) {
            const int e = errno;
            if (e == ENOENT) break;
            // A link is refused by the copies themselves, which say where its files stay.
            if ((e == ELOOP || e == ENOTDIR) && est_lien(dessus.fd(), nom.c_str())) return {};
            return illisible(e);
        }
        chemin /= nom;
        const bool place = i + 1 == noms.size();
        // What a restore before put there, exactly as stored, is no reason: nothing of it is written again.
        if (auto refus = deja ? std::nullopt : refus_lieu_existant(dossier.fd(), nom)) {
            deja = deja_en_place && deja_en_place();
            if (!deja && !place)
                return refuser(remplir("{} est dans {}, qui {}", {texte, montrer(chemin), *refus}));
            if (!deja) return refuser(remplir("{} {}", {texte, *refus}));
        }
        if (place) {
            struct stat st {}, haut {};
            if (::fstat(dossier.fd(), &st) != 0 || ::fstat(dessus.fd(), &haut) != 0) return illisible(errno);
            ancre.sommet = montage(dossier.fd(), st) != montage(dessus.fd(), haut);
            ancre.dossier = std::move(dossier);
            ancre.reste = nom;
            ++i;
            break;
        }
        dessus = std::move(dossier);
    }
    // When the place is not there, the names missing from the last folder that is.
    if (!ancre.dossier.valide())
        for (std::size_t k = i; k < noms.size(); ++k) ancre.reste += (ancre.reste.empty() ? "" : "/") + noms[k];
    ancre.dessus = std::move(dessus);
    ancre.juger_lieux_existants = true;
    return LieuDansCible{.ancre = std::move(ancre)};
}

GardeEcriture::GardeEcriture(const fs::path& cible) : utilisateur_(::geteuid()) {
    std::optional<IdentiteFichier> propre;
    if (!cible.empty()) {
        const Descripteur dossier(::open(cible.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (dossier.valide() && ::fstat(dossier.fd(), &st) == 0) {
            proprietaire_ = st.st_uid;
            propre = identite_de(st);
        }
    }
    for (const auto& id : maisons_des_comptes().identites)
        if (id != propre) maisons_.push_back(id);
}

std::optional<RefusDossier> GardeEcriture::refus(int dossier, const struct stat& st, std::string_view nom,
                                                 Rencontre rencontre, bool lieux_existants) const {
    if (std::find(maisons_.begin(), maisons_.end(), identite_de(st)) != maisons_.end())
        return RefusDossier{"Dossier personnel d'un autre compte refusé : ", ""};
    if (st.st_uid != utilisateur_ && st.st_uid != proprietaire_)
        return RefusDossier{"Dossier d'un autre compte refusé : ", ""};
    // What this run made holds only what it put there; what it met before is
    // judged for what it held then, once whatever thread meets it.
    if (!lieux_existants || rencontre != Rencontre::Trouve) return std::nullopt;
    const IdentiteFichier cle = identite_de(st);
    {
        const std::lock_guard garde(verrou_);
        if (const auto v = verdicts_.find(cle); v != verdicts_.end()) return v->second;
    }
    std::optional<RefusDossier> refus;
    if (auto pourquoi = refus_lieu_existant(dossier, nom))
        refus = RefusDossier{std::string(debut_dossier_refuse), " " + *pourquoi, true};
    const std::lock_guard garde(verrou_);
    // Judged meanwhile by another thread: one verdict for all.
    return verdicts_.try_emplace(cle, std::move(refus)).first->second;
}

}  // namespace bv
