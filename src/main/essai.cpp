/*
 * Runs the command-line test modes and provides the output helpers they share. lancer_essai picks
 * a mode from the first argument. The helpers write one flushed line per call to standard output
 * and render values as "Some(...)", "None", "Ok(())" or "Err(...)". On failure they print an
 * "Échec : ..." line and return false or nothing, so a mode can simply stop on the first failed
 * step.
 */
#include "main/essai.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"
#include "modele/manifeste.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/rapport.hpp"
#include "restauration/rapport_migration.hpp"

namespace bv {

// Each mode receives the whole argument list, flag included. False means either no known mode or
// the mode's own failure; the two cases are not told apart.
bool lancer_essai(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty()) return false;
    static const std::pair<std::string_view, bool (*)(const std::vector<std::string>&)> modes[] = {
        {"--essai-audit", essai_audit},       {"--essai-winget", essai_winget},
        {"--essai-capture", essai_capture},   {"--essai-envoyer", essai_envoyer},
        {"--essai-recevoir", essai_recevoir}, {"--essai-restaurer", essai_restaurer},
        {"--essai-linux", essai_linux},
    };
    for (const auto& [nom, mode] : modes)
        if (arguments.front() == nom) return mode(arguments);
    return false;
}

// Flushes after each line so that a process reading the pipe sees each step as soon as it is
// written; the bytes go out unchanged.
void ecrire_ligne(std::string_view ligne) {
    std::fwrite(ligne.data(), 1, ligne.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Index 0 is the mode flag; an index past the end gives an empty string rather than failing.
std::string argument_essai(const std::vector<std::string>& arguments, std::size_t i) {
    return i < arguments.size() ? arguments[i] : std::string();
}

// Done and total are read in two separate atomic loads; the error count is the number of journal
// lines.
void afficher_avancement_essai(const Progression& progression) {
    ecrire_ligne(remplir("  {} / {} — {} erreur(s)",
                         {taille_en_texte(progression.fait.load()), taille_en_texte(progression.total.load()),
                          std::to_string(progression.nombre_lignes_journal())}));
}

std::string forme_optionnelle(const std::optional<std::string>& texte) {
    return texte ? "Some(" + litteral_debug(*texte) + ")" : "None";
}

std::string forme_liste(const std::vector<std::string>& textes) {
    std::string sortie = "[";
    for (std::size_t i = 0; i < textes.size(); ++i) {
        if (i) sortie += ", ";
        sortie += litteral_debug(textes[i]);
    }
    return sortie + "]";
}

std::string forme_issue(const Statut& issue) {
    return issue.ok() ? "Ok(())" : "Err(" + litteral_debug(issue.erreur()) + ")";
}

// Prints a failure only when reading fails and reception_interrompue holds for the folder; in
// every case the result is returned unchanged.
Resultat<Manifeste> lire_manifeste_essai(const std::filesystem::path& dossier) {
    auto manifeste = lire_manifeste(dossier);
    if (!manifeste && reception_interrompue(dossier)) ecrire_ligne(remplir("Échec : {}", {manifeste.erreur()}));
    return manifeste;
}

// ecrire_sans_remplacer reports the name it actually wrote, which the returned path uses. A failed
// open turns errno into the error, and the message names the requested path.
std::optional<std::filesystem::path> ecrire_rapport_essai(const std::filesystem::path& dossier, std::string_view nom,
                                                          std::string_view contenu) {
    const Descripteur ouvert(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto ecrit = ouvert.valide() ? ecrire_sans_remplacer(ouvert.fd(), nom, contenu)
                                 : Resultat<std::string>(echec(texte_errno(errno)));
    if (ecrit) return dossier / *ecrit;
    ecrire_ligne(remplir("Échec : Écriture impossible ({}) : {}", {texte_chemin(dossier / nom), ecrit.erreur()}));
    return std::nullopt;
}

bool tout_copie_essai(const RapportRestauration& rapport) {
    if (rapport.non_copies.empty()) return true;
    ecrire_ligne(remplir("Échec : {} fichier(s) non copié(s), voir « À FAIRE »",
                         {std::to_string(rapport.non_copies.size())}));
    return false;
}

// The folder is opened only to prove it can be read as a directory; errno describes the failed
// open.
bool profil_lisible_essai(const std::filesystem::path& profil) {
    if (const Descripteur dossier(::open(profil.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dossier.valide())
        return true;
    ecrire_ligne(remplir("Échec : Impossible de lire le dossier de profil {} : {}",
                         {texte_chemin(profil), texte_errno(errno)}));
    return false;
}

// The caller gets only the yes or no; the reason is printed here.
bool ecrire_fichier_essai(const std::filesystem::path& chemin, std::string_view contenu) {
    const auto ecrit = ecrire_fichier_entier(chemin, contenu);
    if (!ecrit)
        ecrire_ligne(remplir("Échec : Écriture impossible ({}) : {}", {texte_chemin(chemin), ecrit.erreur()}));
    return ecrit.ok();
}

}  // namespace bv
