// The site-password exports attached in clear: known at the capture's start,
// then, once every element is stored, sealed and wiped.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>

#include "capture/exports_interne.hpp"
#include "capture/mots_de_passe.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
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

ExportsClairs::ExportsClairs(const OptionsCapture& options)
    : code_(code_de_scellement(options)),
      effacer_(options.effacer_exports_clairs),
      profil_(options.dossier_profil) {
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

namespace {

// The password step of one capture.
class Scellement {
public:
    Scellement(Destination& destination, Progression& progression, std::vector<std::string>& ids,
               BilanExports& bilan, bool effacer, const std::filesystem::path& profil)
        : destination_(destination),
          progression_(progression),
          ids_(ids),
          bilan_(bilan),
          effacer_(effacer),
          profil_(profil) {}

    // One export that was found to be one at the start: read, checked again and
    // wiped through the same descriptor, so that only the very file attached,
    // still an export, is sealed and destroyed. Not read, it goes to `laisses`.
    Statut sceller(const ExportJoint& joint, const std::string& code);
    // Once every seal is done: the person is sent to look only for files still there.
    void conclure();
    // An attached export that stays in clear where it is.
    void laisser(const ExportJoint& joint) { laisses_.push_back(&joint); }

private:
    Destination& destination_;
    Progression& progression_;
    std::vector<std::string>& ids_;
    BilanExports& bilan_;
    const bool effacer_;
    const std::filesystem::path& profil_;
    std::vector<const ExportJoint*> laisses_;
};

}  // namespace

Statut ExportsClairs::sceller(Destination& destination, Progression& progression, CopiesEnCours& en_cours,
                              std::vector<std::string>& ids, BilanExports& bilan) const {
    Scellement scellement(destination, progression, ids, bilan, effacer_, profil_);
    const auto& code = code_;
    for (const ExportJoint& joint : joints_) {
        const std::string& id = joint.navigateur;
        // An export left out of the files and not sealed stays in clear where it is.
        const auto laisser = [&](std::string_view raison) {
            progression.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
            if (joint.identite) scellement.laisser(joint);
        };
        if (!code) {
            // Said, so that nobody looks for them on the new PC.
            laisser(texte_sans_code);
            continue;
        }
        en_cours.etape(remplir("Mots de passe — {}", {joint.libelle}));
        // The id names the stored file: it must not lead out of the folder.
        if (auto sur = verifier_relatif(id); !sur) {
            laisser(sur.erreur());
            continue;
        }
        if (!joint.identite) {
            laisser(joint.refus);
            continue;
        }
        if (auto ok = scellement.sceller(joint, *code); !ok) return ok;
    }
    scellement.conclure();
    return {};
}

void Scellement::conclure() {
    for (const ExportJoint* joint : laisses_)
        if (export_encore_la(joint->fichier, *joint->identite))
            bilan_.laisses.push_back(texte_chemin(joint->fichier));
}

Statut Scellement::sceller(const ExportJoint& joint, const std::string& code) {
    const std::string& id = joint.navigateur;
    const auto journaliser = [&](std::string_view raison) {
        progression_.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
    };
    // Not read: it stays where it is, in clear.
    const auto laisser = [&](std::string_view raison) {
        journaliser(raison);
        laisses_.push_back(&joint);
    };
    const std::filesystem::path parent = joint.fichier.parent_path();
    const std::string nom = joint.fichier.filename().native();
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide()) {
        laisser(texte_errno(errno));
        return {};
    }
    const bool effacer = effacer_;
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
    ids_.push_back(id);

    const std::string& quoi = joint.libelle;
    const std::string lieu = lieu_export(profil_, parent);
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

}  // namespace bv::capture
