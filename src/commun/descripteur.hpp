#pragma once
// The owner of a file descriptor: a file, a folder, a socket or a pipe end;
// and system calls retried when a signal cuts them short.

#include <cerrno>
#include <utility>

namespace bv {

// Calls `appel` again for as long as a signal cuts it short (a negative value
// with errno EINTR): what the last call gave, errno as that call left it.
template <class Appel>
auto sans_interruption(Appel&& appel) {
    for (;;) {
        auto r = appel();
        if (r >= 0 || errno != EINTR) return r;
    }
}

// An owned file descriptor, closed with the object; it can be handed over.
class Descripteur {
public:
    Descripteur() = default;
    explicit Descripteur(int fd) : fd_(fd) {}
    Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
    Descripteur& operator=(Descripteur&& autre) noexcept;
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() { fermer(); }

    int fd() const { return fd_; }
    bool valide() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int liberer() { return std::exchange(fd_, -1); }
    // Closes now: 0, or the errno of the close, which may be that of an earlier
    // write the system reports late. Nothing to close gives 0.
    int fermer();

private:
    int fd_ = -1;
};

// A pipe whose ends are closed on exec: false with errno set when none can be
// made, and then both ends stay as they were.
bool ouvrir_tuyau(Descripteur& lecture, Descripteur& ecriture);

}  // namespace bv
