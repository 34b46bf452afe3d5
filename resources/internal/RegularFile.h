#pragma once
// Opening a file that is about to be read whole or by offset (internal to
// the resources unit: DataBuffer and the ZIP and RAR sources; and the
// batch, which reads a few header bytes to size its work). One file per
// platform: RegularFilePosix.cpp, RegularFileWin.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/FailureReason.h"

namespace dusk {

// A file open for reading: a descriptor on POSIX systems, a HANDLE on
// Windows (whose invalid value is -1 as well).
#ifdef _WIN32
using FileHandle = intptr_t;
#else
using FileHandle = int;
#endif
constexpr FileHandle kNoFile = -1;

// Opens path for reading without waiting (a named pipe would otherwise hold
// the open until a writer came) and keeps it only when it is a regular file.
// Returns the handle, its reads waiting as a file's do, and sets *size;
// kNoFile when it cannot be had, with *problem saying why: "cannot be opened
// (ERROR)", "cannot be read (ERROR)", "is a folder" or "is not a regular file",
// and *kind (unless null) its kind: NotFound, ReadError or NotAFile.
// On Windows path is UTF-8 and opened through the wide API; only a disk file
// is a regular file there (not a console, a pipe or a device).
FileHandle openRegularFile(const char* path, int64_t* size, std::string* problem, FailureKind* kind = nullptr);

// Reads up to count bytes at offset (going on after short reads): how many
// came, fewer only at the end of the file; -1 on an error, with *error (unless
// null) the system's words for it.
int64_t readFileAt(FileHandle file, void* dest, size_t count, int64_t offset, std::string* error = nullptr);

void closeRegularFile(FileHandle file);

// Whether anything (a file, a folder, a device) is at path; on Windows path
// is UTF-8, asked through the wide API.
bool pathExists(const char* path);

}  // namespace dusk
