#pragma once
// Opening what lies inside a folder that came from outside (a migration folder on
// a disk someone else prepared): one segment at a time from an open folder, never
// through a symbolic link, so that no entry of that folder can lead elsewhere.

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "descripteur.hpp"
#include "resultat.hpp"

namespace bv {

// What to open at the end of the path.
enum class Ouverture {
    Fichier,    // a regular file, for reading
    Dossier,    // a folder, for listing
    Quelconque  // anything but a link (O_PATH), to learn what is there
};

// `relatif` ("/"-separated, checked by `verifier_relatif`) under `base`. `base`
// itself is followed; nothing below it is. Failures: "Chemin refusé : {}",
// "Lien symbolique refusé : {}", "{} : n'est pas un fichier" / "n'est pas un
// dossier", or the system's text (ENOENT gives "No such file or directory").
Resultat<Descripteur> ouvrir_sous(const std::filesystem::path& base, std::string_view relatif, Ouverture genre);

// The same under an open folder, for raw names that come from a listing of it:
// segments may hold any byte but "/" and must not be empty, "." or "..". With
// `etat`, what was opened is described there as it was checked.
Resultat<Descripteur> ouvrir_sous_fd(int dossier, std::string_view relatif, Ouverture genre,
                                     struct stat* etat = nullptr);

// The whole content of an open regular file, from its current position.
Resultat<std::string> lire_descripteur(int fd);
// The whole content of a regular file under `base` (see `ouvrir_sous`).
Resultat<std::string> lire_fichier_sous(const std::filesystem::path& base, std::string_view relatif);

// Names of the entries of an open folder (without "." and ".."), in the order the
// system lists them. The descriptor stays open and usable.
std::vector<std::string> noms_du_dossier(int dossier);

// A listing of an open folder, which owns the folder's descriptor: both are
// closed with it. It can be handed over.
class ListeDossier {
public:
    ListeDossier() = default;
    ListeDossier(ListeDossier&& autre) noexcept : flux_(std::exchange(autre.flux_, nullptr)) {}
    ListeDossier& operator=(ListeDossier&& autre) noexcept;
    ListeDossier(const ListeDossier&) = delete;
    ListeDossier& operator=(const ListeDossier&) = delete;
    ~ListeDossier();

    bool valide() const { return flux_ != nullptr; }
    // The next entry, "." and ".." included; null at the end, errno then left
    // as it was, or on a failure, errno then set: clear errno first to tell
    // them apart.
    const dirent* suivante() { return ::readdir(flux_); }

private:
    friend ListeDossier lister_dossier(Descripteur dossier);
    explicit ListeDossier(DIR* flux) : flux_(flux) {}
    DIR* flux_ = nullptr;
};

// A listing of the open folder `dossier`, which it takes over: closed with the
// listing, or at once when none can be made (invalid then, errno kept).
ListeDossier lister_dossier(Descripteur dossier);

// A listing read straight from an open folder's descriptor, which stays the
// caller's: no stream to set up, no duplicate to make and close, for a walk
// that lists many folders once each. It moves the descriptor's position.
class LectureDossier {
public:
    explicit LectureDossier(int dossier);
    // As `ListeDossier::suivante`.
    const dirent64* suivante();

private:
    int dossier_;
    std::unique_ptr<char[]> tampon_;
    std::size_t rempli_ = 0, position_ = 0;
};

// Beginning of the failure text of an open stopped by a link.
inline constexpr std::string_view debut_lien_refuse = "Lien symbolique refusé : ";
inline bool est_lien_refuse(std::string_view erreur) {
    return erreur.substr(0, debut_lien_refuse.size()) == debut_lien_refuse;
}
// Beginning of the failure text of a write stopped where another disk is mounted.
inline constexpr std::string_view debut_montage_refuse = "Point de montage refusé : ";

// True when the entry `nom` of the open folder is a symbolic link.
bool est_lien(int dossier, const char* nom);

}  // namespace bv
