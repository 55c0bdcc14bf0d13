#include "reglages/utilitaires.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "commun/systeme.hpp"

namespace bv {

Statut ecrire_fichier_entier(const std::filesystem::path& chemin, std::string_view contenu, mode_t mode) {
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return echec(texte_errno(errno));
    int erreur = 0;
    std::size_t ecrit = 0;
    while (ecrit < contenu.size()) {
        const ssize_t n = ::write(fd, contenu.data() + ecrit, contenu.size() - ecrit);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            erreur = n < 0 ? errno : EIO;
            break;
        }
        ecrit += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && erreur == 0) erreur = errno;
    if (erreur != 0) return echec(texte_errno(erreur));
    return {};
}

std::string premiers_caracteres(std::string_view texte, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t compte = 0; i < texte.size() && compte < n; ++compte) {
        const auto o = static_cast<unsigned char>(texte[i]);
        i += o < 0x80 ? 1 : o < 0xE0 ? 2 : o < 0xF0 ? 3 : 4;
    }
    return std::string(texte.substr(0, std::min(i, texte.size())));
}

std::string joindre_premiers(const std::vector<std::string>& textes, std::size_t max) {
    std::string sortie;
    for (std::size_t i = 0; i < textes.size() && i < max; ++i) {
        if (i) sortie += ", ";
        sortie += textes[i];
    }
    return sortie;
}

void effacer_secret(std::string& texte) {
    if (!texte.empty()) sodium_memzero(texte.data(), texte.size());
    texte.clear();
}

}  // namespace bv
