// What reading a RAR archive costs the caller's process: libarchive runs in
// a child process under a memory cap, so the caller holds only the bytes it
// is given. A binary of its own, so that the peak resident size it measures
// is this test's alone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "resources/DataBuffer.h"
#include "resources/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"
#include "support/TestPaths.h"

// As for the other RAR tests: an absurd request gets null under
// AddressSanitizer (or ThreadSanitizer), as from a real malloc.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1100"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The peak resident size of this process so far, in KiB (VmHWM).
long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// No child of this process is left, reaped or not.
bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

std::string makeRar(const std::string& file, const std::string& options, const std::string& entry) {
    std::string path = dusk::test::scratchDir() + "/" + file;
    std::string command = "python3 '" + dusk::test::sourceDir() + "/resources/tests/tools/rar5.py' " + options + " '" +
                          path + "' '" + entry + "'";
    EXPECT_EQ(dusk::test::runCommand(command), 0) << command;
    return path;
}

// The entry's bytes through the reader, or "<null>".
std::string extract(const std::string& archive, const char* name) {
    void* data = nullptr;
    uint32_t size = 0;
    if (!dusk::rarExtractEntry(&data, &size, name, archive.c_str(), "")) return "<null>";
    std::string bytes(static_cast<const char*>(data), size);
    EXPECT_EQ(static_cast<const char*>(data)[size], 0) << name;
    std::free(data);
    return bytes;
}

}  // namespace

// A 125-byte archive whose filter asks libarchive for 1,000,000,000 bytes of
// static data, which libarchive allocates and fills, for a 4-byte entry:
// refused, and neither this process nor the reader's child grows anywhere
// near the gigabyte.
TEST(RarMemory, FilterAskingAGigabyteIsRefusedWithoutFillingIt) {
    DUSK_REQUIRE_CORPUS();
    const std::string archive = dusk::test::corpusDir() + "/rar/rar4-damaged/test_read_format_rar_unbound_staticdata.rar";
    const long before = peakResidentKib();
    ASSERT_GT(before, 0);

    dusk::RarFileSystem rar(archive);
    ASSERT_TRUE(rar.isValid()) << dusk::lastFailureReason();
    EXPECT_EQ(rar.getNames(), std::vector<std::string>{"poc_b76.txt"});
    dusk::clearFailureReason();
    EXPECT_EQ(std::unique_ptr<dusk::DataBuffer>(rar.openFile("poc_b76.txt")), nullptr);
    EXPECT_EQ(dusk::lastFailureReason().rfind("RAR: poc_b76.txt in " + archive +
                                                  " needs more memory to unpack than its size allows",
                                              0),
              0u)
        << dusk::lastFailureReason();

    const long grown = peakResidentKib() - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    rusage children;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_GT(children.ru_maxrss, 0);
    EXPECT_LT(children.ru_maxrss - before, 400 * 1024) << "KiB";
    EXPECT_TRUE(noChildLeft());
}

// An entry of some MiB comes out whole, also when a signal without
// SA_RESTART keeps interrupting the reads and the wait, and when SIGCHLD is
// ignored (the child then reaps itself and its status is not known).
TEST(RarMemory, LargeEntryComesOutWholeUnderSignals) {
    const std::string archive = makeRar("large.rar", "--repeat 300007", "large.bin=0123456789");
    std::string expected;
    for (int i = 0; i < 300007; ++i) expected += "0123456789";

    static std::atomic<int> alarms{0};
    struct sigaction tick = {}, before = {};
    tick.sa_handler = [](int) { ++alarms; };
    sigemptyset(&tick.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &tick, &before), 0);
    const itimerval often = {{0, 200}, {0, 200}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);
    for (int round = 0; round < 3; ++round) EXPECT_TRUE(extract(archive, "large.bin") == expected) << round;
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_GT(alarms.load(), 0);

    struct sigaction ignore = {}, had = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &had), 0);
    EXPECT_TRUE(extract(archive, "large.bin") == expected);
    EXPECT_EQ(extract(archive, "missing"), "<null>");
    sigaction(SIGCHLD, &had, nullptr);
    EXPECT_TRUE(noChildLeft());
}

