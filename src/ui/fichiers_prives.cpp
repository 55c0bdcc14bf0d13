/*
 * Creates files private to this run and tracks them so they can be wiped later. Each file goes
 * into XDG_RUNTIME_DIR or the temporary folder. Its path is recorded under the lock and noted with
 * the secret-file helpers before anything is written into it. `effacer` wipes and forgets every
 * recorded path, and the destructor calls it.
 */
#include "ui/fichiers_prives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"

namespace bv {

namespace {

// XDG_RUNTIME_DIR is used only when it is set, absolute and an existing directory; otherwise the
// temporary folder is used.
std::filesystem::path dossier_prive() {
    const char* execution = std::getenv("XDG_RUNTIME_DIR");
    std::error_code erreur;
    if (execution && *execution == '/' && std::filesystem::is_directory(execution, erreur)) return execution;
    return dossier_temporaire();
}

Statut ecrire_et_fermer(Descripteur fichier, std::string_view contenu) {
    if (!ecrire_tout(fichier.fd(), contenu.data(), contenu.size())) return echec(texte_errno(errno));
    // A write the system reports late fails the close.
    if (const int e = fichier.fermer(); e != 0) return echec(texte_errno(e));
    return {};
}

}  // namespace

Resultat<std::filesystem::path> FichiersPrives::creer(std::string_view prefixe, std::string_view extension,
                                                      std::string_view contenu) {
    const std::filesystem::path chemin =
        dossier_prive() / (std::string(prefixe) + "-" + hex_aleatoire(6) + std::string(extension));
    // O_EXCL with O_NOFOLLOW makes the open fail when the name already exists or is a symbolic
    // link, instead of writing through it.
    Descripteur fichier(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fichier.valide()) return echec(texte_errno(errno));
    {
        // The path is recorded before the write, so a file left half-written by a failed write is
        // still wiped by `effacer`.
        std::lock_guard garde(verrou_);
        chemins_.push_back(chemin);
    }
    // Wiped too when a signal ends the program before the window could.
    noter_fichier_secret(chemin);
    if (auto ecrit = ecrire_et_fermer(std::move(fichier), contenu); !ecrit) return echec(ecrit.erreur());
    return chemin;
}

void FichiersPrives::effacer() {
    std::lock_guard garde(verrou_);
    // The sheet carries the code that opens the capture's secrets.
    for (const auto& chemin : chemins_) {
        effacer_fichier_secret(chemin);
        oublier_fichier_secret(chemin);
    }
    chemins_.clear();
}

std::vector<std::filesystem::path> FichiersPrives::chemins() const {
    std::lock_guard garde(verrou_);
    return chemins_;
}

}  // namespace bv
