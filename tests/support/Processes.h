#pragma once
// What a test sees of its own process: its open descriptors and its
// children.

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/wait.h>
#endif

#include <cerrno>

namespace dusk::test {

#ifdef _WIN32
// Windows: the process's open handles, and no children to wait for (the
// library starts no process there).
inline int openDescriptors() {
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? int(count) : 0;
}
inline bool noChildLeft() { return true; }
#else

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
#endif

}  // namespace dusk::test
