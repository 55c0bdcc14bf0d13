// The capture engine: the chosen elements walked, their files stored by workers
// through the destination, databases with their journals as one state, and the
// site-password exports sealed. This file holds the run and its entry points;
// its concerns are in capture_parcours.cpp (the walk and the grouping),
// capture_lots.cpp (the lots handed to workers and taken back),
// capture_groupe.cpp (a database and its journals), capture_fichier.cpp (one
// file stored) and capture_fin.cpp (the password step and the end).

#include "capture/capture.hpp"

#include <algorithm>

#include "capture/capture_interne.hpp"
#include "commun/affichage.hpp"
#include "commun/systeme.hpp"
#include "commun/version.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace capture {

namespace {

// Tasks handed out ahead of the one taken back: enough to keep every worker busy
// behind a large file, few enough that open folders and file lists stay bounded.
constexpr std::size_t lots_par_ouvrier = 16;

}  // namespace

Capture::Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
                 const std::filesystem::path& travail)
    : options_(options),
      destination_(destination),
      progression_(progression),
      travail_(travail),
      exports_(options),
      ouvriers_(std::min(destination.ecritures_simultanees(), AtelierOrdonne::ouvriers_conseilles())),
      atelier_(ouvriers_, lots_par_ouvrier * AtelierOrdonne::ouvriers_conseilles()) {}

ResultatCapture Capture::executer() {
    if (auto debut = commencer(); !debut) return echec(debut.erreur());
    for (const Element& element : options_.elements)
        if (auto ok = capturer_element(element); !ok) return echec(ok.erreur());
    // The elements' counts are whole only once every file is back.
    if (!atelier_.attendre()) return echec(statut_.erreur());
    // However the workers finished, the files end on the last one of the list,
    // unless it belongs to an element before the one now named.
    if (!dernier_.empty() && etape_dernier_ == en_cours_.etape_courante())
        progression_.definir_detail(std::move(dernier_));
    if (auto ok = capturer_mots_de_passe(); !ok) return echec(ok.erreur());
    return terminer();
}

Statut Capture::commencer() {
    manifeste_.app = "Brenvik Vodezevur";
    manifeste_.format = 2;
    manifeste_.version = std::string(version_programme);
    manifeste_.mode = options_.mode;
    manifeste_.date = date_locale("%Y-%m-%dT%H:%M:%S");
    manifeste_.pc = nom_ordinateur();
    manifeste_.profil = texte_chemin(options_.dossier_profil);
    manifeste_.utilisateur = nom_de_fichier(options_.dossier_profil);
    manifeste_.client = options_.client;
    manifeste_.tech = options_.technicien;
    manifeste_.nettoyage = options_.octets_liberes;
    manifeste_.vss = options_.cliche_windows;
    if (const auto code = code_de_scellement(options_)) {
        auto temoin = creer_temoin(*code);
        if (!temoin) return echec(temoin.erreur());
        manifeste_.temoin = std::move(*temoin);
    }
    return {};
}

}  // namespace capture

// --- Entry points ------------------------------------------------------------

std::optional<std::string> code_de_scellement(const OptionsCapture& options) {
    return code_ou_rien(options.code);
}

ResultatCapture capturer_selection(const OptionsCapture& options, Destination& destination, Progression& progression,
                                   const std::filesystem::path& travail) {
    return capture::Capture(options, destination, progression, travail).executer();
}

}  // namespace bv
