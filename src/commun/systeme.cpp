/*
 * Small operating-system services with no shared state: French texts for errno values from a fixed
 * table, writes that loop until every byte is out, read-ahead requests kept a window ahead of a
 * reader, random hex names from libsodium, the computer's name and a PATH lookup. Only
 * LectureAnticipee keeps state, one requested position per object, which its caller moves on by
 * calling avant before each read.
 */
#include "systeme.hpp"

#include "descripteur.hpp"
#include "texte.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bv {

namespace {

struct TexteErreur {
    int numero;
    std::string_view texte;
};

// The person reads French: the C library's own texts follow the locale, which a
// desktop may not have installed, and the system's category speaks English.
constexpr TexteErreur textes_erreurs[] = {
    {EPERM, "Opération non permise"},
    {ENOENT, "Aucun fichier ou dossier de ce nom"},
    {ESRCH, "Aucun processus de ce numéro"},
    {EINTR, "Appel système interrompu"},
    {EIO, "Erreur d'entrée-sortie"},
    {ENXIO, "Aucun périphérique ni adresse de ce nom"},
    {E2BIG, "Liste d'arguments trop longue"},
    {ENOEXEC, "Format de programme invalide"},
    {EBADF, "Descripteur de fichier invalide"},
    {ECHILD, "Aucun processus enfant"},
    {EAGAIN, "Ressource temporairement indisponible"},
    {ENOMEM, "Mémoire insuffisante"},
    {EACCES, "Permission refusée"},
    {EFAULT, "Adresse invalide"},
    {EBUSY, "Périphérique ou ressource occupé"},
    {EEXIST, "Le fichier existe déjà"},
    {EXDEV, "Opération impossible entre deux systèmes de fichiers"},
    {ENODEV, "Aucun périphérique de ce type"},
    {ENOTDIR, "N'est pas un dossier"},
    {EISDIR, "Est un dossier"},
    {EINVAL, "Argument invalide"},
    {ENFILE, "Trop de fichiers ouverts sur le système"},
    {EMFILE, "Trop de fichiers ouverts"},
    {ENOTTY, "Opération inadaptée à ce périphérique"},
    {ETXTBSY, "Programme en cours d'utilisation"},
    {EFBIG, "Fichier trop volumineux"},
    {ENOSPC, "Plus d'espace libre sur le disque"},
    {ESPIPE, "Déplacement impossible dans ce fichier"},
    {EROFS, "Système de fichiers en lecture seule"},
    {EMLINK, "Trop de liens"},
    {EPIPE, "Tube rompu"},
    {ERANGE, "Résultat hors limites"},
    {EDEADLK, "Interblocage évité"},
    {ENAMETOOLONG, "Nom de fichier trop long"},
    {ENOLCK, "Aucun verrou disponible"},
    {ENOSYS, "Fonction non prise en charge par le système"},
    {ENOTEMPTY, "Le dossier n'est pas vide"},
    {ELOOP, "Trop de niveaux de liens symboliques"},
    {ENODATA, "Aucune donnée disponible"},
    {EOVERFLOW, "Valeur trop grande pour le type de donnée"},
    {EILSEQ, "Suite d'octets invalide"},
    {EDQUOT, "Quota d'espace disque dépassé"},
    {ESTALE, "Référence de fichier réseau périmée"},
    {ECANCELED, "Opération annulée"},
    {ENOMEDIUM, "Aucun support dans le lecteur"},
    {EOPNOTSUPP, "Opération non prise en charge"},
    {ENOTSOCK, "N'est pas une connexion réseau"},
    {EMSGSIZE, "Message trop long"},
    {EPROTO, "Erreur de protocole"},
    {EPROTONOSUPPORT, "Protocole non pris en charge"},
    {EAFNOSUPPORT, "Famille d'adresses non prise en charge"},
    {EADDRINUSE, "Adresse déjà utilisée"},
    {EADDRNOTAVAIL, "Adresse non disponible"},
    {ENETDOWN, "Le réseau est hors service"},
    {ENETUNREACH, "Réseau inaccessible"},
    {ENETRESET, "Connexion coupée par le réseau"},
    {ECONNABORTED, "Connexion abandonnée"},
    {ECONNRESET, "Connexion coupée par l'autre ordinateur"},
    {ENOBUFS, "Plus de mémoire tampon disponible"},
    {EISCONN, "Déjà connecté"},
    {ENOTCONN, "Non connecté"},
    {ETIMEDOUT, "Délai de connexion dépassé"},
    {ECONNREFUSED, "Connexion refusée"},
    {EHOSTDOWN, "L'autre ordinateur est hors service"},
    {EHOSTUNREACH, "Aucun chemin vers l'autre ordinateur"},
    {EALREADY, "Opération déjà en cours"},
    {EINPROGRESS, "Opération en cours"},
    {EREMOTEIO, "Erreur d'entrée-sortie distante"},
};

}  // namespace

