// Preloaded into a program by a test: notes, in the file that BV_FIN_OBSERVEE
// names, that the process ended through exit(), which runs the destructors of
// libraries and statics; _exit() runs none.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((destructor)) static void noter_fin(void) {
    const char* chemin = getenv("BV_FIN_OBSERVEE");
    if (!chemin) return;
    const int fd = open(chemin, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, "x", 1);
    close(fd);
}