// Several threads read at once, each through children of its own: every
// entry comes out right, and no child or descriptor is left behind.
TEST(RarMemory, ThreadsReadAtOnce) {
    DUSK_REQUIRE_CORPUS();
    const std::string compressed = dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar_compress_normal.rar";
    const std::string stored = makeRar("threads.rar", "--repeat 7001", "t.txt=abcdefg");
    const std::string first = extract(compressed, "LibarchiveAddingTest.html");
    ASSERT_EQ(first.size(), 20111u);
    const int descriptors = openDescriptors();

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                if ((i + t) % 3 == 0) {
                    dusk::RarEntry* head = nullptr;
                    if (dusk::rarListEntries(compressed.c_str(), &head) != 6) ++wrong;
                    dusk::rarFreeEntries(head);
                } else if ((i + t) % 3 == 1) {
                    if (extract(compressed, "LibarchiveAddingTest.html") != first) ++wrong;
                } else if (extract(stored, "T.TXT").size() != 7 * 7001u) {
                    ++wrong;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(noChildLeft());
}

namespace {

// The process ids of this process's children now (from /proc), sorted.
std::vector<int> childrenNow() {
    std::vector<int> found;
    const int self = getpid();
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const int pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // pid (name) state ppid ...: the name may hold spaces and brackets.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self)
                found.push_back(pid);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string openAll(dusk::RarFileSystem& source, const char* name) {
    std::unique_ptr<dusk::DataBuffer> buffer(source.openFile(name));
    if (!buffer) return "<null>";
    return std::string(reinterpret_cast<const char*>(buffer->ptrAt(0)), size_t(buffer->getLength()));
}

}  // namespace

// A source keeps one reader child: forked for its listing, it serves every
// read after it, from one thread or several, a missing name included. A
// child killed while it waits is replaced at the next read (also when
// SIGCHLD is ignored and it reaps itself), and the source's end leaves no
// child and no descriptor, even while another source's child lives on (a
// child holding a copy of the source's end of its socket would keep the
// source's own child waiting, and its end, for ever).
TEST(RarMemory, SourceKeepsOneChild) {
    DUSK_REQUIRE_CORPUS();
    const std::string compressed = dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar_compress_normal.rar";
    const std::string first = extract(compressed, "LibarchiveAddingTest.html");
    ASSERT_EQ(first.size(), 20111u);
    const int descriptors = openDescriptors();
    ASSERT_TRUE(noChildLeft());

    for (const bool ignoreChildren : {false, true}) {
        struct sigaction ignore = {}, had = {};
        ignore.sa_handler = ignoreChildren ? SIG_IGN : SIG_DFL;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(SIGCHLD, &ignore, &had), 0);
        {
            auto earlier = std::make_unique<dusk::RarFileSystem>(compressed);
            dusk::RarFileSystem source(compressed);
            ASSERT_TRUE(source.isValid()) << dusk::lastFailureReason();
            const int child = source.readerChildId();
            ASSERT_GT(child, 0);
            EXPECT_EQ(childrenNow().size(), 2u);
            earlier.reset();
            EXPECT_EQ(childrenNow(), std::vector<int>{child});
            for (int i = 0; i < 30; ++i) EXPECT_EQ(openAll(source, "LibarchiveAddingTest.html"), first) << i;
            dusk::clearFailureReason();
            EXPECT_EQ(openAll(source, "missing.txt"), "<null>");
            EXPECT_EQ(dusk::lastFailureReason(), "");

            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 6; ++t)
                threads.emplace_back([&] {
                    for (int i = 0; i < 8; ++i)
                        if (openAll(source, "libarchiveaddingtest.HTML") != first) ++wrong;
                });
            for (std::thread& t : threads) t.join();
            EXPECT_EQ(wrong.load(), 0);
            EXPECT_EQ(source.readerChildId(), child);
            EXPECT_EQ(childrenNow(), std::vector<int>{child});

            ASSERT_EQ(kill(child, SIGKILL), 0);
            EXPECT_EQ(openAll(source, "LibarchiveAddingTest.html"), first);
            const int next = source.readerChildId();
            EXPECT_GT(next, 0);
            EXPECT_NE(next, child);
            EXPECT_EQ(openAll(source, "LibarchiveAddingTest.html"), first);
            EXPECT_EQ(source.readerChildId(), next);
        }
        sigaction(SIGCHLD, &had, nullptr);
        EXPECT_TRUE(noChildLeft()) << ignoreChildren;
        EXPECT_EQ(openDescriptors(), descriptors) << ignoreChildren;
    }
}

// The hostile entry is refused with the same reason at every read, each time
// by a fresh child, which is reaped; a sound source beside it reads on with
// the one child it keeps.
TEST(RarMemory, RefusingChildIsReplacedAndOtherSourcesReadOn) {
    DUSK_REQUIRE_CORPUS();
    const std::string hostile = dusk::test::corpusDir() + "/rar/rar4-damaged/test_read_format_rar_unbound_staticdata.rar";
    const std::string compressed = dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar_compress_normal.rar";
    const std::string first = extract(compressed, "LibarchiveAddingTest.html");
    ASSERT_EQ(first.size(), 20111u);
    {
        dusk::RarFileSystem bad(hostile);
        dusk::RarFileSystem good(compressed);
        ASSERT_TRUE(bad.isValid() && good.isValid()) << dusk::lastFailureReason();
        const int goodChild = good.readerChildId();
        ASSERT_GT(goodChild, 0);
        for (int round = 0; round < 3; ++round) {
            dusk::clearFailureReason();
            EXPECT_EQ(openAll(bad, "poc_b76.txt"), "<null>");
            EXPECT_EQ(dusk::lastFailureReason().rfind("RAR: poc_b76.txt in " + hostile +
                                                          " needs more memory to unpack than its size allows",
                                                      0),
                      0u)
                << dusk::lastFailureReason();
            EXPECT_EQ(bad.readerChildId(), 0) << round;
            EXPECT_EQ(openAll(good, "LibarchiveAddingTest.html"), first) << round;
        }
        EXPECT_EQ(good.readerChildId(), goodChild);
        EXPECT_EQ(childrenNow(), std::vector<int>{goodChild});
    }
    EXPECT_TRUE(noChildLeft());
}

// A process that ends without destroying its source leaves the reader child
// at the end of its socket: the child ends too.
TEST(RarMemory, ChildEndsWithTheProcessThatKeptIt) {
    DUSK_REQUIRE_CORPUS();
    const std::string compressed = dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar_compress_normal.rar";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t keeper = fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        auto* source = new dusk::RarFileSystem(compressed);  // never destroyed
        const int child = source->readerChildId();
        const bool sent = write(ends[1], &child, sizeof child) == sizeof child;
        _exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    int child = 0;
    EXPECT_EQ(read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(keeper, &status, 0), keeper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(child, 0);
    // Reparented and reaped by this system's reaper, or a zombie of it.
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.find(") Z") != std::string::npos;
        if (!gone) usleep(10 * 1000);
    }
    EXPECT_TRUE(gone) << child;
}
