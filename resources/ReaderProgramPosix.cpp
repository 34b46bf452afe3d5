#include "resources/internal/ReaderProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

// The C library's clone, under the name that sanitizer runtimes leave alone:
// ThreadSanitizer takes a clone for a fork() and sets up the child as a new
// process of its own, while these children share the caller's memory and
// run only system calls.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace dusk {

namespace {

std::string errorWords(int error) { return std::strerror(error); }

// The image as a sealed memory file, made once per process (a child made by
// fork() shares it). Kept at descriptor 10 or above, away from the numbers a
// starting reader's socket is moved to.
// Held while the memory file is made; a fork() waits for it (see the pool's
// fork handlers), so that a child never finds it held by a thread it lacks.
std::mutex imageLock;

int imageDescriptor(const ProgramImage& image, std::string* problem) {
    static auto* made = new std::vector<std::pair<const unsigned char*, int>>;
    std::lock_guard<std::mutex> hold(imageLock);
    for (const auto& m : *made)
        if (m.first == image.bytes) return m.second;
    // A kernel that knows MFD_EXEC may make memory files unexecutable by
    // default; one that does not refuses the flag.
    int fd = static_cast<int>(syscall(SYS_memfd_create, image.name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC));
    if (fd < 0 && errno == EINVAL)
        fd = static_cast<int>(syscall(SYS_memfd_create, image.name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd < 0) {
        *problem = "no memory file for its image (" + errorWords(errno) + ")";
        return -1;
    }
    for (size_t done = 0; done < image.size;) {
        const ssize_t n = ::write(fd, image.bytes + done, image.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *problem = "its image cannot be written (" + errorWords(n < 0 ? errno : ENOSPC) + ")";
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    if (high < 0) {
        *problem = "no descriptor for its image (" + errorWords(errno) + ")";
        return -1;
    }
    made->emplace_back(image.bytes, high);
    return high;
}

struct SpawnRequest {
    int image;
    int socket;
    char** argv;
    char** envp;
    char* readerStack;  // the top of the reader's stack until its exec
    int error;          // set when the reader could not be made or run the image
    pid_t reader;       // the reader's process id
};

// The reader, while it shares the caller's memory (until its exec): only
// system calls. Its socket becomes descriptor 3, every other descriptor is
// closed at the exec, and the image runs.
__attribute__((no_sanitize("address"))) __attribute__((no_sanitize("thread"))) int runImage(void* raw) {
    auto* request = static_cast<SpawnRequest*>(raw);
    long r = request->socket == 3 ? syscall(SYS_fcntl, 3, F_SETFD, 0) : syscall(SYS_dup3, request->socket, 3, 0);
    if (r < 0) {
        request->error = errno;
        return 127;
    }
    // The reader closes every descriptor above 3 itself too, for a kernel
    // without this flag.
    syscall(SYS_close_range, 4u, ~0u, CLOSE_RANGE_CLOEXEC);
    syscall(SYS_execveat, request->image, "", request->argv, request->envp, AT_EMPTY_PATH);
    request->error = errno;
    return 127;
}

// The intermediate: it starts the reader, waits until the reader has run the
// image (or failed to), and ends, so that the reader is handed to the
// system's reaper. It also shares the caller's memory: only system calls.
__attribute__((no_sanitize("address"))) __attribute__((no_sanitize("thread"))) int startReader(void* raw) {
    auto* request = static_cast<SpawnRequest*>(raw);
    const pid_t reader = __clone(runImage, request->readerStack, CLONE_VM | CLONE_VFORK | SIGCHLD, request);
    if (reader < 0) {
        request->error = errno;
        return 127;
    }
    request->reader = reader;
    // A reader that failed to run the image has ended: reap it here.
    if (request->error != 0) syscall(SYS_wait4, reader, nullptr, __WALL, nullptr);
    return 0;
}

// Starts the image on the socket end `socket`, as the grandchild of this
// process through an intermediate that ends as soon as the image runs. Both
// are made by vfork-like clones, which copy nothing of this process's memory.
// The intermediate delivers no signal when it ends and is reaped here, so
// the application's SIGCHLD handler and its wait() for any child see neither.
// The reader's process id, or 0 with *problem saying why.
pid_t spawnDetached(int image, int socket, std::vector<std::string> arguments, std::string* problem) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    constexpr size_t kStack = 64 * 1024;
    auto* stacks = static_cast<char*>(
        mmap(nullptr, 2 * kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (stacks == MAP_FAILED) {
        *problem = "no stack to start it (" + errorWords(errno) + ")";
        return 0;
    }
    SpawnRequest request = {image, socket, argv.data(), environ, stacks + 2 * kStack, 0, 0};
    // No signal handler of the application may run in either, which share
    // its memory: every signal waits until the exec (the reader sets its own
    // mask).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t middle = __clone(startReader, stacks + kStack, CLONE_VM | CLONE_VFORK, &request);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (middle < 0) {
        munmap(stacks, 2 * kStack);
        *problem = "no process (" + errorWords(cloneError) + ")";
        return 0;
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(middle, &status, __WCLONE);
    } while (r < 0 && errno == EINTR);
    munmap(stacks, 2 * kStack);
    if (request.error != 0 || request.reader <= 0) {
        *problem = "its image cannot be run (" + errorWords(request.error) + ")";
        return 0;
    }
    return request.reader;
}

}  // namespace

bool ReaderProgram::start(const ProgramImage& image, const std::vector<std::string>& arguments,
                          ReaderClock::time_point deadline, std::string* problem) {
    end(true);
    const int imageFd = imageDescriptor(image, problem);
    if (imageFd < 0) return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *problem = "no socket (" + errorWords(errno) + ")";
        return false;
    }
    std::vector<std::string> all{image.name};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t spawned = spawnDetached(imageFd, ends[1], all, problem);
    ::close(ends[1]);
    fd = ends[0];
    starter = getpid();
    if (!spawned) {
        end(false);
        return false;
    }
    // A handle on the process that stays its own even if its number is
    // reused, taken at once: the reader has only just run the image.
    pid = spawned;
    pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec
    return takeHello(deadline, problem);
}

bool ReaderProgram::send(const void* bytes, size_t length, FileHandle passed) {
    if (fd < 0 || getpid() != starter) return false;
    auto* p = static_cast<const uint8_t*>(bytes);
    bool first = true;
    while (length > 0) {
        iovec piece = {const_cast<uint8_t*>(p), length};
        msghdr message = {};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (first && passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
        }
        const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        first = false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

ReaderProgram::Got ReaderProgram::receive(void* dest, size_t length, ReaderClock::time_point deadline) {
    if (fd < 0 || getpid() != starter) return Got::kClosed;
    auto* p = static_cast<uint8_t*>(dest);
    while (length > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ReaderClock::now()).count();
        if (left < 0) return Got::kLate;
        pollfd wait = {fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::min<int64_t>(left + 1, 1 << 30)));
        if (ready < 0 && errno != EINTR) return Got::kClosed;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, p, length, MSG_DONTWAIT);
        if (n == 0) return Got::kClosed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Got::kClosed;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return Got::kOk;
}

namespace {

// What poll() finds on fd for events now, without waiting: 0 for nothing.
int pollNow(int fd, short events) {
    pollfd look = {fd, events, 0};
    int r;
    do {
        r = poll(&look, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

bool ReaderProgram::ready() const { return fd >= 0 && getpid() == starter && pollNow(fd, POLLIN) == 0; }

bool ReaderProgram::peerOpen() const { return fd >= 0 && pollNow(fd, POLLRDHUP) == 0; }

void ReaderProgram::end(bool stop) {
    if (getpid() != starter) return forget();
    if (stop && pid > 0) {
        if (pidFd >= 0)
            syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0);
        else if (peerOpen())  // alive, so the number is still its own
            ::kill(pid, SIGKILL);
    }
    forget();
}

void ReaderProgram::forget() {
    if (fd >= 0) ::close(fd);
    if (pidFd >= 0) ::close(pidFd);
    fd = pidFd = -1;
    pid = 0;
}

// The reader sets its own caps (RLIMIT_AS, RLIMIT_CPU).
void ReaderProgram::capMemory(uint64_t) {}

void ReaderProgram::capProcessorTime(int64_t) {}

void readerImagesBeforeFork() { imageLock.lock(); }

void readerImagesAfterFork() { imageLock.unlock(); }

}  // namespace dusk
