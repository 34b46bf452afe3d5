#include "resources/RarReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "resources/internal/Bytes.h"
#include "resources/internal/FailureText.h"
#include "resources/Limits.h"
#include "resources/internal/RarKeptReader.h"
#include "resources/internal/RegularFile.h"

// Under AddressSanitizer, malloc is the sanitizer's allocator, which (in the
// runtime of clang 14) takes none of its locks across fork(): a child forked
// while another thread held one would wait for it for ever as soon as it
// allocated. The reader holds the allocator itself across its fork. (The
// store of allocation stacks has locks too, held only while a stack never
// seen before is stored; taking them all costs some 15 ms a fork, so they
// are left alone.) ThreadSanitizer's runtime of clang 14 does not hold all of
// its own locks across a fork either, and a child forked while other threads
// work may wait for ever: a ThreadSanitizer build runs each job on a thread of
// its own instead of a child, speaking to the caller through the same socket,
// with the same messages, so that what the sanitizer checks (the caller's
// side, and the jobs beside other threads) is the code of every build; only
// the cap on the job's memory is missing there.
#if defined(__SANITIZE_ADDRESS__)
#define DUSK_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define DUSK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUSK_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define DUSK_THREAD_SANITIZER 1
#endif
#endif
#ifdef DUSK_ADDRESS_SANITIZER
namespace __asan {
void asan_mz_force_lock() __attribute__((weak));
void asan_mz_force_unlock() __attribute__((weak));
}  // namespace __asan
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));
#endif
namespace dusk {

namespace {

// fork(), with the sanitizer's allocator held still across it in a
// sanitizer build (released again on both sides).
pid_t forkHoldingAllocator() {
#ifdef DUSK_ADDRESS_SANITIZER
    const bool hold = __asan::asan_mz_force_lock && __asan::asan_mz_force_unlock;
    if (hold) __asan::asan_mz_force_lock();
    const pid_t child = fork();
    if (hold) __asan::asan_mz_force_unlock();
    // A child's reports go to standard error: a report descriptor of the
    // parent's own (a fuzzer sets one) would be given up for a file named
    // after the child in the working folder.
    if (child == 0 && __sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(2));
    return child;
#else
    return fork();
#endif
}

// Frees the reader, then closes the descriptor it read from (libarchive
// leaves a descriptor it was handed open).
struct ArchiveCloser {
    int fd = -1;
    void operator()(archive* a) const {
        archive_read_free(a);
        if (fd >= 0) ::close(fd);
    }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

constexpr size_t kReadBlock = 64 * 1024;
// The buffer starts at most this large and grows as data arrives, so a
// declared size that the data does not bear out costs no more than the data.
constexpr size_t kFirstBlock = 1u << 20;

// While one of the reader's operations runs, the calling thread (and only
// it: the process locale stays as it is) uses a UTF-8 locale, so that libarchive
// can convert every stored name, RAR4's UTF-16 ones included, to UTF-8. In the
// C locale it drops non-ASCII names altogether.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() {
        static locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8) previous = uselocale(utf8);
    }
    ~Utf8ThreadLocale() {
        if (previous) uselocale(previous);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t previous = static_cast<locale_t>(0);
};

// libarchive takes an errno of ENOMEM left over from earlier work for a
// failed allocation of its own and ends the process; clear it before each call.
int nextHeader(archive* a, archive_entry** e) {
    errno = 0;
    return archive_read_next_header(a, e);
}

la_ssize_t readData(archive* a, void* dest, size_t count) {
    errno = 0;
    return archive_read_data(a, dest, count);
}

// libarchive's words for its last error, for the failure reason.
const char* libarchiveError(archive* a) {
    if (const char* text = archive_error_string(a)) return text;
    int code = archive_errno(a);
    return code > 0 ? std::strerror(code) : "no reason given";
}

// Opens the archive with only the RAR readers: with every format on, a RAR
// whose first member is a ZIP file can be taken for a ZIP archive. When it
// cannot be opened, the failure reason says why.
//
// The file is opened here, without waiting (a named pipe would otherwise hold
// the open until a writer came), and only a regular file is handed to
// libarchive, as the descriptor that was checked.
ArchivePtr openArchive(const char* path, const char* password) {
    int64_t size;
    std::string problem;
    const int fd = openRegularFile(path, &size, &problem);
    if (fd < 0) {
        setFailureReason("RAR: %s %s", path, problem.c_str());
        return nullptr;
    }
    ArchivePtr a(archive_read_new(), ArchiveCloser{fd});
    if (!a) {
        ::close(fd);
        setFailureReason("RAR: no memory to read %s", path);
        return nullptr;
    }
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (password && *password) archive_read_add_passphrase(a.get(), password);
    errno = 0;
    if (archive_read_open_fd(a.get(), fd, kReadBlock) != ARCHIVE_OK) {
        setFailureReason("RAR: %s: libarchive: %s", path, libarchiveError(a.get()));
        return nullptr;
    }
    return a;
}

// Names come as UTF-8 whatever the process locale is.
const char* entryName(archive_entry* e) { return archive_entry_pathname_utf8(e); }

bool sameIgnoringCaseAndSlashes(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = asciiLower(foldSlash(*a));
        const char y = asciiLower(foldSlash(*b));
        if (x != y) return false;
        if (!x) return true;
    }
}

