#pragma once
// What the capture's walk, its run and its storing pass each other: lots of
// files, each handed out by the run as the walk lists them, stored in order by
// one worker, and taken back by the run in the order they were handed out.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "commun/progression.hpp"
#include "modele/groupe_base.hpp"

namespace bv::capture {

// Files stored one after the other by one worker: the files of one folder, or
// one large file, with what came of each.
struct Lot {
    // --- Listed by the walk.
    std::vector<EntreeArbre> fichiers;
    // Per file: how many files, from it on, are stored as one (a database and its
    // journals), 0 for the files after the first; empty when every file is alone.
    std::vector<std::uint8_t> groupes;
    // The folder the files are opened from, kept open until the lot is taken
    // back; none when they are named by their path.
    std::shared_ptr<Descripteur> dossier;
    // Its permission bits (those of a new folder when the files are named by their path).
    unsigned mode_dossier = 0777;
    // Where its files lie on this PC, as the person is told: the source path,
    // followed by a file's relative path less its first `prefixe` bytes (none
    // when `prefixe` is npos: the source is the file).
    std::string racine;
    std::size_t prefixe = std::string::npos;

    // --- Set by the run as it hands the lot out.
    // Per file: the journal line of a file refused before any copy (empty: to copy).
    std::vector<std::string> refus;
    // Per file: for a group's database, the journals it may take meanwhile
    // (bit s for `suffixes_journal[s]`) that the walk did not list: their
    // stored names were taken for it.
    std::vector<std::uint8_t> journaux_libres;
    // Its place in the order lots are handed out, and its element's step.
    std::uint64_t rang = 0;
    std::shared_ptr<const std::string> etape;

    // --- Set by the storing.
    struct Issue {
        std::optional<std::string> empreinte;  // stored, or found already stored
        std::uint64_t octets = 0;              // its size then
        std::string ligne;                     // journal line (not stored)
        bool export_laisse = false;            // a password export left where it is
    };
    // One per file handled, in order; the first `issues.size()` files.
    std::vector<Issue> issues;
    // Journals stored with a group, or left out with it, that the walk did not
    // list: told right after the file `apres` of the lot.
    struct Ajout {
        std::size_t apres = 0;
        std::string relatif;
        Issue issue;
    };
    std::vector<Ajout> ajouts;
    // The text that ends the run after the files handled (a destination failure, a cancel).
    std::optional<std::string> arret;
};

// The progress total as lots are handed out: what their files measured, and
// more when they grow before they are stored, so that what is done never
// passes it. Raised from the run's thread and the workers alike.
class Prevision {
public:
    explicit Prevision(Progression& progression) : progression_(progression) {}
    // What the capture is to store grew by `octets`.
    void ajouter(std::uint64_t octets) {
        const std::uint64_t prevu = prevu_.fetch_add(octets) + octets;
        std::uint64_t total = progression_.total.load();
        while (total < prevu && !progression_.total.compare_exchange_weak(total, prevu)) {
        }
    }

private:
    Progression& progression_;
    std::atomic<std::uint64_t> prevu_{0};
};

}  // namespace bv::capture
