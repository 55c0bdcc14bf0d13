/*
 * Starts child programs with posix_spawnp and collects their output. A `ProcessusEnfant` holds the
 * child's pid and the read ends of optional stdout and stderr pipes, and kills and reaps an
 * unreaped child when released. `Lecteurs` drains both pipes on two threads that a stop pipe can
 * interrupt. `lancer_avec_delai` and `lire_jusqua_la_fin` check the child every 100 ms, kill it at
 * the limit or on request, then give the readers a bounded grace for descendants that keep the
 * pipes open. The file also writes and runs PowerShell scripts, quotes PowerShell literals, and
 * lists running process names from /proc.
 */
#include "processus.hpp"

#include "chemins.hpp"
#include "descripteur.hpp"
#include "ouverture_sure.hpp"
#include "secrets_clairs.hpp"
#include "systeme.hpp"
#include "texte.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

// The process's own environment, handed to the child unchanged when no variables are changed.
extern char** environ;

namespace bv {

namespace fs = std::filesystem;
using horloge = std::chrono::steady_clock;

namespace {

std::string description_systeme(int numero) { return texte_errno(numero); }

// Environment of the child: ours, with the requested variables set or removed.
std::vector<std::string> environnement_enfant(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changements) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entree(*e);
        bool remplacee = false;
        // An inherited entry is dropped when it begins with a changed name followed by '='. For
        // example, changing PATH drops "PATH=/bin" but keeps "PATHX=1". Names with no value are
        // therefore removed, and the others are appended after the inherited entries.
        for (const auto& [nom, valeur] : changements)
            if (entree.size() > nom.size() && entree.substr(0, nom.size()) == nom && entree[nom.size()] == '=')
                remplacee = true;
        if (!remplacee) env.emplace_back(entree);
    }
    for (const auto& [nom, valeur] : changements)
        if (valeur) env.push_back(nom + "=" + *valeur);
    return env;
}

