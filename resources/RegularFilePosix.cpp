/*
 * Opens regular files and reads them by offset through POSIX calls. A handle from openRegularFile
 * serves any number of readFileAt calls until closeRegularFile; pread leaves the descriptor's file
 * position alone, so reads do not disturb one another.
 */
#include "resources/internal/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dusk {

FileHandle openRegularFile(const char* path, int64_t* size, std::string* problem, FailureKind* kind) {
    FailureKind ignored;
    if (!kind) kind = &ignored;
    // O_NONBLOCK makes a FIFO with no writer open at once, so that fstat can turn it away.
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
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        *size = static_cast<int64_t>(st.st_size);
        return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace dusk

namespace dusk {

int64_t readFileAt(FileHandle file, void* dest, size_t count, int64_t offset, std::string* error) {
    size_t got = 0;
    // One pread may return less than asked. For 100 bytes at offset 40 of a 100-byte file, it
    // gives 60, then 0, and the result is 60, not an error.
    while (got < count) {
        const ssize_t n = ::pread(file, static_cast<uint8_t*>(dest) + got, count - got, offset + int64_t(got));
        if (n < 0) {
            // A signal arrived before any byte was read, so the same range is asked for again.
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

void closeRegularFile(FileHandle file) {
    if (file >= 0) ::close(file);
}

bool pathExists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

}  // namespace dusk
