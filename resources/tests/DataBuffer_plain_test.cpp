// Labels: threads
#include "resources/DataBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "core/FailureReason.h"
#include "resources/Resources.h"
#include "support/Platform.h"
#include "support/TestPaths.h"

using dusk::DataBuffer;

namespace {

DataBuffer* overBytes(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return new DataBuffer(block, static_cast<int>(bytes.size()));
}

#ifndef _WIN32
// A named pipe in the scratch folder, made afresh.
std::string makeFifo(const std::string& name) {
    std::string path = dusk::test::scratchDir() + "/" + name;
    ::unlink(path.c_str());
    return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

// Runs call on a thread and reports whether it returned within five seconds.
// A call still waiting then (an open of the pipe at fifo waiting for a writer)
// is let go by opening the pipe for writing, so that the test fails instead of
// hanging the suite.
template <class Call>
bool returnsWithoutWaiting(const std::string& fifo, Call call) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    bool inTime = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    worker.join();
    return inTime;
}
#endif

// A name in the form the platform opens it: on Windows every forward slash
// becomes a backslash, elsewhere names stay as written.
std::string asOpened(std::string name) {
#ifdef _WIN32
    for (char& c : name)
        if (c == '/') c = '\\';
#endif
    return name;
}

}  // namespace

#ifdef _WIN32
// Windows: a device (NUL) and a pipe are refused as they are opened, never
// read; a pipe whose only instance is taken is refused, not waited for.
TEST(DataBuffer, SpecialFilesAreRefusedWithoutWaiting) {
    const std::wstring pipeName = L"\\\\.\\pipe\\duskline-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string pipe = "//./pipe/duskline-test-" + std::to_string(::GetCurrentProcessId());
    struct Case {
        std::string path;
        std::string reason;  // its start: the system's words follow "cannot be opened ("
    } cases[] = {
        {"NUL", "NUL is not a regular file"},
        // The reason names the pipe as opened, with backslashes.
        {pipe, asOpened(pipe) + " is not a regular file"},
        // The one instance is now taken by the case before: refused at once.
        {pipe, asOpened(pipe) + " cannot be opened ("},
    };
    for (const Case& c : cases) {
        DataBuffer b(c.path.c_str());
        EXPECT_FALSE(b.isValid()) << c.path;
        EXPECT_EQ(b.getLength(), 0) << c.path;
        EXPECT_EQ(dusk::lastFailureReason().substr(0, c.reason.size()), c.reason);
    }
    ::CloseHandle(server);
}
#else
// A named pipe (or a device) is refused as it is opened, never waited on.
TEST(DataBuffer, SpecialFilesAreRefusedWithoutWaiting) {
    std::string fifo = makeFifo("databuffer.fifo");
    ASSERT_FALSE(fifo.empty());
    struct Case {
        std::string path;
        bool waitsOnOpen;  // an open that waits for a writer
    } cases[] = {{fifo, true}, {"/dev/null", false}};
    for (const Case& c : cases) {
        bool valid = true;
        std::string reason;
        EXPECT_TRUE(returnsWithoutWaiting(c.waitsOnOpen ? c.path : fifo,
                                          [&] {
                                              DataBuffer b(c.path.c_str());
                                              valid = b.isValid();
                                              reason = dusk::lastFailureReason();
                                          }))
            << c.path << ": the open waited";
        EXPECT_FALSE(valid) << c.path;
        EXPECT_EQ(reason, c.path + " is not a regular file");
    }
}
#endif

TEST(DataBuffer, MissingDirectoryAndUnreadableAreNotValid) {
    std::string dir = dusk::test::scratchDir();
    std::string unreadable = dir + "/unreadable.bin";
    ASSERT_TRUE(dusk::test::writeFile(unreadable, "abc"));
    chmod(unreadable.c_str(), 0);
#ifdef _WIN32
    bool root = true;  // chmod only makes a file read-only there: it still reads
#else
    bool root = geteuid() == 0;  // root reads it anyway
#endif
    const char* names[] = {"/nonexistent/duskline/file.bin", dir.c_str(), unreadable.c_str()};
    for (const char* name : names) {
        if (root && name == unreadable) continue;
        DataBuffer b(name);
        EXPECT_FALSE(b.isValid()) << name;
        EXPECT_TRUE(b.atEnd());
        EXPECT_EQ(b.getLength(), 0);
        EXPECT_EQ(b.getByte(), -1);
        EXPECT_EQ(b.ptrAt(0), nullptr);
        std::string s;
        EXPECT_FALSE(b.getString(s, '\n'));
    }
}

