// The kind beside every reason (lastFailure()) where a load goes wrong before
// or around the loaders: the names, files and archive entries that no corpus
// table covers. (The kinds of the corpus files' refusals are in the corpus
// tables, tests/corpus/NAME.tsv, column "kind".)
#include "core/FailureReason.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"
#include "support/Platform.h"
#include "support/TestPaths.h"
#include "support/ZipWriter.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace dusk {
// For the test's messages: the kind's words.
void PrintTo(FailureKind kind, std::ostream* os) { *os << failureKindName(kind); }
}  // namespace dusk

using dusk::FailureKind;
using dusk::test::storedEntry;
using dusk::test::ZipEntry;

namespace {

std::string scratch(const std::string& name) { return dusk::test::scratchDir() + "/" + name; }

// One step and what it must leave: the reason's words (the reason holds them)
// and its kind.
struct Case {
    std::string what;
    std::function<void()> step;
    std::string words;
    FailureKind kind;
};

void expectFailures(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dusk::clearFailureReason();
        testing::internal::CaptureStdout();  // "Added zip source: ..."
        testing::internal::CaptureStderr();  // "Cannot load ...", "No loader for ..."
        c.step();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        const dusk::Failure& f = dusk::lastFailure();
        EXPECT_NE(f.reason.find(c.words), std::string::npos) << f.reason;
        EXPECT_EQ(f.kind, c.kind) << f.reason;
    }
}

// Steps that leave the failure the step behind them set.
std::function<void()> openBuffer(const std::string& path) {
    return [path] { dusk::DataBuffer b(path.c_str()); };
}

std::function<void()> lookUp(const std::string& name) {
    return [name] { std::unique_ptr<dusk::DataBuffer> b(dusk::loadResource(name.c_str())); };
}

std::function<void()> openArchive(const std::string& path) {
    return [path] { dusk::ZipFileSystem zip(path); };
}

std::function<void()> openEntry(const std::string& archive, const std::string& entry) {
    return [archive, entry] {
        dusk::ZipFileSystem zip(archive);
        dusk::clearFailureReason();
        std::unique_ptr<dusk::DataBuffer> b(zip.openFile(entry));
    };
}

std::function<void()> loadImage(const std::string& path) {
    return [path] { std::unique_ptr<dusk::Texture> t(dusk::loadImage(path.c_str())); };
}

// Whether path is a regular file that answers its reads with EIO here.
bool failsWithEio(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    char byte;
    const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EIO;
    if (fd >= 0) ::close(fd);
    return fails;
}

// A loader of a program's own that refuses everything and says nothing.
class SilentLoader : public dusk::TextureLoader {
public:
    dusk::Texture* load(dusk::DataBuffer&) override { return nullptr; }
};

}  // namespace