// The pointers point into the strings of `textes`, which must outlive the array and stay
// unchanged; the trailing null ends argv or envp.
std::vector<char*> pointeurs(std::vector<std::string>& textes) {
    std::vector<char*> p;
    p.reserve(textes.size() + 1);
    for (auto& t : textes) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// ProcessusEnfant

static_assert(sizeof(ProcessusEnfant) == sizeof(EtatProcessusEnfant), "what it holds belongs in EtatProcessusEnfant");

// Takes over the whole state and leaves `autre` with a value-initialised state.
ProcessusEnfant::ProcessusEnfant(ProcessusEnfant&& autre) noexcept
    : EtatProcessusEnfant(std::exchange(static_cast<EtatProcessusEnfant&>(autre), {})) {}

ProcessusEnfant& ProcessusEnfant::operator=(ProcessusEnfant&& autre) noexcept {
    if (this != &autre) {
        // Releases the current child first (closing its pipes, and killing and reaping it if it is
        // not yet reaped) before adopting the other's state.
        liberer();
        EtatProcessusEnfant::operator=(std::exchange(static_cast<EtatProcessusEnfant&>(autre), {}));
    }
    return *this;
}

ProcessusEnfant::~ProcessusEnfant() { liberer(); }

void ProcessusEnfant::liberer() {
    fd_sortie_.fermer();
    fd_erreur_.fermer();
    // Only a started, unreaped child is killed and waited for, so no zombie is left behind. A
    // reaped child is left alone.
    if (pid_ > 0 && !reape_) {
        tuer();
        attendre();
    }
    pid_ = -1;
}

ProcessusEnfant ProcessusEnfant::lancer(const std::vector<std::string>& arguments, const Options& options) {
    if (arguments.empty()) std::abort();  // callers never pass an empty list
    ProcessusEnfant enfant;
    Descripteur sortie_lue, sortie_ecrite, erreur_lue, erreur_ecrite;
    // The errno from the failed pipe() becomes the launch error, and no process is started.
    if ((options.sortie == Flux::Tuyau && !ouvrir_tuyau(sortie_lue, sortie_ecrite)) ||
        (options.erreur == Flux::Tuyau && !ouvrir_tuyau(erreur_lue, erreur_ecrite))) {
        enfant.erreur_ = errno;
        return enfant;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // `Flux::Nul` opens /dev/null onto the target descriptor and `Flux::Tuyau` dups the pipe's
    // write end onto it; any other value leaves the inherited descriptor in place.
    const auto brancher = [&](Flux flux, int cible, int bout_ecriture, int flags) {
        if (flux == Flux::Nul) posix_spawn_file_actions_addopen(&actions, cible, "/dev/null", flags, 0);
        if (flux == Flux::Tuyau) posix_spawn_file_actions_adddup2(&actions, bout_ecriture, cible);
    };
    brancher(options.entree, 0, -1, O_RDONLY);
    brancher(options.sortie, 1, sortie_ecrite.fd(), O_WRONLY);
    brancher(options.erreur, 2, erreur_ecrite.fd(), O_WRONLY);

    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    // The child starts with no blocked signals and with SIGPIPE at its default action, whatever
    // this process set for itself.
    short drapeaux = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.groupe_propre) {
        drapeaux |= POSIX_SPAWN_SETPGROUP;
        // Process group 0 makes the child the leader of a new group whose id is its pid, which
        // `tuer` then signals as -pid.
        posix_spawnattr_setpgroup(&attributs, 0);
    }
    sigset_t vide, defauts;
    sigemptyset(&vide);
    sigemptyset(&defauts);
    sigaddset(&defauts, SIGPIPE);
    posix_spawnattr_setsigmask(&attributs, &vide);
    posix_spawnattr_setsigdefault(&attributs, &defauts);
    posix_spawnattr_setflags(&attributs, drapeaux);

    // Copied because argv needs mutable char* taken from the strings' own buffers.
    std::vector<std::string> args = arguments;
    auto argv = pointeurs(args);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!options.environnement.empty()) {
        env = environnement_enfant(options.environnement);
        envp = pointeurs(env);
    }
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and returns an errno value rather than setting errno.
    const int resultat = ::posix_spawnp(&pid, argv[0], &actions, &attributs, argv.data(),
                                        options.environnement.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributs);
    // Closing the parent's write ends, on success and on failure alike, lets the read ends reach
    // end-of-file once the child and everything it started have closed theirs.
    sortie_ecrite.fermer();
    erreur_ecrite.fermer();
    if (resultat != 0) {
        enfant.erreur_ = resultat;
        return enfant;
    }
    enfant.pid_ = pid;
    enfant.groupe_ = options.groupe_propre;
    enfant.fd_sortie_ = std::move(sortie_lue);
    enfant.fd_erreur_ = std::move(erreur_lue);
    return enfant;
}

std::string ProcessusEnfant::description_erreur() const { return description_systeme(erreur_); }

void ProcessusEnfant::fermer_sortie() { fd_sortie_.fermer(); }

// Polls with WNOHANG. Once the child is reaped its status is cached, because a second waitpid on
// the same pid would fail.
std::optional<int> ProcessusEnfant::etat_sans_attendre() {
    if (reape_) return etat_;
    if (pid_ <= 0) return std::nullopt;
    int etat = 0;
    const pid_t r = sans_interruption([&] { return ::waitpid(pid_, &etat, WNOHANG); });
    if (r == pid_) {
        reape_ = true;
        etat_ = etat;
        return etat_;
    }
    if (r < 0) {
        // The child cannot be asked about any more: treat it as gone.
        tuer();
        attendre();
        return etat_;
    }
    return std::nullopt;
}

int ProcessusEnfant::attendre() {
    if (reape_ || pid_ <= 0) return etat_;
    int etat = 0;
    const pid_t r = sans_interruption([&] { return ::waitpid(pid_, &etat, 0); });
    reape_ = true;
    // A failed wait counts as a child killed by a signal.
    etat_ = r == pid_ ? etat : (SIGKILL & 0x7f);
    return etat_;
}

void ProcessusEnfant::tuer() {
    if (pid_ <= 0) return;
    // The group outlives a reaped leader while grandchildren remain in it; its id
    // cannot be reused until the last of them is gone.
    if (groupe_)
        ::kill(-pid_, SIGKILL);
    else if (!reape_)
        ::kill(pid_, SIGKILL);
}

// Gives up the child without killing or waiting for it. The pid goes to the caller, and because
// pid_ becomes -1, `liberer` will no longer touch it.
pid_t ProcessusEnfant::abandonner() {
    fd_sortie_.fermer();
    fd_erreur_.fermer();
    return std::exchange(pid_, -1);
}

