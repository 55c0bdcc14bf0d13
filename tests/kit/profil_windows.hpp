#pragma once
// A fabricated Windows user profile for tests of the catalogue, the capture, the
// transfer and the restorations.
//
// The profile "Ana" lies at <temporary folder>/Users/Ana and holds the known
// folders, a OneDrive folder (with Desktop, Bureau and Documents), other folders
// (one plain, two holding software, one empty, hidden and ignored ones), Chrome
// ("Default" and "Profile 1"), Edge, two Firefox profiles, Thunderbird, Outlook
// files (two .pst files named alike in different folders), Office files, Sticky
// Notes, a wallpaper, application folders in Roaming and Local (one name in both),
// caches and junk files that no element takes, an empty file, a 2.5 MiB file, a
// 200-character name, accented names and a name that is not valid UTF-8. A link
// in Documents leads back to the profile, another in the profile to Documents.
//
// Contents and modification times are fixed (only the temporary folder's name
// changes between runs). Everything is removed with the object.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dossier_essai.hpp"

namespace bv::essai {

struct FichierAttendu {
    // Inside the storage path, "/"-separated, names as lossy UTF-8 (what the walker
    // gives); empty when the storage path names the file itself.
    std::string relatif;
    std::string contenu;
    double date_modif = 0;
};

class ProfilWindows {
public:
    ProfilWindows();

    // <temporary folder>/Users/Ana
    const fs::path& chemin() const { return profil_; }
    // The profile joined with a Windows-relative path ("AppData\\Roaming\\...").
    fs::path sous(std::string_view relatif_windows) const;

    // What a capture of every element that `catalogue_elements(chemin(), false)`
    // offers must store: storage path -> files, sorted by `relatif`. For the
    // running user's own profile the "fichiers/... (OneDrive)" keys are not offered.
    // The wallpaper has no storage path: it is the file TranscodedWallpaper in
    // AppData\Roaming\Microsoft\Windows\Themes.
    const std::map<std::string, std::vector<FichierAttendu>>& attendus() const { return attendus_; }

    // The wallpaper as the capture's wallpaper step stores it, at
    // "reglages/fond/fond_ecran.jpg", when the element "reglages.fond" is captured.
    const FichierAttendu& fond_ecran() const { return fond_ecran_; }

    // Files of the profile that no element stores (caches, junk names, ignored,
    // hidden and program-data folders), as profile-relative "/" paths.
    const std::vector<std::string>& jamais_stockes() const { return jamais_stockes_; }

private:
    struct Cible {
        std::string stockage;
        std::string relatif;
    };
    void poser(std::string_view relatif, std::string contenu, std::vector<Cible> cibles);
    void poser_dossier(std::string_view dossier, std::string_view stockage,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> fichiers);

    DossierEssai racine_;
    fs::path profil_;
    int numero_ = 0;
    std::map<std::string, std::vector<FichierAttendu>> attendus_;
    std::vector<std::string> jamais_stockes_;
    FichierAttendu fond_ecran_;
};

}  // namespace bv::essai
