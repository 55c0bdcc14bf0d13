// The end of a capture: the site-password exports attached in clear, sealed
// and wiped; then the control table and the manifest written, and the
// destination finished.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>

#include "capture/capture_interne.hpp"
#include "capture/mots_de_passe.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "secret/protection.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view texte_sans_code = "code de protection requis pour les mots de passe des sites";
constexpr std::string_view texte_remplace = "le fichier joint a été remplacé depuis : ni chiffré ni effacé";
constexpr std::string_view texte_plus_un_export =
    "le fichier joint n'est plus un export de mots de passe : ni chiffré ni effacé";
constexpr std::size_t erreurs_max = 500;

Resultat<std::string> lire_tout(int fd) {
    std::string contenu;
    // Sized once, so that no copy of the clear text is left behind in freed memory.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0)
        contenu.reserve(static_cast<std::size_t>(st.st_size) + 65536);
    LecteurDescripteur lecteur(fd);
    for (;;) {
        const std::size_t deja = contenu.size();
        contenu.resize(deja + 65536);
        auto lu = lecteur.lire(contenu.data() + deja, 65536);
        if (!lu) {
            sodium_memzero(contenu.data(), contenu.size());
            return echec(lu.erreur());
        }
        contenu.resize(deja + *lu);
        if (*lu == 0) break;
    }
    return contenu;
}

}  // namespace

ExportsClairs::ExportsClairs(const OptionsCapture& options) {
    for (const auto& [navigateur, chemin] : options.fichiers_mots_de_passe) {
        ExportJoint joint{navigateur, libelle_navigateur(navigateur), chemin, std::nullopt, {}};
        auto examine = examiner_export(chemin);
        if (!examine) {
            joint.refus = examine.erreur() == texte_pas_un_export ? std::string(texte_plus_un_export)
                                                                  : examine.erreur();
        } else {
            joint.fichier = examine->fichier;
            const auto attendue = options.identites_exports.find(chemin);
            // Only a browser whose id may name the sealed file can take it first.
            const auto premier = std::find_if(joints_.begin(), joints_.end(), [&](const ExportJoint& j) {
                return j.identite == examine->identite && verifier_relatif(j.navigateur).ok();
            });
            if (attendue != options.identites_exports.end() && attendue->second != examine->identite)
                joint.refus = std::string(texte_remplace);
            else if (premier != joints_.end())
                joint.refus = remplir("ce fichier est déjà joint pour {}", {premier->libelle});
            else
                joint.identite = examine->identite;
        }
        joints_.push_back(std::move(joint));
    }
}

// --- The password step: exports sealed ---------------------------------------

Statut Capture::capturer_mots_de_passe() {
    const auto code = code_de_scellement(options_);
    // The attached exports that stay in clear where they are.
    std::vector<const ExportJoint*> laisses;
    for (const ExportJoint& joint : exports_.joints()) {
        const std::string& id = joint.navigateur;
        // An export left out of the files and not sealed stays in clear where it is.
        const auto laisser = [&](std::string_view raison) {
            progression_.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
            if (joint.identite) laisses.push_back(&joint);
        };
        if (!code) {
            // Said, so that nobody looks for them on the new PC.
            laisser(texte_sans_code);
            continue;
        }
        en_cours_.etape(remplir("Mots de passe — {}", {joint.libelle}));
        // The id names the stored file: it must not lead out of the folder.
        if (auto sur = verifier_relatif(id); !sur) {
            laisser(sur.erreur());
            continue;
        }
        if (!joint.identite) {
            laisser(joint.refus);
            continue;
        }
        if (auto ok = sceller(joint, *code, laisses); !ok) return ok;
    }
    // Once every seal is done: the person is sent to look only for files still there.
    for (const ExportJoint* joint : laisses)
        if (export_encore_la(joint->fichier, *joint->identite))
            bilan_.laisses.push_back(texte_chemin(joint->fichier));
    return {};
}

