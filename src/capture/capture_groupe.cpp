// A database and the journals beside it stored as one state: at each try the
// members as the folder holds them then, copied together, checked together,
// and stored together or left out together.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "capture/groupe_interne.hpp"
#include "capture/source_interne.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view texte_groupe =
    "non copié : une base de données et ses journaux se copient ensemble, et {} ne l'a pas été";

}  // namespace

class StockageGroupes::Groupe {
public:
    Groupe(StockageGroupes& groupes, Lot& lot, std::size_t debut, std::size_t nombre);

    // Stored already, stored now, or left out; the text that ends the run, if any.
    std::optional<std::string> stocker();

private:
    // One member at one try: a file its folder holds now, its source open,
    // what it was then, and its hash once stored aside (or its copy in the
    // work folder, when the destination keeps no group aside).
    struct Membre {
        std::string nom;      // in its folder
        std::string relatif;  // where it is stored
        // Its file in the lot; `hors_marche` for a journal the walk did not list.
        std::size_t place = hors_marche;
        Descripteur source;
        EtatSource etat;
        unsigned mode = 0;
        std::string empreinte;
        Descripteur copie;
    };
    static constexpr std::size_t hors_marche = SIZE_MAX;
    enum class Photo { stable, modifiee, refusee };
    // Why a try keeps nothing of the group: the member at fault and its line.
    struct Refus {
        std::size_t membre = 0;
        std::string ligne;
        bool export_laisse = false;
    };

    bool annule() const { return s_.progression_.annuler.load(); }
    const EntreeArbre& entree(std::size_t k) const { return lot_.fichiers[debut_ + k]; }

    Photo lister();
    Photo ouvrir();
    Photo ecrire(GroupeDestination& groupe, std::optional<std::string>& arret);
    Photo copier();
    bool inchanges() const;
    // Kept already when an earlier capture stored the group whole.
    bool deja_stocke();
    std::optional<std::string> envoyer_copies();

    // What came of a member: that of its file in the lot, or one told after them.
    Lot::Issue& issue(const Membre& m);
    // Left out together: the member at fault says why, each other one names it.
    void laisser(Refus refus);
    // What an earlier capture stored beside the database that is not one of
    // the members goes: it would lie beside another state.
    void retirer_autres();
    void retirer_tout();
    void garder_issues();

    StockageGroupes& s_;
    Lot& lot_;
    const std::size_t debut_, nombre_;
    const EntreeArbre& base_;
    std::vector<Membre> membres_;
    Refus refus_;
    // The stored names of the group's journals: those the walk listed, and those taken for it.
    std::vector<std::string> noms_journaux_;
};

StockageGroupes::Groupe::Groupe(StockageGroupes& groupes, Lot& lot, std::size_t debut, std::size_t nombre)
    : s_(groupes), lot_(lot), debut_(debut), nombre_(nombre), base_(lot.fichiers[debut]) {
    for (std::size_t s = 0; s < suffixes_journal.size(); ++s) {
        const std::string journal = base_.chemin_absolu.native() + std::string(suffixes_journal[s]);
        bool liste = false;
        for (std::size_t k = 1; k < nombre_; ++k)
            if (entree(k).chemin_absolu.native() == journal) {
                noms_journaux_.push_back(entree(k).relatif);
                liste = true;
            }
        if (!liste && ((lot_.journaux_libres[debut_] >> s) & 1u) != 0)
            noms_journaux_.push_back(base_.relatif + std::string(suffixes_journal[s]));
    }
}

Lot::Issue& StockageGroupes::Groupe::issue(const Membre& m) {
    if (m.place != hors_marche) return lot_.issues[debut_ + m.place];
    return lot_.ajouts.emplace_back(Lot::Ajout{debut_ + nombre_ - 1, m.relatif, {}}).issue;
}

void StockageGroupes::Groupe::laisser(Refus refus) {
    for (std::size_t j = 0; j < membres_.size(); ++j) {
        Lot::Issue& i = issue(membres_[j]);
        if (j != refus.membre) {
            i.ligne = ligne_non_copie(membres_[j].relatif, remplir(texte_groupe, {membres_[refus.membre].relatif}));
            continue;
        }
        i.ligne = std::move(refus.ligne);
        i.export_laisse = refus.export_laisse;
    }
}

