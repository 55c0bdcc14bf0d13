#include "commun/dossiers_prives.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"

namespace bv {

namespace {

constexpr ModeleDossierPrive modeles[] = {modele_travail_capture, modele_mots_de_passe, modele_wifi, modele_fiche};

bool suit_un_modele(std::string_view nom) {
    for (const auto& m : modeles) {
        if (nom.size() != m.prefixe.size() + 2 * m.octets_hasard || !nom.starts_with(m.prefixe)) continue;
        const std::string_view hasard = nom.substr(m.prefixe.size());
        if (hasard.find_first_not_of("0123456789abcdef") == std::string_view::npos) return true;
    }
    return false;
}

// Waits for a start-up clean-up that holds the folder (briefly); false when that
// clean-up has removed it meanwhile.
bool tenir(int fd) {
    // A file system without locks leaves the folder unheld: a clean-up cannot
    // take its lock either, and leaves it alone.
    if (sans_interruption([&] { return ::flock(fd, LOCK_EX); }) != 0) return true;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

Resultat<DossierTenu> creer_dossier_tenu(const fs::path& base, ModeleDossierPrive modele) {
    for (int essai = 0; essai < 32; ++essai) {
        fs::path chemin = base / (std::string(modele.prefixe) + hex_aleatoire(modele.octets_hasard));
        if (::mkdir(chemin.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return echec(texte_errno(errno));
        }
        Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valide()) {
            // A clean-up in another program took it between the two calls.
            if (errno == ENOENT) continue;
            return echec(texte_errno(errno));
        }
        if (!tenir(fd.fd())) continue;
        struct stat st {};
        if (::fstat(fd.fd(), &st) != 0) return echec(texte_errno(errno));
        if (st.st_uid != ::geteuid()) return echec(texte_errno(EPERM));
        // The umask may have taken bits away; what matters is that only we get in.
        if (::fchmod(fd.fd(), 0700) != 0) return echec(texte_errno(errno));
        return DossierTenu{std::move(chemin), std::move(fd)};
    }
    return echec(texte_errno(EEXIST));
}

fs::path base_dossier_prive() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? fs::path(runtime) : dossier_temporaire();
}

void effacer_dossiers_abandonnes() {
    std::vector<fs::path> bases = {dossier_temporaire()};
    if (!meme_chemin(base_dossier_prive(), bases.front())) bases.push_back(base_dossier_prive());
    for (const auto& base : bases) {
        const Descripteur dossier(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dossier.valide()) continue;
        for (const auto& nom : noms_du_dossier(dossier.fd())) {
            if (!suit_un_modele(nom)) continue;
            const Descripteur abandonne(
                ::openat(dossier.fd(), nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!abandonne.valide() || ::fstat(abandonne.fd(), &st) != 0 || st.st_uid != ::geteuid()) continue;
            // Held: a running program uses it. Not lockable: nothing proves it is not.
            if (::flock(abandonne.fd(), LOCK_EX | LOCK_NB) != 0) continue;
            effacer_contenu_secret(abandonne.fd());
            ::unlinkat(dossier.fd(), nom.c_str(), AT_REMOVEDIR);
        }
    }
}

}  // namespace bv
