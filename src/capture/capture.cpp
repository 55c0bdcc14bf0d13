// The capture's run: the elements in order, the names of their files claimed as
// the walk hands them out in lots, the lots given to the storing's workers and
// what came of them taken back in the order they were handed out, then the
// site-password exports sealed, the control table and the manifest written.
// The walk (capture_parcours.cpp), the storing (capture_stockage.cpp) and the
// database groups (capture_groupe.cpp) own their state: this run tells them
// only what lot_interne.hpp says.

#include "capture/capture.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "capture/exports_interne.hpp"
#include "capture/fichiers_reglages.hpp"
#include "capture/lot_interne.hpp"
#include "capture/parcours_interne.hpp"
#include "capture/stockage_interne.hpp"
#include "commun/affichage.hpp"
#include "commun/atelier.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "commun/version.hpp"
#include "modele/manifeste.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace capture {

namespace {

// Tasks handed out ahead of the one taken back: enough to keep every worker busy
// behind a large file, few enough that open folders and file lists stay bounded.
constexpr std::size_t lots_par_ouvrier = 16;
constexpr std::size_t erreurs_max = 500;
constexpr std::string_view texte_doublon =
    "non copié : un autre fichier de la capture est déjà enregistré sous ce nom";
constexpr std::string_view texte_non_copie = "non copié";

// One run; each step's error ends it with its text.
class Capture final : public Remise {
public:
    Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
            const std::filesystem::path& travail);

    ResultatCapture executer();

    // The walk's lots, and the settings steps' files.
    Statut confier(Lot lot) override;
    Statut attendre() override;

private:
    Statut commencer();
    Statut capturer_element(const Element& element);
    // On the run's thread, in the order lots were handed out: what the lot's
    // files came to, counted for the element `e`; false when it ended the run.
    bool reprendre(Lot& lot, std::size_t e);
    ResultatCapture terminer();

    const OptionsCapture& options_;
    Destination& destination_;
    Progression& progression_;
    const std::filesystem::path& travail_;
    const ExportsClairs exports_;
    Manifeste manifeste_;
    // Every relative path handed out, stored or not, is taken in it at once, so
    // that a later namesake is not stored; only the stored ones get their hash.
    TableControle controle_;
    std::vector<Mesure> mesures_;
    BilanExports bilan_;
    // Why the run ended, set by the lot taken back that ended it.
    Statut statut_;
    // What the workers are copying now, for the step and the detail.
    CopiesEnCours en_cours_{progression_};
    std::uint64_t rangs_ = 0;
    Prevision prevision_{progression_};
    // The workers that store the lots: with one, the lots are stored one after
    // the other, in the order they are handed out.
    const unsigned ouvriers_;
    Stockage stockage_{destination_, progression_, exports_, en_cours_, prevision_, travail_, ouvriers_ < 2};
    Parcours parcours_{*this, progression_, exports_, ouvriers_ >= 2};
    // The last file of the lots taken back so far, and the step of its element.
    std::string dernier_;
    std::shared_ptr<const std::string> etape_dernier_;
    // Last: its workers stop before what they use goes.
    AtelierOrdonne atelier_;
};

Capture::Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
                 const std::filesystem::path& travail)
    : options_(options),
      destination_(destination),
      progression_(progression),
      travail_(travail),
      exports_(options),
      ouvriers_(std::min(destination.ecritures_simultanees(), AtelierOrdonne::ouvriers_conseilles())),
      atelier_(ouvriers_, lots_par_ouvrier * AtelierOrdonne::ouvriers_conseilles()) {}

ResultatCapture Capture::executer() {
    if (auto debut = commencer(); !debut) return echec(debut.erreur());
    for (const Element& element : options_.elements)
        if (auto ok = capturer_element(element); !ok) return echec(ok.erreur());
    // The elements' counts are whole only once every file is back.
    if (auto ok = attendre(); !ok) return echec(ok.erreur());
    // However the workers finished, the files end on the last one of the list,
    // unless it belongs to an element before the one now named.
    if (!dernier_.empty() && etape_dernier_ == en_cours_.etape_courante())
        progression_.definir_detail(std::move(dernier_));
    if (auto ok = exports_.sceller(destination_, progression_, en_cours_, manifeste_.mots_de_passe, bilan_); !ok)
        return echec(ok.erreur());
    return terminer();
}

Statut Capture::commencer() {
    manifeste_.app = "Brenvik Vodezevur";
    manifeste_.format = 2;
    manifeste_.version = std::string(version_programme);
    manifeste_.mode = options_.mode;
    manifeste_.date = date_locale("%Y-%m-%dT%H:%M:%S");
    manifeste_.pc = nom_ordinateur();
    manifeste_.profil = texte_chemin(options_.dossier_profil);
    manifeste_.utilisateur = nom_de_fichier(options_.dossier_profil);
    manifeste_.client = options_.client;
    manifeste_.tech = options_.technicien;
    manifeste_.nettoyage = options_.octets_liberes;
    manifeste_.vss = options_.cliche_windows;
    if (const auto code = code_de_scellement(options_)) {
        auto temoin = creer_temoin(*code);
        if (!temoin) return echec(temoin.erreur());
        manifeste_.temoin = std::move(*temoin);
    }
    return {};
}

