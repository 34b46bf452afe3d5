#pragma once
// A RAR reader kept for one archive: one child process (forked at the first
// request) serves every listing and extraction of that archive over its
// socket, one request at a time, with the same cap, messages and reasons as
// the free functions of resources/RarReader.h, which fork a child per call.
// Between requests the child caps its address space back to its size at the
// start plus the decoder's allowance; it raises the cap by an entry's listed
// size once the entry's header is sound. A child that dies, whose reply is
// refused, or that refuses something with a reason, is reaped and the
// request refused with the reason the free functions give; the next request
// starts a fresh child. (An entry the archive lacks keeps the child.) A child found gone
// before it answered a request it had been sent after earlier ones (killed
// while it waited, or ended because it had grown) is replaced and the request
// sent again once. The child ends when the socket closes: at destruction
// (which reaps it) or when the caller's process ends.
//
// Safe to use from several threads at once: they take their turns.
// (In a ThreadSanitizer build the kept reader is a thread serving the same
// socket, without the cap, as the free functions run there.)

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "resources/RarReader.h"

namespace dusk {

class RarKeptReader {
public:
    explicit RarKeptReader(std::string archivePath);
    ~RarKeptReader();
    RarKeptReader(const RarKeptReader&) = delete;
    RarKeptReader& operator=(const RarKeptReader&) = delete;

    // As rarListEntries and rarExtractEntry, for this archive.
    int list(RarEntry** head);
    int extract(void** data, uint32_t* size, const char* entryName, const char* password);

    // The process id of the child serving now (0 when none, or in a
    // ThreadSanitizer build); for tests.
    int childId() const;

    struct Process;

private:
    std::string archivePath;
    mutable std::mutex turn;
    std::unique_ptr<Process> process;
};

}  // namespace dusk
