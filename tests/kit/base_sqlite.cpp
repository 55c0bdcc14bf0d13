/*
 * Runs a Python script on a SQLite database for tests. The constructor has the script create the
 * database, starts a second script process ("garder") that holds it open and prints "pret" when
 * ready, then has the script write once more. surveiller puts read hooks on the database file and
 * its -wal file. Their callbacks go through avant_lecture, which, under verrou_, either adds a row
 * before each WAL read or runs "changer" once both files have been read. The destructor stops the
 * hooks before killing the holder, and verifier checks a copy of a stored database.
 */
#include "kit/base_sqlite.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

namespace bv::essai {

namespace {

// Built from the BV_KIT_DONNEES macro, so the script's folder is fixed when the tests are
// compiled.
const std::string script = std::string(BV_KIT_DONNEES) + "/base_sqlite.py";

// What the script printed, once it has ended.
std::string lancer_script(const std::vector<std::string>& arguments, std::string* erreur = nullptr) {
    // The interpreter is called by absolute path, so PATH changes made by other helpers do not
    // affect it.
    std::vector<std::string> commande{"/usr/bin/python3", script};
    commande.insert(commande.end(), arguments.begin(), arguments.end());
    auto processus = ProcessusEnfant::lancer(commande);
    if (!processus.demarre()) {
        if (erreur) *erreur = "python3 : " + processus.description_erreur();
        return {};
    }
    std::string sortie, messages;
    char tampon[4096];
    // All of standard output is read to end of file, then all of standard error, and only then is
    // the child reaped.
    for (ssize_t n; (n = ::read(processus.fd_sortie(), tampon, sizeof tampon)) > 0;) sortie.append(tampon, n);
    for (ssize_t n; (n = ::read(processus.fd_erreur(), tampon, sizeof tampon)) > 0;) messages.append(tampon, n);
    const int etat = processus.attendre();
    // arguments[0] is the database path and arguments[1] the action, so the report names the
    // action. A nonzero exit goes into *erreur when the caller passed one, otherwise it becomes a
    // non-fatal test failure. The output is returned in both cases.
    if (ProcessusEnfant::code_de_sortie(etat) != 0) {
        if (erreur)
            *erreur = "python3 " + arguments.at(1) + " : " + messages;
        else
            ADD_FAILURE() << "python3 " << arguments.at(1) << " : " << messages;
    }
    return sortie;
}

}  // namespace

BaseOuverte::BaseOuverte(std::filesystem::path base) : base_(std::move(base)) {
    std::string erreur;
    // If creation fails, the object keeps the message and never starts a holder. fermer then sees
    // a process that was never started.
    lancer_script({base_.string(), "creer"}, &erreur);
    if (!erreur.empty()) {
        erreur_ = erreur;
        return;
    }
    gardien_ = ProcessusEnfant::lancer({"/usr/bin/python3", script, base_.string(), "garder"});
    // Waits for the reader to hold the database: its first line.
    std::string ligne;
    char c;
    // Reads one byte at a time and drops newlines, so nothing past the ready line is taken from
    // the pipe. The loop also ends if the holder closes its output.
    while (ligne != "pret" && ::read(gardien_.fd_sortie(), &c, 1) == 1)
        if (c != '\n') ligne.push_back(c);
    if (ligne != "pret") {
        erreur_ = "le lecteur python3 de la base n'a pas démarré";
        return;
    }
    // This runs only after the holder is ready.
    lancer_script({base_.string(), "ecrire", "b"});
}

BaseOuverte::~BaseOuverte() {
    // The hooks are stopped first, so no callback can start a script while the holder is being
    // killed.
    arreter();
    fermer();
}

void BaseOuverte::surveiller(Rythme rythme) {
    rythme_ = rythme;
    // The callbacks capture this, so the hooks must not outlive the object. Their int argument is
    // ignored.
    sur_base_.emplace(base_, [this](int) { avant_lecture(false); }, true);
    sur_journal_.emplace(base_.string() + "-wal", [this](int) { avant_lecture(true); }, true);
    if (sur_base_->erreur) erreur_ = sur_base_->erreur;
    // If both hooks failed, the WAL hook's message is the one kept.
    if (sur_journal_->erreur) erreur_ = sur_journal_->erreur;
}

void BaseOuverte::arreter() {
    if (sur_base_) sur_base_->arreter();
    if (sur_journal_) sur_journal_->arreter();
}

void BaseOuverte::avant_lecture(bool journal) {
    // The lock serialises the flag updates and the script runs between the two hooks, so "changer"
    // cannot start twice.
    const std::lock_guard garde(verrou_);
    // With SansCesse, reads of the database file do nothing, and each WAL read first adds a row
    // through "ajouter".
    if (rythme_ == Rythme::SansCesse) {
        if (journal) lancer_script({base_.string(), "ajouter"});
        return;
    }
    (journal ? journal_lu_ : base_lue_) = true;
    // Whichever of the two is read first, the second is read after the change.
    if (base_lue_ && journal_lu_ && !change_) {
        change_ = true;
        lancer_script({base_.string(), "changer"});
    }
}

void BaseOuverte::executer(const std::vector<std::string>& action) {
    std::vector<std::string> arguments{base_.string()};
    arguments.insert(arguments.end(), action.begin(), action.end());
    lancer_script(arguments);
}

void BaseOuverte::fermer() {
    // A second call after the holder has ended does nothing, so the destructor can follow an
    // explicit fermer.
    if (!gardien_.demarre() || gardien_.fini()) return;
    ::kill(gardien_.pid(), SIGTERM);
    gardien_.attendre();
}

std::string BaseOuverte::verifier(const std::filesystem::path& dossier, const std::string& nom,
                                  const std::filesystem::path& aparte) {
    std::error_code ec;
    std::filesystem::create_directories(aparte, ec);
    // For each of the file, -wal, -shm and -journal, a copy left by an earlier check is removed
    // first. Only the files present in dossier are then copied, so a stale journal never joins the
    // copy.
    for (const std::string suffixe : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(aparte / (nom + suffixe), ec);
        if (std::filesystem::exists(dossier / (nom + suffixe)))
            std::filesystem::copy_file(dossier / (nom + suffixe), aparte / (nom + suffixe), ec);
    }
    // The script opens only the copy, so the stored files in dossier are left as they were.
    std::string sortie = lancer_script({(aparte / nom).string(), "verifier"});
    while (!sortie.empty() && sortie.back() == '\n') sortie.pop_back();
    return sortie;
}

}  // namespace bv::essai