Statut Capture::capturer_element(const Element& element) {
    if (progression_.annuler.load()) return echec(std::string(texte_transfert_annule));
    en_cours_.etape(element.nom);

    // Counted as its files come back, while the next elements are walked.
    mesures_.emplace_back();
    manifeste_.elements.push_back({element.id, element.cat, element.nom, 0, 0, element.note, element.origine, {}, {}});
    for (const auto& source : element.sources) manifeste_.elements.back().prefixes.push_back(source.stockage);

    if (element.special) {
        // The steps write into the work folder: what an earlier one left there
        // must have been stored first.
        if (auto ok = attendre(); !ok) return ok;
        Lot generes;
        auto produits = produire_fichiers_reglages(element, travail_, options_);
        if (!produits) {
            progression_.journaliser(remplir("{} : {}", {element.nom, produits.erreur()}));
        } else {
            for (auto& g : *produits) {
                const auto [taille, date] = taille_et_date_modif(g.local);
                generes.fichiers.push_back({std::move(g.local), std::move(g.stockage), taille, date});
            }
        }
        if (!generes.fichiers.empty())
            if (auto ok = confier(std::move(generes)); !ok) return ok;
    }
    for (const auto& source : element.sources)
        if (auto ok = parcours_.source(element, source, mesures_.back()); !ok) return ok;
    return {};
}

// The names are claimed here, in list order: two names that differ only in
// bytes that are not UTF-8 can become the same text, and the second must not
// overwrite the first at the destination, whichever worker gets there first.
Statut Capture::confier(Lot donne) {
    auto lot = std::make_shared<Lot>(std::move(donne));
    const std::size_t nombre = lot->fichiers.size();
    lot->refus.resize(nombre);
    std::uint64_t octets = 0;
    for (const auto& f : lot->fichiers) octets += f.octets;
    prevision_.ajouter(octets);
    for (std::size_t i = 0; i < nombre; ++i) {
        const std::string& relatif = lot->fichiers[i].relatif;
        if (!controle_.reserver(relatif)) {
            lot->refus[i] = remplir("{} : {}", {relatif, texte_doublon});
            continue;
        }
        // A path the new PC would refuse must not end a transfer, and a folder
        // capture must hold the same files as a network one.
        if (auto recu = normaliser_chemin_recu(relatif); !recu)
            lot->refus[i] = remplir("{} ({})", {recu.erreur(), texte_non_copie});
    }
    // A group's database may take a journal the walk did not list before its
    // copy: the names it would be stored under are taken now, in list order.
    if (!lot->groupes.empty()) lot->journaux_libres.resize(nombre);
    for (std::size_t i = 0; i < lot->groupes.size(); ++i) {
        if (lot->groupes[i] < 2) continue;
        const EntreeArbre& base = lot->fichiers[i];
        for (std::size_t s = 0; s < suffixes_journal.size(); ++s) {
            const std::string nom = base.chemin_absolu.native() + std::string(suffixes_journal[s]);
            bool liste = false;
            for (std::size_t k = 1; k < lot->groupes[i]; ++k) liste |= lot->fichiers[i + k].chemin_absolu.native() == nom;
            if (!liste && controle_.reserver(base.relatif + std::string(suffixes_journal[s])))
                lot->journaux_libres[i] |= static_cast<std::uint8_t>(1u << s);
        }
    }
    lot->rang = rangs_++;
    lot->etape = en_cours_.etape_courante();
    const std::size_t e = manifeste_.elements.size() - 1;
    if (atelier_.soumettre([this, lot] { stockage_.traiter(*lot); }, [this, lot, e] { return reprendre(*lot, e); }))
        return {};
    return statut_;
}

Statut Capture::attendre() {
    if (atelier_.attendre()) return {};
    return statut_;
}

bool Capture::reprendre(Lot& lot, std::size_t e) {
    ManElement& man = manifeste_.elements[e];
    if (!lot.issues.empty()) {
        dernier_ = lot.fichiers[lot.issues.size() - 1].relatif;
        etape_dernier_ = lot.etape;
    }
    const auto prendre = [&](std::string& relatif, Lot::Issue& issue) {
        if (!issue.ligne.empty()) progression_.journaliser(std::move(issue.ligne));
        if (issue.export_laisse)
            bilan_.laisses.push_back(lot.prefixe == std::string::npos || relatif.size() < lot.prefixe
                                         ? lot.racine
                                         : lot.racine + "/" + relatif.substr(lot.prefixe));
        if (!issue.empreinte) return;
        controle_.ajouter(std::move(relatif), *issue.empreinte);
        ++man.fichiers;
        man.taille += issue.octets;
    };
    auto ajout = lot.ajouts.begin();
    for (std::size_t i = 0; i < lot.issues.size(); ++i) {
        prendre(lot.fichiers[i].relatif, lot.issues[i]);
        // Journals stored with a group, or left out with it, that the walk did not list.
        for (; ajout != lot.ajouts.end() && ajout->apres == i; ++ajout) prendre(ajout->relatif, ajout->issue);
    }
    if (!lot.arret) return true;
    statut_ = echec(std::move(*lot.arret));
    return false;
}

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

}  // namespace

}  // namespace capture

// --- Entry points ------------------------------------------------------------

std::optional<std::string> code_de_scellement(const OptionsCapture& options) {
    return code_ou_rien(options.code);
}

ResultatCapture capturer_selection(const OptionsCapture& options, Destination& destination, Progression& progression,
                                   const std::filesystem::path& travail) {
    return capture::Capture(options, destination, progression, travail).executer();
}

}  // namespace bv
