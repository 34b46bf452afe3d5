// Reading RAR archives: a stored entry and a listing through the RAR reader
// (whose libarchive runs in a reader program of the library's own, kept by a
// pool) against libarchive in this process; and what the entry's read costs
// with a reader started for it, and in the ways RAR archives were read before
// the reader program: a child forked from the application once and kept, or
// a child forked for every read. Those children run the reader program's own
// jobs (resources/reader/RarJobs.h) and their replies come back through the
// library's receiving path, as the reader's do. The start-ups are measured
// again in a process that holds heldMib() MiB more: a fork copies the page
// tables of everything the process holds, a reader program's start does not.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"
#include "resources/internal/RarMessages.h"
#include "resources/internal/RarReaderPool.h"
#include "resources/internal/RegularFile.h"
#include "resources/reader/RarJobs.h"

namespace dusk::bench {

namespace {

// A RAR5 archive of stored files: the smallest picture's RGB texels as
// "pictures.rgb", then kRarSmallEntries files of 64 bytes (for the listing).
constexpr int kRarSmallEntries = 63;

void putVint(Bytes& out, uint64_t n) {
    do {
        uint8_t b = uint8_t(n & 0x7F);
        n >>= 7;
        out.push_back(n ? uint8_t(b | 0x80) : b);
    } while (n);
}

// One header block: CRC-32 of the size and the body, the size, the body, then
// the data that follows it.
void putRarBlock(Bytes& out, const Bytes& body, const uint8_t* data = nullptr, size_t dataSize = 0) {
    Bytes sized;
    putVint(sized, body.size());
    sized.insert(sized.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), sized.data(), uInt(sized.size())));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
    out.insert(out.end(), sized.begin(), sized.end());
    if (dataSize) out.insert(out.end(), data, data + dataSize);
}

void putRarFile(Bytes& out, const std::string& name, const uint8_t* data, size_t size) {
    Bytes body;
    putVint(body, 2);     // a file header
    putVint(body, 0x02);  // a data area follows
    putVint(body, size);
    putVint(body, 0x04);  // the data's CRC-32 is given
    putVint(body, size);
    putVint(body, 0100644);
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(size)));
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(crc >> (8 * i)));
    putVint(body, 0);  // stored
    putVint(body, 1);  // made on Unix
    putVint(body, name.size());
    body.insert(body.end(), name.begin(), name.end());
    putRarBlock(out, body, data, size);
}

const Bytes& rarEntryBytes() { return pictureRgb(pictureSides().front()); }

const std::string& rarPath() {
    struct File {
        std::string path;
        ~File() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    };
    static File file;
    if (file.path.empty()) {
        Bytes archive = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
        putRarBlock(archive, {1, 0, 0});  // the main header
        putRarFile(archive, "pictures.rgb", rarEntryBytes().data(), rarEntryBytes().size());
        const Bytes small(64, 0x5A);
        for (int i = 0; i < kRarSmallEntries; ++i)
            putRarFile(archive, "small/" + std::to_string(i) + ".bin", small.data(), small.size());
        putRarBlock(archive, {5, 0, 0});  // the end
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dusk-bench-XXXXXX.rar";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0 || ::write(fd, archive.data(), archive.size()) != ssize_t(archive.size()) || ::close(fd) != 0) {
            std::perror("bench: the RAR archive");
            std::exit(2);
        }
        file.path = name.data();
    }
    return file.path;
}

// What this process holds resident now, in MiB (from /proc/self/statm); a
// counter of the rows that read the entry, so that the table can say how
// large the process was that forked or started a reader.
double residentMib() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return got == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20) : 0;
}

// libarchive in this process: open the archive with the RAR readers, find the
// entry, read it whole into a fresh block, close; null when it fails.
uint8_t* libarchiveRead(const std::string& path, const char* entryName, size_t* size) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    uint8_t* block = nullptr;
    archive_entry* e;
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK) {
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            if (std::strcmp(archive_entry_pathname(e), entryName) != 0) continue;
            const size_t want = size_t(archive_entry_size(e));
            block = freshBlock(want + 1);
            if (archive_read_data(a, block, want) != la_ssize_t(want)) {
                std::free(block);
                block = nullptr;
            }
            *size = want;
            break;
        }
    }
    archive_read_free(a);
    return block;
}

int libarchiveList(const std::string& path) {
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    int count = 0;
    archive_entry* e;
    if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK)
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) ++count;
    archive_read_free(a);
    return count;
}