// The exit code after a normal exit, otherwise -1, as for a death by signal.
std::int32_t ProcessusEnfant::code_de_sortie(int etat) { return WIFEXITED(etat) ? WEXITSTATUS(etat) : -1; }

// ---------------------------------------------------------------------------
// Reading

bool lire_sortie(int fd, const ArretLecture& arret, const std::function<bool(std::string_view)>& morceau) {
    // No pipe counts as an immediate normal end. The function returns true at end-of-file, on a
    // read error or on a poll failure, and false when the flag, the stop descriptor or the
    // callback stops it.
    if (fd < 0) return true;
    const auto arrete = [&] { return arret.drapeau && arret.drapeau->load(); };
    // Without a flag to look at, only the pipe or the stop descriptor ends the wait.
    const int attente_ms = arret.drapeau ? arret.periode_ms : -1;
    char tampon[65536];
    for (;;) {
        if (arrete()) return false;
        pollfd attente[2] = {{fd, POLLIN, 0}, {arret.fd, POLLIN, 0}};
        // The wait is only a period between looks at the flag: after a signal
        // a whole new one is as good, and no deadline is to be kept.
        if (sans_interruption([&] { return ::poll(attente, arret.fd >= 0 ? 2 : 1, attente_ms); }) < 0) return true;
        // POLLHUP counts as well, so closing the stop pipe's write end stops every reader, even
        // one that polls after the byte was consumed.
        if (arret.fd >= 0 && (attente[1].revents & (POLLIN | POLLHUP))) return false;
        // A timeout with nothing ready just loops back to look at the flag again.
        if (attente[0].revents == 0) continue;
        const ssize_t lu = sans_interruption([&] { return ::read(fd, tampon, sizeof tampon); });
        // A hang-up without data also ends up here, because read returns 0 once every writer has
        // closed.
        if (lu <= 0) return true;
        if (!morceau(std::string_view(tampon, static_cast<std::size_t>(lu)))) return false;
    }
}

bool lire_lignes(int fd, const ArretLecture& arret, FinsDeLigne fins,
                 const std::function<bool(std::string_view)>& ligne, bool derniere_sans_fin) {
    // Each chunk goes through `DecoupeLignes`, which calls `ligne` for every complete line. The
    // final unterminated piece is passed only when `derniere_sans_fin` is set and reading was not
    // stopped.
    DecoupeLignes decoupe(fins);
    if (!lire_sortie(fd, arret, [&](std::string_view morceau) { return decoupe.ajouter(morceau, ligne); }))
        return false;
    return !derniere_sans_fin || decoupe.finir(ligne);
}

// Returns whatever was read, however reading ended; a stop keeps only the bytes read so far.
std::string lire_tuyau(int fd, int fd_arret, const SuiviSortie& suivi) {
    std::string octets;
    lire_sortie(fd, {.fd = fd_arret}, [&](std::string_view morceau) {
        octets.append(morceau);
        if (suivi) suivi(morceau);
        return true;
    });
    return octets;
}

namespace {

// Two reader threads, one per pipe, that can be told to give up. The pipe that
// tells them is made first, before any child starts: a run that could not stop
// its readers is never begun.
class Lecteurs {
public:
    Lecteurs() {
        // When the stop pipe cannot be made, no readers may be started, so callers check
        // `erreur()` before launching anything.
        if (!ouvrir_tuyau(arret_lu_, arret_ecrit_)) erreur_ = errno;
    }
    ~Lecteurs() {
        arreter();
        for (auto& f : fils_)
            if (f.joinable()) f.join();
    }

    // errno of the stop pipe that could not be made; 0 when ready.
    int erreur() const { return erreur_; }

    // Only stdout goes to `suivi`; stderr is just collected. `suivi` is kept in a member so the
    // reference the thread uses outlives this call. Both threads poll the same `arret_lu_`, so one
    // signal reaches both.
    void demarrer(int fd_sortie, int fd_erreur, SuiviSortie suivi = {}) {
        suivi_ = std::move(suivi);
        fils_[0] = std::thread([this, fd_sortie] { lire(0, fd_sortie, suivi_); });
        fils_[1] = std::thread([this, fd_erreur] { lire(1, fd_erreur, {}); });
    }

