#pragma once
// Small services of the operating system: error texts, whole writes, read-ahead,
// the computer's name, programs on PATH and random names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The description of an errno value, in French (never the system's English text).
std::string texte_errno(int numero);
// Writes all `n` bytes, retrying short writes; false with errno set on failure.
bool ecrire_tout(int fd, const char* octets, std::size_t n);

// Asks the system to read a large file ahead of its reader, a window at a time,
// so that a disk has many reads in flight rather than the next few blocks; on
// cached data it costs next to nothing.
class LectureAnticipee {
public:
    explicit LectureAnticipee(int fd) : fd_(fd) {}
    // Before reading from `position` on.
    void avant(std::uint64_t position);

private:
    int fd_;
    std::uint64_t demandee_ = 0;  // asked for up to here
};

// COMPUTERNAME when set, else the host name.
std::string nom_ordinateur();
// Whether a file of that name is in a folder of PATH.
bool programme_present(std::string_view nom);
// `n` random bytes from the system's source, as 2n lower-case hex digits.
std::string hex_aleatoire(std::size_t n);

}  // namespace bv
