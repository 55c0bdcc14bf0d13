/*
 * Examines the site-password exports the user attached: what a chosen path resolves to, whether it
 * is a browser's export, whether it is still in place later, and how the sentences about it name
 * its folder. examiner_export records a file identity, which export_encore_la and lieu_export then
 * compare against fresh stat results, so a file is judged by what it is rather than by the path
 * that led to it.
 */
#include "capture/mots_de_passe.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"

namespace bv {

std::vector<std::pair<std::string, std::string>> iterer_paires_textes(
    const std::vector<std::pair<std::optional<std::filesystem::path>, std::string>>& lignes) {
    std::vector<std::pair<std::string, std::string>> paires;
    for (const auto& [fichier, navigateur] : lignes)
        if (fichier) paires.emplace_back(navigateur, fichier->native());
    return paires;
}

Resultat<ExportExamine> examiner_export(const std::filesystem::path& chemin) {
    // Named by what a link leads to: the passwords are there, not in the link.
    const std::unique_ptr<char, decltype(&std::free)> resolu(::realpath(chemin.c_str(), nullptr), &std::free);
    if (!resolu) return echec(texte_errno(errno));
    // O_NOFOLLOW refuses a link swapped in after the resolution; O_NONBLOCK keeps the open from
    // hanging on a pipe.
    const Descripteur fichier(sans_interruption(
        [&] { return ::open(resolu.get(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!fichier.valide()) return echec(texte_errno(errno));
    struct stat st {};
    // The identity is taken from the open descriptor, so it belongs to the very file whose header
    // was read.
    if (::fstat(fichier.fd(), &st) != 0) return echec(texte_errno(errno));
    if (!S_ISREG(st.st_mode)) return echec("n'est pas un fichier");
    auto export_ = est_export_mots_de_passe(fichier.fd());
    if (!export_) return echec(export_.erreur());
    if (!*export_) return echec(std::string(texte_pas_un_export));
    return ExportExamine{resolu.get(), identite_de(st)};
}

bool export_encore_la(const std::filesystem::path& fichier, IdentiteFichier identite) {
    struct stat st {};
    // lstat: a link now standing at the path is not the export, even if it leads to it.
    return ::lstat(fichier.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           identite_de(st) == identite;
}

std::string lieu_export(const std::filesystem::path& profil, const std::filesystem::path& dossier) {
    struct stat telechargements {}, lieu {};
    // Both stats follow links and compare identities, so any path to Downloads counts; if either
    // stat fails, the folder is named by its path.
    if (::stat(dossier_connu(profil, "Téléchargements").c_str(), &telechargements) == 0 &&
        ::stat(dossier.c_str(), &lieu) == 0 && identite_de(telechargements) == identite_de(lieu))
        return "de Téléchargements";
    return remplir("du dossier {}", {texte_chemin(dossier)});
}

}  // namespace bv
