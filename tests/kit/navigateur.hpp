#pragma once
// Printed sheets as a person gets them: headless Chromium prints an HTML file to
// PDF, poppler reads the PDF back, html5lib checks the document is well formed.

#include <filesystem>
#include <string>

namespace bv::essai {

// True when Chromium wrote the PDF.
bool imprimer_pdf(const std::filesystem::path& html, const std::filesystem::path& pdf);
// The output of pdfinfo and of pdftotext.
std::string infos_pdf(const std::filesystem::path& pdf);
std::string texte_pdf(const std::filesystem::path& pdf);
// Empty when html5lib parses the document in strict mode, else its complaint.
std::string erreurs_html(const std::filesystem::path& html);

}  // namespace bv::essai
