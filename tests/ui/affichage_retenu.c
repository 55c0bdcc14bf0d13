/* A display that is slow to take a frame, as a loaded machine's is: preloaded
 * into the program (LD_PRELOAD), it holds the swap that puts frame
 * BV_RETENUE_TRAME (0 for the first frame) on the screen until the file
 * BV_RETENUE_LIBERATION exists. Once it holds that swap it creates the file
 * BV_RETENUE_ATTEINTE, so that the test knows the frame is drawn but not shown. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static unsigned long echanges = 0;

void SDL_GL_SwapWindow(void* fenetre) {
    const char* trame = getenv("BV_RETENUE_TRAME");
    const char* liberation = getenv("BV_RETENUE_LIBERATION");
    const char* atteinte = getenv("BV_RETENUE_ATTEINTE");
    if (trame && liberation && atteinte && strtoul(trame, NULL, 10) == echanges) {
        const int fd = open(atteinte, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        /* Ten minutes at most (60000 pauses of 10 ms): a test that never lets go
           leaves no program hanging on past it. */
        struct stat st;
        const struct timespec pause = {0, 10 * 1000 * 1000};
        for (int i = 0; i < 60000 && stat(liberation, &st) != 0; ++i) nanosleep(&pause, NULL);
    }
    ++echanges;
    ((void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"))(fenetre);
}
