#pragma once
// Holds another thread's open of a file until the test has changed what lies
// around it: a place swapped after the code under test checked it, without a
// race to win.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "commun/descripteur.hpp"

namespace bv::essai {

// Runs `action` when another thread first opens `fichier` (a file, or a folder
// to list it), before that open returns: what the code finds after that moment
// is what `action` left.
class AvantOuverture {
public:
    AvantOuverture(const std::filesystem::path& fichier, std::function<void()> action);
    ~AvantOuverture();
    AvantOuverture(const AvantOuverture&) = delete;
    AvantOuverture& operator=(const AvantOuverture&) = delete;

    // Why the open cannot be held here (no fanotify), the action then never run.
    std::optional<std::string> erreur;
    bool vu() const { return vu_; }

private:
    void ecouter();

    std::function<void()> action_;
    Descripteur notifications_, arret_;
    std::atomic<bool> vu_ = false;
    std::thread fil_;
};

}  // namespace bv::essai
