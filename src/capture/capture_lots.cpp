// The capture's lots: the files of a folder handed to workers, each lot stored
// in order by one worker, and what came of it taken back on the run's thread in
// the order the lots were handed out.

#include "capture/capture_interne.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/texte.hpp"

namespace bv::capture {

namespace {

constexpr std::string_view texte_doublon =
    "non copié : un autre fichier de la capture est déjà enregistré sous ce nom";
constexpr std::string_view texte_non_copie = "non copié";

}  // namespace

// Hands one lot to a worker; false once the run has ended (`statut_` says why).
// The names are claimed here, in list order: two names that differ only in
// bytes that are not UTF-8 can become the same text, and the second must not
// overwrite the first at the destination, whichever worker gets there first.
bool Capture::confier(std::vector<EntreeArbre> fichiers, std::shared_ptr<Descripteur> dossier, std::size_t man,
                      unsigned mode_dossier, Origine origine, std::vector<std::uint8_t> groupes) {
    auto lot = std::make_shared<Lot>();
    lot->refus.resize(fichiers.size());
    std::uint64_t octets = 0;
    for (const auto& f : fichiers) octets += f.octets;
    prevision_.ajouter(octets);
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const std::string& relatif = fichiers[i].relatif;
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
    if (!groupes.empty()) lot->journaux_libres.resize(fichiers.size());
    for (std::size_t i = 0; i < groupes.size(); ++i) {
        if (groupes[i] < 2) continue;
        for (std::size_t s = 0; s < suffixes_journal.size(); ++s) {
            const std::string nom = fichiers[i].chemin_absolu.native() + std::string(suffixes_journal[s]);
            bool liste = false;
            for (std::size_t k = 1; k < groupes[i]; ++k) liste |= fichiers[i + k].chemin_absolu.native() == nom;
            if (!liste && controle_.reserver(fichiers[i].relatif + std::string(suffixes_journal[s])))
                lot->journaux_libres[i] |= static_cast<std::uint8_t>(1u << s);
        }
    }
    lot->fichiers = std::move(fichiers);
    lot->groupes = std::move(groupes);
    lot->dossier = std::move(dossier);
    lot->mode_dossier = mode_dossier;
    lot->racine = std::move(origine.racine);
    lot->prefixe = origine.prefixe;
    lot->rang = rangs_++;
    lot->etape = en_cours_.etape_courante();
    return atelier_.soumettre([this, lot] { stockage_.traiter(*lot); }, [this, lot, man] { return reprendre(*lot, man); });
}

// On the run's thread, in list order: what the lot's files came to.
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

}  // namespace bv::capture