// A regular file whose read fails (here a kernel attribute that answers
// every read with EIO) is not valid, and the reason says why, also through
// loadResource; never a buffer of what came before the error.
TEST(DataBuffer, FileWhoseReadFailsIsNotValid) {
    const char* failing = "/sys/devices/system/cpu/power/autosuspend_delay_ms";
    const int fd = ::open(failing, O_RDONLY);
    char byte;
    const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EIO;
    if (fd >= 0) ::close(fd);
    if (!fails) GTEST_SKIP() << failing << " does not fail its reads with EIO here";
    const std::string expected = std::string(failing) + " cannot be read (Input/output error)";
    {
        DataBuffer b(failing);
        EXPECT_FALSE(b.isValid());
        EXPECT_EQ(b.getLength(), 0);
        EXPECT_EQ(dusk::lastFailureReason(), expected);
    }
    std::unique_ptr<DataBuffer> found(dusk::loadResource(failing));
    EXPECT_TRUE(!found || !found->isValid());
    EXPECT_EQ(dusk::lastFailureReason(), expected);
}

TEST(DataBuffer, FileOf2GiBOrMoreIsNotValid) {
    std::string path = dusk::test::scratchDir() + "/huge.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A sparse file: no disk is used for its length.
    ASSERT_EQ(setFileLength(fileno(f), int64_t(1) << 31), 0);
    std::fclose(f);
    DataBuffer b(path.c_str());
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(b.getLength(), 0);
    unlink(path.c_str());
}

// Names are UTF-8 on every platform: on Windows they are opened through the
// wide API, so a name outside the ANSI code page still finds its file.
TEST(DataBuffer, Utf8NamesFindTheirFiles) {
    const std::string name = dusk::test::scratchDir() + "/k\xc3\xa4\xc3\xa4nt\xc3\xb6-\xe6\x97\xa5\xe6\x9c\xac.bin";
#ifdef _WIN32
    // Made through the wide API too, so that the test does not rest on the
    // code under test: "kääntö-日本.bin".
    std::wstring wide;
    for (char c : dusk::test::scratchDir()) wide += wchar_t(static_cast<unsigned char>(c));
    wide += L"/k\u00e4\u00e4nt\u00f6-\u65e5\u672c.bin";
    FILE* f = _wfopen(wide.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("utf-8", f);
    std::fclose(f);
#else
    ASSERT_TRUE(dusk::test::writeFile(name, "utf-8"));
#endif
    DataBuffer b(name.c_str());
    ASSERT_TRUE(b.isValid()) << dusk::lastFailureReason();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.ptrAt(0)), size_t(b.getLength())), "utf-8");
    // Found on disk by loadResource too.
    std::unique_ptr<DataBuffer> found(dusk::loadResource(name.c_str()));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->isValid()) << dusk::lastFailureReason();
#ifdef _WIN32
    // Bytes that are not UTF-8 name no file.
    const std::string broken = dusk::test::scratchDir() + "/k\xe4\xe4nt\xf6.bin";
    DataBuffer none(broken.c_str());
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::NotFound);
#endif
}

TEST(DataBuffer, EmptyAndNonEmptyFilesFromDisk) {
    std::string dir = dusk::test::scratchDir();
    ASSERT_TRUE(dusk::test::writeFile(dir + "/empty.bin", ""));
    DataBuffer empty((dir + "/empty.bin").c_str());
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.getLength(), 0);
    EXPECT_TRUE(empty.atEnd());

    ASSERT_TRUE(dusk::test::writeFile(dir + "/three.bin", std::string("\x01\x7f\xff", 3)));
    DataBuffer b((dir + "/three.bin").c_str());
    EXPECT_EQ(b.getFileName(), asOpened(dir + "/three.bin"));
    ASSERT_EQ(b.getLength(), 3);
    EXPECT_EQ(b.getByte(), 1);
    EXPECT_EQ(b.getByte(), 127);
    EXPECT_EQ(b.getByte(), 255);  // never sign-extended
    EXPECT_EQ(b.getByte(), -1);
    EXPECT_EQ(b.seekBy(0), 3);
}

