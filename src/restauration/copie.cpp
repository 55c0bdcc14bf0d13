// The context of a restore's copies: controle.json read once, the migration
// folder open, and the workers shared by every stored path of the run. The
// copy itself is in copie_parcours.cpp (the walk of a stored path),
// copie_lots.cpp (the batches handed to workers), copie_fichier.cpp (the
// writing of one file) and copie_lieux.cpp (the places written into).

#include "restauration/copie.hpp"

#include <fcntl.h>

#include "commun/atelier.hpp"
#include "restauration/copie_interne.hpp"

namespace bv {

namespace fs = std::filesystem;

ContexteCopie::ContexteCopie(fs::path dossier, Progression& progression)
    : ouvriers(AtelierOrdonne::ouvriers_conseilles()),
      dossier_(std::move(dossier)),
      progression_(progression),
      en_cours_(progression) {
    if (auto controle = lire_controle(dossier_)) {
        controle_ = std::move(*controle);
        controle_lisible_ = true;
    }
    const int fd = ::open(dossier_.empty() ? "." : dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) racine_ = Descripteur(fd);
}

ContexteCopie::~ContexteCopie() = default;

AtelierOrdonne& ContexteCopie::atelier() {
    if (!atelier_) atelier_ = std::make_unique<AtelierOrdonne>(ouvriers, copie::lots_par_ouvrier * ouvriers);
    return *atelier_;
}

bool ContexteCopie::attendre() {
    if (!atelier_ || atelier_->attendre()) return true;
    atelier_.reset();
    return false;
}

void ContexteCopie::abandonner() { atelier_.reset(); }

}  // namespace bv