// A linear search in table order; a value not listed, such as 9999, gives "erreur système 9999".
std::string texte_errno(int numero) {
    for (const auto& t : textes_erreurs)
        if (t.numero == numero) return std::string(t.texte);
    return "erreur système " + std::to_string(numero);
}

bool ecrire_tout(int fd, const char* octets, std::size_t n) {
    while (n > 0) {
        // A short write moves the pointer and the count on and loops: 10 bytes written as 6 then 4
        // end with n at 0.
        const ssize_t ecrit = sans_interruption([&] { return ::write(fd, octets, n); });
        if (ecrit <= 0) {
            // A write of 0 bytes would loop forever and leaves errno unset, so EIO gives the
            // caller one; a negative result keeps write's own errno.
            if (ecrit == 0) errno = EIO;
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

void LectureAnticipee::avant(std::uint64_t position) {
    // 32 MiB; each request asks for one window starting at demandee_.
    constexpr std::uint64_t fenetre = 32u << 20;
    // Kept at least half a window ahead of the reader.
    if (position + fenetre / 2 < demandee_) return;
    // After a seek past what was asked for, the next window starts at the reader, not in the gap
    // behind it.
    if (demandee_ < position) demandee_ = position;
    ::posix_fadvise(fd_, static_cast<off_t>(demandee_), static_cast<off_t>(fenetre), POSIX_FADV_WILLNEED);
    demandee_ += fenetre;
}

std::string hex_aleatoire(std::size_t n) {
    std::string octets(n, '\0');
    randombytes_buf(octets.data(), n);
    // sodium_bin2hex writes 2n digits and a terminating NUL, which pop_back drops: n = 2 gives
    // four digits, n = 0 an empty text.
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(octets.data()), n);
    hex.pop_back();
    return hex;
}

std::string nom_ordinateur() {
    if (const char* nom = std::getenv("COMPUTERNAME"); nom && utf8_valide(nom)) return nom;
    std::ifstream fichier("/etc/hostname", std::ios::binary);
    if (!fichier) return "PC";
    std::stringstream tampon;
    tampon << fichier.rdbuf();
    // The whole file, with invalid bytes replaced and white space such as the final newline
    // trimmed; an empty file gives an empty name, not "PC".
    return sans_blancs(utf8_avec_remplacement(tampon.str()));
}

bool programme_present(std::string_view nom) {
    const char* chemin = std::getenv("PATH");
    if (!chemin) return false;
    std::string_view reste(chemin);
    for (;;) {
        const auto deux_points = reste.find(':');
        const std::string_view entree = reste.substr(0, deux_points);
        // Empty entries, as in "a::b", are skipped; the error code keeps a missing or unreadable
        // folder from throwing, and is_regular_file follows links.
        if (!entree.empty()) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(std::filesystem::path(std::string(entree)) / std::string(nom), ec)) return true;
        }
        if (deux_points == std::string_view::npos) break;
        reste.remove_prefix(deux_points + 1);
    }
    return false;
}

}  // namespace bv
