// The library's side of reading RAR archives: each listing and extraction is
// a request to a reader program from the pool (resources/internal/ReaderProgram.h),
// with the archive's descriptor; the reply comes back through the one
// receiving path of resources/internal/RarMessages.h. How it all fits
// together is in docs/reference.md ("How a RAR archive is read").
#include "resources/RarReader.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/FailureReason.h"
#include "resources/internal/RarMessages.h"
#include "resources/internal/RarReaderPool.h"
#include "resources/internal/RegularFile.h"

// The reader program's image, which the build places in the library.
extern "C" const unsigned char duskRarReaderImage[];
extern "C" const unsigned char duskRarReaderImageEnd[];

namespace dusk {
namespace rar {

namespace {

std::atomic<int64_t> deadlineBase{kDefaultDeadlineBaseMs};

// Readers end themselves after this long without a request.
constexpr int64_t kIdleMs = 5000;

// Up to one reader per processor, at least 2 and at most 8.
int readersAtMost() {
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(processors, 2u, 8u));
}

std::chrono::milliseconds ms(int64_t n) { return std::chrono::milliseconds(n); }

// The caps of a request, and of its entry once its listed size is known,
// where the library holds them (resources/internal/ReaderProgram.h).
void capReader(ReaderProgram& reader, int64_t baseMs, uint64_t archiveBytes, uint64_t listedBytes) {
    reader.capMemory(kDecoderAllowance + listedBytes);
    reader.capProcessorTime(deadlineMs(baseMs, archiveBytes, listedBytes) + kProcessorTimeMarginMs);
}

// A reply's bytes from a reader's socket, by the deadline, which grows once
// the entry's listed size is known.
class FromReader : public ReplySource {
public:
    FromReader(ReaderProgram& reader_, int64_t base, uint64_t archiveBytes_)
        : allowedMs(deadlineMs(base, archiveBytes_, 0)),
          reader(reader_),
          baseMs(base),
          archiveBytes(archiveBytes_),
          deadline(ReaderClock::now() + ms(allowedMs)) {}
    Got read(void* dest, size_t length) override {
        switch (reader.receive(dest, length, deadline)) {
            case ReaderProgram::Got::kOk: return Got::kOk;
            case ReaderProgram::Got::kLate: return Got::kLate;
            default: return Got::kClosed;
        }
    }
    void listed(uint64_t bytes) override {
        const int64_t more = deadlineMs(baseMs, archiveBytes, bytes) - deadlineMs(baseMs, archiveBytes, 0);
        deadline += ms(more);
        allowedMs += more;
        capReader(reader, baseMs, archiveBytes, bytes);
    }
    int64_t allowedMs;

private:
    ReaderProgram& reader;
    int64_t baseMs;
    uint64_t archiveBytes;
    ReaderClock::time_point deadline;
};

// What a request came to: the reply, or (started false) why no reader could
// be had, and how long the reply was allowed.
struct Exchange {
    Reply reply;
    bool started = true;
    std::string problem;
    int64_t allowedMs = 0;
};

// A reply that leaves the reader as sound as it was: whole, with no reason
// (a success, or an entry the archive lacks), every byte of an entry there.
bool leavesReaderSound(const Reply& r, bool entry) {
    return r.ending == Reply::Ending::kDone && r.reason.empty() && (!entry || !r.ok || (r.sized && r.got == r.want));
}

// Sends a request (with the archive's descriptor fd, or none) to a reader
// from the pool and receives its reply. A reader kept from earlier that is
// found gone before it answered is replaced and asked again, once. A reader
// whose reply gave a reason is not kept: what a refused entry made libarchive
// do is not carried into the next request.
Exchange ask(uint8_t type, const std::string& payload, FileHandle fd, uint64_t archiveBytes, bool entry) {
    Exchange done;
    std::string message(kFrameHead, '\0');
    fillFrameHead(reinterpret_cast<uint8_t*>(&message[0]), type, payload.size());
    message += payload;
    const int64_t base = deadlineBase.load();
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        std::unique_ptr<ReaderProgram> reader = readerPool().take(ReaderClock::now() + ms(base), &fresh, &done.problem);
        if (!reader) {
            done.started = false;
            return done;
        }
        capReader(*reader, base, archiveBytes, 0);
        // A request the socket does not take is seen as a reply that never came.
        const bool sent = reader->send(message.data(), message.size(), fd);
        FromReader source(*reader, base, archiveBytes);
        Reply reply = sent ? receiveReply(source, entry) : Reply();
        if (!fresh && !reply.heard && reply.ending == Reply::Ending::kClosed && attempt == 0) {
            readerPool().give(std::move(reader), false);
            std::free(reply.block);
            continue;
        }
        const bool sound = leavesReaderSound(reply, entry);
        readerPool().give(std::move(reader), sound, reply.ending != Reply::Ending::kDone);
        done.reply = std::move(reply);
        done.allowedMs = source.allowedMs;
        return done;
    }
}

// The request's bytes: the deadline's base, the archive's name, then the rest.
std::string requestBytes(const char* archivePath, const std::string& rest) {
    const uint32_t base = static_cast<uint32_t>(deadlineBase.load());
    std::string payload(reinterpret_cast<const char*>(&base), sizeof base);
    payload += archivePath;
    payload += '\0';
    payload += rest;
    return payload;
}

// Opens the archive for a request; -1 with the reason set when it cannot be
// read. Only a regular file is passed on, as the handle that was checked.
FileHandle openArchive(const char* archivePath, int64_t* size) {
    std::string problem;
    FailureKind kind;
    const FileHandle fd = openRegularFile(archivePath, size, &problem, &kind);
    if (fd == kNoFile) setFailure(kind, "RAR: %s %s", archivePath, problem.c_str());
    return fd;
}

// How an exchange that did not come to a sound end went, in the reason's
// words; empty when it did.
std::string whatWentWrong(const Exchange& e) {
    char words[96];
    switch (e.reply.ending) {
        case Reply::Ending::kDamaged: return "the reader sent a damaged reply";
        case Reply::Ending::kClosed: return "the reader ended abnormally (before its reply was done)";
        case Reply::Ending::kAbnormal: return "the reader ended abnormally (" + e.reply.reason + ")";
        case Reply::Ending::kLate:
            std::snprintf(words, sizeof words, "the reader stopped answering (no reply within %.1f s)",
                          static_cast<double>(e.allowedMs) / 1000.0);
            return words;
        default: return std::string();
    }
}

}  // namespace

