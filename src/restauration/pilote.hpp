#pragma once
// What the Windows and Linux restore drivers share: the report being built, the
// copies of an element's stored paths, the replacement of a program folder, and
// the reading of Windows paths recorded at capture.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/progression.hpp"
#include "modele/manifeste.hpp"
#include "restauration/anterieure.hpp"
#include "restauration/copie.hpp"
#include "restauration/rapport.hpp"

namespace bv {

struct Navigateur;
enum class PlaceAutre;

// One plain name: no "/", nothing the path validator refuses.
bool segment_sur(std::string_view nom);
// Ten hexadecimal digits, as in the id of an "autre." element.
bool est_hex10(std::string_view texte);

// The wallpaper stored at capture: the first file reglages/fond lists.
struct FondStocke {
    std::string nom;
    std::string contenu;
    double date = 0;  // seconds since 1970; 0 when unknown
};
std::optional<FondStocke> lire_fond_stocke(const std::filesystem::path& dossier);

// Where an element goes: its own place, or aside, with why, when the migration
// folder names a place the capture never produces for its kind.
struct Placement {
    std::filesystem::path chemin;
    std::optional<std::string> mis_de_cote;  // "{lieu} est un dossier caché du profil"...
    // When set, the files Windows would run or load that are bound for a
    // folder already there go there instead, each in its folders.
    std::optional<std::filesystem::path> executables = {};
};
// Why a folder of the old profile at `lieu` (as recorded) is put aside; nothing
// when the catalogue offers it there.
std::optional<std::string> raison_place_autre(PlaceAutre place, std::string_view lieu);
// The name under which an other folder recorded at `origine` goes aside: its own
// last name, else (no origin, a drive, a name refused) the last name of its
// storage path `stockage`, else "dossier". On Linux without the leading dots
// that would hide it from a file manager.
std::string nom_a_part(const std::optional<std::string>& origine, std::string_view stockage, SystemeCible systeme);

class PiloteRestauration {
protected:
    // Whatever the element, nothing is written where the target's system would
    // run it at the next login.
    PiloteRestauration(const std::filesystem::path& dossier, Progression& progression, SystemeCible systeme)
        : p_(progression), contexte_(dossier, progression), migration_(identite_migration(dossier)) {
        contexte_.hors_demarrage = systeme;
    }
    virtual ~PiloteRestauration() = default;

    // Where a captured user folder ("Documents"...) goes on the target, and how
    // the report shows a place of the target.
    virtual Placement dossier_utilisateur(const std::string& libelle) const = 0;
    virtual std::string affiche(const std::filesystem::path& chemin) const = 0;
    // Where an "autre." element (with a sound first storage path) goes.
    virtual Placement dossier_autre(const ManElement& e) const = 0;
    // The folder that takes, each under a name of its own, what has no place of
    // its own on the target.
    virtual std::filesystem::path dossier_a_part() const = 0;

    // What the driver makes of a browser of the catalogue, of a program's
    // settings ("appdata."; passed over unless the driver restores them) and of
    // every element with a fixed id. False when the user cancelled.
    virtual bool navigateur(const ManElement& e, const Navigateur& n) = 0;
    virtual bool appdata(const ManElement&) { return true; }
    virtual bool element(const ManElement& e) = 0;

    // The elements in their order, each handled by its id: "fichiers." a user
    // folder, "nav." a browser (an id outside the catalogue is passed over),
    // "appdata." a program's settings, "autre." another folder, any other id by
    // `element`. Everything is in place on return; false when the user cancelled.
    bool restaurer_elements(const std::vector<const ManElement*>& elements);

    // The user folder as it is written into: the place the user chose for it may
    // be a link (to another disk), followed once here; below it nothing is.
    virtual std::filesystem::path racine_utilisateur(const std::filesystem::path& dossier) { return dossier; }

