#pragma once
// Printed sheets as a person gets them: headless Chromium prints an HTML file to
// PDF, poppler reads the PDF back, html5lib checks the document is well formed.

#include <filesystem>
#include <string>
#include <string_view>

namespace bv::essai {

// True when Chromium wrote the PDF.
bool imprimer_pdf(const std::filesystem::path& html, const std::filesystem::path& pdf);
// The output of pdfinfo and of pdftotext.
std::string infos_pdf(const std::filesystem::path& pdf);
std::string texte_pdf(const std::filesystem::path& pdf);
// Empty when html5lib parses the document in strict mode, else its complaint.
std::string erreurs_html(const std::filesystem::path& html);

}  // namespace bv::essai

namespace bv::essai {

// For reading documents: whether `morceau` is there, and how many times.
inline bool contient(const std::string& texte, std::string_view morceau) {
    return texte.find(morceau) != std::string::npos;
}
inline std::size_t occurrences(const std::string& texte, std::string_view morceau) {
    std::size_t n = 0;
    for (auto i = texte.find(morceau); i != std::string::npos; i = texte.find(morceau, i + 1)) ++n;
    return n;
}

}  // namespace bv::essai