ReaderPool& readerPool() {
    static auto* pool = new ReaderPool(ProgramImage{"dusk-rar-reader", duskRarReaderImage,
                                                    static_cast<size_t>(duskRarReaderImageEnd - duskRarReaderImage)},
                                       readersAtMost(), kIdleMs);
    return *pool;
}

void setDeadlineBase(int64_t milliseconds) { deadlineBase = milliseconds > 0 ? milliseconds : kDefaultDeadlineBaseMs; }

std::string probeSandbox(int32_t number, bool* sandboxed) {
    readerPool().endIdle();
    bool fresh = false;
    std::string problem;
    std::unique_ptr<ReaderProgram> reader =
        readerPool().take(ReaderClock::now() + ms(deadlineBase.load()), &fresh, &problem);
    if (!reader) return "RAR: no reader can be started (" + problem + ")";
    *sandboxed = reader->sandboxed();
    std::string rest(reinterpret_cast<const char*>(&number), sizeof number);
    const std::string payload = requestBytes("", rest);
    std::string message(kFrameHead, '\0');
    fillFrameHead(reinterpret_cast<uint8_t*>(&message[0]), kProbe, payload.size());
    message += payload;
    Exchange e;
    capReader(*reader, deadlineBase.load(), 0, 0);
    if (reader->send(message.data(), message.size(), -1)) {
        FromReader source(*reader, deadlineBase.load(), 0);
        e.reply = receiveReply(source, false);
        e.allowedMs = source.allowedMs;
    }
    readerPool().give(std::move(reader), false, true);
    const std::string wrong = whatWentWrong(e);
    return wrong.empty() ? e.reply.reason : "RAR: " + wrong;
}

}  // namespace rar

using namespace rar;

