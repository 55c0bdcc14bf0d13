#pragma once
// Keeping the PC awake during a job, and handing a path to the desktop.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "commun/descripteur.hpp"

namespace bv {

class GardeEveil {
public:
    GardeEveil() = default;
    GardeEveil(GardeEveil&& autre) noexcept;
    GardeEveil& operator=(GardeEveil&& autre) noexcept;
    GardeEveil(const GardeEveil&) = delete;
    GardeEveil& operator=(const GardeEveil&) = delete;
    ~GardeEveil();

    bool vide() const { return inhibiteur_ <= 0; }
    pid_t inhibiteur() const { return inhibiteur_; }

private:
    friend GardeEveil empecher_veille();
    friend void relacher_veille(GardeEveil& garde);
    pid_t inhibiteur_ = -1;  // leader of the inhibitor's own process group
    pid_t veilleur_ = -1;    // kills that group when our end of `tuyau_` closes
    Descripteur tuyau_;
};

// Starts systemd-inhibit around "sleep infinity"; an empty guard when it cannot start.
GardeEveil empecher_veille();
void relacher_veille(GardeEveil& garde);

// The outcome of a program started without waiting: true when it could start and
// ended with status 0. Called once, on the caller's thread when the program
// cannot start, else on a thread of its own when the program has ended.
using IssueLancement = std::function<void(bool)>;

// Starts xdg-open on the target and returns without waiting; `issue`, when
// given, is told how it went.
void ouvrir_externe(const std::string& cible, IssueLancement issue = {});
// Starts a desktop program (a browser) the same way: outputs discarded, not
// waited for, a start failure told only to `issue`.
void lancer_sans_attendre(const std::vector<std::string>& arguments, IssueLancement issue = {});

}  // namespace bv