// Where libarchive runs. It never runs in the calling process: each job
// (listing an archive, reading one entry) runs in a child process made with
// fork(), whose address space is capped before libarchive starts, so that
// whatever a hostile archive makes libarchive allocate and fill, it does so
// in the child, up to the cap, and the caller's process holds only what the
// child sends back. The child runs libarchive on the thread it was forked
// from (no new threads), writes its results to a socket and ends with _exit.

// What a decoder may need beyond the entry's own size: its window and
// tables. RAR 2.9's PPMd model takes up to 256 MiB (its size is coded in the
// compressed stream), RAR5's window is at most 64 MiB in this libarchive
// (larger ones are refused), the LZSS window of RAR 2.9 at most 4 MiB. The
// archives of the test corpus need at most 26 MiB of address space (76 MiB
// for a damaged one under AddressSanitizer), so this leaves a wide margin.
constexpr uint64_t kDecoderAllowance = uint64_t(320) << 20;

// The longest name or reason one message may carry.
constexpr uint32_t kMaxMessageBytes = 1u << 20;

// The child's reply is a run of messages, each a type byte, a 32-bit length
// (this machine's byte order) and that many bytes: the listing sends a name
// per entry; an extraction sends the entry's listed size (8 bytes) and then
// its bytes in pieces of at most kReadBlock. Both end with kEnd: one byte, 1
// for success, then the child's failure reason (empty for none).
enum : uint8_t { kName = 'N', kSize = 'S', kData = 'D', kEnd = 'E' };
constexpr size_t kMessageHead = 5;
// A kept reader's child (resources/internal/RarKeptReader.h) waits for
// requests of the same form: kList with no bytes, or kExtract with the
// entry's name, a zero byte and the password.
enum : uint8_t { kList = 'L', kExtract = 'X' };
constexpr uint32_t kMaxRequestBytes = 2 * kMaxMessageBytes;

