#pragma once
// The capture's walk: each source of an element listed folder by folder, and
// its files handed out as lots as they are listed, a database followed by the
// journals beside it.

#include "capture/exports_interne.hpp"
#include "capture/lot_interne.hpp"
#include "commun/arborescence.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "elements/element.hpp"
#include "elements/tailles.hpp"

namespace bv::capture {

// Where the walk hands its lots, in the order it lists them: the run.
class Remise {
public:
    virtual ~Remise() = default;
    // One lot of the element in hand; why the run ended, once it has.
    virtual Statut confier(Lot lot) = 0;
    // Returns once every lot handed out so far is taken back, so that a line
    // said next comes after theirs; why the run ended, once it has.
    virtual Statut attendre() = 0;
};

class Parcours {
public:
    // `lots_paralleles`: lots are stored side by side, so a large file goes in
    // a lot of its own rather than wait behind the files of its folder.
    Parcours(Remise& remise, Progression& progression, const ExportsClairs& exports, bool lots_paralleles)
        : remise_(remise), progression_(progression), exports_(exports), lots_paralleles_(lots_paralleles) {}

    // One source of `element`: its files handed out, but for the attached
    // exports; what it holds counted in `mesure`. A cancel ends the run
    // ("Transfert annulé."), and so does an error of the lots.
    Statut source(const Element& element, const SourceElement& source, Mesure& mesure);

private:
    // The files of one folder of `source`, in the order they are stored.
    Statut dossier(const SourceElement& source, const DossierVu& vu, std::vector<EntreeArbre>& fichiers,
                   Mesure& mesure);

    Remise& remise_;
    Progression& progression_;
    const ExportsClairs& exports_;
    const bool lots_paralleles_;
};

}  // namespace bv::capture
