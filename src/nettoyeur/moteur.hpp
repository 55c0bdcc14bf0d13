#pragma once
// The cleaner's engine: measures or empties a list of items, reporting each one
// through a callback, and the two worker threads that drive it for the window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "commun/emplacement.hpp"
#include "commun/progression.hpp"
#include "nettoyeur/articles.hpp"

namespace bv {

enum class EtatArticle : std::uint8_t {
    AFaire = 0,         // the analysis found something to clean
    Fait = 1,           // cleaned without a problem
    Avertissement = 2,  // skipped, failed or partly done
    RienAFaire = 3      // nothing to clean, or nothing measurable yet
};

struct ResultatArticle {
    std::optional<std::uint64_t> fichiers;
    std::optional<std::uint64_t> octets;
    std::string texte;
    std::vector<std::string> lignes;
    EtatArticle etat = EtatArticle::RienAFaire;
    std::string id;
};

struct EvenementNettoyage {
    // Before each item: its text and the share of items already handled.
    struct Avancement {
        std::string texte;
        float fraction = 0;
        // The item's bytes come only at its end, after a wait that nothing
        // measures (the administrator's password, then the batch).
        bool attente = false;
    };
    struct Resultat {
        ResultatArticle resultat;
    };
    std::variant<Avancement, Resultat> valeur;
};

using RappelNettoyage = std::function<void(EvenementNettoyage)>;

// Analysis (`nettoyage` false) or cleaning of every item given, in order, whatever
// `coche` and `disponible` say. Returns the sum of the results' `octets`.
// `pkexec_permis`: the administrator batch may ask for rights when not root.
// `annuler`, when given, is read between items and between files.
std::uint64_t executer_nettoyage(bool nettoyage, const std::vector<ArticleNettoyage>& articles,
                                 const RappelNettoyage& rappel, bool pkexec_permis,
                                 const std::atomic<bool>* annuler = nullptr);

// "Ignoré — fermez {}" when one of the item's programs is in `en_cours`.
std::optional<ResultatArticle> programme_bloquant(const ArticleNettoyage& article,
                                                  const std::set<std::string>& en_cours);

// One measured size per item, in the order of the items the analysis was given.
// Each analysis gets a list of its own, so an older one still running never
// writes into a newer one's.
struct ResultatsAnalyse {
    std::mutex verrou;
    std::vector<std::optional<std::uint64_t>> tailles;
    // What each measured item's walks left aside (a link, a mounted folder), one
    // line each, in the same order; sized to `tailles` as the results come.
    std::vector<std::vector<std::string>> laisses;
};

// Body of the analysis thread: measures the items into `resultats` (which must
// hold one entry per item), then raises `finie`.
void fil_analyse_nettoyage(std::vector<ArticleNettoyage> articles, std::shared_ptr<ResultatsAnalyse> resultats,
                           std::shared_ptr<std::atomic<bool>> finie);
// What a cleaning job did, for its page: the result of each item it handled,
// in the order handled, the bytes freed, and whether "Annuler" stopped it
// before the end (an item left untouched or cut short).
struct BilanNettoyage {
    std::vector<ResultatArticle> resultats;
    std::uint64_t liberes = 0;
    bool annule = false;
};
using EmplacementNettoyage = EmplacementResultat<BilanNettoyage>;

// Body of the cleaning thread: keeps the PC awake, empties the items, sets `fait`
// to the bytes freed, leaves its `BilanNettoyage` in `bilan` and concludes.
// Honours `annuler` between items and files.
void fil_nettoyage(std::vector<ArticleNettoyage> articles, std::shared_ptr<Progression> progression,
                   std::shared_ptr<EmplacementNettoyage> bilan);

// The two threads' callbacks.
void rappel_analyse_nettoyage(const std::vector<std::string>& ids, ResultatsAnalyse& resultats,
                              EvenementNettoyage evenement);
void rappel_nettoyage(Progression& progression, EvenementNettoyage evenement);

}  // namespace bv