int rarListEntries(const char* archivePath, RarEntry** head) {
    if (!archivePath || !head) return 0;
    int64_t archiveBytes = 0;
    const FileHandle fd = openArchive(archivePath, &archiveBytes);
    if (fd == kNoFile) return 0;
    Exchange e = ask(kList, requestBytes(archivePath, std::string()), fd, static_cast<uint64_t>(archiveBytes), false);
    closeRegularFile(fd);
    if (!e.started) {
        setFailure(FailureKind::ReaderFailed, "RAR: %s: no reader can be started (%s)", archivePath, e.problem.c_str());
        return 0;
    }
    const std::vector<std::string>& names = e.reply.names;
    // A listing cut short keeps the names that came before the break, as it
    // does where libarchive breaks off.
    const std::string wrong = whatWentWrong(e);
    if (!wrong.empty()) {
        std::string stops;
        if (!names.empty())
            stops = " (the listing stops after " + std::to_string(names.size()) +
                    (names.size() == 1 ? " entry)" : " entries)");
        setFailure(FailureKind::ReaderFailed, "RAR: %s: %s%s", archivePath, wrong.c_str(), stops.c_str());
    } else if (!e.reply.reason.empty()) {
        setFailure(e.reply.kind, "%s", e.reply.reason.c_str());
    }
    if (names.empty() || names.size() > static_cast<size_t>(INT_MAX)) return 0;
    RarEntry* first = nullptr;
    RarEntry** tail = &first;
    int count = 0;
    for (const std::string& name : names) {
        auto* node = static_cast<RarEntry*>(std::malloc(sizeof(RarEntry)));
        char* copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (!node || !copy) {
            std::free(node);
            std::free(copy);
            rarFreeEntries(first);
            setFailure(FailureKind::OutOfMemory, "RAR: no memory to list %s", archivePath);
            return 0;
        }
        std::memcpy(copy, name.c_str(), name.size() + 1);
        node->name = copy;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        ++count;
    }
    *head = first;
    return count;
}

void rarFreeEntries(RarEntry* head) {
    while (head) {
        RarEntry* next = head->next;
        std::free(head->name);
        std::free(head);
        head = next;
    }
}

int rarExtractEntry(void** data, uint32_t* size, const char* entryName, const char* archivePath, const char* password) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!entryName || !archivePath) return 0;
    std::string rest(entryName);
    rest += '\0';
    if (password) rest += password;
    if (rest.size() + std::strlen(archivePath) + 8 > kMaxRequest) return 0;
    int64_t archiveBytes = 0;
    const FileHandle fd = openArchive(archivePath, &archiveBytes);
    if (fd == kNoFile) return 0;
    Exchange e = ask(kExtract, requestBytes(archivePath, rest), fd, static_cast<uint64_t>(archiveBytes), true);
    closeRegularFile(fd);
    if (!e.started) {
        setFailure(FailureKind::ReaderFailed, "RAR: %s: no reader can be started (%s)", archivePath, e.problem.c_str());
        return 0;
    }
    Reply& r = e.reply;
    if (r.ending == Reply::Ending::kDone && r.ok && r.sized && r.got == r.want) {
        r.block[r.got] = 0;
        *data = r.block;
        *size = static_cast<uint32_t>(r.got);
        return 1;
    }
    std::free(r.block);
    const std::string wrong = whatWentWrong(e);
    if (r.ending == Reply::Ending::kNoMemory)
        setFailure(FailureKind::OutOfMemory, "RAR: no memory for the %zu bytes of %s in %s", r.want, entryName,
                   archivePath);
    else if (r.ending == Reply::Ending::kTooMuch)
        setFailure(FailureKind::ReaderFailed, "RAR: %s in %s: the reader sent more than the listed %zu bytes",
                   entryName, archivePath, r.want);
    else if (!wrong.empty())
        setFailure(FailureKind::ReaderFailed, "RAR: %s in %s: %s", entryName, archivePath, wrong.c_str());
    else if (r.ok)
        setFailure(FailureKind::ReaderFailed, "RAR: %s in %s: the reader sent %zu of the listed %zu bytes", entryName,
                   archivePath, r.got, r.want);
    else if (!r.reason.empty())
        setFailure(r.kind, "%s", r.reason.c_str());
    return 0;
}

}  // namespace dusk
