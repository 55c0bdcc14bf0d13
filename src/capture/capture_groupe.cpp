// A database and the journals beside it stored as one state: copied together,
// checked together, and stored together or left out together.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "capture/capture_interne.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view texte_groupe =
    "non copié : une base de données et ses journaux se copient ensemble, et {} ne l'a pas été";

// The journals the group's database does not have, each named as `nom`
// names a file of the lot: its raw name, or its stored path.
template <typename Nom>
std::vector<std::string> journaux_manquants(const Lot& lot, std::size_t debut, std::size_t nombre, Nom nom) {
    std::vector<std::string> absents;
    for (const auto suffixe : suffixes_journal) {
        std::string journal = nom(lot.fichiers[debut]) + std::string(suffixe);
        bool present = false;
        for (std::size_t k = 1; k < nombre; ++k) present |= nom(lot.fichiers[debut + k]) == journal;
        if (!present) absents.push_back(std::move(journal));
    }
    return absents;
}
std::vector<std::string> journaux_absents(const Lot& lot, std::size_t debut, std::size_t nombre) {
    return journaux_manquants(lot, debut, nombre,
                              [](const EntreeArbre& f) -> const std::string& { return f.chemin_absolu.native(); });
}
std::vector<std::string> journaux_stockes_absents(const Lot& lot, std::size_t debut, std::size_t nombre) {
    return journaux_manquants(lot, debut, nombre, [](const EntreeArbre& f) -> const std::string& { return f.relatif; });
}

}  // namespace

// A private file of the work folder, gone once closed.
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

