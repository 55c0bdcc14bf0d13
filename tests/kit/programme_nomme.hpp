#pragma once
// A program running under a chosen name, as the list of running programs sees
// the browsers and applications that the cleaner skips and the window asks to close.

#include <filesystem>
#include <string>

namespace bv::essai {

// A copy of a real program started under another name (a browser's), killed
// with the object. `argv0`: what its command line starts with (its full path
// when empty).
class ProgrammeNomme {
public:
    ProgrammeNomme(const std::filesystem::path& dossier, const std::string& nom, const std::string& argv0 = "");
    ~ProgrammeNomme();
    ProgrammeNomme(const ProgrammeNomme&) = delete;
    ProgrammeNomme& operator=(const ProgrammeNomme&) = delete;

private:
    int pid_ = -1;
};

}  // namespace bv::essai
