#pragma once
// A capture job: its private work folder, its worker thread and the slot through
// which the worker hands its result to the window.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capture/capture.hpp"
#include "capture/destination.hpp"
#include "commun/descripteur.hpp"
#include "commun/emplacement.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"

namespace bv {

using EmplacementCapture = EmplacementResultat<ResultatCapture>;

// "<temporary folder>/qmx_mig_<12 hex digits>", created exclusively and readable
// by its owner only (generated files may hold secrets in clear for a moment),
// held while the object lives (see dossiers_prives.hpp) and removed with
// everything in it when the object goes.
class DossierTravail {
public:
    static Resultat<DossierTravail> creer();
    DossierTravail(DossierTravail&& autre) noexcept
        : chemin_(std::exchange(autre.chemin_, {})), tenu_(std::move(autre.tenu_)) {}
    DossierTravail& operator=(DossierTravail&&) = delete;
    DossierTravail(const DossierTravail&) = delete;
    ~DossierTravail();

    const std::filesystem::path& chemin() const { return chemin_; }

private:
    DossierTravail(std::filesystem::path chemin, Descripteur tenu)
        : chemin_(std::move(chemin)), tenu_(std::move(tenu)) {}
    std::filesystem::path chemin_;
    Descripteur tenu_;
};

// Windows shadow copies made for one capture, one per volume, deleted when the
// capture is over (also when it failed or was cancelled).
struct ClicheWindows {
    std::string identifiant;
    std::string peripherique;
};

class RegistreCliches {
public:
    RegistreCliches() = default;
    RegistreCliches(const RegistreCliches&) = delete;
    RegistreCliches& operator=(const RegistreCliches&) = delete;
    ~RegistreCliches() { supprimer_tout(); }

    void enregistrer(std::string volume, ClicheWindows cliche) { cliches_[std::move(volume)] = std::move(cliche); }
    // Deletes every recorded copy through PowerShell; failures are ignored.
    void supprimer_tout();

private:
    std::map<std::string, ClicheWindows> cliches_;
};

// The PowerShell line that deletes one shadow copy; the identifier is quoted, so
// whatever it holds stays one literal.
std::string commande_suppression_cliche(std::string_view identifiant);

// One capture with its own work folder, removed on every way out.
ResultatCapture capturer(const OptionsCapture& options, Destination& destination, Progression& progression);

inline constexpr std::string_view texte_capture_en_cours =
    "Une autre capture écrit déjà dans {} : attends qu'elle se termine, ou choisis un autre dossier.";

// `capturer` into the migration folder `dossier` (which must exist), which it
// holds until it ends: while another capture holds it, it is refused at once
// (`texte_capture_en_cours`). An earlier manifest.json or controle.json there is
// removed first, so that a capture cut short never leaves a folder that looks
// complete.
ResultatCapture capturer_vers_dossier(const OptionsCapture& options, Progression& progression,
                                      const std::filesystem::path& dossier);

// Thread body of a capture to a folder: keeps the PC awake, creates `dossier`,
// captures into it, stores the result, then concludes the progress record.
// `session_actuelle` (the profile is the running session's own) is part of the
// window's hand-over; the folder capture does not depend on it.
void fil_capture_dossier(std::filesystem::path dossier, OptionsCapture options,
                         std::shared_ptr<Progression> progression, std::shared_ptr<EmplacementCapture> resultat,
                         bool session_actuelle);

// Stores the result and concludes: the slot is filled before `termine` is raised.
void publier_resultat_capture(ResultatCapture resultat, Progression& progression, EmplacementCapture& emplacement);

}  // namespace bv
