// Labels: threads
// What reading a RAR archive costs the caller's process: libarchive runs in
// a reader program under a memory cap, so the caller holds only the bytes it
// is given. A binary of its own, so that the peak resident size it measures
// is this test's alone.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"
#include "resources/internal/RarReaderPool.h"
#include "support/Processes.h"
#include "support/Rar5Writer.h"
#include "support/TestPaths.h"

// As for the other RAR tests: an absurd request gets null under
// AddressSanitizer (or ThreadSanitizer), as from a real malloc.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1100"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using dusk::test::noChildLeft;
using dusk::test::openDescriptors;

// The peak resident size of this process so far, in KiB (VmHWM; on Windows
// the peak working set).
#ifdef _WIN32
long peakResidentKib() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}
#else
long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
#endif

// A RAR5 archive of one stored entry NAME=TEXT, its TEXT repeat times over.
std::string makeRar(const std::string& file, int repeat, const std::string& entry) {
    const std::string path = dusk::test::scratchDir() + "/" + file;
    EXPECT_TRUE(dusk::test::writeFile(path, dusk::test::rar5Archive({entry}, 0, repeat))) << path;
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
// refused, and this process grows nowhere near the gigabyte.
TEST(RarMemory, FilterAskingAGigabyteIsRefusedWithoutFillingIt) {
    DUSK_REQUIRE_CORPUS();
    const std::string archive =
        dusk::test::corpusDir() + "/rar/rar4-damaged/test_read_format_rar_unbound_staticdata.rar";
    const long before = peakResidentKib();
    ASSERT_GT(before, 0);

    dusk::RarFileSystem rar(archive);
    ASSERT_TRUE(rar.isValid()) << dusk::lastFailureReason();
    EXPECT_EQ(rar.getNames(), std::vector<std::string>{"poc_b76.txt"});
    dusk::clearFailureReason();
    EXPECT_EQ(std::unique_ptr<dusk::DataBuffer>(rar.openFile("poc_b76.txt")), nullptr);
    EXPECT_EQ(dusk::lastFailureReason().rfind(
                  "RAR: poc_b76.txt in " + archive + " needs more memory to unpack than its size allows", 0),
              0u)
        << dusk::lastFailureReason();
    EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::OverLimit);

    const long grown = peakResidentKib() - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB";
    EXPECT_TRUE(noChildLeft());
}

// An entry of some MiB comes out whole, also when a signal without
// SA_RESTART keeps interrupting the reads and the waits, and when SIGCHLD is
// ignored.
TEST(RarMemory, LargeEntryComesOutWholeUnderSignals) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals interrupting the reads and the waits";
#else
    const std::string archive = makeRar("large.rar", 300007, "large.bin=0123456789");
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
#endif
}

// Several threads read at once, through the pool's readers: every entry
// comes out right, and once the idle readers are ended no child or
// descriptor is left behind.
TEST(RarMemory, ThreadsReadAtOnce) {
    DUSK_REQUIRE_CORPUS();
    const std::string compressed = dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar_compress_normal.rar";
    const std::string stored = makeRar("threads.rar", 7001, "t.txt=abcdefg");
    const std::string first = extract(compressed, "LibarchiveAddingTest.html");
    ASSERT_EQ(first.size(), 20111u);
    dusk::rar::readerPool().endIdle();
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
    EXPECT_LE(dusk::rar::readerPool().ids().size(), size_t(dusk::rar::readerPool().capacity()));
    dusk::rar::readerPool().endIdle();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(noChildLeft());
}
