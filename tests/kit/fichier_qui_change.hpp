#pragma once
// A file another program changes while the capture reads it, at a moment the
// test holds rather than by luck: a mailbox cut short, a document growing, a
// file rewritten at every read.

#include <filesystem>
#include <optional>
#include <string>

#include "kit/avant_ouverture.hpp"

namespace bv::essai {

enum class Changement {
    // Cut, once two blocks were read, below what was read.
    Coupe,
    // Grown by half its size once its first block was read.
    Grandi,
    // A byte and the time rewritten before every read.
    SansCesse,
};

struct CasChangement {
    const char* nom;
    Changement changement;
};
inline constexpr CasChangement cas_changements[] = {
    {"coupé pendant la lecture", Changement::Coupe},
    {"grandi pendant la lecture", Changement::Grandi},
    {"modifié à chaque lecture", Changement::SansCesse},
};

// Writes the file (a few blocks of varied bytes, dated 2020) and holds its reads.
class FichierQuiChange {
public:
    FichierQuiChange(std::filesystem::path chemin, Changement changement);

    // Why reads cannot be held here.
    const std::optional<std::string>& erreur() const { return lectures_->erreur; }
    // Whether the file ends in a state a second read finds whole.
    bool se_stabilise() const { return changement_ != Changement::SansCesse; }
    int lectures() const { return lectures_->lectures(); }
    // Lets every read through from now on: the test may read the file.
    void arreter() { lectures_->arreter(); }

private:
    void changer(int lecture);

    std::filesystem::path chemin_;
    Changement changement_;
    std::optional<AvantLecture> lectures_;
};

}  // namespace bv::essai
