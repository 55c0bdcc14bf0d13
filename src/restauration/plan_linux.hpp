#pragma once
// The Linux software plan of a migration folder opened on this PC: the old PC's
// programs, their Linux equivalents, and what the package manager here already
// has or offers. Runs on a short worker of its own while the restore page waits.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commun/emplacement.hpp"
#include "logiciels/equivalences.hpp"
#include "logiciels/plan.hpp"

namespace bv {

using EmplacementPlanLinux = EmplacementResultat<ResultatPlanLinux>;

// The equivalents made on the old PC with its audit when there are some, else
// those of the software inventory's names (a name repeated in another form
// counts once), in `ordre_verdict` order. `avertissement`, when given, receives
// the text of a software list that is there but cannot be read.
std::vector<Correspondance> equivalents_du_dossier(const std::filesystem::path& dossier,
                                                   std::string* avertissement = nullptr);

// The worker's body: equivalents, distribution, plan, availability check; the
// result replaces what the slot held.
void fil_plan_linux(std::filesystem::path dossier, std::shared_ptr<EmplacementPlanLinux> emplacement);

}  // namespace bv
