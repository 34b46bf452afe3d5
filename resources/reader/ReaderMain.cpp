// The RAR reader program: serves listings and extractions for the library
// over the socket at descriptor 3, in a sandbox, under caps on its memory
// and processor time. Started by the library from the image it carries
// (resources/RarReader.cpp); the design is in docs/reference.md ("How a RAR
// archive is read").
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "resources/internal/RarMessages.h"
#include "resources/internal/ReaderProgram.h"
#include "resources/reader/RarJobs.h"
#include "resources/reader/Sandbox.h"

namespace {

using namespace dusk;
using namespace dusk::rar;

constexpr int kSocket = 3;

// A reader that a job left holding more than this beyond its size at the
// start (what the job's allocations left mapped, after trimming) ends after
// its reply, so that the next request goes to a fresh reader.
constexpr uint64_t kMostGrowth = uint64_t(64) << 20;

bool sendToLibrary(void*, const void* bytes, size_t length) {
    auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t n = ::send(kSocket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(void* dest, size_t length) {
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        const ssize_t n = ::recv(kSocket, p, length, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The process's address space now, in bytes, from /proc/self/statm (so that
// a sanitizer's reserved shadow is counted); 0 when it cannot be read. Read
// before the sandbox, which forbids opening it.
uint64_t addressSpaceNow() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && pages < (uint64_t(1) << 50); ++i)
        pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? pages * static_cast<uint64_t>(pageSize) : 0;
}

// What the heap holds now (mallinfo2), which the sandbox still lets the
// reader know after each job.
uint64_t heapHeld() {
    const struct mallinfo2 m = mallinfo2();
    return m.arena + m.hblkhd;
}

// Caps the address space at base + room now, and at base + most for good
// (never above a cap the process already had).
bool capAddressSpace(uint64_t base, uint64_t room, uint64_t most) {
    rlimit had;
    if (getrlimit(RLIMIT_AS, &had) != 0) return false;
    rlimit cap;
    cap.rlim_max = base + most < had.rlim_max ? base + most : had.rlim_max;
    cap.rlim_cur = base + room < cap.rlim_max ? base + room : cap.rlim_max;
    return setrlimit(RLIMIT_AS, &cap) == 0;
}

// Holds the processor time of the job to `seconds` more than it has used.
void capProcessorTime(int64_t seconds) {
    rusage used;
    rlimit had;
    if (getrusage(RUSAGE_SELF, &used) != 0 || getrlimit(RLIMIT_CPU, &had) != 0) return;
    const uint64_t now = static_cast<uint64_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    rlimit cap = had;
    cap.rlim_cur = now + static_cast<uint64_t>(seconds);
    if (had.rlim_max != RLIM_INFINITY && cap.rlim_cur > had.rlim_max) cap.rlim_cur = had.rlim_max;
    setrlimit(RLIMIT_CPU, &cap);
}

uint64_t base = 0;           // the address space at the start
int64_t deadlineBaseMs = 0;  // the current request's
uint64_t archiveBytes = 0;   // the current request's archive's size

// Once an entry's header is sound: room for its listed size, in memory and
// in time.
void entryFound(void*, uint64_t listed) {
    capAddressSpace(base, kDecoderAllowance + listed, kDecoderAllowance + kMaxEntryBytes);
    capProcessorTime(deadlineMs(deadlineBaseMs, archiveBytes, listed) / 1000 + kProcessorTimeMarginMs / 1000);
}

// A request's head, with the archive's descriptor; -1 for the descriptor
// when none came. False when the socket closes (the library is done).
bool receiveHead(uint8_t* head, int* fd) {
    *fd = -1;
    iovec piece = {head, kFrameHead};
    msghdr message = {};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(kSocket, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            if (*fd < 0)
                *fd = passed;
            else
                ::close(passed);
        }
    }
    return receiveAll(head + n, kFrameHead - static_cast<size_t>(n));
}

// Answers one request; false when it is malformed (the reader then ends).
bool serveRequest(uint8_t type, const std::string& payload, int fd) {
    ReplyWriter out(sendToLibrary, nullptr);
    uint32_t baseMs;
    if (payload.size() < sizeof baseMs) return false;
    std::memcpy(&baseMs, payload.data(), sizeof baseMs);
    const size_t nameEnd = payload.find('\0', sizeof baseMs);
    if (nameEnd == std::string::npos) return false;
    const char* rest = payload.c_str() + nameEnd + 1;
    struct stat about;
    archiveBytes = fd >= 0 && fstat(fd, &about) == 0 ? static_cast<uint64_t>(about.st_size) : 0;
    deadlineBaseMs = baseMs;
    clearFailureReason();
    capAddressSpace(base, kDecoderAllowance, kDecoderAllowance + kMaxEntryBytes);
    capProcessorTime(deadlineMs(baseMs, archiveBytes, 0) / 1000 + kProcessorTimeMarginMs / 1000);
    if (type == kProbe) {
        int32_t number;
        if (payload.size() < nameEnd + 1 + sizeof number) return false;
        std::memcpy(&number, rest, sizeof number);
        errno = 0;
        const long r = syscall(number, 0, 0, 0, 0, 0, 0);
        setFailure(FailureKind::Other, "RAR: system call %d returned %ld (%s)", number, r, std::strerror(errno));
        out.end(false);
        return true;
    }
    EntryFound found;
    found.call = entryFound;
    return archiveJob(out, type, fd, payload, nameEnd, found);
}

[[noreturn]] void serve(int idleMs, uint64_t heapAtStart) {
    for (;;) {
        pollfd wait = {kSocket, POLLIN, 0};
        const int r = poll(&wait, 1, idleMs);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) _exit(0);  // idle long enough
        uint8_t head[kFrameHead];
        int fd;
        if (!receiveHead(head, &fd)) _exit(0);
        uint32_t length;
        std::memcpy(&length, head + 1, sizeof length);
        if (length > kMaxRequest) _exit(1);
        std::string payload(length, '\0');
        if (length > 0 && !receiveAll(&payload[0], length)) _exit(0);
        const bool sound = serveRequest(head[0], payload, fd);
        if (fd >= 0) ::close(fd);
        if (!sound) _exit(1);
        malloc_trim(0);
        if (heapHeld() > heapAtStart + kMostGrowth) _exit(0);
    }
}

// What the jobs would otherwise set up on first use, and read from files
// that the sandbox no longer lets them open: the UTF-8 locale, the character
// converters' tables, libarchive's RAR readers.
void prepare() {
    setlocale(LC_ALL, "C.UTF-8");
    for (const char* from : {"UTF-16BE", "UTF-16LE", "CP437", "CP1252"}) {
        iconv_t c = iconv_open("UTF-8", from);
        if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
    }
    prepareJobs();
}

void closeOtherDescriptors() {
    if (syscall(SYS_close_range, 4u, ~0u, 0u) == 0) return;
    rlimit files;
    const int most = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < (1u << 20)
                         ? static_cast<int>(files.rlim_cur)
                         : (1 << 20);
    for (int fd = 4; fd < most; ++fd) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    closeOtherDescriptors();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // It ends when its socket closes, not at the terminal's keys.
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP}) signal(s, SIG_IGN);
    int idleMs = 5000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle-ms=", 10) == 0) idleMs = std::atoi(argv[i] + 10);
    }
    if (fcntl(kSocket, F_GETFD) < 0) return 2;  // not started by the library
    prctl(PR_SET_NAME, "dusk-rar-reader", 0, 0, 0);
    prepare();
    base = addressSpaceNow();
    if (base == 0 || !capAddressSpace(base, kDecoderAllowance, kDecoderAllowance + kMaxEntryBytes)) return 1;
    const uint64_t heapAtStart = heapHeld();
    reportFatalSignals(kSocket);
    const bool sandboxed = enterSandbox();
    uint8_t hello[kFrameHead + 5];
    fillFrameHead(hello, kHelloMessage, 5);
    const int32_t self = getpid();
    std::memcpy(hello + kFrameHead, &self, sizeof self);
    hello[kFrameHead + 4] = sandboxed ? 1 : 0;
    if (!sendToLibrary(nullptr, hello, sizeof hello)) _exit(0);
    serve(idleMs > 0 ? idleMs : 5000, heapAtStart);
}

// In a sanitizer build, an allocation the reader's cap refuses gives null,
// as from the C library's malloc, and libarchive refuses the entry.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
