#pragma once
// The folders of our own that hold secrets in clear or a job's temporary files:
// "<prefix><random hex digits>" in a folder of the session, created exclusively,
// open to their owner only, and held (a lock on the folder itself) by the running
// program for as long as it uses them. A run that died without removing its own
// (a crash, a kill) leaves them unheld, and the next start wipes them.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "commun/descripteur.hpp"
#include "commun/resultat.hpp"

namespace bv {

struct ModeleDossierPrive {
    std::string_view prefixe;
    std::size_t octets_hasard;  // the name ends with twice as many hex digits
};

// A capture's work folder, in the temporary folder.
inline constexpr ModeleDossierPrive modele_travail_capture{"qmx_mig_", 6};
// The decrypted site passwords left for the person to import.
inline constexpr ModeleDossierPrive modele_mots_de_passe{"Brenvik-mots-de-passe-", 3};
// The Wi-Fi profiles handed to netsh on a Windows restore.
inline constexpr ModeleDossierPrive modele_wifi{"qmx_wifi_", 4};
// The printable copies of the capture sheet, which carry the protection code.
inline constexpr ModeleDossierPrive modele_fiche{"qmx_fiche_", 4};

struct DossierTenu {
    std::filesystem::path chemin;
    Descripteur fd;  // the folder, and its lock for as long as it stays open
};

// Creates "<base>/<prefix><hex>" with mode 0700 (a name already taken is drawn
// again) and takes its lock. Failure: the system's text.
Resultat<DossierTenu> creer_dossier_tenu(const std::filesystem::path& base, ModeleDossierPrive modele);

// XDG_RUNTIME_DIR when set and not empty, else the temporary folder.
std::filesystem::path base_dossier_prive();

// Wipes, in the temporary folder and in XDG_RUNTIME_DIR, each folder named after
// one of the models above that belongs to this user and that no running program
// holds, with everything in it; no link is followed. Errors are ignored.
void effacer_dossiers_abandonnes();

}  // namespace bv
