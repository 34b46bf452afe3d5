// Labels: threads
// The RAR reader programs on Windows, as an application meets them: each in
// a job object of its own, killed at its deadline and when the process that
// started it ends however it ends, its fatal errors reported in the same
// words as on Linux, and confined as far as the system enforces it. A binary
// of its own: it starts a copy of itself to be killed. Built for Windows only
// (tests/CMakeLists.txt).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/FailureReason.h"
#include "resources/DataBuffer.h"
#include "resources/RarFileSystem.h"
#include "resources/RarReader.h"
#include "resources/internal/RarReaderPool.h"
#include "support/TestPaths.h"

namespace {

dusk::ReaderPool& pool() { return dusk::rar::readerPool(); }

// Wine says who it is through ntdll; Windows does not.
bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Whether the process pid ends within ms milliseconds (or is gone already).
bool endsWithin(DWORD pid, DWORD ms) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The probes the Windows reader answers (resources/reader/ReaderMainWin.cpp).
enum Probe : int32_t {
    kWriteTemporaryFile = 1,
    kStartProcess = 2,
    kExecutableMemory = 3,
    kCommitAll = 4,
    kStopAnswering = 5,
    kCrash = 7,
    kConfinement = 8,
};

std::string probe(int32_t number, bool* sandboxed = nullptr) {
    bool ignored = false;
    return dusk::rar::probeSandbox(number, sandboxed ? sandboxed : &ignored);
}

std::string corpusRar() { return dusk::test::corpusDir() + "/rar/rar4/test_read_format_rar.rar"; }

// The reader's answer to a probe, without the prefix: "allowed",
// "refused (error 5)", "committed 320 MiB".
std::string probeResult(int32_t number) {
    const std::string reason = probe(number);
    const std::string prefix = "RAR: probe " + std::to_string(number) + " ";
    return reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
}

}  // namespace

// A real archive read through the readers: the readers are shared, and each
// runs in a job object.
TEST(RarReaderProgramWin, ReadersRunInJobsAndAreShared) {
    DUSK_REQUIRE_CORPUS();
    dusk::RarFileSystem rar(corpusRar());
    ASSERT_TRUE(rar.isValid()) << dusk::lastFailureReason();
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<dusk::DataBuffer> text(rar.openFile("test.txt"));
        ASSERT_NE(text, nullptr) << dusk::lastFailureReason();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->currentPtr()), text->getLength()),
                  "test text document\r\n");
    }
    const std::vector<pid_t> ids = pool().ids();
    ASSERT_EQ(ids.size(), 1u) << "one reader serves one caller's reads in turn";
    pool().endIdle();
    EXPECT_TRUE(endsWithin(static_cast<DWORD>(ids[0]), 5000));
    // A fresh reader, asked where it runs.
    EXPECT_EQ(probeResult(kConfinement).rfind("in a job 1,", 0), 0u) << probeResult(kConfinement);
}

// A reader that stops answering is killed at the deadline (its job is
// terminated) and the next request goes to a fresh reader; a reader that
// crashes says how, in the words the Linux reader uses for the signal.
TEST(RarReaderProgramWin, DeadlinesAndCrashes) {
    dusk::rar::setDeadlineBase(1000);
    std::vector<pid_t> before;
    std::thread watch([&] {
        for (int i = 0; i < 100 && before.empty(); ++i) {
            before = pool().ids();
            Sleep(10);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe(kStopAnswering), "RAR: the reader stopped answering (no reply within 1.0 s)");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    watch.join();
    dusk::rar::setDeadlineBase(0);
    EXPECT_LT(took, 5.0);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_TRUE(endsWithin(static_cast<DWORD>(before[0]), 5000)) << "the reader outlived its deadline";
    EXPECT_TRUE(pool().ids().empty());

    EXPECT_EQ(probe(kCrash), "RAR: the reader ended abnormally (killed by signal 11)");
}

// The reader dies with the process that started it, even when that process
// is terminated with no chance to clean up: its job's last handle closes.
// The copy of this test binary started below holds a busy reader and
// terminates itself; its reader must not outlive it.
TEST(RarReaderProgramWin, ReaderEndsWhenItsStarterIsTerminated) {
    if (std::getenv("DUSK_TEST_TERMINATE_WITH_A_BUSY_READER")) {
        dusk::rar::setDeadlineBase(60000);
        std::thread([] { probe(kStopAnswering); }).detach();
        std::vector<pid_t> ids;
        for (int i = 0; i < 500 && ids.empty(); ++i) {
            Sleep(10);
            ids = pool().ids();
        }
        std::printf("reader %lld\n", ids.empty() ? 0LL : static_cast<long long>(ids[0]));
        std::fflush(stdout);
        Sleep(500);  // into its request
        TerminateProcess(GetCurrentProcess(), 3);
    }
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherited, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = writeEnd;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line =
        std::wstring(L"\"") + self + L"\" --gtest_filter=RarReaderProgramWin.ReaderEndsWhenItsStarterIsTerminated";
    SetEnvironmentVariableW(L"DUSK_TEST_TERMINATE_WITH_A_BUSY_READER", L"1");
    PROCESS_INFORMATION child = {};
    const BOOL started =
        CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &start, &child);
    SetEnvironmentVariableW(L"DUSK_TEST_TERMINATE_WITH_A_BUSY_READER", nullptr);
    CloseHandle(writeEnd);
    ASSERT_TRUE(started);
    std::string said;
    char piece[256];
    DWORD n = 0;
    while (ReadFile(readEnd, piece, sizeof piece, &n, nullptr) && n > 0) said.append(piece, n);
    CloseHandle(readEnd);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(code, 3u) << said;
    long long reader = 0;
    const size_t at = said.find("reader ");
    ASSERT_NE(at, std::string::npos) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + at, "reader %lld", &reader), 1) << said;
    ASSERT_GT(reader, 0);
    EXPECT_TRUE(endsWithin(static_cast<DWORD>(reader), 5000)) << "the reader outlived the process that started it";
}

// What confines a reader beyond its job's lifetime: one process at most, a
// cap on the memory it commits (320 MiB beyond its start for a request),
// a low-integrity token (no writing where the user's ordinary processes
// write). Windows enforces all three; Wine 8 enforces none of them (its
// readers start processes, commit 2 GiB and write to the temporary folder),
// so there the reader says in its hello that it is not sandboxed and this
// test records what Wine allows.
TEST(RarReaderProgramWin, ReaderIsConfinedWhereTheSystemEnforcesIt) {
    pool().endIdle();
    bool sandboxed = true;
    probe(kExecutableMemory, &sandboxed);
    if (underWine()) {
        EXPECT_FALSE(sandboxed);
        EXPECT_EQ(probeResult(kStartProcess), "allowed");
        EXPECT_EQ(probeResult(kWriteTemporaryFile), "allowed");
        GTEST_SKIP() << "Wine enforces neither a job's process and memory limits nor integrity levels";
    }
    EXPECT_TRUE(sandboxed);
    EXPECT_EQ(probeResult(kStartProcess).rfind("refused", 0), 0u);
    EXPECT_EQ(probeResult(kWriteTemporaryFile).rfind("refused", 0), 0u);
    unsigned long committed = 0;
    ASSERT_EQ(std::sscanf(probeResult(kCommitAll).c_str(), "committed %lu MiB", &committed), 1);
    EXPECT_LE(committed, 320ul);
}
