#pragma once
// What a test sees of its own process: its open descriptors and its
// children.

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>

namespace dusk::test {

// How many descriptors this process has open now (the listing's own and
// "." and ".." included: compare counts, not values).
inline int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// No child of this process is left, reaped or not.
inline bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

}  // namespace dusk::test
