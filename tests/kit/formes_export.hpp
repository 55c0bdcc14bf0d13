#pragma once
// A browser's password export in the forms it takes once a spreadsheet or a
// text editor saved it again, as a table of cases shared by the recogniser's
// tests and the capture's.

#include <filesystem>
#include <string>
#include <vector>

#include "elements/export_mots_de_passe.hpp"

namespace bv::essai {

struct FormeExportEssai {
    std::string nom;
    std::string contenu;
    FormeExport forme;
};

std::vector<FormeExportEssai> formes_d_export();

// Writes each form into `dossier` as "export <n>" with the extension of a CSV,
// text or tab-separated save in turn; their paths, in the forms' order.
std::vector<std::filesystem::path> poser_formes_d_export(const std::filesystem::path& dossier,
                                                         const std::vector<FormeExportEssai>& formes);

}  // namespace bv::essai
