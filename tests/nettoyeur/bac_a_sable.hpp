#pragma once
// The cleaner deletes files: its tests run in a private mount namespace where
// /tmp, /var and /run/log are fresh tmpfs and HOME and the XDG folders point
// into /tmp, so that nothing of this machine can be reached by a mistake.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/impossible_ici.hpp"

namespace bv::essai {

// Enters the namespace (once per process), then lays fresh tmpfs over the three
// folders and sets the environment. Returns why this is impossible (not root,
// no private namespace); the test must then stop, never run outside.
std::optional<std::string> preparer_bac_a_sable();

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

// The sandbox's home folder.
inline const std::filesystem::path maison_bac = "/tmp/maison";

}  // namespace bv::essai

#define BV_BAC_A_SABLE()                                                   \
    if (auto raison_bac = ::bv::essai::preparer_bac_a_sable()) {           \
        BV_IMPOSSIBLE_ICI("pas de bac à sable : " + *raison_bac);          \
    }