    // True when both readers reached the end of their pipe before `limite`.
    bool attendre_jusqua(std::optional<horloge::time_point> limite) {
        std::unique_lock verrou(m_);
        if (!limite) {
            cv_.wait(verrou, [&] { return finis_ == 2; });
            return true;
        }
        // False means the limit passed with at least one reader still running; the readers keep
        // going.
        return cv_.wait_until(verrou, *limite, [&] { return finis_ == 2; });
    }

    void arreter() {
        if (arret_ecrit_.valide()) {
            const char c = 0;
            // The byte makes poll report POLLIN, and the close that follows leaves POLLHUP. Once
            // the write end is closed, later calls do nothing.
            [[maybe_unused]] auto r = ::write(arret_ecrit_.fd(), &c, 1);
            arret_ecrit_.fermer();
        }
    }

    std::pair<std::string, std::string> resultats() {
        // Stops any reader still blocked and joins both before moving the bytes out, so a second
        // call returns empty strings.
        arreter();
        for (auto& f : fils_)
            if (f.joinable()) f.join();
        return {std::move(octets_[0]), std::move(octets_[1])};
    }

private:
    void lire(int i, int fd, const SuiviSortie& suivi) {
        // `finis_` counts finished readers under `m_`, which `attendre_jusqua` waits on. Index 0
        // is stdout and index 1 is stderr.
        octets_[i] = lire_tuyau(fd, arret_lu_.fd(), suivi);
        std::lock_guard verrou(m_);
        ++finis_;
        cv_.notify_all();
    }

    SuiviSortie suivi_;
    // Written to, then closed, to make both readers give up.
    Descripteur arret_lu_, arret_ecrit_;
    std::thread fils_[2];
    std::string octets_[2];
    std::mutex m_;
    std::condition_variable cv_;
    int finis_ = 0;
    int erreur_ = 0;
};

}  // namespace

namespace {

// The groups of the children that the program's end kills. Never destroyed:
// detached workers may still use it while the program ends.
struct Retenus {
    std::mutex verrou;
    std::set<pid_t> groupes;
};

Retenus& retenus() {
    static auto* r = new Retenus;
    return *r;
}

// A child noted among them until it is reaped: its state is asked under the
// lock, so that the program's end never kills a group id that went with it.
class EnfantRetenu {
public:
    EnfantRetenu(ProcessusEnfant& enfant, bool retenu) : enfant_(enfant), retenu_(retenu) {
        if (!retenu_) return;
        std::lock_guard garde(retenus().verrou);
        // The pid is noted before the first status check, so a kill at program end can reach the
        // child from its start.
        retenus().groupes.insert(enfant_.pid());
    }
    ~EnfantRetenu() { oublier(); }
    EnfantRetenu(const EnfantRetenu&) = delete;
    EnfantRetenu& operator=(const EnfantRetenu&) = delete;

    std::optional<int> etat() {
        if (!retenu_) return enfant_.etat_sans_attendre();
        std::lock_guard garde(retenus().verrou);
        const auto etat = enfant_.etat_sans_attendre();
        // Once a status is seen, the entry is dropped and later calls read the child's cached
        // status without locking.
        if (etat) {
            retenus().groupes.erase(enfant_.pid());
            retenu_ = false;
        }
        return etat;
    }
    void oublier() {
        // The exchange makes only the first call touch the set, so calling it again and again from
        // the destructor is harmless.
        if (!std::exchange(retenu_, false)) return;
        std::lock_guard garde(retenus().verrou);
        retenus().groupes.erase(enfant_.pid());
    }

private:
    ProcessusEnfant& enfant_;
    bool retenu_;
};

}  // namespace

void arreter_enfants_retenus() {
    std::lock_guard garde(retenus().verrou);
    // Sends SIGKILL to each noted pid as a process group, holding the lock so no entry is removed
    // or reaped during the loop.
    for (const pid_t groupe : retenus().groupes) ::kill(-groupe, SIGKILL);
}

