#include "capture/capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "capture/fichiers_reglages.hpp"
#include "capture/prelecture.hpp"
#include "commun/arborescence.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

constexpr std::string_view marque_verrou = "VERROU:";
constexpr std::string_view texte_verrou =
    "fichier ouvert par un programme (fermez-le, ou cochez la copie par cliché)";
constexpr std::string_view texte_doublon =
    "non copié : un autre fichier de la capture est déjà enregistré sous ce nom";
constexpr std::string_view texte_non_copie = "non copié";
constexpr std::string_view texte_pas_un_fichier = "n'est pas un fichier";
constexpr std::size_t erreurs_max = 500;
constexpr std::size_t en_ligne_max = 500;

bool est_fichier_regulier(const std::filesystem::path& chemin) {
    struct stat st {};
    return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Resultat<std::string> lire_tout(const std::filesystem::path& chemin) {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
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
            ::close(fd);
            return echec(lu.erreur());
        }
        contenu.resize(deja + *lu);
        if (*lu == 0) break;
    }
    ::close(fd);
    return contenu;
}

// A source file, opened from its folder's descriptor. Without blocking, so that
// a pipe put in place of the file cannot hold the capture, and only a regular
// file is read.
Resultat<Descripteur> ouvrir_source(const FichierACopier& entree) {
    const int drapeaux = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (entree.refuser_lien ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = ::openat(entree.dossier, entree.source.c_str(), drapeaux);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return echec(texte_errno(errno));
    Descripteur fichier(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return echec(texte_errno(errno));
    if (!S_ISREG(st.st_mode)) return echec(std::string(texte_pas_un_fichier));
    if (const int f = ::fcntl(fd, F_GETFL); f >= 0) ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
    return fichier;
}

// The state of one run; each method's error ends the run with its text.
class Capture {
public:
    Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
            const std::filesystem::path& travail)
        : options_(options), destination_(destination), progression_(progression), travail_(travail) {}

    ResultatCapture executer() {
        if (auto debut = commencer(); !debut) return echec(debut.erreur());
        for (const Element& element : options_.elements)
            if (auto ok = capturer_element(element); !ok) return echec(ok.erreur());
        if (auto ok = capturer_mots_de_passe(); !ok) return echec(ok.erreur());
        return terminer();
    }

private:
    bool annule() const { return progression_.annuler.load(); }

    Statut commencer() {
        manifeste_.app = "Brenvik Vodezevur";
        manifeste_.format = 2;
        manifeste_.version = "3.0.0";
        manifeste_.mode = options_.mode;
        manifeste_.date = date_locale("%Y-%m-%dT%H:%M:%S");
        manifeste_.pc = nom_ordinateur();
        manifeste_.profil = texte_chemin(options_.dossier_profil);
        manifeste_.utilisateur = nom_de_fichier(options_.dossier_profil);
        manifeste_.client = options_.client;
        manifeste_.tech = options_.technicien;
        manifeste_.nettoyage = options_.octets_liberes;
        manifeste_.vss = options_.cliche_windows;
        if (options_.code) {
            auto temoin = creer_temoin(*options_.code);
            if (!temoin) return echec(temoin.erreur());
            manifeste_.temoin = std::move(*temoin);
        }
        return {};
    }

    Statut capturer_element(const Element& element) {
        if (annule()) return echec(std::string(texte_transfert_annule));
        progression_.definir_etape(element.nom);

        ManElement man{element.id, element.cat, element.nom, 0, 0, element.note, element.origine, {}, {}};
        for (const auto& source : element.sources) man.prefixes.push_back(source.stockage);

        std::vector<FichierACopier> generes;
        if (element.special) {
            auto produits = produire_fichiers_reglages(element, travail_, options_);
            if (!produits) {
                progression_.journaliser(remplir("{} : {}", {element.nom, produits.erreur()}));
            } else {
                for (auto& g : *produits) {
                    const auto [taille, date] = taille_et_date_modif(g.local);
                    generes.push_back({std::move(g.local), std::move(g.stockage), taille, date, false});
                }
            }
        }
        if (auto ok = capturer_lot(generes, man); !ok) return ok;
        for (const auto& source : element.sources)
            if (auto ok = capturer_source(element, source, man); !ok) return ok;
        manifeste_.elements.push_back(std::move(man));
        return {};
    }

    // Files stored in their order, the next ones read ahead meanwhile.
    Statut capturer_lot(const std::vector<FichierACopier>& lot, ManElement& man) {
        if (lot.empty()) return {};
        Prelecture prelecture(lot);
        for (std::size_t i = 0; i < lot.size(); ++i) {
            prelecture.avancer(i);
            if (auto ok = capturer_fichier(lot[i], man, prelecture); !ok) return ok;
        }
        return {};
    }

    // A folder is stored as it is walked, folder by folder: the profile's file list
    // is never held whole, and each file is opened from its folder's descriptor,
    // never by a path that a folder swapped for a link could lead elsewhere.
    Statut capturer_source(const Element& element, const SourceElement& source, ManElement& man) {
        if (est_fichier_regulier(source.chemin)) {
            const auto [taille, date] = taille_et_date_modif(source.chemin);
            return capturer_lot({{source.chemin, source.stockage, taille, date, false}}, man);
        }
        const int fd = ::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A missing source is an element with nothing to store, not a failure.
            if (errno != ENOENT && errno != ENOTDIR)
                progression_.journaliser(remplir("{} : {}", {source.stockage, texte_errno(errno)}));
            return {};
        }
        const Descripteur racine(fd);
        Statut statut;
        std::vector<FichierACopier> lot;
        const bool complet = parcourir_dossiers(
            racine.fd(), element.exclusions, &progression_.annuler,
            [&](const DossierVu& dossier, std::vector<FichierVu>& fichiers) {
                lot.clear();
                for (auto& f : fichiers)
                    lot.push_back({std::move(f.nom), source.stockage + "/" + f.relatif, f.octets, f.date_modif, true,
                                   dossier.fd});
                statut = capturer_lot(lot, man);
                return statut.ok();
            },
            [&](const std::string& relatif, const std::string& erreur) {
                progression_.journaliser(
                    remplir("{} : {}", {relatif.empty() ? source.stockage : source.stockage + "/" + relatif, erreur}));
            });
        if (!statut) return statut;
        // A cancel stops the walk early: what was walked must not be recorded as
        // the element's whole content.
        if (!complet || annule()) return echec(std::string(texte_transfert_annule));
        return {};
    }

    void compter(const FichierACopier& entree, const std::string& empreinte, ManElement& man) {
        controle_.ajouter(entree.relatif, empreinte);
        ++man.fichiers;
        man.taille += entree.taille;
    }

    void noter_non_copie(const std::string& relatif, std::string_view raison) {
        while (commence_par(raison, marque_verrou)) raison.remove_prefix(marque_verrou.size());
        progression_.journaliser(remplir("{} : {}", {relatif, raison}));
        non_copies_.insert(relatif);
    }

    Statut capturer_fichier(const FichierACopier& entree, ManElement& man, Prelecture& prelecture) {
        if (annule()) return echec(std::string(texte_transfert_annule));
        progression_.definir_detail(entree.relatif);

        // Two names that differ only in bytes that are not UTF-8 can become the
        // same text: the second would overwrite the first at the destination.
        if (controle_.contient(entree.relatif) || non_copies_.contains(entree.relatif)) {
            progression_.journaliser(remplir("{} : {}", {entree.relatif, texte_doublon}));
            return {};
        }
        // A path the new PC would refuse must not end a transfer, and a folder
        // capture must hold the same files as a network one.
        if (auto recu = normaliser_chemin_recu(entree.relatif); !recu) {
            progression_.journaliser(remplir("{} ({})", {recu.erreur(), texte_non_copie}));
            non_copies_.insert(entree.relatif);
            return {};
        }

        auto empreinte = destination_.empreinte_existante(entree.relatif, entree.taille, entree.date_modif);
        prelecture.signaler_reprise(empreinte.has_value());
        if (empreinte) {
            if (!annule()) progression_.fait.fetch_add(entree.taille);
            compter(entree, *empreinte, man);
            return {};
        }

        auto ouvert = ouvrir_source(entree);
        if (!ouvert) {
            noter_non_copie(entree.relatif, ouvert.erreur());
            return {};
        }
        const int fd = ouvert->fd();
        if (entree.taille > taille_bloc) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        LecteurDescripteur lecteur(fd);
        auto resultat =
            destination_.envoyer_fichier(entree.relatif, lecteur, entree.date_modif, entree.taille, progression_);

        if (auto* empreinte = std::get_if<std::string>(&resultat)) {
            compter(entree, *empreinte, man);
            return {};
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        switch (erreur.genre) {
            case ErreurTransfert::Genre::Source:
                noter_non_copie(entree.relatif,
                                commence_par(erreur.texte, marque_verrou) ? texte_verrou : erreur.texte);
                return {};
            case ErreurTransfert::Genre::Fatale: return echec(erreur.texte);
            case ErreurTransfert::Genre::Annule: break;
        }
        return echec(std::string(texte_transfert_annule));
    }

    Statut capturer_mots_de_passe() {
        if (!options_.code) return {};
        for (const auto& [id, chemin_csv] : options_.fichiers_mots_de_passe) {
            progression_.definir_etape(remplir("Mots de passe — {}", {id}));
            // The id names the stored file: it must not lead out of the folder.
            if (auto sur = verifier_relatif(id); !sur) {
                progression_.journaliser(remplir("Mots de passe {} : {}", {id, sur.erreur()}));
                continue;
            }
            auto clair = lire_tout(chemin_csv);
            if (!clair) {
                progression_.journaliser(remplir("Mots de passe {} : {}", {id, clair.erreur()}));
                continue;
            }
            auto chiffre = chiffrer(*options_.code, *clair);
            sodium_memzero(clair->data(), clair->size());
            if (!chiffre) return echec(chiffre.erreur());
            if (auto ok = destination_.ecrire_contenu(remplir("secrets/motsdepasse/{}.csv.chiffre", {id}), *chiffre);
                !ok)
                return ok;
            manifeste_.mots_de_passe.push_back(id);
            if (options_.effacer_exports_clairs) {
                std::error_code ignore;
                std::filesystem::remove(chemin_csv, ignore);
            }
        }
        return {};
    }

    ResultatCapture terminer() {
        manifeste_.erreurs = progression_.premieres_lignes(erreurs_max);
        if (auto ok = destination_.ecrire_contenu("controle.json", controle_.texte()); !ok)
            return echec(ok.erreur());
        if (auto ok = destination_.ecrire_contenu("manifest.json", texte_manifeste(manifeste_)); !ok)
            return echec(ok.erreur());
        auto abimes = destination_.terminer();
        if (!abimes) return echec(abimes.erreur());
        return RapportCapture{std::move(manifeste_), std::move(*abimes), 0};
    }

    const OptionsCapture& options_;
    Destination& destination_;
    Progression& progression_;
    const std::filesystem::path& travail_;
    Manifeste manifeste_;
    TableControle controle_;
    // Relative paths met but not stored, so that a later namesake is not stored either.
    std::unordered_set<std::string> non_copies_;
};

}  // namespace

ResultatCapture capturer_selection(const OptionsCapture& options, Destination& destination, Progression& progression,
                                   const std::filesystem::path& travail) {
    return Capture(options, destination, progression, travail).executer();
}

}  // namespace bv
