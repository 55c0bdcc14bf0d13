#include "commun/secrets_clairs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/identite.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"

namespace bv {

namespace {

// Paths noted by the jobs' threads and taken back by the program's end.
template <class Entree>
class Registre {
public:
    void noter(Entree entree) {
        std::lock_guard garde(verrou_);
        entrees_.push_back(std::move(entree));
    }
    void oublier(const std::filesystem::path& chemin) {
        std::lock_guard garde(verrou_);
        const auto it = std::find_if(entrees_.begin(), entrees_.end(),
                                     [&](const Entree& e) { return chemin_de(e) == chemin; });
        if (it != entrees_.end()) entrees_.erase(it);
    }
    std::vector<Entree> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(entrees_, {});
    }

private:
    static const std::filesystem::path& chemin_de(const std::filesystem::path& p) { return p; }
    template <class E>
    static const std::filesystem::path& chemin_de(const E& e) {
        return e.chemin;
    }
    std::mutex verrou_;
    std::vector<Entree> entrees_;
};

struct DossierNote {
    std::filesystem::path chemin;
    Descripteur fd;  // may be empty: the folder is then reopened by its path
};

Registre<DossierNote>& secrets() {
    static Registre<DossierNote> registre;
    return registre;
}

Registre<std::filesystem::path>& temporaires() {
    static Registre<std::filesystem::path> registre;
    return registre;
}

// Deeper than any folder of ours: a tree that goes further was not made by us.
constexpr int profondeur_max = 16;

void effacer_contenu(int dossier, int profondeur) {
    for (const auto& nom : noms_du_dossier(dossier)) {
        struct stat st {};
        if (::fstatat(dossier, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            if (profondeur >= profondeur_max) continue;
            const Descripteur sous(::openat(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sous.valide()) continue;
            effacer_contenu(sous.fd(), profondeur + 1);
            ::unlinkat(dossier, nom.c_str(), AT_REMOVEDIR);
            continue;
        }
        effacer_secret_sous(dossier, nom);
    }
}

// Zeros over the first `taille` bytes, in place; false when a write failed.
bool ecrire_zeros(int fd, off_t taille) {
    static const char zeros[65536] = {};
    for (off_t fait = 0; fait < taille;) {
        const ssize_t n = sans_interruption(
            [&] { return ::pwrite(fd, zeros, std::size_t(std::min<off_t>(taille - fait, sizeof zeros)), fait); });
        if (n <= 0) return false;
        fait += n;
    }
    return true;
}

// The name of `fichier` in `dossier` once it is ours alone to remove.
struct NomPris {
    enum class Etat { pris, autre_fichier, echec } etat = Etat::echec;
    std::string nom;  // the private name it was moved to, or `nom` itself on a file system that cannot
};

// Takes `nom` from `dossier` only if it names the file `fichier` at that very
// moment. A check followed by an unlink would remove whatever a rename put under
// the name in between: the name is instead moved first, atomically, to a private
// name in the same folder, and what came with it is looked at there; a wrong file
// gets its name back at once.
NomPris prendre_nom(int dossier, const std::string& nom, const struct stat& fichier) {
    using Etat = NomPris::Etat;
    for (int essai = 0; essai < 16; ++essai) {
        std::string prive = ".qmx_efface_" + hex_aleatoire(8);
        if (::renameat2(dossier, nom.c_str(), dossier, prive.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS) return {};
            // A file system without the flag: the check and the removal are then two steps.
            struct stat nomme {};
            if (::fstatat(dossier, nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0) return {};
            return {identite_de(nomme) == identite_de(fichier) ? Etat::pris : Etat::autre_fichier, nom};
        }
        struct stat pris {};
        if (::fstatat(dossier, prive.c_str(), &pris, AT_SYMLINK_NOFOLLOW) == 0 && identite_de(pris) == identite_de(fichier))
            return {Etat::pris, std::move(prive)};
        // Back under its name, never over a file that took the name meanwhile.
        ::renameat2(dossier, prive.c_str(), dossier, nom.c_str(), RENAME_NOREPLACE);
        return {Etat::autre_fichier, nom};
    }
    return {};
}

// Gives back the name taken, when the file is to stay.
void rendre_nom(int dossier, const std::string& nom, const NomPris& pris) {
    if (pris.nom != nom) ::renameat2(dossier, pris.nom.c_str(), dossier, nom.c_str(), RENAME_NOREPLACE);
}

// The wipe once the name is ours: zeros over the file, over its length now, when
// it has no other name (another name is someone's file, which keeps it whole),
// then our name goes.
Effacement effacer_pris(int dossier, const std::string& nom, int fd, const NomPris& pris) {
    using Issue = Effacement::Issue;
    struct stat st {};
    const std::uint64_t n = ::fstat(fd, &st) == 0 ? st.st_nlink : 0;
    const std::uint64_t autres = n > 0 ? n - 1 : 0;
    if (n == 0 || (autres == 0 && (!ecrire_zeros(fd, st.st_size) || ::fsync(fd) != 0))) {
        rendre_nom(dossier, nom, pris);
        return {};
    }
    if (::unlinkat(dossier, pris.nom.c_str(), 0) != 0) {
        rendre_nom(dossier, nom, pris);
        return {};
    }
    return autres == 0 ? Effacement{Issue::efface} : Effacement{Issue::autres_noms, autres};
}

}  // namespace

void effacer_secret_sous(int dossier, const std::string& nom) {
    // Not blocking: a pipe put at the name must not hold the caller.
    const int fd = sans_interruption(
        [&] { return ::openat(dossier, nom.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    const Descripteur fichier(fd);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Nothing is written through a link, a pipe, or what could not be opened.
        ::unlinkat(dossier, nom.c_str(), 0);
        return;
    }
    const NomPris pris = prendre_nom(dossier, nom, st);
    if (pris.etat == NomPris::Etat::pris) effacer_pris(dossier, nom, fd, pris);
}

Effacement effacer_fichier_secret_ouvert(int dossier, const std::string& nom, int fd,
                                         const std::function<void()>& avant_retrait) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if (avant_retrait) avant_retrait();
    const NomPris pris = prendre_nom(dossier, nom, st);
    // Its name leads elsewhere now: we no longer know what its names are, nor whose.
    if (pris.etat != NomPris::Etat::pris) return {};
    return effacer_pris(dossier, nom, fd, pris);
}

void effacer_fichier_secret(const std::filesystem::path& chemin) {
    // The name is written through and removed from the same folder.
    const std::filesystem::path parent = chemin.has_parent_path() ? chemin.parent_path() : ".";
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) return;
    effacer_secret_sous(dossier.fd(), chemin.filename().native());
}

void effacer_contenu_secret(int dossier) { effacer_contenu(dossier, 0); }

std::optional<std::string> systeme_a_copies(int fd) {
    // Each writes what changes into new blocks and leaves the old ones as they
    // were until it reuses them. Only the file systems known to do so are named.
    static constexpr std::pair<std::uint32_t, std::string_view> connus[] = {
        {0x9123683E, "btrfs"}, {0xCA451A4E, "bcachefs"}, {0x2FC12FC1, "zfs"},   {0x3434, "nilfs2"},
        {0xF2F52010, "f2fs"},  {0x72B6, "jffs2"},        {0x24051905, "ubifs"},
    };
    struct statfs st {};
    if (sans_interruption([&] { return ::fstatfs(fd, &st); }) != 0) return std::nullopt;
    const auto type = static_cast<std::uint32_t>(st.f_type);
    for (const auto& [magique, nom] : connus)
        if (magique == type) return std::string(nom);
    return std::nullopt;
}

void noter_dossier_secret(const std::filesystem::path& dossier) { secrets().noter({dossier, Descripteur()}); }

void noter_dossier_secret(const std::filesystem::path& dossier, int fd) {
    secrets().noter({dossier, Descripteur(::fcntl(fd, F_DUPFD_CLOEXEC, 0))});
}

void oublier_dossier_secret(const std::filesystem::path& dossier) { secrets().oublier(dossier); }

void noter_temporaire(const std::filesystem::path& chemin) { temporaires().noter(chemin); }

void oublier_temporaire(const std::filesystem::path& chemin) { temporaires().oublier(chemin); }

void retirer_temporaires() {
    for (const auto& chemin : temporaires().prendre()) {
        std::error_code ignoree;
        std::filesystem::remove_all(chemin, ignoree);
    }
}

void effacer_dossiers_secrets() {
    // A signal's wipe that comes while the program's end wipes waits for it: the
    // list it would find is empty, and the signal must not end the process first.
    static std::mutex en_cours;
    std::lock_guard garde(en_cours);
    for (auto& note : secrets().prendre()) {
        Descripteur dossier = note.fd.valide()
                                  ? std::move(note.fd)
                                  : Descripteur(::open(note.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dossier.valide()) continue;
        effacer_contenu_secret(dossier.fd());
        ::rmdir(note.chemin.c_str());
    }
}

void effacer_avant_de_finir() {
    static std::mutex en_cours;
    std::lock_guard garde(en_cours);
    effacer_dossiers_secrets();
    retirer_temporaires();
}

}  // namespace bv
