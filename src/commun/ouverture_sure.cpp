/*
 * Opens paths beneath a directory descriptor one component at a time with openat and O_NOFOLLOW.
 * It refuses empty, "." and ".." components and any symbolic link, so a name inside the tree
 * cannot lead the walk out of it. `ouvrir_sous` opens the base and hands it to `ouvrir_sous_fd`,
 * and `lire_fichier_sous` chains that with `lire_descripteur`. Directories can be listed two ways:
 * through a `ListeDossier`, a DIR stream that owns its descriptor, or through a `LectureDossier`,
 * which parses raw getdents64 records from a descriptor the caller keeps.
 */
#include "ouverture_sure.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "chemin_sur.hpp"
#include "systeme.hpp"
#include "texte.hpp"

namespace bv {

namespace {

// The text begins with `debut_lien_refuse` so `est_lien_refuse` can recognise it; bytes that are
// not valid UTF-8 in the path are replaced.
Erreur lien_refuse(std::string_view relatif) {
    return echec(std::string(debut_lien_refuse) + utf8_avec_remplacement(relatif));
}

}  // namespace

// AT_SYMLINK_NOFOLLOW stats the entry itself rather than its target. A failed stat counts as "not
// a link".
bool est_lien(int dossier, const char* nom) {
    struct stat st {};
    return ::fstatat(dossier, nom, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Resultat<Descripteur> ouvrir_sous_fd(int dossier, std::string_view relatif, Ouverture genre, struct stat* etat) {
    if (relatif.empty()) return echec(remplir("Chemin refusé : {}", {""}));
    Descripteur courant;
    // `parent` starts as the caller's directory, which is never closed here. Afterwards it borrows
    // the descriptor held in `courant`.
    int parent = dossier;
    std::size_t debut = 0;
    for (;;) {
        const auto fin = relatif.find('/', debut);
        const bool dernier = fin == std::string_view::npos;
        // For the last segment `fin` is npos, which substr reads as "to the end". For example,
        // "a/b" gives "a" then "b". A leading, trailing or doubled slash yields an empty segment,
        // which is refused.
        const std::string segment(relatif.substr(debut, dernier ? fin : fin - debut));
        if (segment.empty() || segment == "." || segment == "..")
            return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(relatif)}));

        int drapeaux = O_CLOEXEC | O_NOFOLLOW;
        // Every segment but the last must be a directory; O_DIRECTORY makes openat fail with
        // ENOTDIR otherwise.
        if (!dernier || genre == Ouverture::Dossier)
            drapeaux |= O_RDONLY | O_DIRECTORY;
        else if (genre == Ouverture::Fichier)
            // A pipe named like the file must not block the open.
            drapeaux |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
        else
            drapeaux |= O_PATH;
        const int fd = sans_interruption([&] { return ::openat(parent, segment.c_str(), drapeaux); });
        if (fd < 0) {
            const int e = errno;
            // O_NOFOLLOW on a link fails with ELOOP, and O_DIRECTORY can give ENOTDIR. The extra
            // fstatat separates a link from an entry that is simply of the wrong type, so that
            // only links get the link-refused text.
            if ((e == ELOOP || e == ENOTDIR) && est_lien(parent, segment.c_str())) return lien_refuse(relatif);
            return echec(texte_errno(e));
        }
        Descripteur suivant(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return echec(texte_errno(errno));
        // O_PATH | O_NOFOLLOW opens the link itself rather than failing.
        if (S_ISLNK(st.st_mode)) return lien_refuse(relatif);
        if (dernier) {
            // Only a regular file is kept, whose reads never wait: the flag that
            // spared the open a pipe may stay.
            if (genre == Ouverture::Fichier && !S_ISREG(st.st_mode))
                return echec(remplir("{} : n'est pas un fichier", {utf8_avec_remplacement(relatif)}));
            // `etat` is written only on success, from the fstat of the returned descriptor, so it
            // describes exactly what the caller receives.
            if (etat) *etat = st;
            return suivant;
        }
        courant = std::move(suivant);
        parent = courant.fd();
        // Moves past the slash to the start of the next segment.
        debut = fin + 1;
    }
}

Resultat<Descripteur> ouvrir_sous(const std::filesystem::path& base, std::string_view relatif, Ouverture genre) {
    if (auto s = verifier_relatif(relatif); !s) return echec(s.erreur());
    // An empty base means the current directory. The base is opened without O_NOFOLLOW, so a link
    // there is followed, unlike anything beneath it.
    const char* racine = base.empty() ? "." : base.c_str();
    const int fd = ::open(racine, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    Descripteur dossier(fd);
    // The descriptor returned by openat stays open after the base descriptor closes on return.
    return ouvrir_sous_fd(dossier.fd(), relatif, genre);
}

Resultat<std::string> lire_descripteur(int fd) {
    std::string octets;
    // Sized once: a large file read by doubling would briefly take twice its size.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        octets.reserve(static_cast<std::size_t>(st.st_size));
    // Reads 64 KiB at a time. Short reads just loop, and only a zero return ends the content.
    char tampon[65536];
    for (;;) {
        const ssize_t n = sans_interruption([&] { return ::read(fd, tampon, sizeof tampon); });
        if (n < 0) return echec(texte_errno(errno));
        if (n == 0) return octets;
        octets.append(tampon, static_cast<std::size_t>(n));
    }
}

Resultat<std::string> lire_fichier_sous(const std::filesystem::path& base, std::string_view relatif) {
    auto fichier = ouvrir_sous(base, relatif, Ouverture::Fichier);
    if (!fichier) return echec(fichier.erreur());
    return lire_descripteur(fichier->fd());
}

std::vector<std::string> noms_du_dossier(int dossier) {
    std::vector<std::string> noms;
    // fdopendir takes the descriptor over: list through a duplicate.
    auto flux = lister_dossier(Descripteur(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    // If the duplicate or fdopendir fails, the result is an empty list, the same as for an empty
    // directory.
    if (!flux.valide()) return noms;
    while (const dirent* e = flux.suivante()) {
        const std::string_view nom(e->d_name);
        if (nom != "." && nom != "..") noms.emplace_back(nom);
    }
    return noms;
}

ListeDossier& ListeDossier::operator=(ListeDossier&& autre) noexcept {
    if (this != &autre) {
        // Closes the stream this object already holds before taking the other one, which is left
        // null so its destructor does nothing.
        if (flux_) ::closedir(flux_);
        flux_ = std::exchange(autre.flux_, nullptr);
    }
    return *this;
}

ListeDossier::~ListeDossier() {
    if (flux_) ::closedir(flux_);
}

namespace {
// What a directory stream reads at once.
constexpr std::size_t taille_lecture_dossier = 32768;
}  // namespace

LectureDossier::LectureDossier(int dossier)
    : dossier_(dossier), tampon_(new char[taille_lecture_dossier]) {}

// Refills the buffer only after every record in it has been handed out; each record's d_reclen
// gives the offset of the next. A zero or failed getdents64 ends the listing with null. The
// returned pointer is valid only until the next refill overwrites the buffer.
const dirent64* LectureDossier::suivante() {
    if (position_ == rempli_) {
        const ssize_t n =
            sans_interruption([&] { return ::getdents64(dossier_, tampon_.get(), taille_lecture_dossier); });
        if (n <= 0) return nullptr;
        rempli_ = static_cast<std::size_t>(n);
        position_ = 0;
    }
    const auto* entree = reinterpret_cast<const dirent64*>(tampon_.get() + position_);
    position_ += entree->d_reclen;
    return entree;
}

ListeDossier lister_dossier(Descripteur dossier) {
    // An invalid descriptor gives an invalid listing, whose `valide()` is false.
    if (!dossier.valide()) return {};
    DIR* liste = ::fdopendir(dossier.fd());
    if (!liste) {
        // errno is saved around `fermer` so the caller still sees why fdopendir failed.
        const int e = errno;
        dossier.fermer();
        errno = e;
        return {};
    }
    // From here, closedir in the listing's destructor closes this descriptor. `dossier` lets go of
    // it only after fdopendir has succeeded; on failure it is closed above instead.
    dossier.liberer();
    return ListeDossier(liste);
}

}  // namespace bv
