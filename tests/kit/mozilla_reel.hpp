#pragma once
// Real programs' data for the Linux restore tests: a Firefox profile made by the
// installed firefox-esr and laid out as on Windows, and a sample Outlook file;
// which profile firefox-esr or thunderbird opens.

#include <filesystem>
#include <string>
#include <vector>

namespace bv::essai {

namespace fs = std::filesystem;

// Name of the profile folder and title of the bookmark added to it.
inline constexpr const char* profil_firefox = "abcd.default-release";
inline constexpr const char* signet_essai = "Signet de migration";

// Fills `racine` as Firefox on Windows leaves its profile root: profiles.ini and
// installs.ini with CRLF and a Windows installation section, Profiles/<profile>
// made by firefox-esr with a bookmark added, and a compatibility.ini of Windows.
// Empty on success, else why it could not be made.
std::string creer_profil_firefox_windows(const fs::path& racine);

// Starts firefox-esr headless with HOME set to `maison` until it quits by
// itself (a time-out ends it); returns its exit status.
int lancer_firefox(const fs::path& maison);

// Starts `programme` ("firefox-esr", "thunderbird") headless with HOME set to
// `maison` until it holds a profile open (a ".parentlock" appears in a folder of
// `maison` or of one of `ailleurs`, four levels down at most, where there was
// none) or it ends by itself, then stops it. The folders it opened, sorted;
// empty when none.
// Without a network of its own, it may reach none: call it from a private one.
std::vector<fs::path> profils_ouverts(const std::string& programme, const fs::path& maison,
                                      const std::vector<fs::path>& ailleurs = {});

// True when places.sqlite of the profile holds the test bookmark.
bool signet_present(const fs::path& dossier_profil);

// Writes the sample Outlook data file (a few MB) at `chemin`.
void ecrire_pst_exemple(const fs::path& chemin);

}  // namespace bv::essai