// One export that was found to be one at the start: read, checked again and
// wiped through the same descriptor, so that only the very file attached,
// still an export, is sealed and destroyed. Not read, it goes to `laisses`.
Statut Capture::sceller(const ExportJoint& joint, const std::string& code, std::vector<const ExportJoint*>& laisses) {
    const std::string& id = joint.navigateur;
    const auto journaliser = [&](std::string_view raison) {
        progression_.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
    };
    // Not read: it stays where it is, in clear.
    const auto laisser = [&](std::string_view raison) {
        journaliser(raison);
        laisses.push_back(&joint);
    };
    const std::filesystem::path parent = joint.fichier.parent_path();
    const std::string nom = joint.fichier.filename().native();
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) {
        laisser(texte_errno(errno));
        return {};
    }
    const bool effacer = options_.effacer_exports_clairs;
    const int drapeaux = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const auto ouvrir = [&](int acces) {
        return sans_interruption([&] { return ::openat(dossier.fd(), nom.c_str(), acces | drapeaux); });
    };
    int fd = ouvrir(effacer ? O_RDWR : O_RDONLY);
    // A file the user may read but not write is still sealed; it then stays, and the sentence says so.
    if (fd < 0 && effacer && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ouvrir(O_RDONLY);
    if (fd < 0) {
        laisser(texte_errno(errno));
        return {};
    }
    const Descripteur fichier(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || identite_de(st) != *joint.identite) {
        journaliser(texte_remplace);
        return {};
    }
    if (const int f = ::fcntl(fd, F_GETFL); f >= 0) ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
    auto clair = lire_tout(fd);
    if (!clair) {
        laisser(clair.erreur());
        return {};
    }
    if (!entete_export_mots_de_passe(*clair)) {
        sodium_memzero(clair->data(), clair->size());
        journaliser(texte_plus_un_export);
        return {};
    }
    auto chiffre = chiffrer(code, *clair);
    sodium_memzero(clair->data(), clair->size());
    if (!chiffre) return echec(chiffre.erreur());
    if (auto ok = destination_.ecrire_contenu(remplir("secrets/motsdepasse/{}.csv.chiffre", {id}), *chiffre); !ok)
        return ok;
    manifeste_.mots_de_passe.push_back(id);

    const std::string& quoi = joint.libelle;
    const std::string lieu = lieu_export(options_.dossier_profil, parent);
    const bool ecrit = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    const Effacement efface =
        effacer && ecrit ? effacer_fichier_secret_ouvert(dossier.fd(), nom, fd) : Effacement{};
    // Unlinking alone would leave the passwords in the freed blocks.
    if (!effacer)
        bilan_.scelles.push_back(
            remplir("{} : le fichier est chiffré dans la migration ; il n'est pas effacé {}.", {quoi, lieu}));
    else if (efface.issue == Effacement::Issue::efface) {
        // The zeros went to new blocks there: the sentence promises no more than the wipe did.
        const auto systeme = systeme_a_copies(dossier.fd());
        bilan_.scelles.push_back(
            remplir(systeme ? "{} : le fichier est chiffré dans la migration et effacé {} ; le système de "
                              "fichiers ({}) peut en garder des copies antérieures."
                            : "{} : le fichier est chiffré dans la migration et effacé {}.",
                    {quoi, lieu, systeme.value_or("")}));
    }
    else if (efface.issue == Effacement::Issue::autres_noms)
        // Its other names are someone's files: they keep it, and the sentence says so.
        bilan_.scelles.push_back(remplir(
            "{} : le fichier est chiffré dans la migration et retiré {}, mais il n'est pas effacé : il garde {} "
            "autre(s) nom(s) sur le disque, où les mots de passe restent en clair.",
            {quoi, lieu, std::to_string(efface.autres_noms)}));
    else
        bilan_.scelles.push_back(remplir(
            "{} : le fichier est chiffré dans la migration, mais n'a pas pu être effacé {} : à effacer à la main.",
            {quoi, lieu}));
    return {};
}

// --- The end: manifest and control table -------------------------------------

ResultatCapture Capture::terminer() {
    // A file met under two elements (a folder and one of its subfolders) is listed once.
    std::vector<std::string> laisses;
    for (auto& chemin : bilan_.laisses)
        if (std::find(laisses.begin(), laisses.end(), chemin) == laisses.end())
            laisses.push_back(std::move(chemin));
    bilan_.laisses = std::move(laisses);
    manifeste_.erreurs = progression_.premieres_lignes(erreurs_max);
    if (auto ok = destination_.ecrire_contenu("controle.json", controle_.texte()); !ok)
        return echec(ok.erreur());
    if (auto ok = destination_.ecrire_contenu("manifest.json", texte_manifeste(manifeste_)); !ok)
        return echec(ok.erreur());
    auto abimes = destination_.terminer();
    if (!abimes) return echec(abimes.erreur());
    return RapportCapture{std::move(manifeste_), std::move(*abimes), 0, std::move(mesures_), std::move(bilan_)};
}

}  // namespace bv::capture
