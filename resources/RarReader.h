#pragma once
// A small RAR reader (RAR 1.5-4.x and RAR5, through libarchive): list the
// entries of an archive, release that list, extract one named entry into
// memory. Used by RarFileSystem.
//
// libarchive never runs in the calling process: each listing and each
// extraction is a request to a reader program of the library's own, in a
// sandbox and under caps on its memory and time (docs/reference.md, "How a
// RAR archive is read"). The caller receives the names or the entry's bytes
// through a socket, every length checked, and holds no more than it is given.
// Safe to call from several threads at once.

#include <cstdint>

namespace dusk {

struct RarEntry {
    char* name;  // UTF-8, zero-terminated
    RarEntry* next;
};

// Lists the entries of the archive at archivePath that have a name. Returns
// how many, and through head a list of that many nodes (release it with
// rarFreeEntries). When the archive cannot be opened or read, or no entry can
// be listed, returns 0 and leaves head as it was. An archive that breaks off
// part-way lists the entries read before the break.
int rarListEntries(const char* archivePath, RarEntry** head);

// Releases every node and name of a list from rarListEntries (null is fine).
void rarFreeEntries(RarEntry* head);

// Extracts the entry named entryName: the first entry whose name is exactly
// entryName or, when none is, the first whose name matches it with ASCII
// letter case ignored and either slash. Non-zero on success: *data is a heap
// block (release it with free) of *size bytes, the entry's whole contents as
// listed, followed by one zero byte that *size does not count. Zero on any
// failure (no such entry, a directory or link, an entry that needs a password
// other than the one given, damaged data, a byte count other than the listed
// size), with *data null and *size 0. An empty password means none.
//
// Both set a reason in lastFailureReason() (core/FailureReason.h) where
// they refuse something, "RAR: " and the cause ("RAR: a.txt in x.rar is a
// folder", "RAR: x.rar: libarchive: ...", "RAR: a.txt in x.rar needs more
// memory to unpack than its size allows (libarchive: ...)", "RAR: a.txt in
// x.rar: the reader ended abnormally (killed by signal 11)", "RAR: a.txt in
// x.rar: the reader stopped answering (no reply within 10.0 s)"); a listing that
// breaks off part-way says so too. An archive that has no entry of the name
// sets none.
int rarExtractEntry(void** data, uint32_t* size, const char* entryName, const char* archivePath, const char* password);

}  // namespace dusk
