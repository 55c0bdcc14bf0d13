/* Preloaded into the program by a test (LD_PRELOAD): the process is killed
 * (SIGKILL, as a power cut or a crash would end it) at the moment it gives a
 * file the name BV_RENOMMAGE_FATAL, just before that rename is made. A run
 * cut at that exact point leaves what it had done before, and nothing after. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void avant(const char* nouveau) {
    const char* fatal = getenv("BV_RENOMMAGE_FATAL");
    if (!fatal || !*fatal || !nouveau) return;
    const char* nom = strrchr(nouveau, '/');
    nom = nom ? nom + 1 : nouveau;
    if (strcmp(nom, fatal) == 0) kill(getpid(), SIGKILL);
}

int rename(const char* ancien, const char* nouveau) {
    avant(nouveau);
    int (*vrai)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return vrai(ancien, nouveau);
}

int renameat(int de, const char* ancien, int vers, const char* nouveau) {
    avant(nouveau);
    int (*vrai)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return vrai(de, ancien, vers, nouveau);
}

int renameat2(int de, const char* ancien, int vers, const char* nouveau, unsigned int drapeaux) {
    avant(nouveau);
    int (*vrai)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return vrai(de, ancien, vers, nouveau, drapeaux);
}
