/* A disk that stops answering, as a network share does: preloaded into the
 * program (LD_PRELOAD), it holds every look at a path under BV_BLOCAGE_CHEMIN
 * (stat, statx, statvfs, open, opendir...) until the file BV_BLOCAGE_LIBERATION
 * exists. Each held call first adds its path as a line to BV_BLOCAGE_ATTEINT,
 * so that the test knows the program is stuck there. Relative paths are
 * resolved against the working folder or the folder descriptor they are given
 * with. */

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static void* suivant(const char* nom) { return dlsym(RTLD_NEXT, nom); }

static int (*vrai_stat(void))(const char*, struct stat*) {
    return (int (*)(const char*, struct stat*))suivant("stat");
}

static int (*vrai_openat(void))(int, const char*, int, ...) {
    return (int (*)(int, const char*, int, ...))suivant("openat");
}

/* The absolute path a call names, in `sortie`; 0 when it cannot be told. */
static int chemin_absolu(int dossier, const char* chemin, char* sortie, size_t taille) {
    if (!chemin) return 0;
    if (chemin[0] == '/') return snprintf(sortie, taille, "%s", chemin) < (int)taille;
    char base[PATH_MAX];
    if (dossier == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) return 0;
    } else {
        char lien[64];
        snprintf(lien, sizeof lien, "/proc/self/fd/%d", dossier);
        const ssize_t n = readlink(lien, base, sizeof base - 1);
        if (n <= 0) return 0;
        base[n] = '\0';
    }
    return snprintf(sortie, taille, "%s/%s", base, chemin) < (int)taille;
}

static void attendre_si_bloque(int dossier, const char* chemin) {
    const char* marque = getenv("BV_BLOCAGE_CHEMIN");
    const char* liberation = getenv("BV_BLOCAGE_LIBERATION");
    if (!marque || !*marque || !liberation) return;
    char absolu[2 * PATH_MAX];
    if (!chemin_absolu(dossier, chemin, absolu, sizeof absolu)) return;
    const size_t n = strlen(marque);
    if (strncmp(absolu, marque, n) != 0 || (absolu[n] != '\0' && absolu[n] != '/')) return;
    const char* atteint = getenv("BV_BLOCAGE_ATTEINT");
    if (atteint) {
        const int fd = vrai_openat()(AT_FDCWD, atteint, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const size_t l = strlen(absolu);
            absolu[l] = '\n';
            if (write(fd, absolu, l + 1) < 0) { /* the test then waits in vain: its bound ends it */ }
            absolu[l] = '\0';
            close(fd);
        }
    }
    /* Ten minutes at most (60000 pauses of 10 ms): a test that never lets go
       leaves no program hanging on past it. */
    struct stat st;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 60000 && vrai_stat()(liberation, &st) != 0; ++i) nanosleep(&pause, NULL);
}

int stat(const char* chemin, struct stat* st) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return vrai_stat()(chemin, st);
}

int lstat(const char* chemin, struct stat* st) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((int (*)(const char*, struct stat*))suivant("lstat"))(chemin, st);
}

int fstatat(int dossier, const char* chemin, struct stat* st, int drapeaux) {
    attendre_si_bloque(dossier, chemin);
    return ((int (*)(int, const char*, struct stat*, int))suivant("fstatat"))(dossier, chemin, st, drapeaux);
}

int statx(int dossier, const char* chemin, int drapeaux, unsigned int masque, struct statx* st) {
    attendre_si_bloque(dossier, chemin);
    return ((int (*)(int, const char*, int, unsigned int, struct statx*))suivant("statx"))(dossier, chemin, drapeaux,
                                                                                         masque, st);
}

int statvfs(const char* chemin, struct statvfs* st) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((int (*)(const char*, struct statvfs*))suivant("statvfs"))(chemin, st);
}

static mode_t mode_de(int drapeaux, va_list arguments) {
    return (drapeaux & O_CREAT) || (drapeaux & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char* chemin, int drapeaux, ...) {
    va_list arguments;
    va_start(arguments, drapeaux);
    const mode_t mode = mode_de(drapeaux, arguments);
    va_end(arguments);
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((int (*)(const char*, int, ...))suivant("open"))(chemin, drapeaux, mode);
}

int open64(const char* chemin, int drapeaux, ...) {
    va_list arguments;
    va_start(arguments, drapeaux);
    const mode_t mode = mode_de(drapeaux, arguments);
    va_end(arguments);
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((int (*)(const char*, int, ...))suivant("open64"))(chemin, drapeaux, mode);
}

int openat(int dossier, const char* chemin, int drapeaux, ...) {
    va_list arguments;
    va_start(arguments, drapeaux);
    const mode_t mode = mode_de(drapeaux, arguments);
    va_end(arguments);
    attendre_si_bloque(dossier, chemin);
    return vrai_openat()(dossier, chemin, drapeaux, mode);
}

int openat64(int dossier, const char* chemin, int drapeaux, ...) {
    va_list arguments;
    va_start(arguments, drapeaux);
    const mode_t mode = mode_de(drapeaux, arguments);
    va_end(arguments);
    attendre_si_bloque(dossier, chemin);
    return ((int (*)(int, const char*, int, ...))suivant("openat64"))(dossier, chemin, drapeaux, mode);
}

DIR* opendir(const char* chemin) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((DIR * (*)(const char*)) suivant("opendir"))(chemin);
}

FILE* fopen(const char* chemin, const char* mode) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((FILE * (*)(const char*, const char*)) suivant("fopen"))(chemin, mode);
}

FILE* fopen64(const char* chemin, const char* mode) {
    attendre_si_bloque(AT_FDCWD, chemin);
    return ((FILE * (*)(const char*, const char*)) suivant("fopen64"))(chemin, mode);
}
