#pragma once
// The capture engine: turns the chosen elements of the old PC into a migration
// folder, written through a `Destination` (a folder or the stream to the new PC).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/destination.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "elements/element.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "elements/tailles.hpp"
#include "fiches/fiches.hpp"
#include "modele/manifeste.hpp"

namespace bv {

// What one capture, backup or network send is asked to do.
struct OptionsCapture {
    // The chosen elements, in the order shown to the user.
    std::vector<Element> elements;
    std::filesystem::path dossier_profil;
    // "migration", or "formatage" for the backup before formatting.
    std::string mode = "migration";
    std::string client;
    std::string technicien;
    // (browser id, path of the site-password CSV the user exported), in row order.
    std::vector<std::pair<std::string, std::string>> fichiers_mots_de_passe;
    // By path, the file each export led to when the user attached it: it is
    // sealed and wiped only while it is still that file. An export without one
    // is taken as the capture finds it.
    std::map<std::string, IdentiteFichier> identites_exports;
    // Encrypts the witness and every secret; without it (or when it is blank) no
    // secret is captured.
    std::optional<std::string> code;
    // Bytes freed by the cleaning step run before the capture.
    std::uint64_t octets_liberes = 0;
    // The user asked for open files to be read through Windows shadow copies.
    bool cliche_windows = false;
    // Delete each site-password CSV once its encrypted copy is stored.
    bool effacer_exports_clairs = false;
};

struct RapportCapture {
    // Exactly as written to manifest.json.
    Manifeste manifeste;
    // Relative paths the receiving side found damaged; always empty for a folder.
    std::vector<std::string> abimes;
    // Open files read through a Windows shadow copy (none on this system).
    std::uint64_t copies_par_cliche = 0;
    // Per element, what its sources hold as `mesurer_selection` counts it, taken
    // from the capture's own walk: a caller that only needs it afterwards walks
    // the profile once.
    std::vector<Mesure> mesures;
    // What became of the site-password exports: sealed (and where they were
    // wiped from), or left on this PC.
    BilanExports exports;
    // False when "Annuler" ended the wait for the new PC's receipt once it had
    // taken in every byte: what it found damaged is on its screen alone.
    bool recu_confirme = true;
};

using ResultatCapture = Resultat<RapportCapture>;

inline constexpr std::string_view texte_transfert_annule = "Transfert annulé.";

// The code the capture's secrets are sealed under: none when the options carry
// none, or a text that is no code (see `est_un_code`).
std::optional<std::string> code_de_scellement(const OptionsCapture& options);

// Runs one capture in `travail`, an empty private folder owned by the caller. The
// error text ends the job as its final message ("Transfert annulé.", a
// destination failure, or an encryption failure); a file that cannot be read is
// only logged.
ResultatCapture capturer_selection(const OptionsCapture& options, Destination& destination, Progression& progression,
                                   const std::filesystem::path& travail);

}  // namespace bv
