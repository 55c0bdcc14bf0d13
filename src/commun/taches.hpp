#pragma once
// Background work that belongs to an owner, one thread that starts the jobs
// and takes their results. A task is a thread of its own with a way to cancel
// it (the job's own flag or `Progression`) and, for small jobs, a result that
// the owner's thread takes later. A task that ends wakes the owner, so that it
// takes the result at once; when the owner goes, every task still running is
// cancelled and given a moment to stop.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace bv {

// The result of a task, taken once by the owner's thread.
template <class T>
class Tache {
public:
    // Started, and its result not taken yet.
    bool en_cours() const { return etat_ != nullptr; }
    // The result once the task has ended (the handle is then empty); none before.
    std::optional<T> prendre() {
        if (!etat_) return std::nullopt;
        std::optional<T> valeur;
        {
            std::lock_guard garde(etat_->verrou);
            valeur = std::exchange(etat_->valeur, std::nullopt);
        }
        if (valeur) etat_.reset();
        return valeur;
    }
    // Asks the task to stop; whatever it still gives is never seen.
    void abandonner() {
        if (etat_) etat_->annule = true;
        etat_.reset();
    }

private:
    friend class Taches;
    struct Etat {
        std::mutex verrou;
        std::optional<T> valeur;
        std::atomic<bool> annule{false};
    };
    std::shared_ptr<Etat> etat_;
};

class Taches {
public:
    // How long the owner's end waits for cancelled tasks before it goes on
    // without them.
    static constexpr std::chrono::milliseconds delai_fermeture{5000};

    Taches();
    Taches(const Taches&) = delete;
    Taches& operator=(const Taches&) = delete;
    // Cancels and waits, as `arreter(delai_fermeture)`.
    ~Taches();

    // What wakes the owner when a task ends; called from the task's thread.
    void definir_reveil(std::function<void()> reveil);

    // Runs `corps` on a thread of its own. `annuler`, when given, asks it to stop:
    // it is called on the owner's thread when the owner ends (`arreter`).
    template <class Corps>
    void lancer(Corps corps, std::function<void()> annuler = {}) {
        auto fini = std::make_shared<std::atomic<bool>>(false);
        std::thread fil([corps = std::move(corps), commun = commun_, fini]() mutable {
            corps();
            signaler_fin(*commun, *fini);
        });
        ajouter(std::move(fil), std::move(fini), std::move(annuler));
    }

    // Runs `calcul(annule)` on a thread of its own; its value comes back through
    // the handle. `annule` rises when the owner ends or the handle gives up.
    template <class T, class Calcul>
    Tache<T> calculer(Calcul calcul) {
        Tache<T> tache;
        auto etat = std::make_shared<typename Tache<T>::Etat>();
        tache.etat_ = etat;
        lancer(
            [etat, calcul = std::move(calcul)]() mutable {
                T valeur = calcul(static_cast<const std::atomic<bool>&>(etat->annule));
                std::lock_guard garde(etat->verrou);
                etat->valeur = std::move(valeur);
            },
            [etat] { etat->annule = true; });
        return tache;
    }

    // Joins the threads that have ended (the owner's thread, now and then).
    void relever();
    // Tasks started and not joined yet.
    std::size_t nombre() const { return fils_.size(); }
    // Waits until every task has ended or `limite` has passed; true when all ended.
    bool attendre(std::chrono::milliseconds limite);
    // Asks every task to stop, then waits as `attendre`; the tasks still running
    // after that are left to end with the program.
    bool arreter(std::chrono::milliseconds limite);

private:
    struct Commun;
    struct Fil {
        std::thread fil;
        std::shared_ptr<std::atomic<bool>> fini;
        std::function<void()> annuler;
    };
    static void signaler_fin(Commun& commun, std::atomic<bool>& fini);
    void ajouter(std::thread fil, std::shared_ptr<std::atomic<bool>> fini, std::function<void()> annuler);

    std::shared_ptr<Commun> commun_;
    std::vector<Fil> fils_;
};

}  // namespace bv