SortieCommande lancer_avec_delai(const std::vector<std::string>& arguments, unsigned secondes,
                                 const VariablesEnvironnement& environnement, const SuiviSortie& suivi,
                                 const Retrait& retirer) {
    // `code` is -1 when nothing could be started, -2 when the limit was passed, and otherwise
    // `code_de_sortie` of the child, which is -1 with `signal` set after a death by signal.
    SortieCommande resultat;
    Lecteurs lecteurs;
    if (lecteurs.erreur() != 0) {
        resultat.code = -1;
        resultat.erreur_lancement = lecteurs.erreur();
        resultat.sortie_erreur = description_systeme(lecteurs.erreur());
        return resultat;
    }
    ProcessusEnfant::Options options;
    options.environnement = environnement;
    auto enfant = ProcessusEnfant::lancer(arguments, options);
    if (!enfant.demarre()) {
        resultat.code = -1;
        resultat.erreur_lancement = enfant.erreur_lancement();
        resultat.sortie_erreur = enfant.description_erreur();
        return resultat;
    }
    // The child is noted only when a `retirer` check is supplied.
    EnfantRetenu retenu(enfant, static_cast<bool>(retirer));
    const auto debut = horloge::now();
    const auto echeance = debut + std::chrono::seconds(secondes);
    std::optional<std::string> octets_sortie, octets_erreur;
    bool delai_depasse = false;
    bool sorti_seul = false;
    bool retire = false;
    {
        lecteurs.demarrer(enfant.fd_sortie(), enfant.fd_erreur(), suivi);
        for (;;) {
            if (const auto etat = retenu.etat()) {
                resultat.code = ProcessusEnfant::code_de_sortie(*etat);
                if (WIFSIGNALED(*etat)) resultat.signal = WTERMSIG(*etat);
                sorti_seul = true;
                break;
            }
            // Once: what survives it is beyond us, and ends in its own time.
            if (!retire && retirer && retirer()) {
                enfant.tuer();
                retire = true;
            }
            const auto ecoule = std::chrono::duration_cast<std::chrono::seconds>(horloge::now() - debut);
            // Counted in whole seconds. For example, with `secondes` = 0, a child still running at
            // the first check is killed at once.
            if (ecoule.count() >= static_cast<long long>(secondes)) {
                enfant.tuer();
                // Dropped from the set before it is reaped: after reaping, its id may be reused,
                // and the end-of-program kill must not reach that.
                retenu.oublier();
                enfant.attendre();
                delai_depasse = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A grandchild may still hold the pipes open: the limit bounds that wait too,
        // with a short grace so that a quick child's last bytes are not lost.
        const auto grace = horloge::now() + std::chrono::milliseconds(250);
        // After a timeout only the 250 ms grace remains. After an exit on its own, the readers may
        // run until the original deadline or the grace, whichever is later. For example, with a 10
        // s limit and an exit at 2 s, they may wait until 10 s.
        if (!lecteurs.attendre_jusqua(delai_depasse ? grace : std::max(echeance, grace))) {
            enfant.tuer();
            // The program itself ended in time: its own status is the answer, only
            // what it left running is stopped.
            if (!sorti_seul) delai_depasse = true;
            // A last 500 ms for the readers to see end-of-file after the kill; `resultats` then
            // stops any reader still blocked.
            lecteurs.attendre_jusqua(horloge::now() + std::chrono::milliseconds(500));
        }
        auto [s, e] = lecteurs.resultats();
        octets_sortie = std::move(s);
        octets_erreur = std::move(e);
    }
    resultat.sortie = decoder_console(*octets_sortie);
    resultat.sortie_erreur = decoder_console(*octets_erreur);
    if (delai_depasse) {
        resultat.code = -2;
        // The marker is appended directly after whatever stderr held.
        resultat.sortie_erreur += "délai dépassé";
    }
    return resultat;
}

namespace {

// How a run of `lancer_et_lire` ended.
enum class FinLecture { Seul, Delai, Annule };

// `lancer_et_lire`, bounded when `secondes` is given: the program and its group
// are killed at the limit or once `annuler` is raised, and a grandchild that
// keeps the outputs open holds the call no longer than the limit.
std::pair<std::int32_t, std::string> lire_jusqua_la_fin(const std::vector<std::string>& arguments,
                                                        std::optional<unsigned> secondes,
                                                        const std::atomic<bool>* annuler) {
    Lecteurs lecteurs;
    // Codes: 127 when the program was not found, 1 for other launch failures or a death by signal,
    // -2 at the limit, -1 on cancel, and otherwise the exit status.
    if (lecteurs.erreur() != 0) return {1, description_systeme(lecteurs.erreur())};
    auto enfant = ProcessusEnfant::lancer(arguments);
    if (!enfant.demarre()) {
        if (enfant.erreur_lancement() == ENOENT) return {127, "introuvable"};
        return {1, enfant.description_erreur()};
    }
    lecteurs.demarrer(enfant.fd_sortie(), enfant.fd_erreur());
    const auto annule = [&] { return annuler && annuler->load(); };
    FinLecture fin = FinLecture::Seul;
    int etat = 0;
    if (!secondes) {
        // With no limit, the call waits for the child, then for both pipes to close, with no bound
        // even if a descendant keeps them open.
        etat = enfant.attendre();
        lecteurs.attendre_jusqua(std::nullopt);
    } else {
        const auto echeance = horloge::now() + std::chrono::seconds(*secondes);
        for (;;) {
            if (const auto e = enfant.etat_sans_attendre()) {
                etat = *e;
                break;
            }
            if (annule() || horloge::now() >= echeance) {
                // Cancel takes precedence when both the cancel flag and the limit apply at once.
                fin = annule() ? FinLecture::Annule : FinLecture::Delai;
                enfant.tuer();
                etat = enfant.attendre();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // What the program left running may hold the outputs: not past the
        // limit, nor past a cancel, and a short grace for the last bytes.
        const auto grace = horloge::now() + std::chrono::milliseconds(250);
        const auto limite_lecture = fin == FinLecture::Seul ? std::max(echeance, grace) : grace;
        // Waits in slices of at most 100 ms, so a cancel raised during the grace is noticed within
        // a slice rather than at its end.
        while (!lecteurs.attendre_jusqua(std::min(limite_lecture, horloge::now() + std::chrono::milliseconds(100)))) {
            if (horloge::now() < limite_lecture && !annule()) continue;
            enfant.tuer();
            lecteurs.attendre_jusqua(horloge::now() + std::chrono::milliseconds(500));
            break;
        }
    }
    auto [sortie, erreur] = lecteurs.resultats();
    // Stdout then stderr, each made into valid UTF-8; their relative timing is lost.
    std::string texte = utf8_avec_remplacement(sortie) + utf8_avec_remplacement(erreur);
    if (fin == FinLecture::Delai) return {-2, texte + "délai dépassé"};
    if (fin == FinLecture::Annule) return {-1, std::move(texte)};
    return {WIFEXITED(etat) ? WEXITSTATUS(etat) : 1, std::move(texte)};
}

}  // namespace

std::pair<std::int32_t, std::string> lancer_et_lire(const std::vector<std::string>& arguments) {
    return lire_jusqua_la_fin(arguments, std::nullopt, nullptr);
}

std::pair<std::int32_t, std::string> lancer_et_lire(const std::vector<std::string>& arguments, unsigned secondes,
                                                    const std::atomic<bool>* annuler) {
    return lire_jusqua_la_fin(arguments, secondes, annuler);
}

std::pair<std::int32_t, std::string> executer_powershell(std::string_view script) {
    // Put in front of every script: errors and progress output are silenced, and the console
    // output encoding is switched to UTF-8 so the output arrives as UTF-8.
    static constexpr std::string_view preambule =
        "$ErrorActionPreference='SilentlyContinue'\r\n"
        "$ProgressPreference='SilentlyContinue'\r\n"
        "try{[Console]::OutputEncoding=[Text.Encoding]::UTF8}catch{}\r\n";
    const fs::path fichier =
        dossier_temporaire() / ("qmx_mig_" + std::to_string(::getpid()) + "_" + hex_aleatoire(4) + ".ps1");

    // Created exclusively and private: nobody else can prepare or swap the script.
    Descripteur script_ecrit(::open(fichier.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!script_ecrit.valide()) return {-1, ""};
    // Noted as a temporary file before anything is written, and un-noted on each path below that
    // removes it.
    noter_temporaire(fichier);
    std::string contenu = "\xEF\xBB\xBF";
    contenu += preambule;
    contenu += script;
    const bool ecrit = ecrire_tout(script_ecrit.fd(), contenu.data(), contenu.size());
    // The close result is checked as well, since a write error can surface there; either failure
    // removes the partly written file.
    if (script_ecrit.fermer() != 0 || !ecrit) {
        std::error_code ignore;
        fs::remove(fichier, ignore);
        oublier_temporaire(fichier);
        return {-1, ""};
    }

    const char* racine = std::getenv("SystemRoot");
    // Falls back to C:\Windows when SystemRoot is unset or empty. Below, it falls back to a PATH
    // search for "powershell" when the full path is not a regular file.
    const fs::path systeme = racine && *racine ? fs::path(racine) : fs::path("C:\\Windows");
    const fs::path complet =
        joindre_chemin_windows(systeme, "System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    std::error_code ec;
    const std::string programme = fs::is_regular_file(complet, ec) ? complet.string() : "powershell";

    auto sortie = lancer_avec_delai(
        {programme, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", fichier.string()}, 300);
    fs::remove(fichier, ec);
    oublier_temporaire(fichier);
    return {sortie.code, sortie.sortie + sortie.sortie_erreur};
}

std::string litteral_powershell(std::string_view valeur) {
    // Builds a single-quoted literal. PowerShell treats both the ASCII quote and the curly single
    // quotes as quote marks inside it, so each is doubled. For example, it's becomes 'it''s'.
    std::string sortie = "'";
    for (std::size_t i = 0; i < valeur.size(); ++i) {
        const char c = valeur[i];
        if (c == '\'') {
            sortie += "''";
            continue;
        }
        // U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8.
        if (c == '\xE2' && i + 2 < valeur.size() && valeur[i + 1] == '\x80' &&
            static_cast<unsigned char>(valeur[i + 2]) >= 0x98 && static_cast<unsigned char>(valeur[i + 2]) <= 0x9B) {
            const std::string_view guillemet = valeur.substr(i, 3);
            sortie += guillemet;
            sortie += guillemet;
            // Skips the two following bytes already copied with the curly quote.
            i += 2;
            continue;
        }
        sortie.push_back(c);
    }
    sortie += "'";
    return sortie;
}

std::optional<std::string> extraire_entre_marqueurs(std::string_view texte) {
    const auto debut = texte.find("<<<J");
    const auto fin = texte.find("J>>>");
    // Uses the first "<<<J" and the first "J>>>". The end marker must start at or after the end of
    // the start marker, so "<<<JJ>>>" passes here but yields an empty payload and then nothing.
    if (debut == std::string_view::npos || fin == std::string_view::npos || fin < debut + 4) return std::nullopt;
    std::string charge = sans_blancs(texte.substr(debut + 4, fin - debut - 4));
    if (charge.empty()) return std::nullopt;
    return charge;
}

std::set<std::string> processus_en_cours() {
    std::set<std::string> noms;
    Descripteur proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valide()) return noms;
    for (const auto& entree : noms_du_dossier(proc.fd())) {
        // Only all-digit entries of /proc are processes. A process that ends during the scan just
        // fails the reads below and is skipped.
        if (entree.find_first_not_of("0123456789") != std::string::npos) continue;
        const fs::path dossier = fs::path("/proc") / entree;
        {
            std::ifstream comm(dossier / "comm");
            std::stringstream tampon;
            if (comm && (tampon << comm.rdbuf())) {
                const std::string nom = en_minuscules(sans_blancs(utf8_avec_remplacement(tampon.str())));
                if (!nom.empty()) noms.insert(nom);
            }
        }
        std::ifstream ligne(dossier / "cmdline", std::ios::binary);
        if (!ligne) continue;
        std::string programme;
        // cmdline is NUL-separated, so reading up to the first NUL gives argv[0]. An empty
        // cmdline, as for kernel threads, leaves only the comm name.
        std::getline(ligne, programme, '\0');
        if (programme.empty()) continue;
        const fs::path chemin(utf8_avec_remplacement(programme));
        const std::string dernier = chemin.filename().string();
        // An empty, ".", ".." or "/" filename names no program, for example when argv[0] ends in a
        // slash.
        if (dernier.empty() || dernier == "." || dernier == ".." || dernier == "/") continue;
        // Both the comm name and this basename are added; the set merges them when they are the
        // same.
        noms.insert(en_minuscules(dernier));
    }
    return noms;
}

}  // namespace bv
