/*
 * Matches SQLite journal names to their database, and installs a database with its journals from
 * temporaries into a folder. poser_groupe first records each temporary's file identity, flushing
 * its content when durable. It then removes the stale names and renames the journals before the
 * database. On a rename failure it unlinks only those final names that still hold a recorded
 * identity. A file that replaced one of them in the meantime is left alone.
 */
#include "modele/groupe_base.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/identite.hpp"

namespace bv {

namespace {

// Case folding covers ASCII A–Z only; any other byte, UTF-8 included, must match exactly.
bool egaux_sans_casse(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto minuscule = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        if (minuscule(a[i]) != minuscule(b[i])) return false;
    }
    return true;
}

// Flushes the open `fd` to the disk: 0, or the errno. A file system that
// makes no such promise (a flush it does not know) is no failure.
int vider(int fd) {
    if (::fsync(fd) == 0) return 0;
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EROFS ? 0 : errno;
}

// What the temporary of `m` is; with `durable`, its content on the disk first.
int durcir(int dossier, const MembreAPoser& m, IdentiteFichier& identite, bool durable) {
    const std::string& temporaire = m.fichier->nom_temporaire();
    struct stat st {};
    if (!durable) {
        // Without durable, the identity is taken from the name without opening it; a symlink there
        // is described, not followed.
        if (::fstatat(dossier, temporaire.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        identite = identite_de(st);
        return 0;
    }
    const Descripteur fd(sans_interruption([&] {
        // O_NOFOLLOW refuses a symlink in the temporary's place, and O_NONBLOCK keeps a FIFO from
        // blocking the open.
        return ::openat(dossier, temporaire.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (!fd.valide() || ::fstat(fd.fd(), &st) != 0) return errno;
    identite = identite_de(st);
    return vider(fd.fd());
}

}  // namespace

std::optional<NomJournal> nom_journal(std::string_view nom, bool windows) {
    if (windows)
        while (!nom.empty() && (nom.back() == '.' || nom.back() == ' ')) nom.remove_suffix(1);
    for (std::size_t s = 0; s < suffixes_journal.size(); ++s) {
        const std::string_view suffixe = suffixes_journal[s];
        // A name no longer than the suffix, such as "-wal" alone, has no base and is not a
        // journal.
        if (nom.size() <= suffixe.size()) continue;
        const std::string_view fin = nom.substr(nom.size() - suffixe.size());
        if (windows ? egaux_sans_casse(fin, suffixe) : fin == suffixe)
            return NomJournal{nom.substr(0, nom.size() - suffixe.size()), s};
    }
    return std::nullopt;
}

std::optional<std::string_view> base_du_journal(std::string_view nom, bool windows) {
    const auto journal = nom_journal(nom, windows);
    if (!journal) return std::nullopt;
    return journal->base;
}

std::optional<EchecPose> poser_groupe(int dossier, std::span<MembreAPoser> membres,
                                      std::span<const std::string> a_retirer, bool remplacer, bool durable) {
    // What each temporary is, to take back only what this call put in place.
    std::vector<IdentiteFichier> identites(membres.size());
    for (std::size_t i = 0; i < membres.size(); ++i)
        if (const int e = durcir(dossier, membres[i], identites[i], durable); e != 0)
            return EchecPose{membres[i].fichier->nom_temporaire(), e, true};

    bool intact = true;
    for (const auto& nom : a_retirer) {
        // intact becomes false once any name is removed, so a later failure reports the folder as
        // changed; a name already gone counts as removed.
        if (::unlinkat(dossier, nom.c_str(), 0) == 0) {
            intact = false;
        } else if (errno != ENOENT) {
            return EchecPose{nom, errno, intact};
        }
    }

    std::vector<std::size_t> poses;
    const auto defaire = [&](std::string nom, int erreur) {
        for (const std::size_t i : poses) {
            struct stat st {};
            // A final name is unlinked only when it still has the identity recorded before
            // renaming.
            if (::fstatat(dossier, membres[i].nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                identite_de(st) == identites[i])
                ::unlinkat(dossier, membres[i].nom.c_str(), 0);
        }
        // The folder counts as untouched only when nothing was removed and nothing was renamed
        // before the failure.
        return EchecPose{std::move(nom), erreur, intact && poses.empty()};
    };
    const auto poser = [&](std::size_t i) -> std::optional<EchecPose> {
        if (const int e = membres[i].fichier->renommer(membres[i].nom, remplacer); e != 0)
            return defaire(membres[i].nom, e);
        poses.push_back(i);
        return std::nullopt;
    };
    // Members that are not the database take their names first, in the order given.
    for (std::size_t i = 0; i < membres.size(); ++i)
        if (!membres[i].base)
            if (auto echec = poser(i)) return echec;
    // The journals are on the disk under their names before the database shows.
    for (std::size_t i = 0; i < membres.size(); ++i) {
        if (!membres[i].base) continue;
        // The folder is flushed before the database takes its name, so the journals' names reach
        // the disk first. With no journal placed there is nothing to flush.
        if (durable && !poses.empty())
            if (const int e = vider(dossier); e != 0) return defaire(membres[i].nom, e);
        if (auto echec = poser(i)) return echec;
    }
    // A failure of this last flush is ignored, since every name is already in place.
    if (durable) (void)vider(dossier);
    return std::nullopt;
}

}  // namespace bv
