#pragma once
// The few POSIX calls the tests make to lay out scratch files, in the forms
// Windows offers: there mkdir takes no mode (it is ignored) and there are no
// symbolic links, so lstat is stat. setFileLength is ftruncate with a 64-bit
// length (mingw's off_t has 32 bits).

#include <sys/stat.h>

#include <cstdint>

#ifdef _WIN32
#include <direct.h>
#include <io.h>

inline int mkdir(const char* path, int /*mode*/) { return ::_mkdir(path); }
inline int lstat(const char* path, struct stat* st) { return ::stat(path, st); }
inline int setFileLength(int fd, int64_t length) { return ::_chsize_s(fd, length) == 0 ? 0 : -1; }
#else
#include <unistd.h>

inline int setFileLength(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }
#endif
