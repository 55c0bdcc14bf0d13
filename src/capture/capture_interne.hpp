#pragma once
// Inner pieces of the capture engine shared by its sources: capture.cpp (the
// run and its entry points), capture_parcours.cpp (the elements walked, and
// databases grouped with their journals), capture_lots.cpp (the lots handed to
// workers and taken back in order), capture_groupe.cpp (a database and its
// journals stored as one state), capture_fichier.cpp (one file stored) and
// capture_fin.cpp (the password step and the end). What they pass each other
// is in lot_interne.hpp, source_interne.hpp and exports_interne.hpp.
// Everything else uses capture.hpp.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "capture/destination.hpp"
#include "capture/exports_interne.hpp"
#include "capture/lot_interne.hpp"
#include "capture/prelecture.hpp"
#include "capture/source_interne.hpp"
#include "capture/stockage_interne.hpp"
#include "commun/arborescence.hpp"
#include "commun/atelier.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/identite.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "modele/hachage_blocs.hpp"
#include "modele/manifeste.hpp"

namespace bv::capture {

// Where the files of a lot lie on this PC (see `Lot`).
struct Origine {
    std::string racine;
    std::size_t prefixe = std::string::npos;
};

// --- The run -----------------------------------------------------------------

// The state of one run; each method's error ends the run with its text. Its
// methods are defined in the source of their concern (see the top of this file).
class Capture {
public:
    Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
            const std::filesystem::path& travail);

    ResultatCapture executer();

private:
    bool annule() const { return progression_.annuler.load(); }

    // capture.cpp
    Statut commencer();

    // capture_parcours.cpp
    Statut capturer_element(const Element& element);
    Statut capturer_source(const Element& element, const SourceElement& source, std::size_t man);

    // capture_lots.cpp
    bool confier(std::vector<EntreeArbre> fichiers, std::shared_ptr<Descripteur> dossier, std::size_t man,
                 unsigned mode_dossier = 0777, Origine origine = {}, std::vector<std::uint8_t> groupes = {});
    bool reprendre(Lot& lot, std::size_t e);

    // capture_fin.cpp
    Statut capturer_mots_de_passe();
    Statut sceller(const ExportJoint& joint, const std::string& code, std::vector<const ExportJoint*>& laisses);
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
    // The workers that store the lots, and whether there are several.
    const unsigned ouvriers_;
    Stockage stockage_{destination_, progression_, exports_, en_cours_, prevision_, travail_, ouvriers_ < 2};
    // The last file of the lots taken back so far, and the step of its element.
    std::string dernier_;
    std::shared_ptr<const std::string> etape_dernier_;
    // Last: its workers stop before what they use goes.
    AtelierOrdonne atelier_;
};

}  // namespace bv::capture