void libarchiveReadBench(benchmark::State& state) {
    {
        size_t size = 0;
        uint8_t* first = libarchiveRead(rarPath(), "pictures.rgb", &size);
        const bool ok = sameBytes(state, first, first ? size : 0, rarEntryBytes(), "libarchive");
        std::free(first);
        if (!ok) return;
    }
    state.counters["resident_mib"] = residentMib();
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = libarchiveRead(rarPath(), "pictures.rgb", &size);
        if (!block) {
            state.SkipWithError("libarchive failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void rarListBench(benchmark::State& state) {
    for (auto _ : state) {
        RarEntry* head = nullptr;
        if (rarListEntries(rarPath().c_str(), &head) != kRarSmallEntries + 1) {
            state.SkipWithError("the RAR listing failed");
            break;
        }
        benchmark::DoNotOptimize(head);
        rarFreeEntries(head);
    }
}

void libarchiveListBench(benchmark::State& state) {
    for (auto _ : state) {
        if (libarchiveList(rarPath()) != kRarSmallEntries + 1) {
            state.SkipWithError("the libarchive listing failed");
            break;
        }
    }
}

// The source every read through the library goes to (listed once).
RarFileSystem& rarSource() {
    static RarFileSystem source(rarPath());
    return source;
}

// Checks the library's read of the entry once, before it is timed.
bool checkSourceRead(benchmark::State& state, const char* what) {
    std::unique_ptr<DataBuffer> first(rarSource().openFile("pictures.rgb"));
    return sameBytes(state, first ? first->ptrAt(0) : nullptr, first ? size_t(first->getLength()) : 0, rarEntryBytes(),
                     what);
}

// The library's read, the pool's reader kept warm by the reads before.
void rarSourceBench(benchmark::State& state) {
    if (!checkSourceRead(state, "RAR source")) return;
    state.counters["resident_mib"] = residentMib();
    for (auto _ : state) {
        DataBuffer* buffer = rarSource().openFile("pictures.rgb");
        if (!buffer) {
            state.SkipWithError("the RAR source failed");
            break;
        }
        benchmark::DoNotOptimize(buffer->ptrAt(0));
        delete buffer;
    }
}

// Ends the pool's idle readers and waits (up to a second) until they are
// gone, so that the next read starts a fresh reader and no reader still
// ending shares the processors with it.
void endIdleReaders() {
    const std::vector<pid_t> ids = rar::readerPool().ids();
    rar::readerPool().endIdle();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (pid_t id : ids) {
        while (std::chrono::steady_clock::now() < until) {
            // Gone, or only a zombie left for its parent to reap.
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/stat", int(id));
            FILE* f = std::fopen(path, "r");
            if (!f) break;
            char state = 0;
            const int got = std::fscanf(f, "%*d (%*[^)]) %c", &state);
            std::fclose(f);
            if (got != 1 || state == 'Z' || state == 'X') break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

// The library's read with a fresh reader each time: the pool's idle readers
// are ended (with the clock stopped) before every read, so that each read
// starts the reader program and then reads.
void rarFreshReaderBench(benchmark::State& state) {
    endIdleReaders();
    if (!checkSourceRead(state, "RAR source, a fresh reader")) return;
    state.counters["resident_mib"] = residentMib();
    for (auto _ : state) {
        state.PauseTiming();
        endIdleReaders();
        state.ResumeTiming();
        DataBuffer* buffer = rarSource().openFile("pictures.rgb");
        if (!buffer) {
            state.SkipWithError("the RAR source failed");
            break;
        }
        benchmark::DoNotOptimize(buffer->ptrAt(0));
        delete buffer;
    }
}

// --- Readers forked from this process, as RAR archives were read before ---
//
// A forked reader serves on its end of a socket pair with the reader
// program's jobs and messages, and nothing else: no sandbox, no caps. The
// archive is opened here for each read, as the library opens it for a
// request, and the reply is received here as the library receives a
// reader's: a poll until a deadline, then what the socket holds, through
// receiveReply.

bool sendToSocket(void* context, const void* bytes, size_t length) {
    const int fd = *static_cast<int*>(context);
    auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool receiveFromSocket(int fd, void* dest, size_t length) {
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        const ssize_t n = ::recv(fd, p, length, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

class FromSocket : public rar::ReplySource {
public:
    explicit FromSocket(int fd_) : fd(fd_), deadline(std::chrono::steady_clock::now() + std::chrono::seconds(10)) {}
    Got read(void* dest, size_t length) override {
        auto* p = static_cast<uint8_t*>(dest);
        while (length > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left < 0) return Got::kLate;
            pollfd wait = {fd, POLLIN, 0};
            const int ready = poll(&wait, 1, int(left + 1));
            if (ready < 0 && errno != EINTR) return Got::kClosed;
            if (ready <= 0) continue;
            const ssize_t n = ::recv(fd, p, length, MSG_DONTWAIT);
            if (n == 0) return Got::kClosed;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return Got::kClosed;
            }
            p += n;
            length -= size_t(n);
        }
        return Got::kOk;
    }

private:
    int fd;
    std::chrono::steady_clock::time_point deadline;
};

// The entry's bytes from a forked reader's reply on fd, in the block the
// reply was received into (free it); null when it did not come whole.
uint8_t* receiveEntry(int fd, size_t* size) {
    FromSocket in(fd);
    rar::Reply reply = rar::receiveReply(in, true);
    if (reply.ending == rar::Reply::Ending::kDone && reply.ok && reply.sized && reply.got == reply.want) {
        *size = reply.got;
        return reply.block;
    }
    std::free(reply.block);
    return nullptr;
}

// The archive, opened for one read as the library opens it; -1 when it
// cannot be.
int openRarArchive() {
    int64_t size = 0;
    std::string problem;
    return openRegularFile(rarPath().c_str(), &size, &problem);
}

// The request for the entry, in the reader program's form: the deadline's
// base, the archive's name, the entry's name and the (empty) password.
std::string extractRequest() {
    const uint32_t base = uint32_t(rar::kDefaultDeadlineBaseMs);
    std::string payload(reinterpret_cast<const char*>(&base), sizeof base);
    payload += rarPath();
    payload += '\0';
    payload += "pictures.rgb";
    payload += '\0';
    std::string message(kFrameHead, '\0');
    fillFrameHead(reinterpret_cast<uint8_t*>(&message[0]), rar::kExtract, payload.size());
    return message + payload;
}

// A request's head and the descriptor passed with it (-1 when none came);
// false when the socket closes.
bool receiveRequestHead(int socket, uint8_t* head, int* fd) {
    *fd = -1;
    iovec piece = {head, kFrameHead};
    msghdr message = {};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(fd, CMSG_DATA(c), sizeof *fd);
    return receiveFromSocket(socket, head + n, kFrameHead - size_t(n));
}

// The kept child's loop: one extraction per request, until the socket
// closes. After each job it gives malloc's free pages back, as the reader
// program does.
[[noreturn]] void serveKeptChild(int socket) {
    for (;;) {
        uint8_t head[kFrameHead];
        int fd;
        if (!receiveRequestHead(socket, head, &fd)) _exit(0);
        uint32_t length;
        std::memcpy(&length, head + 1, sizeof length);
        if (head[0] != rar::kExtract || length > rar::kMaxRequest || fd < 0) _exit(1);
        std::string payload(length, '\0');
        if (length > 0 && !receiveFromSocket(socket, &payload[0], length)) _exit(0);
        // The deadline's base, then three names each ended by a zero byte
        // (the password's by the string's own).
        const size_t archiveAt = sizeof(uint32_t);
        const size_t wantedAt = payload.find('\0', archiveAt) + 1;
        const size_t passwordAt = wantedAt ? payload.find('\0', wantedAt) + 1 : 0;
        if (length < archiveAt || !wantedAt || !passwordAt) _exit(1);
        int out = socket;
        rar::ReplyWriter reply(sendToSocket, &out);
        clearFailureReason();
        rar::extractJob(reply, fd, payload.c_str() + archiveAt, payload.c_str() + wantedAt,
                        payload.c_str() + passwordAt, rar::EntryFound());
        ::close(fd);
        malloc_trim(0);
    }
}

// A child forked from this process that serves reads until it is destroyed.
class KeptChild {
public:
    KeptChild() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        pid = fork();
        if (pid == 0) {
            ::close(ends[0]);
            serveKeptChild(ends[1]);
        }
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            return;
        }
        socket = ends[0];
    }
    ~KeptChild() {
        if (socket >= 0) ::close(socket);
        if (pid > 0)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    KeptChild(const KeptChild&) = delete;
    KeptChild& operator=(const KeptChild&) = delete;

    // The entry read through the child (a block to free); null when it fails.
    uint8_t* read(size_t* size) {
        if (socket < 0) return nullptr;
        const int fd = openRarArchive();
        if (fd < 0) return nullptr;
        const std::string request = extractRequest();
        const bool sent = sendRequest(request, fd);
        ::close(fd);
        return sent ? receiveEntry(socket, size) : nullptr;
    }

private:
    // The request whole, the archive's descriptor with its first byte.
    bool sendRequest(const std::string& request, int fd) {
        const char* p = request.data();
        size_t left = request.size();
        bool first = true;
        while (left > 0) {
            iovec piece = {const_cast<char*>(p), left};
            msghdr message = {};
            message.msg_iov = &piece;
            message.msg_iovlen = 1;
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            if (first) {
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                cmsghdr* c = CMSG_FIRSTHDR(&message);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int));
                std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
            }
            const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            first = false;
            p += n;
            left -= size_t(n);
        }
        return true;
    }

    pid_t pid = -1;
    int socket = -1;
};

// A child forked for this one read: it runs the job on the archive it
// inherits open, replies and ends; it is reaped once the reply is in.
uint8_t* forkPerRead(size_t* size) {
    const int fd = openRarArchive();
    if (fd < 0) return nullptr;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ::close(fd);
        return nullptr;
    }
    const char* archiveName = rarPath().c_str();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ends[0]);
        int out = ends[1];
        rar::ReplyWriter reply(sendToSocket, &out);
        clearFailureReason();
        rar::extractJob(reply, fd, archiveName, "pictures.rgb", "", rar::EntryFound());
        _exit(0);
    }
    ::close(ends[1]);
    ::close(fd);
    uint8_t* block = pid > 0 ? receiveEntry(ends[0], size) : nullptr;
    ::close(ends[0]);
    if (pid > 0)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    return block;
}

