#pragma once
// Reader programs: small programs of the library's own that parse untrusted
// files in a process apart from the application, started from an image the
// library carries, supervised over a socket, and shared by all callers
// through a pool. Nothing here knows what a reader reads; the RAR reader
// (resources/RarReader.cpp) is the one user. The design, and what an
// application can still see of a reader, is in docs/reference.md ("How a RAR
// archive is read").

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "resources/internal/RegularFile.h"

namespace dusk {

using ReaderClock = std::chrono::steady_clock;

// Every message on a reader's socket, either way, is a type byte, a 32-bit
// length (this machine's byte order) and that many bytes.
constexpr size_t kFrameHead = 5;
inline void fillFrameHead(uint8_t* head, uint8_t type, size_t length) {
    const uint32_t n = static_cast<uint32_t>(length);
    head[0] = type;
    std::memcpy(head + 1, &n, sizeof n);
}

// A reader's first message: its process id (int32) and whether its sandbox
// is in force (one byte).
constexpr uint8_t kHelloMessage = 'H';
// On Windows, ahead of a request that comes with a file: the value of the
// file's handle in the reader's process (uint64).
constexpr uint8_t kHandleMessage = 'F';

// An executable image, and the name its process shows.
struct ProgramImage {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

// One running reader and the library's end of its socket. On Linux the reader
// is not a child that wait() can see: it is started through an intermediate
// that ends at once, and ends by itself when its socket closes. On Windows its
// "socket" is a named pipe, and the reader runs in a job object of its own
// that holds its memory and processor time and kills it when the job's
// handle closes (ReaderProgramWin.cpp).
class ReaderProgram {
public:
    ReaderProgram() = default;
    ~ReaderProgram() { end(true); }
    ReaderProgram(const ReaderProgram&) = delete;
    ReaderProgram& operator=(const ReaderProgram&) = delete;

    // Starts image with the given arguments after its name and waits until
    // it says hello, at most until deadline. False, with *problem saying why,
    // when it cannot be started.
    bool start(const ProgramImage& image, const std::vector<std::string>& arguments, ReaderClock::time_point deadline,
               std::string* problem);

    enum class Got { kOk, kClosed, kLate };
    // Sends a whole message (and the file with it, unless kNoFile); false
    // when the socket fails (the reader has gone). No SIGPIPE. On Linux the
    // descriptor goes with the message (SCM_RIGHTS); on Windows the handle
    // is duplicated into the reader, for reading only, and its value goes
    // ahead of the message in a kHandleMessage.
    bool send(const void* bytes, size_t length, FileHandle file);
    // Receives exactly length bytes, waiting at most until deadline.
    Got receive(void* dest, size_t length, ReaderClock::time_point deadline);

    // Caps for the coming request, where the library holds them (Windows:
    // the job's memory limit, as bytes beyond the reader's commit after its
    // start, and its processor time from now). On Linux the reader sets
    // its own caps and these do nothing.
    void capMemory(uint64_t beyondStart);
    void capProcessorTime(int64_t milliseconds);

    // Whether the reader seems ready for a request: this process started it,
    // and its socket is neither closed nor holding bytes nobody asked for.
    bool ready() const;
    // Closes the socket; with stop, first kills the reader (only one this
    // process started, and only while it is known to be that process).
    void end(bool stop);
    // Closes the descriptors without signalling: for a copy of the reader
    // that a fork() of the application inherited.
    void forget();

    pid_t id() const { return pid; }
    bool sandboxed() const { return sandbox; }
    ReaderClock::time_point idleSince;

private:
    bool peerOpen() const;  // whether the reader's end of the socket is still open
    // The reader's hello, at most until deadline: its process id must be
    // pid's. False (the reader ended) with *problem saying why.
    bool takeHello(ReaderClock::time_point deadline, std::string* problem);

#ifdef _WIN32
    void* pipe = nullptr;     // the library's end, overlapped
    void* process = nullptr;  // the reader's process
    void* job = nullptr;      // its job object: closed, it kills the reader
    void* event = nullptr;    // for the overlapped reads and writes
    uint64_t memoryBase = 0;  // the reader's commit after its start
#else
    int fd = -1;
    int pidFd = -1;
#endif
    pid_t pid = 0;
    pid_t starter = 0;  // the process that started it
    bool sandbox = false;
};

// The platform's side of a fork(): held while the image is made, so that a
// child never finds that lock held by a thread it lacks (nothing on Windows).
void readerImagesBeforeFork();
void readerImagesAfterFork();

// The readers of one image, shared by every caller in the process: at most
// `most` at once (a caller waits for one to be free), the most recently used
// first, idle ones ended after idleMs (the reader ends itself then too). After
// a fork() of the application, the child process forgets the parent's readers
// and starts its own.
class ReaderPool {
public:
    ReaderPool(ProgramImage image, int most, int64_t idleMs);
    // Ends the idle readers; every busy one must have been given back.
    ~ReaderPool();
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // A ready reader (started when none is idle); *fresh tells which. Null,
    // with *problem saying why, when none can be started.
    std::unique_ptr<ReaderProgram> take(ReaderClock::time_point startDeadline, bool* fresh, std::string* problem);
    // Returns a reader: kept for the next caller, or ended (killed first
    // with stop).
    void give(std::unique_ptr<ReaderProgram> reader, bool keep, bool stop = false);

    // For tests: the process ids of the live readers, idle or busy, and an
    // end to the idle ones.
    std::vector<pid_t> ids();
    void endIdle();
    int capacity() const { return most; }

    // The fork() handlers (pthread_atfork).
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    const ProgramImage image;
    const int most;
    const int64_t idleMs;
    std::mutex lock;
    std::condition_variable freed;
    std::vector<std::unique_ptr<ReaderProgram>> idle;  // the most recent last
    std::vector<ReaderProgram*> live;                  // idle and busy
    int starting = 0;
};

}  // namespace dusk
