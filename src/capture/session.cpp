#include "capture/session.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/dossiers_prives.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace {

// Removes one end-of-capture file; its absence is what is wanted.
Statut retirer(int dossier, const char* nom, bool& retire) {
    if (::unlinkat(dossier, nom, 0) == 0) {
        retire = true;
        return {};
    }
    if (errno == ENOENT) return {};
    return echec(remplir("Écriture impossible ({}) : {}", {nom, texte_errno(errno)}));
}

}  // namespace

Resultat<DossierTravail> DossierTravail::creer() {
    const std::filesystem::path base = dossier_temporaire();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    auto tenu = creer_dossier_tenu(base, modele_travail_capture);
    if (!tenu) return echec(tenu.erreur());
    // Removed at the program's end should the job be cut short.
    noter_temporaire(tenu->chemin);
    return DossierTravail(std::move(tenu->chemin), std::move(tenu->fd));
}

DossierTravail::~DossierTravail() {
    if (chemin_.empty()) return;
    std::error_code ignore;
    std::filesystem::remove_all(chemin_, ignore);
    oublier_temporaire(chemin_);
}

std::string commande_suppression_cliche(std::string_view identifiant) {
    return remplir("Get-WmiObject Win32_ShadowCopy | Where-Object { $_.ID -eq {} } | ForEach-Object { $_.Delete() }",
                   {litteral_powershell(identifiant)});
}

void RegistreCliches::supprimer_tout() {
    for (const auto& [volume, cliche] : cliches_) executer_powershell(commande_suppression_cliche(cliche.identifiant));
    cliches_.clear();
}

ResultatCapture capturer(const OptionsCapture& options, Destination& destination, Progression& progression) {
    auto travail = DossierTravail::creer();
    if (!travail) return echec(travail.erreur());
    // Where shadow copies made for locked files would be recorded; whatever it
    // holds is deleted once the engine is done, however it ended.
    RegistreCliches cliches;
    return capturer_selection(options, destination, progression, travail->chemin());
}

ResultatCapture capturer_vers_dossier(const OptionsCapture& options, Progression& progression,
                                      const std::filesystem::path& dossier) {
    Descripteur ouvert(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!ouvert.valide())
        return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(dossier), texte_errno(errno)}));
    // The folder is this capture's until it ends: a second one writing there
    // would mix two profiles under one manifest. Held on the open folder, the
    // hold goes with the process however it ends. A share whose file system
    // keeps no locks (NFS without its lock service) is written as before.
    if (sans_interruption([&] { return ::flock(ouvert.fd(), LOCK_EX | LOCK_NB); }) != 0 && errno == EWOULDBLOCK)
        return echec(remplir(texte_capture_en_cours, {texte_chemin(dossier)}));
    bool retire = false;
    Statut statut = retirer(ouvert.fd(), "manifest.json", retire);
    if (statut) statut = retirer(ouvert.fd(), "controle.json", retire);
    // Made durable before any file changes, so that a power cut cannot bring back
    // the old manifest over half-replaced files.
    if (retire) ::fsync(ouvert.fd());
    if (!statut) return echec(statut.erreur());

    DestinationDossier destination(dossier);
    return capturer(options, destination, progression);
}

void publier_resultat_capture(ResultatCapture resultat, Progression& progression, EmplacementCapture& emplacement) {
    std::optional<std::string> message;
    if (!resultat) message = resultat.erreur();
    emplacement.deposer(std::move(resultat));
    progression.conclure(std::move(message));
}

void fil_capture_dossier(std::filesystem::path dossier, OptionsCapture options,
                         std::shared_ptr<Progression> progression, std::shared_ptr<EmplacementCapture> resultat,
                         bool) {
    GardeEveil garde = empecher_veille();
    progression->definir_etape("Préparation…");
    // What the capture holds is private to the user, as it was on the old PC.
    auto cree = creer_dossier_prive(dossier);
    publier_resultat_capture(
        cree ? capturer_vers_dossier(options, *progression, dossier)
             : ResultatCapture(echec(remplir("Impossible de créer {} : {}", {texte_chemin(dossier), cree.erreur()}))),
        *progression, *resultat);
    relacher_veille(garde);
}

}  // namespace bv
