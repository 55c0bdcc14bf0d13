#pragma once
// Work spread over a few threads whose outcomes are taken back one by one, in the
// order the work was handed out: the copies of a capture or a restore run side by
// side, while their log lines, counts and first failure come out as if they had
// run one after the other.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bv {

class AtelierOrdonne {
public:
    using Travail = std::function<void()>;
    // False ends the work: nothing handed out after it is taken back.
    using Reprise = std::function<bool()>;

    // About one per processor, at most `plafond`.
    static unsigned ouvriers_conseilles(unsigned plafond = 8);

    // With fewer than 2 workers everything runs on the calling thread, at once.
    // `en_cours_max` bounds the tasks handed out but not yet taken back (and so
    // what they hold: open folders, file lists).
    AtelierOrdonne(unsigned ouvriers, std::size_t en_cours_max);
    // Tasks not yet started are dropped; the running ones are waited for.
    ~AtelierOrdonne();
    AtelierOrdonne(const AtelierOrdonne&) = delete;
    AtelierOrdonne& operator=(const AtelierOrdonne&) = delete;

    // `travail` runs on a worker; `reprise` runs later on the calling thread, once
    // this task and every earlier one are done, in the order of the calls. After a
    // reprise said false, no other task starts, no other reprise runs, and this
    // returns false (as it does from then on).
    bool soumettre(Travail travail, Reprise reprise);
    // Takes back every task handed out; false when a reprise said false.
    bool attendre();

    bool parallele() const { return !fils_.empty(); }

private:
    struct Tache {
        Travail travail;
        Reprise reprise;
        bool prise = false;
        bool finie = false;
    };

    void boucle();
    // Takes back the oldest task once it is done (the lock is held on entry and on return).
    bool reprendre_premiere(std::unique_lock<std::mutex>& verrou);
    void abandonner(std::unique_lock<std::mutex>& verrou);

    std::size_t en_cours_max_;
    std::mutex verrou_;
    std::condition_variable a_faire_;
    std::condition_variable fait_;
    // Never moved while a worker holds a reference: only its ends change.
    std::deque<Tache> taches_;
    // Index in `taches_` below which every task has been started.
    std::size_t suivante_ = 0;
    std::size_t a_prendre_ = 0;  // tasks not started
    bool arret_ = false;
    bool echec_ = false;
    std::vector<std::thread> fils_;
};

}  // namespace bv
