// The batches of a restore: the files of one walked folder handed to the
// workers in lots, each lot copied by one worker, and what came of it taken
// back on the restore's thread in the order the lots were handed out.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <span>

#include "commun/atelier.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "elements/logiciel.hpp"
#include "restauration/copie_interne.hpp"

namespace bv::copie {

namespace fs = std::filesystem;

// Files of one folder copied in order by one worker, with what came of them.
struct LotRestaure {
    std::shared_ptr<const DossiersLot> dossiers;
    std::vector<FichierLot> fichiers;
    // Its place in the order lots are handed out, and the step it belongs to.
    std::uint64_t rang = 0;
    std::shared_ptr<const std::string> etape;

    Bilan bilan;
    std::uint64_t traites = 0;
    bool interrompu = false;
    // Control keys of the files set aside.
    std::vector<std::string> mis_a_part;
    // The folder on the way refused for what it is, with the files that stay.
    std::optional<DossierRefuse> refuse;
};

namespace {

// Files from this size on are a worker's task on their own, so that two of them
// are copied side by side: looked for in a folder of a few files (where large
// ones are kept), not among many small ones, whose sizes only the workers read.
constexpr std::uint64_t gros_fichier = 4u << 20;
constexpr std::size_t petit_dossier = 16;
// The most files of a larger folder in one worker's task.
constexpr std::size_t fichiers_par_lot = 64;

// The folder of the lot's way that `erreur` says a judge refused for what it is
// ("Dossier refusé : {folders} {why}", or another account's), or that is a
// link, with why and where the files bound for it are stored; nothing for any
// other failure.
std::optional<DossierRefuse> dossier_refuse(const DossiersLot& d, std::string_view erreur) {
    static constexpr std::pair<std::string_view, std::string_view> refus_entiers[] = {
        {"Dossier personnel d'un autre compte refusé : ", "est le dossier personnel d'un autre compte"},
        {"Dossier d'un autre compte refusé : ", "appartient à un autre compte"},
        {debut_lien_refuse, "est un lien symbolique, qui n'est pas suivi"},
    };
    const auto noms = noms_du_chemin(fs::path(d.dessous));
    std::string chemin;
    for (std::size_t i = 0; i < noms.size(); ++i) {
        chemin += (i ? "/" : "") + noms[i];
        const std::string texte = utf8_avec_remplacement(chemin);
        std::optional<std::string> pourquoi;
        const std::string refuse = std::string(debut_dossier_refuse) + texte + " ";
        if (erreur.starts_with(refuse)) pourquoi = std::string(erreur.substr(refuse.size()));
        for (const auto& [debut, raison] : refus_entiers)
            if (erreur == std::string(debut) + texte) pourquoi = std::string(raison);
        if (!pourquoi) continue;
        // The folder refused, and its files, so many names above the lot's.
        const std::size_t dessus = noms.size() - 1 - i;
        fs::path lieu = normalise_sans_barre_finale(d.affiche), source = normalise_sans_barre_finale(d.source);
        for (std::size_t k = 0; k < dessus; ++k) lieu = lieu.parent_path();
        for (std::size_t k = 0; k < std::min(dessus, d.profondeur); ++k) source = source.parent_path();
        return DossierRefuse{std::move(lieu), std::move(*pourquoi), std::move(source), 0,
                             erreur.starts_with(debut_lien_refuse)};
    }
    return std::nullopt;
}

// The stored file `nom` of the lot's source folder is already, unchanged, the
// file `final` of the open folder `dossier`; its size then counts as done.
bool deja_identique(const DossiersLot& d, const std::string& nom, int dossier, const std::string& final,
                    Progression& p) {
    auto source = ouvrir_sous_fd(d.source_fd.fd(), nom, Ouverture::Fichier);
    struct stat st {};
    return source && ::fstat(source->fd(), &st) == 0 && deja_en_place_inchange(dossier, final, st, p);
}

// What comes of the file `f` of the lot, open as `source` of status `st`,
// bound for the folder `dossier` found already there: nothing when it goes
// into it (Windows would not run it); `Saute` when an earlier restore left it
// there unchanged; else it goes to the same place below the lot's `a_part`,
// is listed there, and that copy's outcome.
std::optional<ResultatCopie> mettre_a_part(const ContexteCopie& contexte, LotRestaure& lot,
                                           const FichierLot& f, int source, const struct stat& st,
                                           const fs::path& chemin_source, int dossier) {
    const DossiersLot& d = *lot.dossiers;
    if (!nom_de_logiciel(f.final, Sortes::Executables) && !debut_de_programme(source)) return std::nullopt;
    if (deja_en_place_inchange(dossier, f.final, st, contexte.progression())) return ResultatCopie::Saute;
    auto chaine = d.a_part->du_fil();
    auto a_part = chaine ? (*chaine)->dossier(d.dessous_a_part, true, Droits::depuis(0, d.mode).dossier)
                         : Resultat<int>(echec(chaine.erreur()));
    if (!a_part) {
        lot.bilan.lignes.push_back(remplir("{} : {}", {texte_chemin(d.affiche_a_part), a_part.erreur()}));
        lot.bilan.non_copies.push_back(f.cle);
        return ResultatCopie::Echec;
    }
    const auto r = copier_ouvert(contexte, lot.bilan, source, st, chemin_source, f.cle, *a_part,
                                 contexte.a_donner(**chaine), d.affiche_a_part, f.final, false,
                                 (*chaine)->dernier_fait_ici());
    if (r == ResultatCopie::Traite || r == ResultatCopie::Saute) lot.mis_a_part.push_back(f.cle);
    return r;
}

// On a worker.
void copier_lot(const ContexteCopie& contexte, EcrituresParFil* ecritures, LotRestaure& lot, bool ecraser) {
    const Progression& p = contexte.progression();
    const DossiersLot& d = *lot.dossiers;
    std::optional<std::string> erreur = d.erreur;
    int cible = -1;
    Don don;
    bool neuf = false;
    // A folder not to be written into, open: only to see what is there already.
    int refuse = -1;
    if (!erreur) {
        // The destination folders are made and opened here, by the workers: the
        // walk only lists, and making thousands of folders is spread like the files.
        auto chaine = ecritures->du_fil();
        auto fd = chaine ? (*chaine)->dossier(d.dessous, true, Droits::depuis(0, d.mode).dossier)
                         : Resultat<int>(echec(chaine.erreur()));
        if (fd) {
            cible = *fd;
            don = contexte.a_donner(**chaine);
            neuf = (*chaine)->dernier_fait_ici();
        } else
            erreur = remplir("{} : {}", {texte_chemin(d.affiche), fd.erreur()});
        if (!fd && chaine) refuse = (*chaine)->ouvert_malgre_refus();
        if (!fd) lot.refuse = dossier_refuse(d, fd.erreur());
    } else if (d.refuse) {
        lot.refuse = d.refuse;
    }
    CopiesEnCours::Tache tache(contexte.en_cours(), lot.rang, lot.etape);
    // One file; false when the user cancelled.
    const auto un = [&](const FichierLot& f) {
        // A folder of the stored path moved away: nothing more of it follows.
        if (d.lieu && d.lieu->deplace->load()) {
            lot.bilan.non_copies.push_back(f.cle);
            return true;
        }
        // A second restore finds its own files where it may no longer write.
        if (refuse >= 0 && deja_identique(d, f.nom.native(), refuse, f.final, contexte.progression())) return true;
        if (erreur) {
            // Said once for the folder; each of its files is listed.
            if (!d.erreur_dite.exchange(true)) lot.bilan.lignes.push_back(*erreur);
            lot.bilan.non_copies.push_back(f.cle);
            if (lot.refuse) ++lot.refuse->fichiers;
            return true;
        }
        const fs::path chemin_source = d.source / f.nom;
        struct stat st {};
        auto ouvert = ouvrir_sous_fd(d.source_fd.fd(), f.nom.native(), Ouverture::Fichier, &st);
        if (!ouvert) {
            lot.bilan.lignes.push_back(remplir("{} : {}", {texte_chemin(chemin_source), ouvert.erreur()}));
            lot.bilan.non_copies.push_back(f.cle);
            return true;
        }
        if (d.a_part && !neuf) {
            // Into a folder already there, what Windows would run goes aside,
            // unless an earlier restore left it there unchanged.
            const auto a_part = mettre_a_part(contexte, lot, f, ouvert->fd(), st, chemin_source, cible);
            if (a_part == ResultatCopie::Interrompu) return false;
            if (a_part) return true;
        }
        const auto r = copier_ouvert(contexte, lot.bilan, ouvert->fd(), st, chemin_source, f.cle, cible, don, d.affiche,
                                     f.final, ecraser, neuf, d.lieu ? &*d.lieu : nullptr, d.noms.get());
        if (r == ResultatCopie::Interrompu) return false;
        if (r == ResultatCopie::Traite) ++lot.traites;
        return true;
    };
    // A database and its journals, into a folder that may be written into;
    // nothing when they are to be handled one by one (a file Windows would
    // run among them goes aside alone). False when the user cancelled.
    const auto groupe = [&](std::span<const FichierLot> membres) -> std::optional<bool> {
        std::vector<Descripteur> ouverts;
        std::vector<MembreGroupe> copies;
        for (const auto& f : membres) {
            const fs::path chemin_source = d.source / f.nom;
            struct stat st {};
            auto ouvert = ouvrir_sous_fd(d.source_fd.fd(), f.nom.native(), Ouverture::Fichier, &st);
            if (!ouvert) {
                lot.bilan.lignes.push_back(remplir("{} : {}", {texte_chemin(chemin_source), ouvert.erreur()}));
                for (const auto& m : membres) lot.bilan.non_copies.push_back(m.cle);
                return true;
            }
            if (d.a_part && !neuf && (nom_de_logiciel(f.final, Sortes::Executables) || debut_de_programme(ouvert->fd())))
                return std::nullopt;
            copies.push_back({ouvert->fd(), st, chemin_source, f.cle, f.final});
            ouverts.push_back(std::move(*ouvert));
        }
        const auto r = copier_groupe(contexte, lot.bilan, copies, cible, don, d.affiche, d.lieu ? &*d.lieu : nullptr,
                                     membres.front().final);
        if (r == ResultatCopie::Interrompu) return false;
        if (r == ResultatCopie::Traite) lot.traites += membres.size();
        return true;
    };
    const std::span<const FichierLot> fichiers(lot.fichiers);
    for (std::size_t i = 0; i < fichiers.size();) {
        const std::size_t n = std::max<std::size_t>(fichiers[i].groupe, 1);
        if (p.annuler.load()) {
            lot.interrompu = true;
            return;
        }
        tache.fichier(fichiers[i].cle);
        const auto membres = fichiers.subspan(i, std::min(n, fichiers.size() - i));
        i += membres.size();
        if (const std::string& manque = membres.front().manque; !manque.empty()) {
            // Without one of them the others are another state: none goes in place.
            for (const auto& f : membres) {
                lot.bilan.lignes.push_back(
                    remplir("{} : non copié : une base de données et ses journaux vont en place ensemble, et {} "
                            "n'est pas dans le dossier de migration",
                            {texte_chemin(d.affiche / f.final), manque}));
                lot.bilan.non_copies.push_back(f.cle);
            }
            continue;
        }
        std::optional<bool> suite;
        if (membres.size() > 1 && !erreur && !(d.lieu && d.lieu->deplace->load())) suite = groupe(membres);
        if (!suite) {
            suite = true;
            for (const auto& f : membres) suite = *suite && un(f);
        }
        if (!*suite) {
            lot.interrompu = true;
            return;
        }
    }
}

// On the restore's thread, in walk order.
void reprendre_lot(ContexteCopie& contexte, LotRestaure& lot, IssueEntree& issue, std::string_view stockage) {
    issue.nombre += lot.traites;
    for (const auto& cle : lot.mis_a_part) issue.mis_a_part.push_back(cle.substr(stockage.size() + 1));
    issue.non_copies += lot.bilan.non_copies.size();
    if (lot.refuse && lot.refuse->fichiers) {
        auto& refuses = issue.refuses;
        const auto meme = std::find_if(refuses.begin(), refuses.end(),
                                       [&](const DossierRefuse& r) { return r.lieu == lot.refuse->lieu; });
        if (meme == refuses.end())
            refuses.push_back(std::move(*lot.refuse));
        else
            meme->fichiers += lot.refuse->fichiers;
    }
    lot.bilan.ajouter_a(contexte);
}

}  // namespace

LotsDuDossier::LotsDuDossier(ContexteCopie& contexte, std::shared_ptr<const DossiersLot> dossiers,
                             std::shared_ptr<EcrituresParFil> ecritures, bool ecraser,
                             std::shared_ptr<IssueEntree> issue, std::string_view stockage, bool seul,
                             std::size_t fichiers)
    : contexte_(contexte),
      dossiers_(std::move(dossiers)),
      ecritures_(std::move(ecritures)),
      ecraser_(ecraser),
      issue_(std::move(issue)),
      stockage_(stockage),
      seul_(seul),
      mesure_(!seul && fichiers <= petit_dossier) {}

bool LotsDuDossier::confier(std::shared_ptr<LotRestaure> lot) {
    ContexteCopie& contexte = contexte_;
    return contexte.atelier().soumettre(
        [&contexte, ecritures = ecritures_, lot, ecraser = ecraser_] {
            copier_lot(contexte, ecritures.get(), *lot, ecraser);
        },
        [&contexte, issue = issue_, lot, stockage = stockage_] {
            reprendre_lot(contexte, *lot, *issue, stockage);
            return !lot->interrompu;
        });
}

std::shared_ptr<LotRestaure> LotsDuDossier::nouveau(std::shared_ptr<const DossiersLot> dossiers) const {
    auto lot = std::make_shared<LotRestaure>();
    lot->dossiers = std::move(dossiers);
    lot->rang = contexte_.prochain_rang();
    lot->etape = contexte_.en_cours().etape_courante();
    return lot;
}

bool LotsDuDossier::ajouter(FichierLot fichier,
                            const std::function<std::uint64_t(const std::filesystem::path&)>& taille) {
    const bool gros = mesure_ && taille(fichier.nom) >= gros_fichier;
    if (lot_ && (gros || (!seul_ && lot_->fichiers.size() >= fichiers_par_lot)) && !fermer()) return false;
    if (!lot_) lot_ = nouveau(dossiers_);
    lot_->fichiers.push_back(std::move(fichier));
    return !gros || fermer();
}

bool LotsDuDossier::ajouter_groupe(std::vector<FichierLot> membres) {
    // The whole group in one lot; a folder copied whole stays in one.
    if (lot_ && !seul_ && lot_->fichiers.size() + membres.size() > fichiers_par_lot && !fermer()) return false;
    if (!lot_) lot_ = nouveau(dossiers_);
    membres.front().groupe = membres.size();
    for (auto& f : membres) lot_->fichiers.push_back(std::move(f));
    return true;
}

bool LotsDuDossier::refuser(std::shared_ptr<const DossiersLot> refuse, FichierLot fichier) {
    if (!fermer()) return false;
    auto lot = nouveau(std::move(refuse));
    lot->fichiers.push_back(std::move(fichier));
    return confier(std::move(lot));
}

bool LotsDuDossier::fermer() { return !lot_ || confier(std::exchange(lot_, {})); }

}  // namespace bv::copie
