/*
 * Creates a file of seeded pseudo-random bytes at a fixed time and registers with AvantLecture a
 * callback that receives each read's number. Depending on the Changement, that callback truncates
 * the file at read 3, appends to it at read 2, or rewrites one byte and the modification time at
 * every read. The constructor sets all of this up, and `changer` runs only from that callback.
 */
#include "kit/fichier_qui_change.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "commun/descripteur.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

namespace {

constexpr std::size_t mio = 1 << 20;

// The same seed gives the same bytes; the constructor seeds with the Changement's value, so each
// case's content is the same on every run.
std::string octets_varies(std::size_t n, unsigned graine) {
    std::mt19937 aleas(graine);
    std::string octets(n, '\0');
    for (auto& o : octets) o = static_cast<char>(aleas());
    return octets;
}

// Sets both the access and modification times to `secondes` with zero nanoseconds, and throws on
// failure.
void dater(const std::filesystem::path& chemin, time_t secondes) {
    const timespec dates[2] = {{secondes, 0}, {secondes, 0}};
    if (::utimensat(AT_FDCWD, chemin.c_str(), dates, 0) != 0) throw std::runtime_error("utimensat");
}

}  // namespace

FichierQuiChange::FichierQuiChange(std::filesystem::path chemin, Changement changement)
    : chemin_(std::move(chemin)), changement_(changement) {
    // The sizes are never a whole number of MiB: 3 MiB + 1234 bytes for Coupe, 2 MiB + 10 bytes
    // otherwise.
    const std::size_t taille = changement == Changement::Coupe ? 3 * mio + 1234 : 2 * mio + 10;
    ecrire_fichier(chemin_, octets_varies(taille, static_cast<unsigned>(changement)));
    dater(chemin_, 1'600'000'000);
    // The callback captures `this`, so the object must stay where it is while reads are held.
    lectures_.emplace(chemin_, [this](int lecture) { changer(lecture); });
}

void FichierQuiChange::changer(int lecture) {
    switch (changement_) {
        case Changement::Coupe:
            // The reader is past its first block by then: what it read no longer exists.
            if (lecture == 3 && ::truncate(chemin_.c_str(), 700'000) != 0) ADD_FAILURE() << "truncate";
            return;
        case Changement::Grandi:
            // At read 2, 1.5 MiB is appended: for example, 2 MiB + 10 bytes becomes 3.5 MiB + 10
            // bytes.
            if (lecture == 2) {
                const Descripteur fichier(::open(chemin_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
                const std::string suite = octets_varies(mio + mio / 2, 7);
                if (::write(fichier.fd(), suite.data(), suite.size()) != static_cast<ssize_t>(suite.size()))
                    ADD_FAILURE() << "write";
            }
            return;
        case Changement::SansCesse: {
            // Same size, another byte and another time: nothing but the times tells.
            const Descripteur fichier(::open(chemin_.c_str(), O_WRONLY | O_CLOEXEC));
            const char octet = static_cast<char>(lecture);
            if (::pwrite(fichier.fd(), &octet, 1, 0) != 1) ADD_FAILURE() << "pwrite";
            // UTIME_OMIT keeps the access time; the modification time becomes the fixed base plus
            // the read number, so each read sees a different time.
            const timespec dates[2] = {{0, UTIME_OMIT}, {1'600'000'000 + lecture, 0}};
            ::futimens(fichier.fd(), dates);
            return;
        }
    }
}

}  // namespace bv::essai