// Moves length bytes at p with transfer(p, left) (a send or a receive),
// resumed after a signal; false when the socket fails or is closed first.
template <class Byte, class Transfer>
bool transferAll(Byte* p, size_t length, Transfer transfer) {
    while (length > 0) {
        const ssize_t n = transfer(p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Receives length bytes from the socket fd; false when it fails or is closed
// first.
bool receiveAll(int fd, void* dest, size_t length) {
    return transferAll(static_cast<uint8_t*>(dest), length,
                       [fd](uint8_t* p, size_t n) { return ::recv(fd, p, n, MSG_WAITALL); });
}

// ---- In the child ----

class ToParent {
public:
    explicit ToParent(int socket) : fd(socket) {}

    bool send(uint8_t type, const void* bytes, size_t length) {
        uint8_t head[kMessageHead];
        fillHead(head, type, length);
        return sendAll(head, kMessageHead) && sendAll(bytes, length);
    }
    // message holds kMessageHead free bytes, then length bytes to send.
    bool sendWithRoom(uint8_t type, uint8_t* message, size_t length) {
        fillHead(message, type, length);
        return sendAll(message, kMessageHead + length);
    }
    // Bytes of a request from the caller; false when the socket fails or is
    // closed first.
    bool receive(void* dest, size_t length) { return receiveAll(fd, dest, length); }
    // The closing message: success or not, and the reason left on this thread.
    void end(bool ok) {
        const std::string& reason = lastFailureReason();
        const size_t length = reason.size() < kMaxMessageBytes ? reason.size() : kMaxMessageBytes - 1;
        uint8_t head[kMessageHead + 1];
        fillHead(head, kEnd, length + 1);
        head[kMessageHead] = ok ? 1 : 0;
        if (sendAll(head, sizeof head)) sendAll(reason.data(), length);
    }

private:
    static void fillHead(uint8_t* head, uint8_t type, size_t length) {
        const uint32_t n = static_cast<uint32_t>(length);
        head[0] = type;
        std::memcpy(head + 1, &n, sizeof n);
    }
    // No SIGPIPE when the parent has gone: the send fails instead.
    bool sendAll(const void* bytes, size_t length) {
        return transferAll(static_cast<const uint8_t*>(bytes), length,
                           [this](const uint8_t* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
    }
    int fd;
};

// The process's address space now, in bytes, from /proc/self/statm (so that
// a sanitizer's reserved shadow is counted); 0 when it cannot be read.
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

// Caps the address space at base + room now, and at base + most for good
// (never above a cap the process already had).
bool capAddressSpace(uint64_t base, uint64_t room, uint64_t most) {
#ifdef DUSK_THREAD_SANITIZER
    // A job on a thread: the cap would be the whole process's.
    (void)base, (void)room, (void)most;
    return true;
#endif
    rlimit had;
    if (getrlimit(RLIMIT_AS, &had) != 0) return false;
    rlimit cap;
    cap.rlim_max = base + most < had.rlim_max ? base + most : had.rlim_max;
    cap.rlim_cur = base + room < cap.rlim_max ? base + room : cap.rlim_max;
    return setrlimit(RLIMIT_AS, &cap) == 0;
}

// Closes every descriptor of a new child but standard input, output and error
// and its own end of its socket: the caller's end of a kept reader's socket,
// or a child end of another reader being started at the same moment, must not
// live on in another child, or the reader would not see its socket close (a
// kept child would wait for requests for ever, the end of the reply of a
// child that died would not be seen).
void closeOtherDescriptors(int keep) {
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    if (::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0) == 0) return;
    // A kernel without close_range: every descriptor the limit allows.
    rlimit files;
    const int most = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < (1u << 20)
                         ? static_cast<int>(files.rlim_cur)
                         : (1 << 20);
    for (int fd = 3; fd < most; ++fd)
        if (fd != keep) ::close(fd);
}

// ---- In the caller's process ----

// One child and the caller's end of its socket. Every way out reaps the
// child: no zombie is left.
class ReaderProcess {
public:
    ReaderProcess() = default;
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;
    ~ReaderProcess() { finish(true); }

    // Forks a child that caps its address space at its size plus room (with
    // leave to raise it to its size plus most), clears its failure reason,
    // runs job(out, base) and ends. False, with a reason naming archivePath,
    // when no child can be made.
    template <class Job>
    bool start(uint64_t room, uint64_t most, const char* archivePath, Job job) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            setFailureReason("RAR: %s: no reader can be started (%s)", archivePath, std::strerror(errno));
            return false;
        }
#ifdef DUSK_THREAD_SANITIZER
        // The job on a thread: the same socket, the same messages, no cap.
        worker = std::thread([job, end = ends[1]]() mutable {
            Utf8ThreadLocale utf8;
            {
                ToParent out(end);
                job(out, addressSpaceNow());
            }
            ::close(end);
        });
        fd = ends[0];
        return true;
#endif
        const pid_t child = forkHoldingAllocator();
        if (child < 0) {
            const int error = errno;
            ::close(ends[0]);
            ::close(ends[1]);
            setFailureReason("RAR: %s: no reader can be started (%s)", archivePath, std::strerror(error));
            return false;
        }
        if (child == 0) {
            closeOtherDescriptors(ends[1]);
            clearFailureReason();
            ToParent out(ends[1]);
            const uint64_t base = addressSpaceNow();
            if (base == 0 || !capAddressSpace(base, room, most)) {
                setFailureReason("RAR: %s: the reader's memory cannot be bounded (%s)", archivePath,
                                 base == 0 ? "no /proc/self/statm" : std::strerror(errno));
                out.end(false);
            } else {
                job(out, base);
            }
            _exit(0);
        }
        ::close(ends[1]);
        pid = child;
        fd = ends[0];
        return true;
    }

    bool running() const { return fd >= 0; }
    pid_t id() const { return pid > 0 ? pid : 0; }

    // Sends a kept reader's child a request (kList, kExtract); false when
    // the socket fails (the child has gone). No SIGPIPE.
    bool ask(uint8_t type, const std::string& payload) {
        heard = false;
        std::string message(kMessageHead, '\0');
        message[0] = static_cast<char>(type);
        const uint32_t n = static_cast<uint32_t>(payload.size());
        std::memcpy(&message[1], &n, sizeof n);
        message += payload;
        return transferAll(message.data(), message.size(),
                           [this](const char* p, size_t left) { return ::send(fd, p, left, MSG_NOSIGNAL); });
    }
    // Whether a message of the reply has come since the request.
    bool answered() const { return heard; }

    // The next message's type and length; false at the end of the reply.
    bool next(uint8_t* type, uint32_t* length) {
        uint8_t head[kMessageHead];
        if (!receive(head, kMessageHead)) return false;
        heard = true;
        *type = head[0];
        std::memcpy(length, head + 1, sizeof *length);
        return true;
    }
    // The current message's bytes (length of them, as next gave).
    bool receive(void* dest, size_t length) { return receiveAll(fd, dest, length); }
    // The closing message's payload of length bytes: *ok and the reason.
    bool receiveEnd(uint32_t length, bool* ok, std::string* reason) {
        if (length < 1 || length > kMaxMessageBytes) return false;
        uint8_t flag;
        if (!receive(&flag, 1)) return false;
        reason->resize(length - 1);
        if (length > 1 && !receive(&(*reason)[0], length - 1)) return false;
        *ok = flag == 1;
        return flag <= 1;
    }

    // Closes the socket and reaps the child, first stopping it when stop is
    // set (its reply was refused part-way). Empty when it exited cleanly (or
    // when it was reaped elsewhere, SIGCHLD being ignored), otherwise how it
    // ended: "killed by signal 9", "exit status 1".
    std::string finish(bool stop) {
        if (fd >= 0) ::close(fd);
        fd = -1;
#ifdef DUSK_THREAD_SANITIZER
        // The job's sends fail once the socket is closed, and it ends.
        (void)stop;
        if (worker.joinable()) worker.join();
        return std::string();
#endif
        if (pid <= 0) return std::string();
        if (stop) ::kill(pid, SIGKILL);
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        pid = -1;
        if (r < 0) return std::string();
        char words[64] = "";
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            std::snprintf(words, sizeof words, "exit status %d", WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            std::snprintf(words, sizeof words, "killed by signal %d", WTERMSIG(status));
        return words;
    }

private:
    pid_t pid = -1;
    int fd = -1;
    bool heard = false;
#ifdef DUSK_THREAD_SANITIZER
    std::thread worker;
#endif
};

// ---- The jobs, run in the child ----

// Sends the current entry whole: exactly its listed size, no more, no less,
// then the closing message. wanted and archivePath name the entry in the
// failure reason. Once the entry is found sound, the address space may grow
// by its listed size beyond the decoder's allowance.
void sendEntry(ToParent& out, uint64_t base, archive* a, archive_entry* e, const char* password, const char* wanted,
               const char* archivePath) {
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) {
        setFailureReason("RAR: %s in %s is a folder", wanted, archivePath);
        return out.end(false);
    }
    if (type == AE_IFLNK) {
        setFailureReason("RAR: %s in %s is a symbolic link", wanted, archivePath);
        return out.end(false);
    }
    if (!archive_entry_size_is_set(e)) {
        if (const char* target = archive_entry_hardlink_utf8(e))
            setFailureReason("RAR: %s in %s is a hard link to %s, with no data of its own", wanted, archivePath, target);
        else
            setFailureReason("RAR: %s in %s lists no size", wanted, archivePath);
        return out.end(false);
    }
    la_int64_t listed = archive_entry_size(e);
    if (listed < 0 || listed > kMaxEntryBytes) {
        if (listed < 0)
            setFailureReason("RAR: %s in %s lists a negative size", wanted, archivePath);
        else
            setFailureReason("RAR: %s in %s is %s, over the %lld GiB entry limit", wanted, archivePath,
                             describeSize(static_cast<uint64_t>(listed)).c_str(),
                             static_cast<long long>(kMaxEntryBytes >> 30));
        return out.end(false);
    }
    // Without a password an encrypted entry cannot be read; do not try.
    if ((!password || !*password) && archive_entry_is_data_encrypted(e) > 0) {
        setFailureReason("RAR: %s in %s is encrypted", wanted, archivePath);
        return out.end(false);
    }

    capAddressSpace(base, kDecoderAllowance + static_cast<uint64_t>(listed), kDecoderAllowance + kMaxEntryBytes);
    const uint64_t size = static_cast<uint64_t>(listed);
    if (!out.send(kSize, &size, sizeof size)) return;
    const size_t want = static_cast<size_t>(listed);
    auto* message = static_cast<uint8_t*>(std::malloc(kMessageHead + kReadBlock));
    if (!message) {
        setFailureReason("RAR: no memory to read %s in %s", wanted, archivePath);
        return out.end(false);
    }
    size_t got = 0;
    for (;;) {
        la_ssize_t n = readData(a, message + kMessageHead, kReadBlock);
        if (n < 0) {  // damaged data, a format feature not supported, or no memory left under the cap
            // libarchive may call a failed allocation damaged data; the
            // errno that the allocation left tells them apart.
            if (errno == ENOMEM || archive_errno(a) == ENOMEM)
                setFailureReason("RAR: %s in %s needs more memory to unpack than its size allows (libarchive: %s)",
                                 wanted, archivePath, libarchiveError(a));
            else
                setFailureReason("RAR: %s in %s: libarchive: %s", wanted, archivePath, libarchiveError(a));
            break;
        }
        if (n == 0) {  // the end of the entry
            std::free(message);
            if (got == want) return out.end(true);
            setFailureReason("RAR: %s in %s ends after %zu of its %zu bytes", wanted, archivePath, got, want);
            return out.end(false);  // fewer bytes than listed
        }
        if (static_cast<size_t>(n) > want - got) {  // more bytes than listed
            setFailureReason("RAR: %s in %s holds more than its listed %zu bytes", wanted, archivePath, want);
            break;
        }
        if (!out.sendWithRoom(kData, message, static_cast<size_t>(n))) {
            std::free(message);
            return;
        }
        got += static_cast<size_t>(n);
    }
    std::free(message);
    out.end(false);
}

void listInChild(ToParent& out, const char* archivePath) {
    ArchivePtr a = openArchive(archivePath, nullptr);
    if (!a) return out.end(false);
    int count = 0;
    archive_entry* e;
    for (;;) {
        int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {  // the end, or a break-off
            // A break-off after some entries still lists them; the reason
            // says where the listing stopped.
            if (r != ARCHIVE_EOF && count > 0)
                setFailureReason("RAR: %s: libarchive: %s (the listing stops after %d entr%s)", archivePath,
                                 libarchiveError(a.get()), count, count == 1 ? "y" : "ies");
            else if (r != ARCHIVE_EOF)
                setFailureReason("RAR: %s: libarchive: %s", archivePath, libarchiveError(a.get()));
            else if (count == 0)
                setFailureReason("RAR: %s lists no entries", archivePath);
            break;
        }
        const char* name = entryName(e);
        if (!name) continue;
        const size_t length = std::strlen(name);
        if (length > kMaxMessageBytes || count == INT_MAX) continue;
        if (!out.send(kName, name, length)) return;
        ++count;
    }
    out.end(count > 0);
}

void extractInChild(ToParent& out, uint64_t base, const char* wanted, const char* archivePath,
                    const char* password) {
    // First pass: an exact match is read at once; otherwise remember the
    // first entry that matches loosely.
    long looseIndex = -1;
    {
        ArchivePtr a = openArchive(archivePath, password);
        if (!a) return out.end(false);
        archive_entry* e;
        for (long index = 0;; ++index) {
            int r = nextHeader(a.get(), &e);
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
            const char* name = entryName(e);
            if (!name) continue;
            if (std::strcmp(name, wanted) == 0) return sendEntry(out, base, a.get(), e, password, wanted, archivePath);
            if (looseIndex < 0 && sameIgnoringCaseAndSlashes(name, wanted)) looseIndex = index;
        }
    }
    // No entry of that name (as far as the headers can be read): no reason,
    // the lookup goes on elsewhere.
    if (looseIndex < 0) return out.end(false);

    ArchivePtr a = openArchive(archivePath, password);
    if (!a) return out.end(false);
    archive_entry* e;
    for (long index = 0;; ++index) {
        int r = nextHeader(a.get(), &e);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            setFailureReason("RAR: %s: libarchive: %s", archivePath, libarchiveError(a.get()));
            return out.end(false);
        }
        if (index == looseIndex) return sendEntry(out, base, a.get(), e, password, wanted, archivePath);
    }
}

#ifndef DUSK_THREAD_SANITIZER
// A kept reader's child that a job left holding more than this beyond its
// size at the start (what the job's allocations left mapped, after trimming)
// ends when the next request comes, unanswered, so that the request goes to a
// fresh child with the whole allowance. (Ending at once would leave a zombie
// until then.)
constexpr uint64_t kKeptGrowth = uint64_t(64) << 20;
#endif

// A kept reader's child: answers requests for the archive at archivePath, one
// at a time, until the socket closes or a request is malformed. Before each,
// the address space is capped back to base plus the decoder's allowance.
void serveInChild(ToParent& out, uint64_t base, const char* archivePath) {
    for (bool grown = false;;) {
        capAddressSpace(base, kDecoderAllowance, kDecoderAllowance + kMaxEntryBytes);
        uint8_t head[kMessageHead];
        if (!out.receive(head, kMessageHead)) return;
        uint32_t length;
        std::memcpy(&length, head + 1, sizeof length);
        if (length > kMaxRequestBytes) return;
        std::string payload(length, '\0');
        if ((length > 0 && !out.receive(&payload[0], length)) || grown) return;
        clearFailureReason();
        if (head[0] == kList && length == 0) {
            listInChild(out, archivePath);
        } else if (head[0] == kExtract) {
            const size_t zero = payload.find('\0');
            if (zero == std::string::npos) return;
            extractInChild(out, base, payload.c_str(), archivePath, payload.c_str() + zero + 1);
        } else {
            return;
        }
#ifndef DUSK_THREAD_SANITIZER
        malloc_trim(0);
        const uint64_t now = addressSpaceNow();
        grown = now == 0 || now > base + kKeptGrowth;
#else
        (void)grown;
#endif
    }
}

// Takes over the reason the child left, when it left one.
void adoptReason(const std::string& reason) {
    if (!reason.empty()) setFailureReason("%s", reason.c_str());
}

// What receiving a reply returns besides success (1) and failure (0): a kept
// reader's child that was already gone when asked, to be replaced and asked
// again (no reason set).
constexpr int kAskAgain = -1;

// How a reply's reader is left: a reader per call is reaped after it; a kept
// one is kept after a sound reply that gives no reason (a success, or no such
// entry), and may be asked again when it sent none. A child that refused
// something with a reason is reaped: what a refused entry made libarchive do
// (ask for a gigabyte, read a damaged stream) is not carried into the next
// request, which starts a fresh child.
struct KeepReader {
    bool kept;
    bool mayAskAgain;
};

// Receives a listing from reader (see rarListEntries).
int receiveListing(ReaderProcess& reader, KeepReader keep, const char* archivePath, RarEntry** head) {
    RarEntry* first = nullptr;
    RarEntry** tail = &first;
    int count = 0;
    uint64_t nameBytes = 0;  // all the names together stay within the entry budget
    bool ended = false, ok = false, sound = true;
    std::string reason;   // the child's
    std::string refusal;  // this side's own
    uint8_t type;
    uint32_t length;
    while (reader.next(&type, &length)) {
        if (type == kEnd) {
            ended = sound = reader.receiveEnd(length, &ok, &reason);
            break;
        }
        if (type != kName || length > kMaxMessageBytes || nameBytes + length > uint64_t(kMaxEntryBytes) ||
            count == INT_MAX) {
            sound = false;
            break;
        }
        auto* node = static_cast<RarEntry*>(std::malloc(sizeof(RarEntry)));
        char* copy = static_cast<char*>(std::malloc(length + size_t(1)));
        if (!node || !copy) {
            std::free(node);
            std::free(copy);
            refusal = "RAR: no memory to list " + std::string(archivePath);
            break;
        }
        if (!reader.receive(copy, length)) {
            std::free(node);
            std::free(copy);
            break;
        }
        copy[length] = 0;
        node->name = copy;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
        ++count;
        nameBytes += length;
    }
    if (keep.mayAskAgain && !reader.answered()) {
        reader.finish(false);
        return kAskAgain;
    }
    const bool clean = ended && sound && refusal.empty() && reason.empty();
    const std::string how = keep.kept && clean ? std::string() : reader.finish(!ended || !sound);
    // A listing cut short keeps the names that came before the break, as it
    // does where libarchive breaks off.
    std::string stops;
    if (count > 0) stops = " (the listing stops after " + std::to_string(count) + (count == 1 ? " entry)" : " entries)");
    if (!refusal.empty())
        setFailureReason("%s", refusal.c_str());
    else if (!sound)
        setFailureReason("RAR: %s: the reader sent a damaged reply%s", archivePath, stops.c_str());
    else if (!ended || !how.empty())
        setFailureReason("RAR: %s: the reader ended abnormally (%s)%s", archivePath,
                         how.empty() ? "before its reply was done" : how.c_str(), stops.c_str());
    else
        adoptReason(reason);
    if (count == 0) return 0;
    *head = first;
    return count;
}

// Receives an entry from reader (see rarExtractEntry); *data and *size are
// null and 0 already.
int receiveEntry(ReaderProcess& reader, KeepReader keep, void** data, uint32_t* size, const char* entryName_,
                 const char* archivePath) {
    // The block starts at most kFirstBlock large and grows as bytes arrive,
    // so that a listed size the data does not bear out costs no more than
    // the data; one byte more is kept for the closing zero.
    uint8_t* block = nullptr;
    size_t capacity = 0, got = 0, want = 0;
    bool sized = false, ended = false, ok = false, sound = true;
    std::string reason;   // the child's
    std::string refusal;  // this side's own
    auto noMemory = [&] {
        refusal = "RAR: no memory for the " + std::to_string(want) + " bytes of " + entryName_ + " in " + archivePath;
    };
    uint8_t type;
    uint32_t length;
    while (reader.next(&type, &length)) {
        if (type == kEnd) {
            ended = sound = reader.receiveEnd(length, &ok, &reason);
            break;
        }
        if (type == kSize && !sized && length == sizeof(uint64_t)) {
            uint64_t listed;
            if (!reader.receive(&listed, sizeof listed)) break;
            if (listed > uint64_t(kMaxEntryBytes)) {
                sound = false;
                break;
            }
            want = static_cast<size_t>(listed);
            capacity = (want < kFirstBlock ? want : kFirstBlock) + 1;
            block = static_cast<uint8_t*>(std::malloc(capacity));
            if (!block) {
                noMemory();
                break;
            }
            sized = true;
            continue;
        }
        if (type != kData || !sized || length > kReadBlock) {
            sound = false;
            break;
        }
        if (length > want - got) {
            char words[160];
            std::snprintf(words, sizeof words, "the reader sent more than the listed %zu bytes", want);
            refusal = std::string("RAR: ") + entryName_ + " in " + archivePath + ": " + words;
            break;
        }
        if (got + length + 1 > capacity) {
            size_t grown = (capacity - 1) * 2;
            if (grown < got + length) grown = got + length;
            if (grown > want) grown = want;
            auto* bigger = static_cast<uint8_t*>(std::realloc(block, grown + 1));
            if (!bigger) {
                noMemory();
                break;
            }
            block = bigger;
            capacity = grown + 1;
        }
        if (!reader.receive(block + got, length)) break;
        got += length;
    }
    if (keep.mayAskAgain && !reader.answered()) {
        std::free(block);
        reader.finish(false);
        return kAskAgain;
    }
    const bool clean = ended && sound && refusal.empty() && reason.empty() && (!ok || (sized && got == want));
    const std::string how =
        keep.kept && clean ? std::string() : reader.finish(!ended || !sound || !refusal.empty());
    if (refusal.empty() && ended && sound && how.empty() && ok && sized && got == want) {
        block[got] = 0;
        *data = block;
        *size = static_cast<uint32_t>(got);
        return 1;
    }
    std::free(block);
    if (!refusal.empty())
        setFailureReason("%s", refusal.c_str());
    else if (!sound)
        setFailureReason("RAR: %s in %s: the reader sent a damaged reply", entryName_, archivePath);
    else if (!ended || !how.empty())
        setFailureReason("RAR: %s in %s: the reader ended abnormally (%s)", entryName_, archivePath,
                         how.empty() ? "before its reply was done" : how.c_str());
    else if (ok)
        setFailureReason("RAR: %s in %s: the reader sent %zu of the listed %zu bytes", entryName_, archivePath, got,
                         want);
    else
        adoptReason(reason);
    return 0;
}

constexpr KeepReader kOneCall = {false, false};

}  // namespace