void keptChildBench(benchmark::State& state) {
    KeptChild child;  // forked before the timing, ended after it
    {
        size_t size = 0;
        uint8_t* first = child.read(&size);
        const bool ok = sameBytes(state, first, first ? size : 0, rarEntryBytes(), "a kept forked child");
        std::free(first);
        if (!ok) return;
    }
    state.counters["resident_mib"] = residentMib();
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = child.read(&size);
        if (!block) {
            state.SkipWithError("the kept child failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

void forkPerReadBench(benchmark::State& state) {
    {
        size_t size = 0;
        uint8_t* first = forkPerRead(&size);
        const bool ok = sameBytes(state, first, first ? size : 0, rarEntryBytes(), "a fork per read");
        std::free(first);
        if (!ok) return;
    }
    state.counters["resident_mib"] = residentMib();
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = forkPerRead(&size);
        if (!block) {
            state.SkipWithError("the forked child failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// heldMib() MiB from malloc, every page written, held while a row runs: the
// process is then as large as an application holding that much (in small
// pages, as malloc's memory is unless it is advised otherwise).
class HeldMemory {
public:
    HeldMemory() : size(size_t(heldMib()) << 20), block(static_cast<uint8_t*>(std::malloc(size))) {
        if (block) std::memset(block, 0x5A, size);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    ~HeldMemory() { std::free(block); }
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;
    bool held() const { return block != nullptr; }

private:
    size_t size;
    uint8_t* block;
};

// A start-up row run while the process holds heldMib() MiB more.
void whileHolding(benchmark::State& state, void (*row)(benchmark::State&)) {
    HeldMemory memory;
    if (!memory.held()) {
        state.SkipWithError("no memory to hold");
        return;
    }
    row(state);
}

}  // namespace

void registerRarJobs() {
    // Named by the entry's size in KiB, and by the number of entries listed.
    auto rarEntry = [] { return rarEntryBytes().size(); };
    const int rarKib = int((size_t(pictureSides().front()) * size_t(pictureSides().front()) * 3) >> 10);
    addJob("rar_stored", rarKib, "dusk", rarEntry, rarSourceBench);
    addJob("rar_stored", rarKib, "fresh_reader", rarEntry, rarFreshReaderBench);
    addJob("rar_stored", rarKib, "kept_child", rarEntry, keptChildBench);
    addJob("rar_stored", rarKib, "fork_per_read", rarEntry, forkPerReadBench);
    addJob("rar_stored", rarKib, "limit", rarEntry, libarchiveReadBench);
    // The start-ups again in a process holding heldMib() MiB more, named by
    // that size. Each repetition makes and writes the memory once (a second
    // or two for 2 GiB), so these rows run a fixed, small number of reads.
    addJob("rar_held", heldMib(), "fresh_reader", rarEntry, [](benchmark::State& s) {
        whileHolding(s, rarFreshReaderBench);
    })->Iterations(20);
    addJob("rar_held", heldMib(), "fork_per_read", rarEntry, [](benchmark::State& s) {
        whileHolding(s, forkPerReadBench);
    })->Iterations(10);
    addJob(
        "rar_list", kRarSmallEntries + 1, "dusk", [] { return size_t(0); }, rarListBench);
    addJob(
        "rar_list", kRarSmallEntries + 1, "limit", [] { return size_t(0); }, libarchiveListBench);
}

}  // namespace dusk::bench
