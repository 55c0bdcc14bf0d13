// A database and the journals beside it stored as one state: at each try the
// members as the folder holds them then, copied together, checked together,
// and stored together or left out together.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "capture/capture_interne.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view texte_groupe =
    "non copié : une base de données et ses journaux se copient ensemble, et {} ne l'a pas été";

// Each member still as it was when it was read, under its own name, and no
// journal beside the database that was not there then: `base`, the
// database's name in the folder `dossier`.
template <typename Membres>
bool membres_inchanges(const Membres& membres, int dossier, const std::string& base) {
    for (const auto& m : membres) {
        struct stat st {}, nomme {};
        if (::fstat(m.source.fd(), &st) != 0 || !m.etat.meme_etat(st) ||
            ::fstatat(dossier, m.nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0 ||
            identite_de(nomme) != m.etat.identite)
            return false;
    }
    for (const auto suffixe : suffixes_journal) {
        const std::string journal = base + std::string(suffixe);
        if (std::any_of(membres.begin(), membres.end(), [&](const auto& m) { return m.nom == journal; })) continue;
        struct stat st {};
        if (::fstatat(dossier, journal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    }
    return true;
}

}  // namespace

// The group as its folder holds it now: the database, then each journal beside
// it. A journal the walk did not list is a member only under a stored name
// taken for it (`Lot::journaux_libres`): otherwise the group cannot be stored
// whole, and the try stores nothing.
Capture::Photo Capture::lister_membres(const Lot& lot, std::size_t debut, std::size_t nombre,
                                       std::vector<Membre>& membres, Refus& refus) const {
    const EntreeArbre& base = lot.fichiers[debut];
    membres.clear();
    for (std::size_t s = 0; s <= suffixes_journal.size(); ++s) {
        const std::string suffixe(s == 0 ? std::string_view() : suffixes_journal[s - 1]);
        Membre m;
        m.nom = base.chemin_absolu.native() + suffixe;
        m.relatif = base.relatif + suffixe;
        for (std::size_t k = 0; k < nombre; ++k)
            if (lot.fichiers[debut + k].chemin_absolu.native() == m.nom) {
                m.place = k;
                m.relatif = lot.fichiers[debut + k].relatif;
            }
        struct stat st {};
        if (::fstatat(base.dossier, m.nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int erreur = errno;
            // No such journal now: a transaction that ended, a program closed.
            if (erreur == ENOENT && s > 0) continue;
            membres.push_back(std::move(m));
            // The database itself went: the folder is looked at again.
            if (erreur == ENOENT) return Photo::modifiee;
            refus = {membres.size() - 1, ligne_non_copie(membres.back().relatif, texte_errno(erreur))};
            return Photo::refusee;
        }
        const bool libre = s > 0 && ((lot.journaux_libres[debut] >> (s - 1)) & 1u) != 0;
        const bool nomme = m.place != hors_marche || libre;
        membres.push_back(std::move(m));
        if (!nomme) return Photo::modifiee;
    }
    return Photo::stable;
}

// Opens each member from the folder `dossier`, never through a link, and takes
// what it is now.
Capture::Photo Capture::ouvrir_membres(std::vector<Membre>& membres, int dossier, Refus& refus) const {
    for (std::size_t j = 0; j < membres.size(); ++j) {
        Membre& m = membres[j];
        const auto refuser = [&](std::string_view texte) {
            refus = {j, ligne_non_copie(m.relatif, texte)};
            return Photo::refusee;
        };
        m.source = Descripteur(sans_interruption([&] {
            return ::openat(dossier, m.nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        }));
        // Gone since it was listed: the folder is looked at again.
        if (!m.source.valide()) return errno == ENOENT ? Photo::modifiee : refuser(texte_errno(errno));
        struct stat st {};
        if (::fstat(m.source.fd(), &st) != 0) return refuser(texte_errno(errno));
        if (!S_ISREG(st.st_mode)) return refuser(texte_pas_un_fichier);
        if (exports_.contient(identite_de(st))) return refuser(texte_export_clair);
        m.etat = EtatSource::de(st);
        m.mode = st.st_mode & 07777;
    }
    return Photo::stable;
}

// Writes every member aside at the destination, from its open source as it
// was when opened; `arret` is set when the run must end (the destination
// failed, or the user cancelled).
Capture::Photo Capture::ecrire_membres(GroupeDestination& groupe, const Lot& lot, std::vector<Membre>& membres,
                                       Refus& refus, std::optional<std::string>& arret) {
    for (std::size_t j = 0; j < membres.size(); ++j) {
        Membre& m = membres[j];
        const auto refuser = [&](std::string_view texte) {
            refus = {j, ligne_non_copie(m.relatif, texte.starts_with(marque_verrou) ? texte_verrou : texte)};
            return Photo::refusee;
        };
        const bool long_fichier = m.etat.octets > taille_bloc;
        if (long_fichier) ::posix_fadvise(m.source.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
        LecteurFichier lecteur(m.source.fd(), m.etat, long_fichier, Droits::depuis(m.mode, lot.mode_dossier),
                               exports_);
        // Judged before its first byte is written or sent, as any file.
        auto debut = lecteur.commencer();
        if (!debut) return lecteur.modifie() ? Photo::modifiee : refuser(debut.erreur());
        if (entete_export_mots_de_passe(*debut)) {
            const Photo photo = refuser(texte_export_clair);
            refus.export_laisse = true;
            return photo;
        }
        auto resultat = groupe.envoyer(m.relatif, lecteur, m.etat.date_modif, m.etat.octets, progression_);
        if (auto* hash = std::get_if<std::string>(&resultat)) {
            m.empreinte = std::move(*hash);
            continue;
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        switch (erreur.genre) {
            case ErreurTransfert::Genre::Source: return lecteur.modifie() ? Photo::modifiee : refuser(erreur.texte);
            case ErreurTransfert::Genre::Fatale: arret = erreur.texte; break;
            case ErreurTransfert::Genre::Annule: arret = std::string(texte_transfert_annule); break;
        }
        return Photo::refusee;
    }
    return Photo::stable;
}

// A private file of the work folder, gone once closed: for a destination that
// keeps no group aside (a new PC of an earlier build).
Resultat<Descripteur> Capture::copie_de_travail() {
    int travail = -1;
    {
        // Opened by the first group of the run, whichever worker holds it.
        const std::lock_guard garde(verrou_travail_);
        if (!travail_fd_.valide())
            travail_fd_ = Descripteur(::open(travail_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!travail_fd_.valide()) return echec(texte_errno(errno));
        travail = travail_fd_.fd();
    }
    int fd = ::openat(travail, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a name, removed at once.
        const std::string nom = "groupe-" + std::to_string(copies_groupes_.fetch_add(1));
        fd = ::openat(travail, nom.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::unlinkat(travail, nom.c_str(), 0);
    }
    if (fd < 0) return echec(texte_errno(errno));
    return Descripteur(fd);
}

// Copies every member into the work folder, as it was when opened.
Capture::Photo Capture::copier_membres(std::vector<Membre>& membres, Refus& refus) {
    std::unique_ptr<char[]> tampon(new char[taille_bloc]);
    // Said with where the room or the right lacks: not where the person chose to write.
    const auto impossible = [&](const std::string& erreur) {
        return remplir("copie de travail impossible dans {} : {}", {texte_chemin(travail_), erreur});
    };
    for (std::size_t j = 0; j < membres.size(); ++j) {
        Membre& m = membres[j];
        const auto refuser = [&](std::string_view texte) {
            refus = {j, ligne_non_copie(m.relatif, texte)};
            return Photo::refusee;
        };
        auto copie = copie_de_travail();
        if (!copie) return refuser(impossible(copie.erreur()));
        m.copie = std::move(*copie);
        LecteurDescripteur lecteur(m.source.fd());
        std::uint64_t lus = 0;
        while (lus < m.etat.octets) {
            auto lu = lecteur.lire(tampon.get(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, m.etat.octets - lus)));
            if (!lu) return refuser(lu.erreur().starts_with(marque_verrou) ? std::string(texte_verrou) : lu.erreur());
            if (*lu == 0) return Photo::modifiee;
            if (lus == 0 && entete_export_mots_de_passe(std::string_view(tampon.get(), *lu))) {
                const Photo photo = refuser(texte_export_clair);
                refus.export_laisse = true;
                return photo;
            }
            if (!ecrire_tout(m.copie.fd(), tampon.get(), *lu)) return refuser(impossible(texte_errno(errno)));
            lus += *lu;
        }
    }
    return Photo::stable;
}

// A database and the journals beside it, on a worker: stored as one state or
// not at all, on either road. Already stored whole, it is kept; copied while
// a program writes it, it is copied again as it then stands, or left out
// together. Each copy takes the members the folder then holds: a journal that
// ended, or one that came, is no change. The text that ends the run, if any.
std::optional<std::string> Capture::stocker_groupe(Lot& lot, std::size_t debut, std::size_t nombre) {
    const EntreeArbre& base = lot.fichiers[debut];
    const auto entree = [&](std::size_t k) -> const EntreeArbre& { return lot.fichiers[debut + k]; };
    // What came of a member: that of its file in the lot, or one told after them.
    const auto issue = [&](const Membre& m) -> Lot::Issue& {
        if (m.place != hors_marche) return lot.issues[debut + m.place];
        return lot.ajouts.emplace_back(Lot::Ajout{debut + nombre - 1, m.relatif, {}}).issue;
    };
    // Left out together: the member at fault says why, each other one names it.
    const auto laisser = [&](const std::vector<Membre>& membres, Refus refus) {
        for (std::size_t j = 0; j < membres.size(); ++j) {
            Lot::Issue& i = issue(membres[j]);
            if (j != refus.membre) {
                i.ligne = ligne_non_copie(membres[j].relatif, remplir(texte_groupe, {membres[refus.membre].relatif}));
                continue;
            }
            i.ligne = std::move(refus.ligne);
            i.export_laisse = refus.export_laisse;
        }
    };
    // The stored names of the group's journals: those the walk listed, and those taken for it.
    std::vector<std::string> noms_journaux;
    for (std::size_t s = 0; s < suffixes_journal.size(); ++s) {
        const std::string journal = base.chemin_absolu.native() + std::string(suffixes_journal[s]);
        bool liste = false;
        for (std::size_t k = 1; k < nombre; ++k)
            if (entree(k).chemin_absolu.native() == journal) {
                noms_journaux.push_back(entree(k).relatif);
                liste = true;
            }
        if (!liste && ((lot.journaux_libres[debut] >> s) & 1u) != 0)
            noms_journaux.push_back(base.relatif + std::string(suffixes_journal[s]));
    }
    // What an earlier capture stored beside the database that is not one of
    // `membres` goes: it would lie beside another state.
    const auto retirer_autres = [&](const std::vector<Membre>& membres) {
        for (const auto& nom : noms_journaux)
            if (std::none_of(membres.begin(), membres.end(), [&](const Membre& m) { return m.relatif == nom; }))
                destination_.retirer(nom);
    };
    const auto retirer_tout = [&] {
        destination_.retirer(base.relatif);
        retirer_autres({});
    };

    std::vector<Membre> membres(nombre);
    std::uint64_t prevu = 0;
    for (std::size_t k = 0; k < nombre; ++k) {
        membres[k].nom = entree(k).chemin_absolu.native();
        membres[k].relatif = entree(k).relatif;
        membres[k].place = k;
        prevu += entree(k).octets;
    }
    for (std::size_t k = 0; k < nombre; ++k)
        if (!lot.refus[debut + k].empty()) {
            laisser(membres, {k, std::move(lot.refus[debut + k])});
            return std::nullopt;
        }

    Refus refus;
    for (int copie = 1;; ++copie) {
        Photo photo = lister_membres(lot, debut, nombre, membres, refus);
        // Still as the walk listed it, and already stored whole by an earlier capture: kept.
        if (copie == 1 && photo == Photo::stable && membres.size() == nombre) {
            std::vector<std::optional<std::string>> deja(nombre);
            bool tous_deja = true;
            for (std::size_t k = 0; k < nombre && tous_deja; ++k)
                tous_deja = (deja[k] = destination_.empreinte_existante(entree(k).relatif, entree(k).octets,
                                                                        entree(k).date_modif))
                                .has_value();
            if (tous_deja) {
                for (std::size_t k = 0; k < nombre; ++k) {
                    if (!annule()) progression_.fait.fetch_add(entree(k).octets);
                    lot.issues[debut + k].empreinte = std::move(deja[k]);
                    lot.issues[debut + k].octets = entree(k).octets;
                }
                retirer_autres(membres);
                return std::nullopt;
            }
        }
        if (photo == Photo::stable) photo = ouvrir_membres(membres, base.dossier, refus);
        // Kept aside at the destination until checked, or else copied here first.
        std::unique_ptr<GroupeDestination> groupe;
        if (photo == Photo::stable) {
            std::uint64_t octets = 0;
            for (const Membre& m : membres) octets += m.etat.octets;
            // Grown since it was measured, or a journal came: the total grows with it.
            if (octets > prevu) prevoir(octets - std::exchange(prevu, octets));
            groupe = destination_.commencer_groupe();
            std::optional<std::string> arret;
            photo = groupe ? ecrire_membres(*groupe, lot, membres, refus, arret) : copier_membres(membres, refus);
            if (arret) return arret;
        }
        // All together, once all were read: each as it was when opened, and no other journal.
        if (photo == Photo::stable && !membres_inchanges(membres, base.dossier, base.chemin_absolu.native()))
            photo = Photo::modifiee;
        if (photo != Photo::stable && groupe) groupe->abandonner(progression_);
        if (photo == Photo::refusee) {
            laisser(membres, std::move(refus));
            retirer_tout();
            return std::nullopt;
        }
        if (photo == Photo::stable && !groupe) break;
        if (photo == Photo::stable) {
            // A journal of another state goes before this one shows.
            retirer_autres(membres);
            if (auto garde = groupe->garder(); !garde) return garde.erreur();
            for (const Membre& m : membres) {
                Lot::Issue& i = issue(m);
                i.empreinte = m.empreinte;
                i.octets = m.etat.octets;
            }
            return std::nullopt;
        }
        if (copie == copies_max) {
            for (const Membre& m : membres) issue(m).ligne = ligne_non_copie(m.relatif, texte_modifie);
            retirer_tout();
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause_entre_copies);
        if (annule()) return std::string(texte_transfert_annule);
    }

    // The copies no longer move: sent as the sources were, one after the other.
    std::uint64_t envoyes = 0;
    std::vector<std::string> empreintes;
    for (std::size_t j = 0; j < membres.size(); ++j) {
        Membre& m = membres[j];
        const auto laisser_pour = [&](std::string texte) {
            progression_.fait.fetch_sub(envoyes);
            laisser(membres, {j, ligne_non_copie(m.relatif, texte)});
            retirer_tout();
        };
        if (::lseek(m.copie.fd(), 0, SEEK_SET) != 0) {
            laisser_pour(texte_errno(errno));
            return std::nullopt;
        }
        LecteurDescripteur lecteur(m.copie.fd(), m.etat.octets > taille_bloc, Droits::depuis(m.mode, lot.mode_dossier));
        auto resultat = destination_.envoyer_fichier(m.relatif, lecteur, m.etat.date_modif, m.etat.octets, progression_);
        if (auto* hash = std::get_if<std::string>(&resultat)) {
            empreintes.push_back(std::move(*hash));
            envoyes += m.etat.octets;
            continue;
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        if (erreur.genre == ErreurTransfert::Genre::Fatale) return erreur.texte;
        if (erreur.genre == ErreurTransfert::Genre::Annule) return std::string(texte_transfert_annule);
        // The work copy itself failed: nothing of the group is kept.
        laisser_pour(erreur.texte);
        return std::nullopt;
    }
    for (std::size_t j = 0; j < membres.size(); ++j) {
        Lot::Issue& i = issue(membres[j]);
        i.empreinte = std::move(empreintes[j]);
        i.octets = membres[j].etat.octets;
    }
    retirer_autres(membres);
    return std::nullopt;
}

}  // namespace bv::capture
