/* A frame clock for measuring runs: preloaded into a GLUT program, it writes
 * the time of every buffer swap (CLOCK_MONOTONIC, nanoseconds, one decimal
 * number a line) to the file named by DUSK_FRAME_LOG. The program itself is
 * not changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapFn)(void*, unsigned long);

static int logFd = -2;

static void record(void) {
    if (logFd == -2) {
        const char* path = getenv("DUSK_FRAME_LOG");
        logFd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (logFd < 0) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    if (n > 0 && write(logFd, line, (size_t)n) < 0) logFd = -1;
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    static SwapFn real = NULL;
    if (!real) real = (SwapFn)dlsym(RTLD_NEXT, "glXSwapBuffers");
    if (real) real(display, drawable);
    record();
}