TEST(FailureKinds, NamesAndFilesThatGiveNoBuffer) {
    const std::string dir = dusk::test::scratchDir();
    const std::string folder = scratch("kinds-folder");
    mkdir(folder.c_str(), 0755);
#ifndef _WIN32
    const std::string fifo = scratch("kinds.fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = scratch("kinds-link");
    ::unlink(link.c_str());
    ASSERT_EQ(symlink("kinds-folder", link.c_str()), 0);
#endif
    const std::string huge = scratch("kinds-huge.bin");
    {
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A sparse file: no disk is used for its length.
        ASSERT_EQ(setFileLength(fileno(f), int64_t(1) << 31), 0);
        std::fclose(f);
    }

    std::vector<Case> cases = {
        {"a missing name, looked up", lookUp(dir + "/none.bin"), "none.bin is neither on disk nor in any source",
         FailureKind::NotFound},
        {"a missing file, opened", openBuffer(dir + "/none.bin"), "none.bin cannot be opened (No such file",
         FailureKind::NotFound},
        {"a file under a missing folder", openBuffer(dir + "/no-folder/a.bin"), "cannot be opened",
         FailureKind::NotFound},
        {"a folder", openBuffer(folder), "kinds-folder is a folder", FailureKind::NotAFile},
        {"a folder, looked up", lookUp(folder), "kinds-folder is a folder", FailureKind::NotAFile},
#ifdef _WIN32
        // No named pipes or symbolic links in a folder there (DataBuffer's
        // test has Windows' pipes).
        {"a device", openBuffer("NUL"), "NUL is not a regular file", FailureKind::NotAFile},
#else
        {"a link to a folder", openBuffer(link), "kinds-link is a folder", FailureKind::NotAFile},
        {"a named pipe", openBuffer(fifo), "kinds.fifo is not a regular file", FailureKind::NotAFile},
        {"a device", openBuffer("/dev/null"), "/dev/null is not a regular file", FailureKind::NotAFile},
#endif
        {"a file of 2 GiB", openBuffer(huge), "kinds-huge.bin is 2 GiB or more", FailureKind::OverLimit},
    };
    // Root opens a file of mode 000 all the same; on Windows chmod only makes
    // a file read-only.
#ifndef _WIN32
    if (geteuid() != 0) {
        const std::string unreadable = scratch("kinds-unreadable.bin");
        ASSERT_TRUE(dusk::test::writeFile(unreadable, "abc"));
        chmod(unreadable.c_str(), 0);
        cases.push_back({"an unreadable file", openBuffer(unreadable), "cannot be opened (Permission denied)",
                         FailureKind::ReadError});
    }
#endif
    // A kernel attribute that answers every read with EIO, where it does.
    const char* failing = "/sys/devices/system/cpu/power/autosuspend_delay_ms";
    if (failsWithEio(failing)) {
        cases.push_back(
            {"a read that fails", openBuffer(failing), "cannot be read (Input/output error)", FailureKind::ReadError});
        cases.push_back({"a read that fails, looked up", lookUp(failing), "cannot be read (Input/output error)",
                         FailureKind::ReadError});
    }
    expectFailures(cases);
}

TEST(FailureKinds, ArchivesAndTheirEntries) {
    const std::string archive = scratch("kinds.zip");
    std::vector<ZipEntry> entries;
    ZipEntry big = storedEntry("big.bin", "tiny");
    big.size = 0x80000000u;  // declares 2 GiB
    entries.push_back(big);
    ZipEntry inflating = dusk::test::deflatedEntry("ratio.bin", std::string(64, 'a'));
    inflating.size = 1u << 24;  // 16 MiB from a few deflated bytes
    entries.push_back(inflating);
    // Traditional encryption: 12 bytes of header before the stored bytes.
    ZipEntry secret = storedEntry("secret.txt", "hello");
    secret.flags = 1;
    secret.data = std::string(12, '\x5A') + "hello";
    entries.push_back(secret);
    ZipEntry bzip2 = storedEntry("bzip2.bin", "x");
    bzip2.method = 12;
    entries.push_back(bzip2);
    ZipEntry badCrc = storedEntry("crc.txt", "abc");
    badCrc.crc ^= 1;
    entries.push_back(badCrc);
    ASSERT_TRUE(dusk::test::writeFile(archive, dusk::test::zipArchive(entries)));
    const std::string folder = scratch("kinds-archive-folder");
    mkdir(folder.c_str(), 0755);
    const std::string notZip = scratch("kinds-not.zip");
    ASSERT_TRUE(dusk::test::writeFile(notZip, "not an archive at all"));

    expectFailures({
        {"an entry over the entry limit", openEntry(archive, "big.bin"), "is 2 GiB, over the 1 GiB entry limit",
         FailureKind::OverLimit},
        {"an entry over the deflate ratio", openEntry(archive, "ratio.bin"), "more than deflate can give",
         FailureKind::OverLimit},
        {"an encrypted entry", openEntry(archive, "secret.txt"),
         "secret.txt in " + archive + " is encrypted, which is not read", FailureKind::Unsupported},
        {"an entry of a method not read", openEntry(archive, "bzip2.bin"), "uses method 12 (bzip2), which is not read",
         FailureKind::Unsupported},
        {"an entry with a wrong CRC", openEntry(archive, "crc.txt"), "crc.txt in " + archive + ": CRC mismatch",
         FailureKind::Damaged},
        {"a missing archive", openArchive(scratch("none.zip")), "none.zip cannot be opened (No such file",
         FailureKind::NotFound},
        {"a folder as the archive", openArchive(folder), "kinds-archive-folder is a folder", FailureKind::NotAFile},
        {"a file without an end record", openArchive(notZip), "no end-of-directory record", FailureKind::Damaged},
    });
}

TEST(FailureKinds, LoadImageBeforeAndAfterTheLoader) {
    const std::string empty = scratch("kinds-empty.png");
    ASSERT_TRUE(dusk::test::writeFile(empty, ""));
    const std::string gif = scratch("kinds.gif");
    ASSERT_TRUE(dusk::test::writeFile(gif, "GIF89a"));
    const std::string own = scratch("kinds.kindstest");
    ASSERT_TRUE(dusk::test::writeFile(own, "whatever"));
    dusk::registerDefaultLoaders();
    ASSERT_TRUE(dusk::registerLoader("kindstest", new SilentLoader));

    expectFailures({
        {"no name", [] { std::unique_ptr<dusk::Texture> t(dusk::loadImage(nullptr)); }, "no file name",
         FailureKind::NotFound},
        {"a missing file", loadImage(scratch("none.png")), "none.png is neither on disk nor in any source",
         FailureKind::NotFound},
        {"an empty file", loadImage(empty), "kinds-empty.png is empty", FailureKind::Damaged},
        {"no extension", loadImage(scratch("noextension")), "noextension has no extension", FailureKind::Unsupported},
        {"no loader", loadImage(gif), "no loader is registered for \"gif\"", FailureKind::Unsupported},
        // A loader that gives no reason gives no kind either.
        {"a silent loader of a program's own", loadImage(own), "the kindstest loader refused", FailureKind::Other},
    });
    // The old calls, for a program's own loaders and sources, set Other.
    dusk::setFailureReason("mine: %d", 1);
    EXPECT_EQ(dusk::lastFailure().kind, FailureKind::Other);
    EXPECT_EQ(dusk::lastFailure().reason, "mine: 1");
    EXPECT_FALSE(dusk::failWith(FailureKind::Damaged, "mine: %d", 2));
    EXPECT_EQ(dusk::lastFailure().kind, FailureKind::Damaged);
    dusk::clearFailureReason();
    EXPECT_EQ(dusk::lastFailure().kind, FailureKind::None);
    EXPECT_EQ(dusk::lastFailure().reason, "");
}
