/*
 * Opens a path for reading, then judges the opened descriptor rather than the path, so what was
 * checked is what the caller reads.
 */
#include "resources/internal/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dusk {

int openRegularFile(const char* path, int64_t* size, std::string* problem, FailureKind* kind) {
    FailureKind ignored;
    if (!kind) kind = &ignored;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here for one, before fstat
    // could reject it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *kind = errno == ENOENT || errno == ENOTDIR ? FailureKind::NotFound : FailureKind::ReadError;
        *problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *kind = FailureKind::ReadError;
        *problem = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(st.st_mode)) {
        *kind = FailureKind::NotAFile;
        *problem = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
    } else {
        // O_NONBLOCK has done its work once the type is known; the caller, who must close the
        // descriptor, gets it in blocking mode.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        *size = static_cast<int64_t>(st.st_size);
        return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace dusk
