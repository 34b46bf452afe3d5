// Labels: threads
// The RAR reader programs as an application meets them: shared by every
// source, never a child the application can wait for, never holding the
// application's memory or descriptors, never hanging a read, never used by a
// process that did not start them, and sandboxed. A binary of its own: the
// tests count processes and descriptors.
// These look at the Linux readers (their /proc entries, fork(), the seccomp
// filter, the rlimits); the Windows readers, in their job objects, have
// tests of their own (RarReaderProgramWin_plain_test.cpp).
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(RarReaderProgram, LinuxOnly) { GTEST_SKIP() << "the Linux readers' tests; Windows has its own"; }
#else
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/internal/RarReaderPool.h"
#include "support/Processes.h"
#include "support/Rar5Writer.h"
#include "support/TestPaths.h"

namespace {

using dusk::test::noChildLeft;
using dusk::test::openDescriptors;

dusk::ReaderPool& pool() { return dusk::rar::readerPool(); }

// A line of /proc/PID/status ("VmRSS", "PPid", "Seccomp"), its value as a
// number; -1 when the process or the line is not there.
long statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Gone, or a zombie waiting for the system's reaper.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

bool endsSoon(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (ended(pid)) return true;
        usleep(10 * 1000);
    }
    return false;
}

// How many of this process's readers are running (not ended). Readers of
// other programs (other tests running beside this one) are not counted.
int readersRunning() {
    int count = 0;
    for (pid_t r : pool().ids()) count += ended(r) ? 0 : 1;
    return count;
}

std::string makeRar(const std::string& file, int repeat, const std::string& entry) {
    const std::string path = dusk::test::scratchDir() + "/" + file;
    EXPECT_TRUE(dusk::test::writeFile(path, dusk::test::rar5Archive({entry}, 0, repeat))) << path;
    return path;
}

std::string openAll(dusk::RarFileSystem& source, const char* name) {
    std::unique_ptr<dusk::DataBuffer> buffer(source.openFile(name));
    if (!buffer) return "<null>";
    return std::string(reinterpret_cast<const char*>(buffer->ptrAt(0)), size_t(buffer->getLength()));
}

const std::string& smallArchive() {
    static const std::string path = makeRar("small.rar", 100, "a.txt=0123456789");
    return path;
}
const std::string kSmallText = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "0123456789";
    return s;
}();

}  // namespace

// Readers are shared: many reads of one source, and many sources, use the
// reader already running; a reader is not the application's child, runs in
// its sandbox, and a killed one is replaced at the next read.
TEST(RarReaderProgram, SourcesShareReadersThatAreNotChildren) {
    pool().endIdle();
    dusk::RarFileSystem source(smallArchive());
    ASSERT_TRUE(source.isValid()) << dusk::lastFailureReason();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(openAll(source, "a.txt"), kSmallText) << i;
    dusk::RarFileSystem other(smallArchive());
    EXPECT_EQ(openAll(other, "A.TXT"), kSmallText);
    const std::vector<pid_t> readers = pool().ids();
    ASSERT_EQ(readers.size(), 1u);
    const pid_t reader = readers[0];
    EXPECT_NE(statusField(reader, "PPid"), getpid());
    EXPECT_EQ(statusField(reader, "Seccomp"), 2);
    EXPECT_TRUE(noChildLeft());

    ASSERT_EQ(kill(reader, SIGKILL), 0);
    EXPECT_TRUE(endsSoon(reader));
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
    ASSERT_EQ(pool().ids().size(), 1u);
    EXPECT_NE(pool().ids()[0], reader);
}

// A program whose other threads convert
// text (and so hold the C library's converter lock now and then) keeps
// starting readers without a hang: a reader is a program started fresh, not a
// copy of this one.
TEST(RarReaderProgram, ConvertingThreadsDoNotHangStartingReaders) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> converters;
    for (int t = 0; t < 4; ++t)
        converters.emplace_back([&] {
            while (!stop) {
                iconv_t c = iconv_open("UTF-8", "ISO-8859-1");
                if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
            }
        });
    int wrong = 0;
    for (int i = 0; i < 600; ++i) {
        pool().endIdle();
        dusk::RarFileSystem source(smallArchive());
        if (!source.isValid() || source.getNames() != std::vector<std::string>{"a.txt"}) ++wrong;
    }
    stop = true;
    for (std::thread& t : converters) t.join();
    EXPECT_EQ(wrong, 0) << dusk::lastFailureReason();
}