// Copies every member of the group into the work folder, then checks them
// all again: `stable` when none changed meanwhile, nor did the journals
// beside the database (none came, none went). `refusee` names the member
// in `fautif` with its line in `ligne`.
Capture::Photo Capture::photographier(const Lot& lot, std::size_t debut, std::size_t nombre,
                                      std::vector<Membre>& membres, std::size_t& fautif, std::string& ligne,
                                      bool& export_laisse) {
    const int dossier = lot.fichiers[debut].dossier;
    std::unique_ptr<char[]> tampon(new char[taille_bloc]);
    membres.clear();
    membres.resize(nombre);
    const auto refuser = [&](std::size_t k, std::string_view texte) {
        fautif = k;
        ligne = ligne_non_copie(lot.fichiers[debut + k].relatif, texte);
        return Photo::refusee;
    };
    for (std::size_t k = 0; k < nombre; ++k) {
        const std::string& nom = lot.fichiers[debut + k].chemin_absolu.native();
        Membre& m = membres[k];
        m.source = Descripteur(sans_interruption([&] {
            return ::openat(dossier, nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        }));
        // A journal gone since the walk: the database moved on.
        if (!m.source.valide()) return errno == ENOENT ? Photo::modifiee : refuser(k, texte_errno(errno));
        struct stat st {};
        if (::fstat(m.source.fd(), &st) != 0) return refuser(k, texte_errno(errno));
        if (!S_ISREG(st.st_mode)) return refuser(k, texte_pas_un_fichier);
        if (exports_.contient(identite_de(st))) return refuser(k, texte_export_clair);
        m.etat = EtatSource::de(st);
        m.mode = st.st_mode & 07777;
        auto copie = copie_de_travail();
        if (!copie) return refuser(k, remplir("copie de travail impossible : {}", {copie.erreur()}));
        m.copie = std::move(*copie);
        LecteurDescripteur lecteur(m.source.fd());
        std::uint64_t lus = 0;
        while (lus < m.etat.octets) {
            auto lu = lecteur.lire(tampon.get(),
                                   static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, m.etat.octets - lus)));
            if (!lu) return refuser(k, lu.erreur().starts_with(marque_verrou) ? std::string(texte_verrou) : lu.erreur());
            if (*lu == 0) return Photo::modifiee;
            if (lus == 0 && entete_export_mots_de_passe(std::string_view(tampon.get(), *lu))) {
                export_laisse = true;
                return refuser(k, texte_export_clair);
            }
            if (!ecrire_tout(m.copie.fd(), tampon.get(), *lu))
                return refuser(k, remplir("copie de travail impossible : {}", {texte_errno(errno)}));
            lus += *lu;
        }
    }
    // All together: each still as copied, under its own name, and no other journal.
    for (std::size_t k = 0; k < nombre; ++k) {
        struct stat st {}, nomme {};
        const std::string& nom = lot.fichiers[debut + k].chemin_absolu.native();
        if (::fstat(membres[k].source.fd(), &st) != 0 || !membres[k].etat.meme_etat(st) ||
            ::fstatat(dossier, nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0 ||
            identite_de(nomme) != membres[k].etat.identite)
            return Photo::modifiee;
    }
    for (const auto& journal : journaux_absents(lot, debut, nombre)) {
        struct stat st {};
        if (::fstatat(dossier, journal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return Photo::modifiee;
    }
    return Photo::stable;
}

// A database and the journals beside it, on a worker: stored as one state or
// not at all, on either road. Already stored whole, it is kept; copied while
// a program writes it, it is copied again as it then stands, or left out
// together. The text that ends the run, if any.
std::optional<std::string> Capture::stocker_groupe(Lot& lot, std::size_t debut, std::size_t nombre) {
    const auto entree = [&](std::size_t k) -> const EntreeArbre& { return lot.fichiers[debut + k]; };
    const auto issue = [&](std::size_t k) -> Lot::Issue& { return lot.issues[debut + k]; };
    // Every member but `fautif` is left out for it.
    const auto tous_laisses = [&](std::size_t fautif, std::string ligne) {
        for (std::size_t k = 0; k < nombre; ++k)
            issue(k).ligne = k == fautif ? ligne
                                         : ligne_non_copie(entree(k).relatif,
                                                           remplir(texte_groupe, {entree(fautif).relatif}));
    };
    // What an earlier capture stored of the group goes: it would lie beside another state.
    const auto retirer_tout = [&] {
        for (std::size_t k = 0; k < nombre; ++k) destination_.retirer(entree(k).relatif);
        for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
    };
    for (std::size_t k = 0; k < nombre; ++k)
        if (!lot.refus[debut + k].empty()) {
            tous_laisses(k, std::move(lot.refus[debut + k]));
            return std::nullopt;
        }

    std::vector<std::optional<std::string>> deja(nombre);
    bool tous_deja = true;
    for (std::size_t k = 0; k < nombre && tous_deja; ++k)
        tous_deja = (deja[k] = destination_.empreinte_existante(entree(k).relatif, entree(k).octets,
                                                                entree(k).date_modif))
                        .has_value();
    if (tous_deja) {
        for (std::size_t k = 0; k < nombre; ++k) {
            if (!annule()) progression_.fait.fetch_add(entree(k).octets);
            issue(k).empreinte = std::move(deja[k]);
            issue(k).octets = entree(k).octets;
        }
        for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
        return std::nullopt;
    }

    std::vector<Membre> membres;
    for (int copie = 1;; ++copie) {
        std::size_t fautif = 0;
        std::string ligne;
        bool export_laisse = false;
        const Photo photo = photographier(lot, debut, nombre, membres, fautif, ligne, export_laisse);
        if (photo == Photo::refusee) {
            tous_laisses(fautif, std::move(ligne));
            issue(fautif).export_laisse = export_laisse;
            retirer_tout();
            return std::nullopt;
        }
        if (photo == Photo::stable) break;
        if (copie == copies_max) {
            for (std::size_t k = 0; k < nombre; ++k)
                issue(k).ligne = ligne_non_copie(entree(k).relatif, texte_modifie);
            retirer_tout();
            return std::nullopt;
        }
        std::this_thread::sleep_for(pause_entre_copies);
        if (annule()) return std::string(texte_transfert_annule);
    }

    // The copies no longer move: sent as the sources were, together.
    std::uint64_t envoyes = 0;
    for (std::size_t k = 0; k < nombre; ++k) {
        Membre& m = membres[k];
        if (m.etat.octets > entree(k).octets) prevoir(m.etat.octets - entree(k).octets);
        if (::lseek(m.copie.fd(), 0, SEEK_SET) != 0) {
            tous_laisses(k, ligne_non_copie(entree(k).relatif, texte_errno(errno)));
            progression_.fait.fetch_sub(envoyes);
            retirer_tout();
            return std::nullopt;
        }
        LecteurDescripteur lecteur(m.copie.fd(), m.etat.octets > taille_bloc, Droits::depuis(m.mode, lot.mode_dossier));
        auto resultat =
            destination_.envoyer_fichier(entree(k).relatif, lecteur, m.etat.date_modif, m.etat.octets, progression_);
        if (auto* hash = std::get_if<std::string>(&resultat)) {
            issue(k).empreinte = std::move(*hash);
            issue(k).octets = m.etat.octets;
            envoyes += m.etat.octets;
            continue;
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        if (erreur.genre == ErreurTransfert::Genre::Fatale) return erreur.texte;
        if (erreur.genre == ErreurTransfert::Genre::Annule) return std::string(texte_transfert_annule);
        // The work copy itself failed: nothing of the group is kept.
        tous_laisses(k, ligne_non_copie(entree(k).relatif, erreur.texte));
        for (std::size_t j = 0; j < k; ++j) issue(j).empreinte.reset();
        progression_.fait.fetch_sub(envoyes);
        retirer_tout();
        return std::nullopt;
    }
    for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
    return std::nullopt;
}

}  // namespace bv::capture