    void ligne(std::string libelle, std::string texte) {
        rapport_.lignes.push_back({std::move(libelle), std::move(texte)});
    }
    void a_faire(std::string texte) { rapport_.a_faire.push_back(std::move(texte)); }
    // The Wi-Fi line when profiles were sealed and `code` does not open the
    // migration's witness: every profile would fail alike, so the code is what
    // is said to be wrong, not them. Nothing otherwise.
    std::optional<std::string> wifi_code_refuse(const std::filesystem::path& dossier, const Manifeste& manifeste,
                                                const std::optional<std::string>& code);
    // Files of an element that could not be put in place.
    struct NonCopies {
        std::uint64_t nombre = 0;
        // Those bound for folders refused for what they are.
        std::vector<DossierRefuse> refuses;
        void ajouter(const IssueEntree& issue);
    };
    // The to-dos that say which files (when any) of the element `nom` could not
    // be put in `destination`: those of each folder refused for what it is,
    // with why and where they stay, then the others.
    void signaler_non_copies(const std::string& nom, const NonCopies& non_copies,
                             const std::filesystem::path& destination);
    // What an element's line adds for them: " ; {n} non copié(s)", else nothing.
    static std::string suite_non_copies(const NonCopies& non_copies);
    // A refusal logged and shown on the element's own line.
    void refuser(const ManElement& e, const std::string& texte);
    // An element put aside in `destination` rather than where the migration
    // folder places it: said on a line and left as a to-do.
    void mettre_a_part(const ManElement& e, const std::filesystem::path& destination, const std::string& raison);

    // The element's storage paths as the capture wrote them, else the usual one.
    static std::vector<std::string> stockages(const ManElement& e, std::string habituel);

    // Files restored; nothing when the user cancelled. Those that could not be
    // put in place are added to `non_copies` when given. With `a_part`, what
    // Windows would run of them, bound for a folder already there, goes there
    // instead (see `restaurer_entree`) and is added to `mis_a_part`.
    std::optional<std::uint64_t> copier(const ManElement& e, const std::vector<std::string>& chemins,
                                        const std::filesystem::path& destination, bool ecraser,
                                        NonCopies* non_copies = nullptr, const std::filesystem::path* a_part = nullptr,
                                        std::vector<std::string>* mis_a_part = nullptr);

    // `copier` into `destination` for the element whose line is `nom`, with
    // what could not be put there told as a folder's files are: its to-dos
    // (`signaler_non_copies`), and in `suite` what its line adds (the count,
    // and the databases of this PC kept beside which the stored ones went).
    struct CopieDite {
        std::uint64_t nombre = 0;
        std::string suite;
    };
    std::optional<CopieDite> copier_dit(const ManElement& e, const std::string& nom,
                                        const std::vector<std::string>& chemins,
                                        const std::filesystem::path& destination);