int rarListEntries(const char* archivePath, RarEntry** head) {
    if (!archivePath || !head) return 0;
    // Set before the fork: the child's one thread inherits it.
    Utf8ThreadLocale utf8;
    ReaderProcess reader;
    if (!reader.start(kDecoderAllowance, kDecoderAllowance, archivePath,
                      [&](ToParent& out, uint64_t) { listInChild(out, archivePath); }))
        return 0;
    return receiveListing(reader, kOneCall, archivePath, head);
}

void rarFreeEntries(RarEntry* head) {
    while (head) {
        RarEntry* next = head->next;
        std::free(head->name);
        std::free(head);
        head = next;
    }
}

int rarExtractEntry(void** data, uint32_t* size, const char* entryName_, const char* archivePath,
                    const char* password) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!entryName_ || !archivePath) return 0;
    // Set before the fork: the child's one thread inherits it.
    Utf8ThreadLocale utf8;
    ReaderProcess reader;
    if (!reader.start(kDecoderAllowance, kDecoderAllowance + kMaxEntryBytes, archivePath,
                      [&](ToParent& out, uint64_t base) {
                          extractInChild(out, base, entryName_, archivePath, password);
                      }))
        return 0;
    return receiveEntry(reader, kOneCall, data, size, entryName_, archivePath);
}

