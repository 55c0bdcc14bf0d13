#pragma once
// A browser's database that a real SQLite (python3's) keeps open in WAL mode
// while the capture reads it, the checkpoint made at a moment the test holds
// (a fanotify hook on the database and its WAL), not by luck.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/processus.hpp"
#include "kit/avant_ouverture.hpp"

namespace bv::essai {

// Rows of the database at each moment: made, then written once more in the WAL
// before the capture; `changer` adds 600.
inline constexpr int lignes_creees = 300;
inline constexpr int lignes_avant_capture = 600;
inline constexpr int lignes_changees = 600;

class BaseOuverte {
public:
    enum class Rythme {
        // When this process first reads the second of the database and its WAL,
        // rows are written, checkpointed, and more written: both files move.
        UneFois,
        // Before every read of the WAL by this process, one row more.
        SansCesse,
    };

    // `base` (for example …/places.sqlite) is created, held open by a reader,
    // and written once more: its WAL holds rows its file does not.
    explicit BaseOuverte(std::filesystem::path base);
    ~BaseOuverte();
    BaseOuverte(const BaseOuverte&) = delete;
    BaseOuverte& operator=(const BaseOuverte&) = delete;

    // Why it cannot be made or watched here.
    const std::optional<std::string>& erreur() const { return erreur_; }

    // Watches the reads of this process from now on.
    void surveiller(Rythme rythme);
    // Lets every read through from now on.
    void arreter();
    // Runs an action of the script on the database (see donnees/base_sqlite.py).
    void executer(const std::vector<std::string>& action);
    // Closes it as a browser does: the WAL goes into the file and is removed.
    void fermer();

    // "ok N": integrity_check and the rows of a stored copy of the database
    // named `nom` in `dossier`, read from a copy of it and its journals in `aparte`.
    static std::string verifier(const std::filesystem::path& dossier, const std::string& nom,
                                const std::filesystem::path& aparte);

private:
    void avant_lecture(bool journal);

    std::filesystem::path base_;
    std::optional<std::string> erreur_;
    ProcessusEnfant gardien_;
    Rythme rythme_ = Rythme::UneFois;
    std::mutex verrou_;
    bool base_lue_ = false, journal_lu_ = false, change_ = false;
    std::optional<AvantLecture> sur_base_, sur_journal_;
};

}  // namespace bv::essai
