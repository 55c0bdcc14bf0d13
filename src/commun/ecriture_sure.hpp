#pragma once
// Writing files into a folder tree where links may have been planted (a resumed
// migration folder, a reception folder, a profile being restored): every folder
// below the root is opened one segment at a time without following a link, and
// every file is written under a temporary name created afresh in its own folder,
// then renamed within that folder.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ouverture_sure.hpp"
#include "resultat.hpp"

namespace bv {

inline constexpr std::string_view suffixe_temporaire = ".qmxpart";

// "<nom>.qmxpart", or, when that would pass the system's limit on a name, a short
// name made from a hash of `nom` (".qmx-<16 hex digits>.qmxpart"): the same name
// gives the same temporary name, so a leftover of a cut run is replaced.
std::string nom_temporaire(std::string_view nom);

// `relatif` split at its last "/": the folder part ("" when none) and the name.
std::pair<std::string_view, std::string_view> separer_parent(std::string_view relatif);

// A folder tree open for writing. The root itself is followed (the user chose it).
class DossierEcriture {
public:
    // Fails with the system's text when the root cannot be opened.
    static Resultat<DossierEcriture> ouvrir(const std::filesystem::path& racine);
    explicit DossierEcriture(Descripteur racine) : racine_(std::move(racine)) {}

    int racine() const { return racine_.fd(); }

    // The folder `parent` ("/"-separated names, "" for the root), its missing
    // folders created when `creer` is set. A link met on the way gives "Lien
    // symbolique refusé : {the folders up to it}"; anything else the system's text.
    // The folders of the last path asked stay open, since files come folder by folder.
    Resultat<int> dossier(std::string_view parent, bool creer = true);

private:
    struct Maillon {
        std::string segment;
        Descripteur fd;  // closed far above the deepest folder
    };

    Descripteur racine_;
    std::vector<Maillon> chaine_;
    std::string chemin_chaine_;
};

// One root written from several threads at once: each thread reaches its folders
// through a chain of open folders of its own, from the same root.
class EcrituresParFil {
public:
    // Keeps a copy of the open folder `racine`.
    explicit EcrituresParFil(int racine);

    // The calling thread's chain, made at its first call; the system's text when
    // the root could not be copied.
    Resultat<DossierEcriture*> du_fil();

private:
    std::mutex verrou_;
    Descripteur racine_;
    int erreur_ = 0;
    std::unordered_map<std::thread::id, std::unique_ptr<DossierEcriture>> fils_;
};

// One file being written in an open folder under `nom_temporaire(nom)`. Whatever
// stood under the temporary name (a link, a hard link to a file elsewhere) is
// removed, never opened. Removed again unless it was renamed.
class FichierTemporaire {
public:
    FichierTemporaire(int dossier, std::string nom);
    ~FichierTemporaire() { abandonner(); }
    FichierTemporaire(const FichierTemporaire&) = delete;
    FichierTemporaire& operator=(const FichierTemporaire&) = delete;

    bool ouvert() const { return fd_.valide(); }
    int fd() const { return fd_.fd(); }
    // The errno of a failed creation.
    int erreur() const { return erreur_; }
    const std::string& nom_temporaire() const { return temporaire_; }

    // Closes the file: 0, or the errno of the last write the system reports late.
    int fermer();
    // Closes if needed and renames to `final` in the same folder, replacing a file
    // of that name (never following a link there) or, without `remplacer`, never
    // replacing anything (EEXIST then). 0 or the errno; the temporary file is kept
    // on EEXIST, so that another name may be tried.
    int renommer(const std::string& final, bool remplacer);
    // Removes the temporary file (nothing once renamed).
    void abandonner();

private:
    int dossier_;
    std::string temporaire_;
    Descripteur fd_;
    int erreur_ = 0;
    bool fini_ = false;
};

// Writes `contenu` as the file `nom` of the open folder, through a temporary name
// renamed into place: a file of that name is replaced, a symbolic link there is
// refused ("Lien symbolique refusé : {nom}") and what it leads to is left as it
// is. `date` (seconds since 1970) is kept when positive. Other failures:
// "{nom} : {the system's text}".
Statut ecrire_dans(int dossier, std::string_view nom, std::string_view contenu, double date = 0);

// The same for `relatif` ("/"-separated) below the folder `racine`. The root is
// followed (the user's choice) and must exist, else the system's text; the folders
// below it are created when missing, one at a time without following a link.
Statut ecrire_sous(const std::filesystem::path& racine, std::string_view relatif, std::string_view contenu,
                   double date = 0);

}  // namespace bv
