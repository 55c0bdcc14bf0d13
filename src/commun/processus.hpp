#pragma once
// Running other programs: a time limit, both outputs drained at once, no shell,
// and nothing left running behind.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "descripteur.hpp"
#include "texte.hpp"

namespace bv {

struct SortieCommande {
    std::string sortie;
    std::int32_t code = 0;  // 0..255, -1 not started or killed by a signal, -2 time limit
    std::string sortie_erreur;
    int signal = 0;  // the signal that ended it before the time limit, if one did
    int erreur_lancement = 0;  // errno of a start that failed (ENOENT: no such program)
};

// Variables to set (value) or remove (nullopt) in a child's environment.
using VariablesEnvironnement = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Told each piece of a child's standard output as it comes, on a reader thread,
// for a caller that shows a long run's progress before its end.
using SuiviSortie = std::function<void(std::string_view)>;

// Asked every 100 ms while a child runs: true once the run is to be withdrawn.
using Retrait = std::function<bool()>;

// Runs `arguments` (program first, looked up in PATH) with standard input on the
// null device. The child and whatever it starts form a process group of their own,
// killed as a whole when the limit is reached; the call returns within the limit
// even when a grandchild keeps the output pipes open.
// With `retirer`, the group is killed as soon as it says so, and when the program
// ends (`arreter_enfants_retenus`); the call then waits for the child as before:
// what has become another user's (pkexec once authorised) is beyond the kill
// and runs on, within the limit.
SortieCommande lancer_avec_delai(const std::vector<std::string>& arguments, unsigned secondes,
                                 const VariablesEnvironnement& environnement = {}, const SuiviSortie& suivi = {},
                                 const Retrait& retirer = {});

// Kills the group of every child that a run with `retirer` still waits for: the
// program ends without waiting for its workers, and such a child (a request for
// rights the person has not answered) must not outlive it.
void arreter_enfants_retenus();

// Runs to the end without a limit; both outputs as UTF-8 (invalid sequences
// replaced), standard output first. 127 and "introuvable" for a missing program;
// 1 and the system's words when it could not be started.
std::pair<std::int32_t, std::string> lancer_et_lire(const std::vector<std::string>& arguments);
// The same, but the program and whatever it started are killed when `secondes`
// have passed (-2, the outputs so far then "délai dépassé") or once `annuler` is
// raised (-1, the outputs so far).
std::pair<std::int32_t, std::string> lancer_et_lire(const std::vector<std::string>& arguments, unsigned secondes,
                                                    const std::atomic<bool>* annuler = nullptr);

// Writes the script with the UTF-8 mark and the quiet preamble into a private
// temporary file, runs Windows PowerShell on it (300 s) and removes the file.
std::pair<std::int32_t, std::string> executer_powershell(std::string_view script);

// What makes the reading of a child's output give up before its end: the
// descriptor `fd` becoming readable, or the flag `drapeau`, looked at every
// `periode_ms` and after each piece read.
struct ArretLecture {
    int fd = -1;
    const std::atomic<bool>* drapeau = nullptr;
    int periode_ms = 100;
};

// Reads the pipe `fd` to its end, handing each piece to `morceau` as it comes:
// true at the end (or when the pipe can no longer be read), false when `arret`,
// or `morceau` returning false, stopped it first.
bool lire_sortie(int fd, const ArretLecture& arret, const std::function<bool(std::string_view morceau)>& morceau);

// The same a line at a time (see `DecoupeLignes`). What follows the last line
// end is handed over as a last line at the end of the output when
// `derniere_sans_fin` says so, never when the reading was stopped.
bool lire_lignes(int fd, const ArretLecture& arret, FinsDeLigne fins,
                 const std::function<bool(std::string_view ligne)>& ligne, bool derniere_sans_fin = true);

// Reads a pipe to its end; stops early, keeping what was read, when `fd_arret`
// becomes readable. `suivi`, when given, is told each piece as it is read.
std::string lire_tuyau(int fd, int fd_arret = -1, const SuiviSortie& suivi = {});

// A single-quoted PowerShell literal for a value from outside: PowerShell ends
// such a literal at any of ' ‘ ’ ‚ ‛, so each of them is doubled. Nothing else is
// special inside it.
std::string litteral_powershell(std::string_view valeur);

// The payload between the first "<<<J" and the first "J>>>", trimmed.
std::optional<std::string> extraire_entre_marqueurs(std::string_view texte);

// What a `ProcessusEnfant` holds, in one piece: its moves take it whole,
// whatever is added to it, and leave the one moved from as a new one.
struct EtatProcessusEnfant {
    pid_t pid_ = -1;
    bool groupe_ = false;
    bool reape_ = false;
    int etat_ = 0;
    int erreur_ = 0;
    Descripteur fd_sortie_;
    Descripteur fd_erreur_;
};

// A started child for callers that stream its output themselves.
class ProcessusEnfant : private EtatProcessusEnfant {
public:
    enum class Flux { Nul, Tuyau, Herite };
    struct Options {
        Flux entree = Flux::Nul;
        Flux sortie = Flux::Tuyau;
        Flux erreur = Flux::Tuyau;
        bool groupe_propre = true;
        VariablesEnvironnement environnement;
    };

    ProcessusEnfant() = default;
    ProcessusEnfant(ProcessusEnfant&& autre) noexcept;
    ProcessusEnfant& operator=(ProcessusEnfant&& autre) noexcept;
    ProcessusEnfant(const ProcessusEnfant&) = delete;
    ProcessusEnfant& operator=(const ProcessusEnfant&) = delete;
    // A child still running is killed (with its group) and reaped.
    ~ProcessusEnfant();

    static ProcessusEnfant lancer(const std::vector<std::string>& arguments, const Options& options);
    static ProcessusEnfant lancer(const std::vector<std::string>& arguments) { return lancer(arguments, Options{}); }

    bool demarre() const { return pid_ > 0; }
    // errno of a failed start (ENOENT for a missing program) and its description.
    int erreur_lancement() const { return erreur_; }
    std::string description_erreur() const;

    pid_t pid() const { return pid_; }
    int fd_sortie() const { return fd_sortie_.fd(); }
    int fd_erreur() const { return fd_erreur_.fd(); }
    void fermer_sortie();

    // Raw wait status once the child has ended; nullopt while it runs.
    std::optional<int> etat_sans_attendre();
    int attendre();
    bool fini() const { return reape_; }
    // SIGKILL to the child's whole group (or the child alone without a group).
    void tuer();

    // Gives up ownership of a running child (pipes are closed): the caller reaps it.
    pid_t abandonner();

    // Exit code 0..255, or -1 when a signal ended it.
    static std::int32_t code_de_sortie(int etat);

private:
    void liberer();
    // Everything it holds is in `EtatProcessusEnfant`.
};

// Lower-case names of the running programs (from comm and from argv[0]).
std::set<std::string> processus_en_cours();

}  // namespace bv