// The same file named with either slash: Windows opens both, with the name
// kept in its backslash form (also in the failure reason); elsewhere a
// backslash is an ordinary byte of a file name, so that name is another file.
TEST(DataBuffer, NameIsOpenedInThePlatformsForm) {
    const std::string dir = dusk::test::scratchDir();
    const std::string file = dir + "/slashes.bin";
    ASSERT_TRUE(dusk::test::writeFile(file, "xyz"));
    std::string backslashed = dir + "\\slashes.bin";
    std::string mixed = dir + "\\.\\slashes.bin";
    std::string missing = dir + "/none/slashes.bin";
    const bool windows =
#ifdef _WIN32
        true;
#else
        false;
#endif
    const struct Case {
        const std::string& name;
        bool opens;
    } cases[] = {
        {file, true},
        {backslashed, windows},
        {mixed, windows},
        {missing, false},
    };
    for (const Case& c : cases) {
        dusk::clearFailureReason();
        DataBuffer b(c.name.c_str());
        EXPECT_EQ(b.getFileName(), asOpened(c.name)) << c.name;
        EXPECT_EQ(b.isValid(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(b.getLength(), 3) << c.name;
            EXPECT_TRUE(dusk::lastFailureReason().empty()) << c.name;
        } else {
            EXPECT_NE(dusk::lastFailureReason().find(asOpened(c.name)), std::string::npos)
                << c.name << ": " << dusk::lastFailureReason();
        }
    }
}

TEST(DataBuffer, GetBytesCopiesWhatIsLeft) {
    std::unique_ptr<DataBuffer> b(overBytes("0123456789"));
    char dest[8] = {};
    EXPECT_EQ(b->getBytes(dest, 0), 0);
    EXPECT_EQ(b->getBytes(dest, -3), 0);  // a negative count copies nothing
    EXPECT_EQ(b->seekTo(8), 8);
    // Two bytes remain from position 8, so a request for five is cut to two; the next one, with
    // nothing left, gives -1 and not 0.
    EXPECT_EQ(b->getBytes(dest, 5), 2);
    EXPECT_EQ(std::string(dest, 2), "89");
    EXPECT_EQ(b->getBytes(dest, 5), -1);
    EXPECT_EQ(b->seekBy(0), 10);
}

TEST(DataBuffer, SeeksClampAndPointersAreBounded) {
    std::unique_ptr<DataBuffer> b(overBytes("0123456789"));
    const int len = b->getLength();
    struct Case {
        bool absolute;
        int from;
        int amount;
        int expected;
    };
    const Case cases[] = {
        {true, 0, -5, 0},         {true, 0, len + 7, len},    {false, 3, -100, 0},
        {false, len - 1, 4, len}, {false, 5, INT32_MAX, len}, {false, 5, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        b->seekTo(c.from);
        int got = c.absolute ? b->seekTo(c.amount) : b->seekBy(c.amount);
        EXPECT_EQ(got, c.expected) << c.from << " " << c.amount;
    }
    EXPECT_EQ(b->ptrAt(len), nullptr);
    EXPECT_EQ(b->ptrAt(-1), nullptr);
    ASSERT_NE(b->ptrAt(len - 1), nullptr);
    EXPECT_EQ(*b->ptrAt(len - 1), '9');

    DataBuffer none(nullptr, 5);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.getLength(), 0);
}

TEST(DataBuffer, GetStringSplitsOnTerminator) {
    std::string s;
    std::unique_ptr<DataBuffer> crlf(overBytes("ab\r\ncd"));
    ASSERT_TRUE(crlf->getString(s, 13));
    EXPECT_EQ(s, "ab");
    ASSERT_TRUE(crlf->getString(s, 13));
    EXPECT_EQ(s, "cd");
    EXPECT_TRUE(crlf->atEnd());
    EXPECT_FALSE(crlf->getString(s, 13));
    EXPECT_EQ(s, "cd");

    std::unique_ptr<DataBuffer> lf(overBytes("ab\r\ncd"));
    ASSERT_TRUE(lf->getString(s, 10));
    EXPECT_EQ(s, "ab\r");  // a CR before the LF stays

    std::unique_ptr<DataBuffer> semi(overBytes("a;;b"));
    const char* expected[] = {"a", "", "b"};
    for (const char* e : expected) {
        ASSERT_TRUE(semi->getString(s, ';'));
        EXPECT_EQ(s, e);
    }
    EXPECT_FALSE(semi->getString(s, ';'));

    std::unique_ptr<DataBuffer> high(overBytes("x\xffy"));
    ASSERT_TRUE(high->getString(s, '\xff'));  // terminators compare as bytes
    EXPECT_EQ(s, "x");
    ASSERT_TRUE(high->getString(s, 'q'));  // absent terminator: read to the end
    EXPECT_EQ(s, "y");
}
