#pragma once
// Windows programs for tests on Linux: winget and PowerShell fakes that answer
// like the real ones on a small, realistic PC.

#include <string>
#include <utility>
#include <vector>

#include "kit/faux_programmes.hpp"

namespace bv::essai {

// "winget list" as a French or English console shows it: spinner frames and a
// progress bar separated by carriage returns, CRLF line ends, an MSIX and an ARP
// line, an id cut by its column, a name cut with "…", a non-ASCII name, an
// msstore package and a line without source. The English one has no
// "Available" column.
std::string liste_winget_francaise();
std::string liste_winget_anglaise();

// winget.exe first on PATH: "--version" prints "v1.7.11261", "list" prints `liste`.
void ajouter_faux_winget(FauxProgrammes& faux, const std::string& liste);

// The registry script's output for the same PC: JSON between the markers, two
// spellings of one program, noise, and programs winget does not know.
std::string sortie_registre_powershell();

// "powershell" first on PATH: prints the answer of the first pair whose text
// appears in the script it was given ("-File"), nothing otherwise; each script
// is kept (see `Comportement::copier_apres`).
void ajouter_faux_powershell(FauxProgrammes& faux, const std::vector<std::pair<std::string, std::string>>& reponses);

}  // namespace bv::essai
