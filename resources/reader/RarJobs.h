#pragma once
// The RAR reader program's jobs: listing an archive and extracting one
// entry through libarchive, the reply written through a ReplyWriter
// (resources/internal/RarMessages.h). The only code that includes archive.h.
// The reader program runs them in its sandbox; the fuzz target runs them in
// its own process.

#include <cstdint>
#include <string>

#include "resources/internal/RarMessages.h"

namespace dusk {
namespace rar {

// Told, once an entry's header is found sound and before its data is read,
// the entry's listed size (the reader raises its caps by it).
struct EntryFound {
    void (*call)(void* context, uint64_t listed) = nullptr;
    void* context = nullptr;
};

// Sets up what the jobs would otherwise set up on first use (their thread
// locale, libarchive's RAR readers), some of it read from files.
void prepareJobs();

// Lists the archive open on fd (read from its start); archiveName names it
// in the reasons. Sends a kName per entry that has a name, then kEnd.
void listJob(ReplyWriter& out, int fd, const char* archiveName);

// Extracts the entry named wanted: the first entry of exactly that name or,
// when none is, the first that matches it with ASCII letter case ignored and
// either slash. Sends its listed size and bytes, then kEnd. An empty password
// means none.
void extractJob(ReplyWriter& out, int fd, const char* archiveName, const char* wanted, const char* password,
                EntryFound found);

// Runs a kList or kExtract request on the archive open on fd. payload is the
// request's (the deadline base, the archive's name up to its zero byte at
// nameEnd, then for kExtract the entry's name, a zero byte and the password).
// False when the request is malformed or of another type, or there is no fd.
bool archiveJob(ReplyWriter& out, uint8_t type, int fd, const std::string& payload, size_t nameEnd, EntryFound found);

}  // namespace rar
}  // namespace dusk
