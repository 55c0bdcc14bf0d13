#pragma once
// Headless modes chosen by the first command-line argument: each runs one job
// without the window and prints its report lines on the standard output.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"

namespace bv {

// True when the mode named by the first argument ran to its end.
bool lancer_essai(const std::vector<std::string>& arguments);

// The modes; each receives the whole argument list (mode name first).
bool essai_audit(const std::vector<std::string>& arguments);
bool essai_winget(const std::vector<std::string>& arguments);
bool essai_capture(const std::vector<std::string>& arguments);
bool essai_envoyer(const std::vector<std::string>& arguments);
bool essai_recevoir(const std::vector<std::string>& arguments);
bool essai_restaurer(const std::vector<std::string>& arguments);
bool essai_linux(const std::vector<std::string>& arguments);

// Shared by the modes.
void ecrire_ligne(std::string_view ligne);
// Argument i after the mode name (1 = the first); empty when missing.
std::string argument_essai(const std::vector<std::string>& arguments, std::size_t i);
// "  {fait} / {total} — {n} erreur(s)"
void afficher_avancement_essai(const Progression& progression);
// Debug forms: None / Some("..."), ["a", "b"], Ok(()) / Err("...").
std::string forme_optionnelle(const std::optional<std::string>& texte);
std::string forme_liste(const std::vector<std::string>& textes);
std::string forme_issue(const Statut& issue);
// Writes a report or sheet of a mode; when it cannot, says so on a line
// "Échec : …" and gives false (the mode then fails).
bool ecrire_fichier_essai(const std::filesystem::path& chemin, std::string_view contenu);
// Writes the report of a restore mode as `nom` in the folder `dossier`, or as
// "stem (2).ext"... when an earlier run's stands there (kept whole); the path
// written, or a line "Échec : …" and nothing.
std::optional<std::filesystem::path> ecrire_rapport_essai(const std::filesystem::path& dossier, std::string_view nom,
                                                          std::string_view contenu);

struct RapportRestauration;
// A restore mode fails once its report is out when files could not be put in
// place: a line "Échec : {n} fichier(s) non copié(s)…" says so.
bool tout_copie_essai(const RapportRestauration& rapport);

struct Manifeste;
// The manifest of the folder a restore mode opens. A folder whose reception was
// cut says so on a line "Échec : …"; any other unreadable folder says nothing.
Resultat<Manifeste> lire_manifeste_essai(const std::filesystem::path& dossier);

// Whether the profile folder a capture mode reads can be opened; when not, a
// line "Échec : …" says so (a capture of nothing would look like success).
bool profil_lisible_essai(const std::filesystem::path& profil);
// The fixed identity of the test captures ("Essai", "migration", nothing to clean,
// no export), with the given protection code; the caller adds the elements and
// the profile folder.
OptionsCapture identite_essai(std::optional<std::string> code);
// The elements the catalogue of `profil` ticks by default, each measured; adds
// their bytes to `total`.
std::vector<Element> elements_essai(const std::filesystem::path& profil, std::uint64_t& total);

class Canal;
// The network test send: the test identity with the code of argument 3 (empty
// when missing), captured into the paired channel, which is then closed.
ResultatCapture envoyer_essai(std::vector<Element> elements, Progression& progression,
                              const std::filesystem::path& profil, const std::vector<std::string>& arguments,
                              Canal& canal);

}  // namespace bv