// A reader that stops answering (here: stopped by SIGSTOP) holds a read up
// to the deadline only: then it is killed and the read refused with its
// reason, and the next read goes to a fresh reader.
TEST(RarReaderProgram, ReaderThatStopsAnsweringIsKilledAtTheDeadline) {
    dusk::RarFileSystem source(smallArchive());
    ASSERT_TRUE(source.isValid());
    const std::vector<pid_t> readers = pool().ids();
    ASSERT_FALSE(readers.empty());
    for (pid_t r : readers) ASSERT_EQ(kill(r, SIGSTOP), 0);
    dusk::rar::setDeadlineBase(400);
    dusk::clearFailureReason();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(openAll(source, "a.txt"), "<null>");
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_NE(dusk::lastFailureReason().find("a.txt in " + smallArchive() +
                                             ": the reader stopped answering (no reply within 0.4 s)"),
              std::string::npos)
        << dusk::lastFailureReason();
    EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::ReaderFailed);
    EXPECT_LT(waited, std::chrono::seconds(3));
    dusk::rar::setDeadlineBase(0);
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
    int killed = 0;
    for (pid_t r : readers) {
        kill(r, SIGCONT);
        killed += endsSoon(r) ? 1 : 0;
    }
    EXPECT_GE(killed, 1);
}

// wait() for every child sees only the application's own children, while a
// source lives and reads, and ends when they have ended.
TEST(RarReaderProgram, WaitForAllChildrenSeesOnlyTheApplications) {
    pool().endIdle();
    dusk::RarFileSystem source(smallArchive());
    ASSERT_TRUE(source.isValid());
    std::set<pid_t> workers;
    for (int w = 0; w < 2; ++w) {
        const pid_t worker = fork();
        ASSERT_GE(worker, 0);
        if (worker == 0) {
            usleep(100 * 1000);
            _exit(7);
        }
        workers.insert(worker);
    }
    pool().endIdle();
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);  // a fresh reader, started beside the workers
    std::set<pid_t> reaped;
    int status = 0;
    pid_t p;
    while ((p = wait(&status)) > 0) {
        reaped.insert(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << p;
    }
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(reaped, workers);
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
}

// A reader started while the application holds 2 GiB holds none of it: it
// is a program of its own, not a copy of the application's pages.
TEST(RarReaderProgram, ReaderHoldsNoneOfTheApplicationsMemory) {
    constexpr size_t kHeld = size_t(2) << 30;
    auto* held = static_cast<char*>(std::malloc(kHeld));
    ASSERT_NE(held, nullptr);
    std::memset(held, 1, kHeld);
    pool().endIdle();
    dusk::RarFileSystem source(smallArchive());
    ASSERT_TRUE(source.isValid());
    std::free(held);
    const std::vector<pid_t> readers = pool().ids();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
    const long resident = statusField(readers[0], "VmRSS");
    EXPECT_GT(resident, 0);
    EXPECT_LT(resident, 64 * 1024) << "KiB";
}

// 2000 sources at once use the pool's few readers: the processes and
// descriptors stay bounded, and every source reads.
TEST(RarReaderProgram, ThousandsOfSourcesUseABoundedPool) {
    pool().endIdle();
    const int descriptors = openDescriptors();
    std::vector<std::unique_ptr<dusk::RarFileSystem> > sources;
    for (int i = 0; i < 2000; ++i) sources.push_back(std::make_unique<dusk::RarFileSystem>(smallArchive()));
    int invalid = 0;
    for (auto& s : sources) invalid += s->isValid() ? 0 : 1;
    EXPECT_EQ(invalid, 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < sources.size(); i += 97)
                if (openAll(*sources[i], "a.txt") != kSmallText) ++wrong;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    const int most = pool().capacity();
    EXPECT_LE(static_cast<int>(pool().ids().size()), most);
    EXPECT_LE(readersRunning(), most);
    // A socket and a process handle a reader; a reader the pool lost track
    // of would still hold its socket here.
    EXPECT_LE(openDescriptors() - descriptors, 2 * most);
    sources.clear();
    pool().endIdle();
    EXPECT_EQ(openDescriptors(), descriptors);
}

