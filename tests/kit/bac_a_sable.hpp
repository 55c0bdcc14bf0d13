#pragma once
// Tests of what deletes or measures this PC's folders (the cleaner, the cleaning
// step of the window) run in a private mount namespace where /tmp, /var and
// /run/log are fresh tmpfs and HOME and the XDG folders point into /tmp, so that
// nothing of this machine can be reached by a mistake, and in a private process
// namespace whose /proc shows only the test's own processes. The project's own
// source and build trees stay where they are, wherever the clone lies.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/impossible_ici.hpp"

namespace bv::essai {

// Enters the namespaces (once per process: the test goes on in a child process,
// the first of its namespace, and the caller's process ends with it), then lays
// fresh tmpfs over the three folders, puts the project's trees back at their
// paths and sets the environment. Returns why this is impossible (not root, no
// private namespace); the test must then not run.
std::optional<std::string> preparer_bac_a_sable();

// How many of the project's trees the sandbox put back below `dossier`: each is
// a mounted folder there.
std::uint64_t arbres_remis_sous(const std::filesystem::path& dossier);

// The sandbox's home folder.
inline const std::filesystem::path maison_bac = "/tmp/maison";

// A copy of `programme` in the folder `dossier` (made when missing), which any
// user may run: a test that runs the program as another user cannot count on
// reaching the build tree (a clone in a private folder). Its path.
std::filesystem::path programme_pour_autrui(const std::filesystem::path& programme,
                                            const std::filesystem::path& dossier);

}  // namespace bv::essai

// First statement of a test (or of its fixture's SetUp) that deletes files.
#define BV_BAC_A_SABLE()                                                   \
    if (auto raison_bac = ::bv::essai::preparer_bac_a_sable()) {           \
        BV_IMPOSSIBLE_ICI("pas de bac à sable : " + *raison_bac);          \
    }
