#include "resources/internal/RegularFile.h"

#include <windows.h>

#include <string>

#include "core/internal/WideNames.h"

namespace dusk {

namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

FileHandle openRegularFile(const char* path, int64_t* size, std::string* problem, FailureKind* kind) {
    FailureKind ignored;
    if (!kind) kind = &ignored;
    std::wstring wide;
    if (!wideName(path, &wide) || wide.empty()) {
        *kind = FailureKind::NotFound;
        *problem = std::string("cannot be opened (") + systemErrorText(ERROR_INVALID_NAME) + ")";
        return kNoFile;
    }
    // OPEN_EXISTING never waits: a pipe with no free instance is refused
    // (ERROR_PIPE_BUSY) rather than waited for. Backup semantics let a folder
    // open too, so that it can be named as one.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        *kind = isNotFoundError(code) ? FailureKind::NotFound : FailureKind::ReadError;
        *problem = std::string("cannot be opened (") + systemErrorText(code) + ")";
        return kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        // A console, a pipe, a socket, a device: nothing with a length.
        *kind = FailureKind::NotAFile;
        *problem = "is not a regular file";
    } else if (!::GetFileInformationByHandle(h, &info)) {
        *kind = FailureKind::ReadError;
        *problem = std::string("cannot be read (") + systemErrorText(::GetLastError()) + ")";
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *kind = FailureKind::NotAFile;
        *problem = "is a folder";
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        *kind = FailureKind::NotAFile;
        *problem = "is not a regular file";
    } else {
        *size = static_cast<int64_t>((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        return reinterpret_cast<FileHandle>(h);
    }
    ::CloseHandle(h);
    return kNoFile;
}

int64_t readFileAt(FileHandle file, void* dest, size_t count, int64_t offset, std::string* error) {
    size_t got = 0;
    while (got < count) {
        // ReadFile moves at most 4 GiB - 1 at once; the offset goes in the
        // OVERLAPPED, so reads by offset share no file position.
        const size_t left = count - got;
        const DWORD want = left > 0x40000000u ? DWORD(0x40000000u) : DWORD(left);
        const uint64_t at = static_cast<uint64_t>(offset) + got;
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!::ReadFile(handleOf(file), static_cast<uint8_t*>(dest) + got, want, &n, &where)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            if (error) *error = systemErrorText(code);
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    return static_cast<int64_t>(got);
}

void closeRegularFile(FileHandle file) {
    if (file != kNoFile) ::CloseHandle(handleOf(file));
}

bool pathExists(const char* path) {
    std::wstring wide;
    return wideName(path, &wide) && !wide.empty() && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace dusk