// ---- The kept reader ----

struct RarKeptReader::Process {
    ReaderProcess reader;
};

namespace {

// Asks the kept reader's child (started first when there is none), and
// receives the reply with receive(reader, keep). A child that was gone
// before it answered is replaced and asked once more.
template <class Receive>
int askKept(RarKeptReader::Process& process, const std::string& archivePath, uint8_t type,
            const std::string& payload, Receive receive) {
    for (;;) {
        const bool fresh = !process.reader.running();
        if (fresh) {
            // Set before the fork: the child's one thread inherits it.
            Utf8ThreadLocale utf8;
            if (!process.reader.start(kDecoderAllowance, kDecoderAllowance + kMaxEntryBytes, archivePath.c_str(),
                                      [path = archivePath](ToParent& out, uint64_t base) {
                                          serveInChild(out, base, path.c_str());
                                      }))
                return 0;
        }
        // A request the socket does not take is seen as a reply that never
        // came.
        process.reader.ask(type, payload);
        const int result = receive(process.reader, KeepReader{true, !fresh});
        if (result != kAskAgain) return result;
    }
}

}  // namespace

RarKeptReader::RarKeptReader(std::string path) : archivePath(std::move(path)), process(new Process) {}

RarKeptReader::~RarKeptReader() { process->reader.finish(false); }

int RarKeptReader::list(RarEntry** head) {
    if (!head) return 0;
    std::lock_guard<std::mutex> hold(turn);
    return askKept(*process, archivePath, kList, std::string(), [&](ReaderProcess& reader, KeepReader keep) {
        return receiveListing(reader, keep, archivePath.c_str(), head);
    });
}

int RarKeptReader::extract(void** data, uint32_t* size, const char* entryName_, const char* password) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!entryName_) return 0;
    std::string payload(entryName_);
    payload += '\0';
    if (password) payload += password;
    if (payload.size() > kMaxRequestBytes) return 0;
    std::lock_guard<std::mutex> hold(turn);
    return askKept(*process, archivePath, kExtract, payload, [&](ReaderProcess& reader, KeepReader keep) {
        return receiveEntry(reader, keep, data, size, entryName_, archivePath.c_str());
    });
}

int RarKeptReader::childId() const {
    std::lock_guard<std::mutex> hold(turn);
    return process->reader.id();
}

}  // namespace dusk
