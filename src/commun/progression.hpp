#pragma once
// Progress of one background job, shared between its worker thread and the window.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bv {

class Progression {
public:
    static constexpr std::size_t lignes_max = 5000;

    explicit Progression(std::uint64_t total_attendu = 0) : total(total_attendu) {}
    Progression(const Progression&) = delete;
    Progression& operator=(const Progression&) = delete;

    void definir_etape(std::string texte);
    void definir_detail(std::string texte);
    // Past the cap a line is dropped whole, so a long job cannot grow the log without bound.
    void journaliser(std::string ligne);
    // Stores the final message before raising `termine`, so whoever sees the flag sees the message.
    void conclure(std::optional<std::string> message);

    std::string etape() const;
    std::string detail() const;
    std::size_t nombre_lignes_journal() const;
    std::vector<std::string> journal() const;
    std::vector<std::string> premieres_lignes(std::size_t n) const;
    std::optional<std::string> message_final() const;

    // The window reads `total` while a worker may set it (the receiver learns it
    // from the sender), so it is atomic like the other counters.
    std::atomic<std::uint64_t> total;
    std::atomic<std::uint64_t> fait{0};
    std::atomic<bool> annuler{false};
    std::atomic<bool> termine{false};
    std::atomic<bool> en_logiciels{false};
    // Of the software items counted in `fait`, those that failed: a count that
    // reaches the total must not read as all installed.
    std::atomic<std::uint64_t> echecs_logiciels{0};
    // Raised while the job waits for what no counter measures (a password asked
    // of the person and the batch it lets run, the new PC's receipt): a rate or
    // a time left would be drawn from what came before.
    std::atomic<bool> en_attente{false};

private:
    mutable std::mutex verrou_etape_;
    mutable std::mutex verrou_detail_;
    mutable std::mutex verrou_journal_;
    mutable std::mutex verrou_final_;
    std::string etape_;
    std::string detail_;
    std::vector<std::string> journal_;
    std::optional<std::string> message_final_;
};

// The step and detail of a job whose files several workers copy at once: they
// name the oldest file still being copied and the step it was handed out under,
// never a file already done nor one far ahead while a large one is copied.
class CopiesEnCours {
public:
    explicit CopiesEnCours(Progression& progression) : progression_(progression) {}
    CopiesEnCours(const CopiesEnCours&) = delete;
    CopiesEnCours& operator=(const CopiesEnCours&) = delete;

    // On the thread that hands the work out: the step of what is handed out from
    // now on, shown at once when nothing is being copied.
    void etape(std::string texte);
    // The step the next task is handed out under.
    std::shared_ptr<const std::string> etape_courante() const;

    // One task on a worker, from its start to its end. `rang` grows in the order
    // the tasks were handed out.
    class Tache {
    public:
        Tache(CopiesEnCours& suivi, std::uint64_t rang, std::shared_ptr<const std::string> etape);
        ~Tache();
        Tache(const Tache&) = delete;
        Tache& operator=(const Tache&) = delete;

        // The task starts on the file `detail`, which the caller keeps until the
        // next call or the end of the task.
        void fichier(const std::string& detail);

    private:
        friend class CopiesEnCours;
        CopiesEnCours& suivi_;
        std::uint64_t rang_;
        std::shared_ptr<const std::string> etape_;
        std::atomic<const std::string*> detail_{nullptr};
    };

private:
    static constexpr std::uint64_t aucune = ~std::uint64_t{0};

    // With the lock held.
    void publier(const Tache& tache);
    void publier_etape(const std::shared_ptr<const std::string>& etape);

    Progression& progression_;
    mutable std::mutex verrou_;
    std::map<std::uint64_t, const Tache*> taches_;
    std::atomic<std::uint64_t> plus_ancienne_{aucune};
    std::shared_ptr<const std::string> courante_;
    std::shared_ptr<const std::string> publiee_;
};

}  // namespace bv
