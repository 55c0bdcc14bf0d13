#include "systeme.hpp"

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

std::string texte_errno(int numero) { return std::system_category().message(numero); }

bool ecrire_tout(int fd, const char* octets, std::size_t n) {
    while (n > 0) {
        const ssize_t ecrit = ::write(fd, octets, n);
        if (ecrit < 0 && errno == EINTR) continue;
        if (ecrit <= 0) {
            if (ecrit == 0) errno = EIO;
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

void LectureAnticipee::avant(std::uint64_t position) {
    constexpr std::uint64_t fenetre = 32u << 20;
    // Kept at least half a window ahead of the reader.
    if (position + fenetre / 2 < demandee_) return;
    if (demandee_ < position) demandee_ = position;
    ::posix_fadvise(fd_, static_cast<off_t>(demandee_), static_cast<off_t>(fenetre), POSIX_FADV_WILLNEED);
    demandee_ += fenetre;
}

std::string hex_aleatoire(std::size_t n) {
    std::string octets(n, '\0');
    randombytes_buf(octets.data(), n);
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
    return sans_blancs(utf8_avec_remplacement(tampon.str()));
}

bool programme_present(std::string_view nom) {
    const char* chemin = std::getenv("PATH");
    if (!chemin) return false;
    std::string_view reste(chemin);
    for (;;) {
        const auto deux_points = reste.find(':');
        const std::string_view entree = reste.substr(0, deux_points);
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
