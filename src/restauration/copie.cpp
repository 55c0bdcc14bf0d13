// The context of a restore's copies: controle.json read once, the migration
// folder open, and the workers shared by every stored path of the run. The
// copy itself is in copie_parcours.cpp (the walk of a stored path),
// copie_lots.cpp (the batches handed to workers), copie_fichier.cpp (the
// writing of one file) and copie_lieux.cpp (the places written into).

#include "restauration/copie.hpp"

#include <fcntl.h>

#include "commun/atelier.hpp"
#include "commun/chemins.hpp"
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

namespace {

// The key under which `journaux_listes` finds a database by its control key's
// folder and name.
std::string cle_base(std::string_view parent, std::string_view nom, bool windows) {
    return std::string(parent) + "/" + (windows ? nom_windows(nom) : std::string(nom));
}

}  // namespace

bool ContexteCopie::journaux_dans_controle() {
    const bool windows = hors_demarrage == SystemeCible::Windows;
    if (!journaux_listes_) {
        journaux_listes_.emplace();
        controle_.pour_chaque_cle([&](std::string_view k) {
            const auto [parent, nom] = separer_parent(k);
            if (const auto journal = nom_journal(nom, windows))
                (*journaux_listes_)[cle_base(parent, journal->base, windows)] |= 1u << journal->suffixe;
        });
    }
    return !journaux_listes_->empty();
}

unsigned ContexteCopie::journaux_listes(std::string_view cle) {
    if (!journaux_dans_controle()) return 0;
    const bool windows = hors_demarrage == SystemeCible::Windows;
    const auto [parent, nom] = separer_parent(cle);
    const auto trouve = journaux_listes_->find(cle_base(parent, nom, windows));
    return trouve == journaux_listes_->end() ? 0 : trouve->second;
}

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