void StockageGroupes::Groupe::retirer_autres() {
    for (const auto& nom : noms_journaux_)
        if (std::none_of(membres_.begin(), membres_.end(), [&](const Membre& m) { return m.relatif == nom; }))
            s_.destination_.retirer(nom);
}

void StockageGroupes::Groupe::retirer_tout() {
    s_.destination_.retirer(base_.relatif);
    for (const auto& nom : noms_journaux_) s_.destination_.retirer(nom);
}

void StockageGroupes::Groupe::garder_issues() {
    for (const Membre& m : membres_) {
        Lot::Issue& i = issue(m);
        i.empreinte = m.empreinte;
        i.octets = m.etat.octets;
    }
}

// The group as its folder holds it now: the database, then each journal beside
// it. A journal the walk did not list is a member only under a stored name
// taken for it (`Lot::journaux_libres`): otherwise the group cannot be stored
// whole, and the try stores nothing.
StockageGroupes::Groupe::Photo StockageGroupes::Groupe::lister() {
    membres_.clear();
    for (std::size_t s = 0; s <= suffixes_journal.size(); ++s) {
        const std::string suffixe(s == 0 ? std::string_view() : suffixes_journal[s - 1]);
        Membre m;
        m.nom = base_.chemin_absolu.native() + suffixe;
        m.relatif = base_.relatif + suffixe;
        for (std::size_t k = 0; k < nombre_; ++k)
            if (entree(k).chemin_absolu.native() == m.nom) {
                m.place = k;
                m.relatif = entree(k).relatif;
            }
        struct stat st {};
        if (::fstatat(base_.dossier, m.nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int erreur = errno;
            // No such journal now: a transaction that ended, a program closed.
            if (erreur == ENOENT && s > 0) continue;
            membres_.push_back(std::move(m));
            // The database itself went: the folder is looked at again.
            if (erreur == ENOENT) return Photo::modifiee;
            refus_ = {membres_.size() - 1, ligne_non_copie(membres_.back().relatif, texte_errno(erreur))};
            return Photo::refusee;
        }
        const bool libre = s > 0 && ((lot_.journaux_libres[debut_] >> (s - 1)) & 1u) != 0;
        const bool nomme = m.place != hors_marche || libre;
        membres_.push_back(std::move(m));
        if (!nomme) return Photo::modifiee;
    }
    return Photo::stable;
}

// Opens each member from its folder, never through a link, and takes what it is now.
StockageGroupes::Groupe::Photo StockageGroupes::Groupe::ouvrir() {
    for (std::size_t j = 0; j < membres_.size(); ++j) {
        Membre& m = membres_[j];
        const auto refuser = [&](std::string_view texte) {
            refus_ = {j, ligne_non_copie(m.relatif, texte)};
            return Photo::refusee;
        };
        m.source = Descripteur(sans_interruption([&] {
            return ::openat(base_.dossier, m.nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        }));
        // Gone since it was listed: the folder is looked at again.
        if (!m.source.valide()) return errno == ENOENT ? Photo::modifiee : refuser(texte_errno(errno));
        struct stat st {};
        if (::fstat(m.source.fd(), &st) != 0) return refuser(texte_errno(errno));
        if (!S_ISREG(st.st_mode)) return refuser(texte_pas_un_fichier);
        if (s_.exports_.contient(identite_de(st))) return refuser(texte_export_clair);
        m.etat = EtatSource::de(st);
        m.mode = st.st_mode & 07777;
    }
    return Photo::stable;
}

// Writes every member aside at the destination, from its open source as it
// was when opened; `arret` is set when the run must end (the destination
// failed, or the user cancelled).
StockageGroupes::Groupe::Photo StockageGroupes::Groupe::ecrire(GroupeDestination& groupe,
                                                               std::optional<std::string>& arret) {
    for (std::size_t j = 0; j < membres_.size(); ++j) {
        Membre& m = membres_[j];
        const auto refuser = [&](std::string_view texte) {
            refus_ = {j, ligne_non_copie(m.relatif, texte.starts_with(marque_verrou) ? texte_verrou : texte)};
            return Photo::refusee;
        };
        const bool long_fichier = m.etat.octets > taille_bloc;
        if (long_fichier) ::posix_fadvise(m.source.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
        LecteurFichier lecteur(m.source.fd(), m.etat, long_fichier, Droits::depuis(m.mode, lot_.mode_dossier),
                               s_.exports_);
        // Judged before its first byte is written or sent, as any file.
        auto debut = lecteur.commencer();
        if (!debut) return lecteur.modifie() ? Photo::modifiee : refuser(debut.erreur());
        if (entete_export_mots_de_passe(*debut)) {
            const Photo photo = refuser(texte_export_clair);
            refus_.export_laisse = true;
            return photo;
        }
        auto resultat = groupe.envoyer(m.relatif, lecteur, m.etat.date_modif, m.etat.octets, s_.progression_);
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

// Copies every member into the work folder, as it was when opened.
StockageGroupes::Groupe::Photo StockageGroupes::Groupe::copier() {
    std::unique_ptr<char[]> tampon(new char[taille_bloc]);
    // Said with where the room or the right lacks: not where the person chose to write.
    const auto impossible = [&](const std::string& erreur) {
        return remplir("copie de travail impossible dans {} : {}", {texte_chemin(s_.travail_), erreur});
    };
    for (std::size_t j = 0; j < membres_.size(); ++j) {
        Membre& m = membres_[j];
        const auto refuser = [&](std::string_view texte) {
            refus_ = {j, ligne_non_copie(m.relatif, texte)};
            return Photo::refusee;
        };
        auto copie = s_.copie_de_travail();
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
                refus_.export_laisse = true;
                return photo;
            }
            if (!ecrire_tout(m.copie.fd(), tampon.get(), *lu)) return refuser(impossible(texte_errno(errno)));
            lus += *lu;
        }
    }
    return Photo::stable;
}

// Each member still as it was when it was read, under its own name, and no
// journal beside the database that was not there then.
bool StockageGroupes::Groupe::inchanges() const {
    for (const auto& m : membres_) {
        struct stat st {}, nomme {};
        if (::fstat(m.source.fd(), &st) != 0 || !m.etat.meme_etat(st) ||
            ::fstatat(base_.dossier, m.nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0 ||
            identite_de(nomme) != m.etat.identite)
            return false;
    }
    for (const auto suffixe : suffixes_journal) {
        const std::string journal = base_.chemin_absolu.native() + std::string(suffixe);
        if (std::any_of(membres_.begin(), membres_.end(), [&](const Membre& m) { return m.nom == journal; }))
            continue;
        struct stat st {};
        if (::fstatat(base_.dossier, journal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    }
    return true;
}

bool StockageGroupes::Groupe::deja_stocke() {
    std::vector<std::optional<std::string>> deja(nombre_);
    for (std::size_t k = 0; k < nombre_; ++k)
        if (!(deja[k] = s_.destination_.empreinte_existante(entree(k).relatif, entree(k).octets,
                                                            entree(k).date_modif)))
            return false;
    for (std::size_t k = 0; k < nombre_; ++k) {
        if (!annule()) s_.progression_.fait.fetch_add(entree(k).octets);
        lot_.issues[debut_ + k].empreinte = std::move(deja[k]);
        lot_.issues[debut_ + k].octets = entree(k).octets;
    }
    retirer_autres();
    return true;
}

// A database and the journals beside it, on a worker: stored as one state or
// not at all, on either road. Already stored whole, it is kept; copied while
// a program writes it, it is copied again as it then stands, or left out
// together. Each copy takes the members the folder then holds: a journal that
// ended, or one that came, is no change.
std::optional<std::string> StockageGroupes::Groupe::stocker() {
    membres_.resize(nombre_);
    std::uint64_t prevu = 0;
    for (std::size_t k = 0; k < nombre_; ++k) {
        membres_[k].nom = entree(k).chemin_absolu.native();
        membres_[k].relatif = entree(k).relatif;
        membres_[k].place = k;
        prevu += entree(k).octets;
    }
    for (std::size_t k = 0; k < nombre_; ++k)
        if (!lot_.refus[debut_ + k].empty()) {
            laisser({k, std::move(lot_.refus[debut_ + k])});
            return std::nullopt;
        }

    for (int copie = 1;; ++copie) {
        Photo photo = lister();
        // Still as the walk listed it, and already stored whole by an earlier capture: kept.
        if (copie == 1 && photo == Photo::stable && membres_.size() == nombre_ && deja_stocke()) return std::nullopt;
        if (photo == Photo::stable) photo = ouvrir();
        // Kept aside at the destination until checked, or else copied here first.
        std::unique_ptr<GroupeDestination> groupe;
        if (photo == Photo::stable) {
            std::uint64_t octets = 0;
            for (const Membre& m : membres_) octets += m.etat.octets;
            // Grown since it was measured, or a journal came: the total grows with it.
            if (octets > prevu) s_.prevision_.ajouter(octets - std::exchange(prevu, octets));
            groupe = s_.destination_.commencer_groupe();
            std::optional<std::string> arret;
            photo = groupe ? ecrire(*groupe, arret) : copier();
            if (arret) return arret;
        }
        // All together, once all were read: each as it was when opened, and no other journal.
        if (photo == Photo::stable && !inchanges()) photo = Photo::modifiee;
        if (photo != Photo::stable && groupe) groupe->abandonner(s_.progression_);
        if (photo == Photo::refusee) {
            laisser(std::move(refus_));
            retirer_tout();
            return std::nullopt;
        }
        if (photo == Photo::stable && !groupe) return envoyer_copies();
        if (photo == Photo::stable) {
            // A journal of another state goes before this one shows.
            retirer_autres();
            if (auto garde = groupe->garder(); !garde) return garde.erreur();
            garder_issues();
            return std::nullopt;
        }
        if (copie == copies_max) {
            for (const Membre& m : membres_) issue(m).ligne = ligne_non_copie(m.relatif, texte_modifie);
            retirer_tout();
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause_entre_copies);
        if (annule()) return std::string(texte_transfert_annule);
    }
}

// The copies in the work folder no longer move: sent as the sources were, one after the other.
std::optional<std::string> StockageGroupes::Groupe::envoyer_copies() {
    std::uint64_t envoyes = 0;
    for (std::size_t j = 0; j < membres_.size(); ++j) {
        Membre& m = membres_[j];
        const auto laisser_pour = [&](std::string texte) {
            s_.progression_.fait.fetch_sub(envoyes);
            laisser({j, ligne_non_copie(m.relatif, texte)});
            retirer_tout();
            return std::nullopt;
        };
        if (::lseek(m.copie.fd(), 0, SEEK_SET) != 0) return laisser_pour(texte_errno(errno));
        LecteurDescripteur lecteur(m.copie.fd(), m.etat.octets > taille_bloc,
                                   Droits::depuis(m.mode, lot_.mode_dossier));
        auto resultat =
            s_.destination_.envoyer_fichier(m.relatif, lecteur, m.etat.date_modif, m.etat.octets, s_.progression_);
        if (auto* hash = std::get_if<std::string>(&resultat)) {
            m.empreinte = std::move(*hash);
            envoyes += m.etat.octets;
            continue;
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        if (erreur.genre == ErreurTransfert::Genre::Fatale) return erreur.texte;
        if (erreur.genre == ErreurTransfert::Genre::Annule) return std::string(texte_transfert_annule);
        // The work copy itself failed: nothing of the group is kept.
        return laisser_pour(erreur.texte);
    }
    retirer_autres();
    garder_issues();
    return std::nullopt;
}

std::optional<std::string> StockageGroupes::stocker(Lot& lot, std::size_t debut, std::size_t nombre) {
    return Groupe(*this, lot, debut, nombre).stocker();
}

Resultat<Descripteur> StockageGroupes::copie_de_travail() {
    int travail = -1;
    {
        const std::lock_guard garde(verrou_travail_);
        if (!travail_fd_.valide())
            travail_fd_ = Descripteur(::open(travail_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!travail_fd_.valide()) return echec(texte_errno(errno));
        travail = travail_fd_.fd();
    }
    int fd = ::openat(travail, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a name, removed at once.
        const std::string nom = "groupe-" + std::to_string(copies_.fetch_add(1));
        fd = ::openat(travail, nom.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::unlinkat(travail, nom.c_str(), 0);
    }
    if (fd < 0) return echec(texte_errno(errno));
    return Descripteur(fd);
}

}  // namespace bv::capture