    // What of a program folder the stored files replace: the whole of it (a
    // browser's or a mail program's profile, never mixed with another), or the
    // files of the same names only (templates, a dictionary, a program's
    // settings), what else the folder holds staying beside them.
    enum class Remplace { Tout, Fichiers };
    // A program folder replaced with what was stored: what is there is first set
    // aside when anything of it would be lost (the whole folder, for `Tout`,
    // unless it already holds exactly what was stored; for `Fichiers`, when a
    // stored file would replace a different one), and the element is skipped
    // (`fait` false, said on its line and as a to-do) rather than mixed into a
    // folder that could not be, or written through a symbolic link met on the
    // way. A folder that an earlier run of the same migration folder restored
    // (see `deja_restaure`) is the person's as they have used it since: neither
    // set aside nor written again, its lists included; only what a run that was
    // cut had not written is written. With `profils`, the folder is a Mozilla
    // profile root of that system. Files that could not be put in place are
    // left as to-dos. Nothing when the user cancelled.
    struct Remplacement {
        bool fait = false;
        std::uint64_t nombre = 0;
        std::optional<std::filesystem::path> de_cote;
        // Its profile lists are to be rewritten (see `adapter_racine_mozilla`).
        bool listes = true;
        // What an earlier run of the same migration folder left there.
        std::optional<EtatRestauration> deja;
        // Files not put in place, and what else the line adds about the copy
        // (see `copier_dit`).
        NonCopies manques;
        std::string bases;
        // Other stored files that went beside the person's (see `ContexteCopie::a_cote`).
        std::uint64_t a_cote = 0;
        // The record of this run could not be kept there (see `noter_restauration`).
        bool sans_trace = false;
    };
    std::optional<Remplacement> remplacer(const ManElement& e, const std::string& libelle,
                                          const std::vector<std::string>& chemins,
                                          const std::filesystem::path& destination,
                                          std::optional<SystemeCible> profils = std::nullopt,
                                          Remplace remplace = Remplace::Tout);
    // What the line of a replaced folder adds: how many files could not be put
    // in place; where this PC's folder was set aside (for a "profil", " ;
    // ancien profil gardé dans {name}", or `de_cote` when given), or that an
    // earlier run restored it; the databases kept; that no record was kept.
    std::string suite_remplacement(const Remplacement& r, std::string_view quoi,
                                   std::string_view de_cote = {}) const;

    // A "fichiers." element (a user folder, or its OneDrive copy) into its
    // folder on the target; false when the user cancelled. Its files may still be
    // copying on return, and its line is written once they are in place.
    bool fichiers(const ManElement& e);
    // Every "fichiers." element before is in place and its line written: needed
    // before anything else is done or written. False when the user cancelled.
    bool fichiers_termines();
    // An "autre." element into `dossier_autre`; one without storage paths, or
    // whose id is not "autre." and ten hexadecimal digits, is passed over.
    bool autre(const ManElement& e);
    // Stored paths into `place` as a folder of the person's, merged with what is
    // there: its line "Dossier — {}", after those of a folder put aside; what
    // Windows would run of it bound for a folder already there, when the place
    // says so, into its own place, named in a to-do. False when the user cancelled.
    bool deposer(const ManElement& e, const std::vector<std::string>& chemins, Placement place);
    // Where `deposer` puts the element `e`, known before anything is copied.
    virtual void depose(const ManElement&, const std::filesystem::path&) {}
    // `destination` itself, unless it is a folder directly in `dossier_a_part`
    // whose name (letter case ignored) another owner took during this run: then
    // the first free "{name} ({n})", n = 2, 3... Two elements that go aside under
    // the same name thus never mix their files; elements of one owner (a user
    // folder and its OneDrive copy) share theirs. Without `retenir`, the name
    // is only looked up, not taken.
    std::filesystem::path sans_rencontre(const std::string& proprietaire, const std::filesystem::path& destination,
                                         bool retenir = true);

private:
    bool traiter(const ManElement& e);
    // What a line says of the databases of this PC kept by the copies since the
    // `depuis`-th (see `ContexteCopie::bases_gardees`); nothing when none.
    std::string bases_gardees_depuis(std::size_t depuis) const;
    // The to-dos of the files kept out of the places run at login so far: one
    // per place (one for all of PowerShell's profile scripts) for the whole run,
    // said again with what later elements kept out there.
    void signaler_demarrage();

    // Names taken in `dossier_a_part`, lower-cased, with their owner.
    std::map<std::string, std::string> a_part_;
    // The places run at login said so far, by place ("" for PowerShell's).
    struct DemarrageDit {
        std::vector<std::filesystem::path> lieux, sources;
        std::uint64_t fichiers = 0;
        std::size_t rang = 0;  // of its to-do
    };
    std::map<std::filesystem::path, DemarrageDit> demarrages_;

protected:

    Progression& p_;
    ContexteCopie contexte_;
    RapportRestauration rapport_;
    // What tells this migration folder from another (see `identite_migration`).
    const std::optional<std::string> migration_;
};

}  // namespace bv