// After a fork() of the application, the child process reads through readers
// of its own while the parent goes on with its own: never one reader for
// both, never a signal to the other's.
TEST(RarReaderProgram, ForkedProcessUsesReadersOfItsOwn) {
    dusk::RarFileSystem source(smallArchive());
    ASSERT_TRUE(source.isValid());
    ASSERT_EQ(openAll(source, "a.txt"), kSmallText);
    const std::vector<pid_t> parents = pool().ids();
    ASSERT_FALSE(parents.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int bad = 0;
        for (int i = 0; i < 40; ++i) bad += openAll(source, "a.txt") == kSmallText ? 0 : 1;
        for (pid_t mine : pool().ids())
            if (std::find(parents.begin(), parents.end(), mine) != parents.end()) bad += 100;
        _exit(bad == 0 ? 0 : 1);
    }
    int wrong = 0;
    for (int i = 0; i < 40; ++i) wrong += openAll(source, "a.txt") == kSmallText ? 0 : 1;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(wrong, 0) << dusk::lastFailureReason();
    for (pid_t p : parents) EXPECT_FALSE(ended(p)) << p;
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
}

// The reader ends with the process that used it, whether or not its source
// was destroyed.
TEST(RarReaderProgram, ReaderEndsWithTheProcessThatStartedIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t keeper = fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        auto* source = new dusk::RarFileSystem(smallArchive());  // never destroyed
        const std::vector<pid_t> readers = pool().ids();
        const pid_t reader = source->isValid() && readers.size() == 1 ? readers[0] : 0;
        const bool sent = write(ends[1], &reader, sizeof reader) == sizeof reader;
        _exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    pid_t reader = 0;
    EXPECT_EQ(read(ends[0], &reader, sizeof reader), static_cast<ssize_t>(sizeof reader));
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(keeper, &status, 0), keeper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(reader, 0);
    EXPECT_TRUE(endsSoon(reader)) << reader;
}

// The sandbox: a call outside its list ends the reader with its reason; a
// file cannot be opened by name.
TEST(RarReaderProgram, SandboxStopsForbiddenCalls) {
    bool sandboxed = false;
    EXPECT_EQ(
        dusk::rar::probeSandbox(SYS_socket, &sandboxed),
        "RAR: the reader ended abnormally (stopped by its sandbox at system call " + std::to_string(SYS_socket) + ")");
    EXPECT_TRUE(sandboxed);
    EXPECT_EQ(dusk::rar::probeSandbox(SYS_openat, &sandboxed),
              "RAR: system call " + std::to_string(SYS_openat) + " returned -1 (Permission denied)");
    EXPECT_EQ(dusk::rar::probeSandbox(SYS_getpid, &sandboxed)
                  .rfind("RAR: system call " + std::to_string(SYS_getpid) + " returned ", 0),
              0u);
    // Readers go on serving after the probes.
    dusk::RarFileSystem source(smallArchive());
    EXPECT_EQ(openAll(source, "a.txt"), kSmallText);
}

// A reader program that cannot be started is refused at once with the
// reason, never waited for: an image that is no program, and one that ends
// without its hello.
TEST(RarReaderProgram, ProgramThatCannotStartIsRefusedWithItsReason) {
    static const unsigned char notAProgram[] = "not a program";
    static std::string ends;
    std::ifstream t("/bin/true", std::ios::binary);
    ends.assign(std::istreambuf_iterator<char>(t), std::istreambuf_iterator<char>());
    ASSERT_FALSE(ends.empty());
    struct Case {
        dusk::ProgramImage image;
        const char* problem;
    } cases[] = {
        {{"not-a-program", notAProgram, sizeof notAProgram}, "its image cannot be run (Exec format error)"},
        {{"ends-at-once", reinterpret_cast<const unsigned char*>(ends.data()), ends.size()},
         "it ended before it said hello"},
    };
    for (const Case& c : cases) {
        dusk::ReaderPool pool(c.image, 1, 1000);
        bool fresh = false;
        std::string problem;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(pool.take(before + std::chrono::seconds(20), &fresh, &problem), nullptr) << c.image.name;
        EXPECT_EQ(problem, c.problem);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_TRUE(pool.ids().empty());
    }
    EXPECT_TRUE(noChildLeft());
}
#endif  // _WIN32
