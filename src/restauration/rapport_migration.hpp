#pragma once
// The printable migration report of a finished restoration: both computers, what
// was restored, what is left to do, the software and the files not copied.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/ecriture_sure.hpp"
#include "commun/resultat.hpp"
#include "logiciels/inventaire.hpp"
#include "modele/manifeste.hpp"
#include "restauration/rapport.hpp"
#include "restauration/travail.hpp"

namespace bv {

// A whole HTML document for letter paper; never fails. `bon_de_travail` may be
// empty; `date` is the restoration's "%Y-%m-%d %H:%M". The software installed
// comes from winget on Windows, from the packages and Flathub on Linux.
std::string rapport_migration(const RapportRestauration& rapport, const Manifeste& manifeste,
                              std::string_view client, std::string_view technicien, std::string_view bon_de_travail,
                              const std::filesystem::path& profil_cible, std::string_view date,
                              const std::vector<LogicielRegistre>& manuels,
                              const std::vector<InstallationWinget>& installations,
                              const std::vector<InstallationLinux>& installations_linux = {});

// Writes `contenu` as a new file `nom` of the open folder `dossier` or, when
// something stands under that name (the report of an earlier restore of the
// same day), under the first free "stem (2).ext", "stem (3).ext"...: nothing
// already there is replaced, and each name is taken only once the whole file
// is written. A file that already holds exactly `contenu` (the same report
// written again) is taken for it. A link at `nom` is refused ("Lien symbolique refusé : {nom}").
// What it makes is given to `proprietaire` (see `donner`). The name written;
// "{name} : {the system's text}" on failure.
Resultat<std::string> ecrire_sans_remplacer(int dossier, std::string_view nom, std::string_view contenu,
                                            const std::optional<Proprietaire>& proprietaire = {});

}  // namespace bv
