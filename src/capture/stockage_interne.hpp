#pragma once
// The capture's storing: the files of each lot, on a worker, through the
// destination, each file judged by its first block and checked at its end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/destination.hpp"
#include "capture/exports_interne.hpp"
#include "capture/groupe_interne.hpp"
#include "capture/lot_interne.hpp"
#include "capture/prelecture.hpp"
#include "capture/source_interne.hpp"
#include "commun/progression.hpp"

namespace bv::capture {

// Stores lots from any number of workers at once.
class Stockage {
public:
    // `prelire`: the lots are stored one after the other by one worker, which
    // then has the next files of its lot read ahead while it copies one.
    Stockage(Destination& destination, Progression& progression, const ExportsClairs& exports,
             CopiesEnCours& en_cours, Prevision& prevision, const std::filesystem::path& travail, bool prelire)
        : destination_(destination),
          progression_(progression),
          exports_(exports),
          en_cours_(en_cours),
          prevision_(prevision),
          prelire_(prelire),
          groupes_(destination, progression, exports, prevision, travail) {}

    // On a worker: the lot's files in order, each block of each read between
    // two looks at the cancel flag. What came of each goes to `lot.issues`,
    // and the text that ends the run, if any, to `lot.arret`.
    void traiter(Lot& lot);

private:
    bool annule() const { return progression_.annuler.load(); }
    // One file; the text that ends the run, if any.
    std::optional<std::string> stocker(const EntreeArbre& entree, unsigned mode_dossier, Lot::Issue& issue,
                                       Prelecture* prelecture);
    // One copy of the open file from its start; the text that ends the run, if any.
    std::optional<std::string> copier(const std::string& relatif, LecteurFichier& lecteur, Lot::Issue& issue);

    Destination& destination_;
    Progression& progression_;
    const ExportsClairs& exports_;
    CopiesEnCours& en_cours_;
    Prevision& prevision_;
    const bool prelire_;
    StockageGroupes groupes_;
};

}  // namespace bv::capture
