#pragma once
// What the capture pages compute before they draw: progress lines, rates,
// summaries, the start checks of the destination page and the screenshot
// helpers. Plain functions over values, so they are tested without a display.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "elements/element.hpp"
#include "nettoyeur/moteur.hpp"
#include "ui/appli.hpp"

namespace bv {

// Progress page: one (instant, done counter) sample per frame.
using Echantillon = EchantillonDebit;

// Appends the sample, then drops the oldest ones that lie more than 8 seconds
// back, always keeping two.
void ajouter_echantillon(std::vector<Echantillon>& echantillons, Echantillon nouveau);
// Units per second between the first and the last sample; 0 with fewer than two.
double debit_echantillons(const std::vector<Echantillon>& echantillons);
// "{} sur {} ({:.0} %) — {}/s{}" or "{} sur {} logiciel(s)" with how many of
// them failed, then the remaining time and the count of files not copied.
// Without a total, or once it is reached, bytes are told with their rate alone.
// Without a rate (the job waits for an answer), neither a rate nor a time left.
std::string ligne_progression(std::uint64_t fait, std::uint64_t total, bool en_programmes,
                              std::optional<double> debit, std::size_t non_copies,
                              std::uint64_t echecs_logiciels = 0);
// What a total says of the sizes it could not count: " (plus une taille
// inconnue)", " (plus {} tailles inconnues)", or nothing.
std::string suite_tailles_inconnues(std::size_t inconnues);
// The cleaning's end: the bytes freed, then the items whose freed size is unknown.
std::string ligne_bilan_nettoyage(const BilanNettoyage& bilan);

// The last `n` characters (not bytes) of a UTF-8 text.
std::string fin_de_texte(std::string_view texte, std::size_t n);

// What the protection code counts as, when that differs from what was typed
// other than by dashes, blanks and letter case (which weaken nothing); none otherwise.
std::optional<std::string> compte_different(std::string_view code);

// 1234567 -> "1 234 567".
std::string grouper_milliers(std::uint64_t nombre);

// End-of-capture page: the sentence of an audit verdict and its summary line.
std::string phrase_verdict(std::string_view verdict);
std::string resume_audit(std::size_t bloquants, std::size_t a_surveiller, std::size_t sans_equivalent,
                         const std::optional<std::string>& distribution_conseillee);

// Element page: "{} — session actuelle" for the home folder, else "{}  ({})".
std::string libelle_profil(const std::filesystem::path& dossier);

// The names of `noms` whose lower-case form is in `ouverts` (already lower case),
// as written, in order, duplicates kept.
std::vector<std::string> filtrer_selon_ensemble(const std::vector<std::string>& noms,
                                                const std::set<std::string>& ouverts);
// The same over the programs to close of every element, in element order.
std::vector<std::string> aplatir_groupes(const std::vector<Element>& elements, const std::set<std::string>& ouverts);

// Destination page: what the start checks decide.
struct DemandeDepart {
    const std::vector<Element>* choisis = nullptr;
    bool export_joint = false;  // a site-password row has its file
    bool vers_reseau = false;
    std::string adresse;
    std::string code_saisi;
    std::string dossier_destination;
    std::filesystem::path dossier_profil;
    bool session_actuelle = false;
    bool cliche_windows = false;
};

struct ConfirmationProgrammes {
    // The running programs named, sorted and each once.
    std::vector<std::string> noms;
    std::string texte;
    bool avec_second_bouton = false;
};

struct DecisionDepart {
    // A refusal: the text of the message dialog.
    std::optional<std::string> refus;
    // Programs to close first: the confirmation to show instead of starting.
    std::optional<ConfirmationProgrammes> programmes;
};

std::size_t nombre_chiffres(std::string_view texte);
// `espace_libre` and `ouverts` are given by the caller so that the checks can be
// tried without a real disk or process list: free bytes of the destination's file
// system (0 when unknown) and the running program names in lower case. `ouverts`
// is only asked when the source is the running session's profile.
DecisionDepart verifier_depart(const DemandeDepart& demande,
                               const std::function<std::uint64_t(const std::filesystem::path&)>& espace_libre,
                               const std::function<std::set<std::string>()>& ouverts);

// Screenshot automation.
// The frame of the screenshot: an unsigned decimal with an optional "+", else 70.
std::uint64_t trame_de_capture(const char* valeur);
// The file name's extension is "png" in any case.
bool extension_png(std::string_view chemin);

}  // namespace bv
