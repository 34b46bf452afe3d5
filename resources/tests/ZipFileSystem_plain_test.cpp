#include "resources/ZipFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/Resources.h"
#include "support/CorpusTable.h"
#include "support/Sha256.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "support/ZipWriter.h"

using dusk::DataBuffer;
using dusk::ZipFileSystem;
using dusk::test::deflatedEntry;
using dusk::test::storedEntry;
using dusk::test::ZipEntry;

namespace {

std::string scratch(const std::string& name) { return dusk::test::scratchDir() + "/" + name; }

// Writes the archive of these entries to path. Unless a test sets them
// otherwise, its records hold what Python's zipfile (3.11) writes for the
// same calls, but for the dates: 1980-01-01 here, the time of writing there.
void writeArchive(const std::string& path, const std::vector<ZipEntry>& entries, const std::string& comment = "") {
    ASSERT_TRUE(dusk::test::writeFile(path, dusk::test::zipArchive(entries, comment))) << path;
}

// An entry of a method not served, with the compressed bytes and versions
// that zipfile writes for it (bzip2 at level 9: method 12, version 4.6;
// LZMA: method 14, version 6.3, its end marker flagged in bit 1).
ZipEntry unservedEntry(const std::string& name, const std::string& bytes, unsigned method,
                       const std::string& compressed) {
    ZipEntry e = storedEntry(name, bytes);
    e.method = method;
    e.data = compressed;
    e.versionNeeded = method == 12 ? 46 : 63;
    e.versionMadeBy = 0x0300 | e.versionNeeded;
    e.flags = method == 14 ? 2 : 0;
    return e;
}

std::string bytesOf(const DataBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.currentPtr()), static_cast<size_t>(b.getLength()));
}

// The entry's bytes, or "<null>"; checks the zero byte after the data.
std::string read(ZipFileSystem& zip, const std::string& name) {
    std::unique_ptr<DataBuffer> b(zip.openFile(name));
    if (!b) return "<null>";
    EXPECT_TRUE(b->isValid()) << name;
    EXPECT_EQ(b->currentPtr()[b->getLength()], 0) << "no zero byte after " << name;
    return bytesOf(*b);
}

std::vector<std::string> names(const ZipFileSystem& zip) {
    std::vector<std::string> out;
    for (const auto& e : zip.getEntries()) out.push_back(e.name);
    return out;
}

std::string fileBytes(const std::string& path) {
    std::string s;
    dusk::test::readFile(path, s);
    return s;
}

using dusk::test::getLe32;
using dusk::test::setLe16;
using dusk::test::setLe32;

// Where the records of a one-entry archive lie.
struct Layout {
    size_t local, central, end;
};
Layout layoutOf(const std::string& zip) {
    Layout l{};
    l.local = zip.find("PK\3\4");
    l.central = zip.find("PK\1\2");
    l.end = zip.rfind("PK\5\6");
    return l;
}

// Runs body with standard output sent to a file; returns what was written.
template <typename F>
std::string captureStdout(F body) {
    std::string capture = scratch("stdout.txt");
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return fileBytes(capture);
}

const std::string kText = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.\n";

}  // namespace

// Two archives of one folder from the zip command (resources/tests/archives,
// its README.md gives the commands): deflated with an archive comment and no
// extra fields, and stored with the timestamp and owner extra fields.
TEST(ZipFileSystem, ArchivesFromTheZipCommand) {
    const std::string dir = dusk::test::sourceDir() + "/resources/tests/archives";
    std::string big(100000, 'z');
    for (const char* archive : {"infozip-deflated.zip", "infozip-stored.zip"}) {
        ZipFileSystem zip(dir + "/" + archive);
        ASSERT_TRUE(zip.isValid()) << archive;
        std::vector<std::string> listed = names(zip);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<std::string>{"textures/", "textures/big.txt", "textures/empty.bin",
                                                    "textures/empty/", "textures/paper.dds"}))
            << archive;
        for (const char* name : {"Textures/Paper.DDS", "textures/paper.dds", "TEXTURES\\PAPER.DDS"})
            EXPECT_EQ(read(zip, name), kText) << archive << " " << name;
        EXPECT_EQ(read(zip, "textures/big.txt"), big) << archive;
        EXPECT_EQ(read(zip, "textures/empty.bin"), "") << archive;
        EXPECT_EQ(read(zip, "textures/empty/"), "") << archive;  // a directory entry: empty
        EXPECT_EQ(read(zip, "textures/empty"), "<null>") << archive;
        EXPECT_EQ(read(zip, "textures/paper.dds "), "<null>") << archive;
    }
}

// The entries zipfile writes: stored, deflated (an empty one too), bzip2,
// LZMA, an extra field and an entry comment, names repeated in other case,
// backslashes, a folder, a large run of zeros at level 9, and an archive
// comment as long as it can be that starts with "PK".
TEST(ZipFileSystem, ArchivesAsPythonWritesThem) {
    std::string path = scratch("python.zip");
    std::string tenTimes;
    for (int i = 0; i < 10; ++i) tenTimes += "same text\n";
    ZipEntry withExtra = deflatedEntry("with-extra-and-comment", "extra\n");
    withExtra.extra = dusk::test::le16(0xcafe) + dusk::test::le16(4) + "xtra";
    withExtra.comment = "an entry comment";
    writeArchive(
        path,
        {storedEntry("Stored.txt", "same text\n"), deflatedEntry("Deflated.txt", "same text\n"),
         deflatedEntry("empty-deflated", ""),
         unservedEntry("bzip2.txt", tenTimes, 12,
                       dusk::test::bytesOf({0x42, 0x5a, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xcb, 0xc5,
                                            0xcf, 0xd2, 0x00, 0x00, 0x22, 0xd1, 0x80, 0x00, 0x10, 0x40, 0x00, 0x22,
                                            0x02, 0x0c, 0x40, 0x20, 0x00, 0x20, 0xa5, 0x50, 0xcc, 0xa1, 0x0c, 0x08,
                                            0xc4, 0xe2, 0x62, 0x62, 0x7c, 0x98, 0x9d, 0x4d, 0x4d, 0x4d, 0x4f, 0xc5,
                                            0xdc, 0x91, 0x4e, 0x14, 0x24, 0x32, 0xf1, 0x73, 0xf4, 0x80})),
         unservedEntry("lzma.txt", tenTimes, 14,
                       dusk::test::bytesOf({0x09, 0x04, 0x05, 0x00, 0x5d, 0x00, 0x00, 0x80, 0x00, 0x00, 0x39,
                                            0x98, 0x49, 0xfd, 0xf9, 0xde, 0xc4, 0x0e, 0x0d, 0x4d, 0x8c, 0xdb,
                                            0x78, 0x14, 0x47, 0x25, 0xff, 0xff, 0xfc, 0x1d, 0xa0, 0x00})),
         withExtra, storedEntry("dup.TXT", "first"), storedEntry("DUP.txt", "second"),
         storedEntry("windows\\style\\name.txt", "backslashes"), dusk::test::directoryEntry("dir/"),
         deflatedEntry("zeros", std::string(1 << 20, '\0'), 9)},
        "PK" + std::string(65533, 'x'));
    ZipFileSystem zip(path);
    ASSERT_TRUE(zip.isValid());
    EXPECT_EQ(names(zip), (std::vector<std::string>{"stored.txt", "deflated.txt", "empty-deflated", "bzip2.txt",
                                                    "lzma.txt", "with-extra-and-comment", "dup.txt", "dup.txt",
                                                    "windows\\style\\name.txt", "dir/", "zeros"}));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"stored.txt", "same text\n"},
        {"DEFLATED.TXT", "same text\n"},
        {"empty-deflated", ""},
        {"bzip2.txt", "<null>"},  // listed, but only stored and deflated entries are served
        {"lzma.txt", "<null>"},
        {"with-extra-and-comment", "extra\n"},
        {"dup.txt", "first"},  // the first in directory order
        {"windows/style/name.txt", "backslashes"},
        {"Windows\\Style\\Name.txt", "backslashes"},
        {"dir/", ""},
        {"zeros", std::string(1 << 20, '\0')},
        {"missing", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(zip, c.name), c.bytes) << c.name;
}

TEST(ZipFileSystem, ArchiveCommentsOfEveryLength) {
    // The end record is searched backwards from the end over at most its
    // size plus the longest comment; a candidate's window edge must not hide it.
    for (int length : {0, 1, 21, 22, 1001, 1002, 1003, 1024, 4000, 65534, 65535}) {
        std::string path = scratch("comment-" + std::to_string(length) + ".zip");
        writeArchive(path, {storedEntry("a", "A")}, std::string(size_t(length), 'c'));
        ZipFileSystem zip(path);
        EXPECT_TRUE(zip.isValid()) << length;
        EXPECT_EQ(read(zip, "a"), "A") << length;
    }
}

// Names as long as their 16-bit length allows; the entries after a long one
// are read as well.
TEST(ZipFileSystem, NamesOfEveryLength) {
    for (size_t length : {1u, 1023u, 1024u, 4096u, 65535u}) {
        std::string path = scratch("name-" + std::to_string(length) + ".zip");
        writeArchive(path, {storedEntry("a", "A"), storedEntry(std::string(length, 'n'), "N"), storedEntry("b", "B")});
        ZipFileSystem zip(path);
        ASSERT_TRUE(zip.isValid()) << length << ": " << dusk::lastFailureReason();
        ASSERT_EQ(zip.getEntries().size(), 3u) << length;
        EXPECT_EQ(zip.getEntries()[1].name, std::string(length, 'n'));
        EXPECT_EQ(read(zip, std::string(length, 'n')), "N") << length;
        EXPECT_EQ(read(zip, "b"), "B") << length;
    }
}

// The archives of resources/tests/archives (its README.md names their
// writers): zip64 archives of three writers, bytes in front of archives, and
// damaged zip64 fields. Every entry listed, in order, with its bytes' size and
// SHA-256, or refused with the words of its reason.
TEST(ZipFileSystem, CommittedArchives) {
    const std::string dir = dusk::test::sourceDir() + "/resources/tests/archives/";
    struct Entry {
        const char* name;
        size_t size;                     // when served
        const char* sha256;              // null: refused
        std::vector<std::string> words;  // of the refusal's reason
    };
    const Entry hello = {"hello.txt", 28, "30ecae3885df8d9411c10a76b76a6edef5371eb8f5a4a68c9c11980334e5f3e6", {}};
    const Entry lines = {"lines.txt", 126000, "27965f36cf52f415b57e259ebba919ada12cd0576de38d9230a792c797ee4fda", {}};
    const Entry inner = {"sub/inner.txt", 12, "a7672fbe17ded29a54ee729f698cebfaf8fda316991ce7a2b721aee5a3e0aa29", {}};
    struct Case {
        const char* archive;
        std::vector<Entry> entries;             // listed, in order
        std::vector<std::string> invalidWords;  // not empty: the archive is refused, for these words
    } cases[] = {
        // Classic records of 0xFFFFFFFF, the real values in the zip64 end record.
        {"infozip-fz-files.zip", {hello, lines, inner}, {}},
        // From standard input: sizes in data descriptors after the data.
        {"infozip-fz-stdin.zip", {{"-", lines.size, lines.sha256, {}}}, {}},
        // Zip64 extra fields in the local headers only.
        {"python-force-zip64.zip", {hello, lines}, {}},
        // A zip64 end record beside classic fields that hold the real values,
        // and zip64 extra fields in the directory records.
        {"python-zip64-records.zip", {hello, lines, inner}, {}},
        {"7zip.zip", {hello, lines, inner}, {}},
        // 4096 bytes in front, no offset adjusted.
        {"7zip-stub.zip", {hello, lines, inner}, {}},
        {"infozip-fz-stub.zip", {hello, lines, inner}, {}},
        // The zip64 record is found right before its locator.
        {"zip64-locator-offset-damaged.zip", {hello, lines, inner}, {}},
        {"zip64-locator-damaged.zip", {}, {"0xFFFFFFFF", "no zip64 locator"}},
        {"zip64-end-record-disagrees.zip", {}, {"zip64 end record puts the directory at offset 9232", "beyond"}},
        {"zip64-local-extra-disagrees.zip",
         {hello,
          {"lines.txt",
           0,
           nullptr,
           {"local header's zip64 sizes (126001, 7708 compressed)", "directory record's (126000, 7708 compressed)"}},
          inner},
         {}},
        {"zip64-extra-disagrees.zip",
         {{"hello.txt", 0, nullptr, {"compressed size (1099511627776) is not its size (28)"}},
          {"lines.txt", 0, nullptr, {"no local header at offset 88"}},
          inner},
         {}},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.archive;
        dusk::clearFailureReason();
        std::unique_ptr<ZipFileSystem> zip;
        captureStdout([&] { zip.reset(new ZipFileSystem(path)); });
        EXPECT_EQ(zip->isValid(), c.invalidWords.empty()) << c.archive << ": " << dusk::lastFailureReason();
        for (const std::string& word : c.invalidWords)
            EXPECT_NE(dusk::lastFailureReason().find(word), std::string::npos)
                << c.archive << ": \"" << word << "\" not in: " << dusk::lastFailureReason();
        if (!zip->isValid()) continue;
        std::vector<std::string> expected;
        for (const Entry& e : c.entries) expected.push_back(e.name);
        EXPECT_EQ(names(*zip), expected) << c.archive;
        for (const Entry& e : c.entries) {
            dusk::clearFailureReason();
            std::unique_ptr<DataBuffer> b(zip->openFile(e.name));
            if (!e.sha256) {
                EXPECT_EQ(b, nullptr) << c.archive << ": " << e.name;
                for (const std::string& word : e.words)
                    EXPECT_NE(dusk::lastFailureReason().find(word), std::string::npos)
                        << c.archive << ": " << e.name << ": \"" << word << "\" not in: " << dusk::lastFailureReason();
                continue;
            }
            ASSERT_NE(b, nullptr) << c.archive << ": " << e.name << ": " << dusk::lastFailureReason();
            EXPECT_EQ(size_t(b->getLength()), e.size) << c.archive << ": " << e.name;
            EXPECT_EQ(dusk::test::sha256Hex(bytesOf(*b)), e.sha256) << c.archive << ": " << e.name;
            EXPECT_EQ(b->currentPtr()[b->getLength()], 0) << c.archive << ": " << e.name;
        }
    }
}

// Bytes put in front of an archive, none of its offsets adjusted: its
// directory is found where its end record says it ends, and every offset is
// shifted by the length of what lies in front. A directory offset that no
// shift explains stays damage.
TEST(ZipFileSystem, BytesInFrontOfTheArchive) {
    std::string base = scratch("unshifted.zip");
    writeArchive(base, {storedEntry("first", "1"), deflatedEntry("second", std::string(2000, '2'))});
    std::string empty = scratch("empty.zip");
    writeArchive(empty, {});
    struct Case {
        const char* what;
        std::string bytes;
        size_t entries;  // and valid
    } cases[] = {
        {"no stub", fileBytes(base), 2},
        {"one byte", "x" + fileBytes(base), 2},
        {"a self-extractor's stub", std::string(70000, '\x7f') + fileBytes(base), 2},
        {"a stub holding a local signature", "PK\3\4" + std::string(200, 's') + fileBytes(base), 2},
        {"an empty archive", std::string(100, 'e') + fileBytes(empty), 0},
    };
    for (const Case& c : cases) {
        std::string path = scratch("stub.zip");
        ASSERT_TRUE(dusk::test::writeFile(path, c.bytes));
        ZipFileSystem zip(path);
        ASSERT_TRUE(zip.isValid()) << c.what << ": " << dusk::lastFailureReason();
        ASSERT_EQ(zip.getEntries().size(), c.entries) << c.what;
        if (c.entries == 0) continue;
        EXPECT_EQ(read(zip, "first"), "1") << c.what;
        EXPECT_EQ(read(zip, "second"), std::string(2000, '2')) << c.what;
    }
}

TEST(ZipFileSystem, OpeningPrintsTheLineAndAddingKeepsOnlyValidSources) {
    std::string good = scratch("source.zip"), damaged = scratch("damaged.zip"), notZip = scratch("not-a-zip.zip");
    writeArchive(good, {storedEntry("dusk-zip-source/only-here.txt", "zipped")});
    std::string bytes = fileBytes(good);
    setLe32(bytes, layoutOf(bytes).central, 0x12345678);  // a damaged central record
    ASSERT_TRUE(dusk::test::writeFile(damaged, bytes));
    ASSERT_TRUE(dusk::test::writeFile(notZip, "not an archive at all"));

    struct Case {
        std::string path;
        bool added;
        std::string printed;
    } cases[] = {
        {scratch("missing.zip"), false, ""},
        {dusk::test::scratchDir(), false, ""},  // a directory is no archive
        {damaged, false, "Added zip source: " + damaged + "\n"},
        {notZip, true, "Added zip source: " + notZip + "\n"},  // valid, and empty
        {good, true, "Added zip source: " + good + "\n"},
    };
    for (const Case& c : cases) {
        bool added = false;
        EXPECT_EQ(captureStdout([&] { added = dusk::addZipSource(c.path.c_str()); }), c.printed) << c.path;
        EXPECT_EQ(added, c.added) << c.path;
    }
    std::unique_ptr<DataBuffer> found(dusk::loadResource("DUSK-ZIP-SOURCE\\Only-Here.txt"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(bytesOf(*found), "zipped");
    EXPECT_EQ(dusk::loadResource("dusk-zip-source/missing.txt"), nullptr);
}

// A named pipe given as the archive: refused at once as no regular file,
// never waiting for a writer. The source is made in a child process, so
// that an open that blocks fails the test instead of hanging it.
TEST(ZipFileSystem, ANamedPipeIsRefusedWithoutWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in folders and no fork (DataBuffer's test covers its pipes)";
#else
    const std::string fifo = scratch("pipe.zip");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZipFileSystem zip(fifo);
        const bool said = dusk::lastFailureReason().find("is not a regular file") != std::string::npos;
        _exit(!zip.isValid() && said ? 0 : 1);
    }
    int status = -1;
    bool ended = false;
    for (int waited = 0; waited < 500 && !ended; ++waited) {  // up to 5 seconds
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "opening a named pipe as an archive did not return";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as no regular file";
    unlink(fifo.c_str());
#endif
}

// Damaged and hostile archives: each is a small archive with one field
// changed. Nothing is served that is not the entry's exact data, and no
// size taken from the file is trusted before it is checked.
TEST(ZipFileSystem, DamagedEntriesAreRefused) {
    std::string stored = scratch("one-stored.zip"), deflated = scratch("one-deflated.zip");
    const std::string storedData(40, 's'), deflatedData = std::string(100000, 'd') + "tail";
    writeArchive(stored, {storedEntry("e", storedData)});
    writeArchive(deflated, {deflatedEntry("e", deflatedData)});

    struct Case {
        const char* what;
        bool isDeflated;
        void (*change)(std::string& zip, const Layout& l);
    } cases[] = {
        {"size 0xFFFFFFFF (size + 1 wraps)", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0xFFFFFFFFu); }},
        {"size of 2 GiB", true, [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0x80000000u); }},
        {"deflated size beyond what the data can give", true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0x7FFFFFF0u); }},
        {"stored: compressed size larger than the size", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 20, 41); }},
        {"stored: compressed size smaller than the size", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 20, 39); }},
        {"stored: size smaller than the data", false,
         [](std::string& z, const Layout& l) {
             setLe32(z, l.central + 24, 10);
             setLe32(z, l.central + 20, 10);
         }},
        {"deflated: size smaller than the output (a bomb)", true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 1000); }},
        {"deflated: size larger than the output", true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 100005); }},
        {"wrong CRC", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 16, getLe32(z, l.central + 16) ^ 1); }},
        {"data changed", false, [](std::string& z, const Layout& l) { z[l.local + 30 + 1 + 5] ^= 0x20; }},
        {"deflate data damaged", true,
         [](std::string& z, const Layout& l) {
             for (size_t i = 0; i < 8; ++i) z[l.local + 31 + i] = char(0xff);
         }},
        {"method 8 over stored bytes", false, [](std::string& z, const Layout& l) { setLe16(z, l.central + 10, 8); }},
        {"unknown method", false, [](std::string& z, const Layout& l) { setLe16(z, l.central + 10, 99); }},
        {"local header offset past the end", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 42, static_cast<uint32_t>(z.size()) + 100); }},
        {"local header at the last bytes", false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 42, static_cast<uint32_t>(z.size()) - 10); }},
        {"local signature wrong", false, [](std::string& z, const Layout& l) { z[l.local + 3] = 9; }},
        {"local extra field running past the end", true,
         [](std::string& z, const Layout& l) { setLe16(z, l.local + 28, 0xFFFF); }},
        {"compressed size past the end", true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 20, getLe32(z, l.central + 20) + 100000); }},
        {"data cut off", true,
         [](std::string& z, const Layout& l) {
             // The directory and end record move up over the second half of the data.
             size_t cut = (l.central - l.local) / 2;
             z.erase(l.central - cut, cut);
             Layout moved = layoutOf(z);
             setLe32(z, moved.end + 16, static_cast<uint32_t>(moved.central));
         }},
    };
    for (const Case& c : cases) {
        std::string bytes = fileBytes(c.isDeflated ? deflated : stored);
        c.change(bytes, layoutOf(bytes));
        std::string path = scratch("damaged-entry.zip");
        ASSERT_TRUE(dusk::test::writeFile(path, bytes));
        ZipFileSystem zip(path);
        ASSERT_TRUE(zip.isValid()) << c.what;
        ASSERT_EQ(zip.getEntries().size(), 1u) << c.what;
        EXPECT_EQ(read(zip, "e"), "<null>") << c.what;
    }
    // The unchanged archives are served.
    ZipFileSystem s(stored), d(deflated);
    EXPECT_EQ(read(s, "e"), storedData);
    EXPECT_EQ(read(d, "e"), deflatedData);
}

// A deflated entry is its stream whole: served only when the stream ends,
// after exactly the declared size, on the last of the compressed bytes, and
// the CRC-32 holds, small or large. Each entry here carries the CRC of the
// bytes that a reader cut at the declared size would hand out.
TEST(ZipFileSystem, DeflateStreamsEndWhereTheirRecordsSay) {
    std::string path = scratch("streams.zip");
    const std::string small = std::string(100000, 'd') + "tail";
    std::string large, block;
    for (uint64_t i = 0; i < (1u << 20); ++i) large += char((i * 7919 + (i >> 9)) % 251);
    for (int i = 0; i < 60000; ++i) block += char(i % 256);
    using dusk::test::rawDeflate;
    using dusk::test::storedDeflateBlock;
    struct Stream {
        const char* name;
        std::string compressed;
        size_t size;       // declared
        std::string data;  // what the CRC is taken over
    } streams[] = {
        {"exact", rawDeflate(small, 6), small.size(), small},
        {"exact-large", rawDeflate(large, 6), large.size(), large},
        {"final-stored-block", storedDeflateBlock(block, true), block.size(), block},
        {"runs-past-small", rawDeflate(small, 6), 1000, small.substr(0, 1000)},
        {"runs-past-large", rawDeflate(large, 6), 300000, large.substr(0, 300000)},
        {"runs-past-by-one", rawDeflate(small, 6), small.size() - 1, small.substr(0, small.size() - 1)},
        {"bytes-after-the-stream", rawDeflate(small, 6) + std::string(7, '\0'), small.size(), small},
        {"bytes-after-a-large-stream", rawDeflate(large, 6) + "x", large.size(), large},
        {"no-end-of-stream", storedDeflateBlock(block, false), block.size(), block},
    };
    // Records of the bare fields: version 2.0 made on DOS, no date, no attributes.
    std::vector<ZipEntry> entries;
    for (const Stream& s : streams) {
        ZipEntry e = storedEntry(s.name, s.data);
        e.method = 8;
        e.data = s.compressed;
        e.size = uint32_t(s.size);
        e.versionMadeBy = 20;
        e.date = 0;
        e.externalAttributes = 0;
        entries.push_back(e);
    }
    writeArchive(path, entries);
    struct Case {
        const char* name;
        bool served;
        std::string wordsOrBytes;  // served: the bytes (when not empty); refused: words of the reason
    } cases[] = {
        {"exact", true, std::string(100000, 'd') + "tail"},
        {"exact-large", true, ""},
        {"final-stored-block", true, block},
        {"runs-past-small", false, "does not end within its size of 1000 bytes"},
        {"runs-past-large", false, "does not end within its size of 300000 bytes"},
        {"runs-past-by-one", false, "does not end within its size of 100003 bytes"},
        {"bytes-after-the-stream", false, "ends 7 bytes before its compressed size"},
        {"bytes-after-a-large-stream", false, "ends 1 bytes before its compressed size"},
        {"no-end-of-stream", false, "no end of the stream in its 60005 compressed bytes"},
    };
    ZipFileSystem zip(path);
    ASSERT_TRUE(zip.isValid()) << dusk::lastFailureReason();
    for (const Case& c : cases) {
        dusk::clearFailureReason();
        std::unique_ptr<DataBuffer> b(zip.openFile(c.name));
        EXPECT_EQ(b != nullptr, c.served) << c.name << ": " << dusk::lastFailureReason();
        if (c.served && b && !c.wordsOrBytes.empty()) {
            EXPECT_EQ(bytesOf(*b), c.wordsOrBytes) << c.name;
        }
        if (c.served && b) {
            EXPECT_EQ(b->currentPtr()[b->getLength()], 0) << c.name;
        }
        if (!c.served) {
            EXPECT_NE(dusk::lastFailureReason().find(c.wordsOrBytes), std::string::npos)
                << c.name << ": \"" << c.wordsOrBytes << "\" not in: " << dusk::lastFailureReason();
        }
    }
}

TEST(ZipFileSystem, DamagedDirectories) {
    std::string base = scratch("two.zip");
    writeArchive(base, {storedEntry("first", "1"), storedEntry("second", "22")});
    const std::string original = fileBytes(base);
    const size_t end = original.rfind("PK\5\6");
    const size_t second = original.rfind("PK\1\2");

    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        size_t entries;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, bool valid, size_t entries, auto change) {
        std::string b = original;
        change(b);
        cases.push_back({what, b, valid, entries});
    };
    with("unchanged", true, 2, [](std::string&) {});
    with("directory offset past the end", false, 0,
         [&](std::string& b) { setLe32(b, end + 16, uint32_t(b.size()) + 1); });
    with("directory offset 0xFFFFFFFF (zip64)", false, 0, [&](std::string& b) { setLe32(b, end + 16, 0xFFFFFFFFu); });
    with("directory offset at no record", false, 0, [&](std::string& b) { setLe32(b, end + 16, 1); });
    with("second record damaged", false, 1, [&](std::string& b) { b[second + 2] = 'x'; });
    with("second name runs past the end", false, 1, [&](std::string& b) { setLe16(b, second + 28, 1000); });
    with("second extra field runs past the end", false, 1, [&](std::string& b) { setLe16(b, second + 30, 0xFFFF); });
    with("zip64 end record after the directory", true, 2, [&](std::string& b) {
        // A zip64 end record (and its locator) between the directory and the end record.
        std::string zip64(56, '\0');
        setLe32(zip64, 0, 0x06064b50);
        std::string locator(20, '\0');
        setLe32(locator, 0, 0x07064b50);
        b.insert(end, zip64 + locator);
    });
    with("end record hidden behind a fake one in the comment", true, 2, [&](std::string& b) {
        // The fake record's comment length also reaches to the end of the file.
        std::string fake(22, '\0');
        setLe32(fake, 0, 0x06054b50);
        setLe32(fake, 16, 12345);
        std::string comment = "comment:" + fake;
        setLe16(b, end + 20, uint32_t(comment.size()));
        b += comment;
    });
    with("fake end record whose comment does not reach the end", true, 2, [&](std::string& b) {
        std::string fake(22, '\0');
        setLe32(fake, 0, 0x06054b50);
        setLe32(fake, 16, uint32_t(second));  // a real record, but not the first
        setLe16(fake, 20, 3);                 // two bytes short of the end
        std::string comment = "c" + fake + "x";
        setLe16(b, end + 20, uint32_t(comment.size()));
        b += comment;
    });
    with("junk after the end record", true, 2, [](std::string& b) { b += "trailing junk"; });
    with("cut inside the directory", true, 0, [&](std::string& b) { b.resize(second + 20); });
    with("shorter than an end record", true, 0, [](std::string& b) { b = "PK\5\6"; });
    with("empty file", true, 0, [](std::string& b) { b.clear(); });

    for (const Case& c : cases) {
        std::string path = scratch("damaged-directory.zip");
        ASSERT_TRUE(dusk::test::writeFile(path, c.bytes));
        ZipFileSystem zip(path);
        EXPECT_EQ(zip.isValid(), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(zip.getEntries().size(), c.entries) << c.what;
            if (c.entries == 2) {
                EXPECT_EQ(read(zip, "second"), "22") << c.what;
            }
        }
    }
}

// Every real archive of the corpus against its rows in tests/corpus/zip.tsv
// (made from reference readers by tests/corpus/regenerate.py): valid or not,
// the entries listed in order, each served with the table's bytes (followed
// by the zero byte) or refused. A repeated name serves its first entry.
TEST(ZipFileSystem, CorpusArchives) {
    DUSK_REQUIRE_CORPUS();
    std::vector<std::string> files;
    for (const char* sub : {"libarchive", "libzip"}) {
        std::string dir = dusk::test::corpusDir() + "/zip/" + sub;
        DIR* d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(std::string(sub) + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 111u);

    dusk::test::CorpusTable table;
    std::string why;
    ASSERT_TRUE(dusk::test::readCorpusTable(dusk::test::corpusTablePath("zip"), table, &why)) << why;
    const int archiveAt = table.column("archive"), entryAt = table.column("entry"), outcomeAt = table.column("outcome"),
              sizeAt = table.column("size"), shaAt = table.column("sha256");
    ASSERT_TRUE(archiveAt >= 0 && entryAt >= 0 && outcomeAt >= 0 && sizeAt >= 0 && shaAt >= 0);
    // Each archive's rows in table order: "*" first, then its entries.
    std::map<std::string, std::vector<const std::vector<std::string>*>> rowsOf;
    for (const auto& row : table.rows) rowsOf[dusk::test::unescapeCorpusField(row[archiveAt])].push_back(&row);

    // Archives whose comment holds a second archive with an end record of its
    // own: the end record whose directory offset leads to a central record is
    // taken, the outer archive's.
    const std::map<std::string, std::pair<std::string, std::string>> outerArchive = {
        {"libzip/zip-in-archive-comment.zip", {"test", "test\n"}},
        {"libzip/zip64-in-archive-comment.zip", {"testfile.txt", ""}}};

    int served = 0;
    for (const std::string& file : files) {
        const std::string path = dusk::test::corpusDir() + "/zip/" + file;
        const auto& rows = rowsOf[file];
        ASSERT_FALSE(rows.empty()) << file << ": not in the table";
        ASSERT_EQ((*rows[0])[entryAt], "*") << file;
        std::unique_ptr<ZipFileSystem> zip;
        std::string printed = captureStdout([&] { zip.reset(new ZipFileSystem(path)); });
        EXPECT_EQ(printed, "Added zip source: " + path + "\n");
        EXPECT_EQ(zip->isValid(), (*rows[0])[outcomeAt] == "valid") << file;
        if (!zip->isValid()) continue;
        ASSERT_EQ(zip->getEntries().size(), rows.size() - 1) << file;
        ASSERT_EQ(std::to_string(zip->getEntries().size()), (*rows[0])[sizeAt]) << file;
        for (size_t i = 0; i < zip->getEntries().size(); ++i) {
            const std::vector<std::string>& row = *rows[i + 1];
            const std::string& name = zip->getEntries()[i].name;
            // A name listed again is keyed NAME#2, NAME#3, ...
            std::string key = row[entryAt];
            size_t first = i;
            for (size_t j = 0; j < i; ++j)
                if (zip->getEntries()[j].name == name) first = std::min(first, j);
            if (first != i) key = key.substr(0, key.rfind('#'));
            EXPECT_EQ(name, dusk::test::unescapeCorpusField(key)) << file << " entry " << i;
            std::unique_ptr<DataBuffer> b(zip->openFile(name));
            if (row[outcomeAt] != "served") {
                EXPECT_EQ(row[outcomeAt], "refused") << file << ": " << name;
                EXPECT_EQ(b, nullptr) << file << ": " << name;
                continue;
            }
            ASSERT_NE(b, nullptr) << file << ": " << name;
            const std::string bytes = bytesOf(*b);
            EXPECT_EQ(std::to_string(bytes.size()), row[sizeAt]) << file << ": " << name;
            EXPECT_EQ(dusk::test::sha256Hex(bytes), row[shaAt]) << file << ": " << name;
            EXPECT_EQ(b->currentPtr()[b->getLength()], 0) << file << ": " << name;
            // A lookup serves the first entry of a name.
            if (first != i) {
                EXPECT_EQ(row[shaAt], (*rows[first + 1])[shaAt]) << file << ": " << name;
            }
            ++served;
        }
        if (outerArchive.count(file)) {
            const auto& only = outerArchive.at(file);
            EXPECT_EQ(names(*zip), std::vector<std::string>{only.first}) << file;
            EXPECT_EQ(read(*zip, only.first), only.second) << file;
        }
    }
    EXPECT_GT(served, 100) << served;
}

// Every refusal leaves a reason that names the archive, the entry (when it is
// one) and the cause: damaged copies of a small archive, then real archives of
// the corpus. A served entry leaves none, nor does a name the archive lacks.
TEST(ZipFileSystem, RefusalsSayWhy) {
    std::string stored = scratch("why-stored.zip"), deflated = scratch("why-deflated.zip");
    writeArchive(stored, {storedEntry("e", std::string(40, 's')), storedEntry("second", "22")});
    writeArchive(deflated, {deflatedEntry("e", std::string(100000, 'd') + "tail")});
    std::string notZip = scratch("why-not-a-zip.zip");
    ASSERT_TRUE(dusk::test::writeFile(notZip, "not an archive at all"));
    // The end-record search never tests the first byte of the file: a file
    // that is one empty end record and nothing else is a valid source without
    // an end record.
    std::string endRecordAtStart = scratch("why-end-record-at-start.zip");
    ASSERT_TRUE(dusk::test::writeFile(endRecordAtStart, std::string("PK\5\6", 4) + std::string(18, '\0')));

    struct Case {
        const char* what;
        std::string archive;  // a file, or "" for a changed copy of the fixture
        bool isDeflated;      // which fixture
        void (*change)(std::string& zip, const Layout& l);
        const char* entry;  // null: the archive itself is refused
        std::vector<std::string> words;
    };
    auto same = [](std::string&, const Layout&) {};
    std::vector<Case> cases = {
        // The archive.
        {"missing", scratch("why-missing.zip"), false, same, nullptr, {"cannot be opened", "No such file"}},
        {"a folder", dusk::test::scratchDir(), false, same, nullptr, {"is a folder"}},
        {"not a ZIP archive", notZip, false, same, nullptr, {"no end-of-directory record"}},
        {"an end record at offset 0", endRecordAtStart, false, same, nullptr, {"no end-of-directory record"}},
        {"second name longer than the file",
         "",
         false,
         [](std::string& z, const Layout&) { setLe16(z, z.rfind("PK\1\2") + 28, 0xFFFF); },
         nullptr,
         {"directory record 2", "cut off in its name"}},
        {"directory offset past the end",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.end + 16, uint32_t(z.size()) + 1); },
         nullptr,
         {"directory offset", "past the end-of-directory record"}},
        {"directory offset 0xFFFFFFFF",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.end + 16, 0xFFFFFFFFu); },
         nullptr,
         {"directory offset is 0xFFFFFFFF", "no zip64 locator"}},
        {"directory offset at no record",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.end + 16, 1); },
         nullptr,
         {"no directory record at offset 1"}},
        {"second record damaged",
         "",
         false,
         [](std::string& z, const Layout&) { z[z.rfind("PK\1\2") + 2] = 'x'; },
         nullptr,
         {"directory record 2", "bad signature"}},
        {"second name cut off",
         "",
         false,
         [](std::string& z, const Layout&) { setLe16(z, z.rfind("PK\1\2") + 28, 1000); },
         nullptr,
         {"directory record 2", "cut off"}},
        {"second extra field past the end",
         "",
         false,
         [](std::string& z, const Layout&) { setLe16(z, z.rfind("PK\1\2") + 30, 0xFFFF); },
         nullptr,
         {"directory record 2", "runs past the end of the file"}},
        // The entry.
        {"size of 2 GiB",
         "",
         true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0x80000000u); },
         "e",
         {"is 2 GiB", "over the 1 GiB entry limit"}},
        {"size 0xFFFFFFFF",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0xFFFFFFFFu); },
         "e",
         {"0xFFFFFFFF", "no zip64 extra field"}},
        {"deflated size beyond what the data can give",
         "",
         true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 0x3FFFFFF0u); },
         "e",
         {"1073741808 bytes declared", "more than deflate can give"}},
        {"method 12",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe16(z, l.central + 10, 12); },
         "e",
         {"method 12 (bzip2)", "not read"}},
        {"method 77",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe16(z, l.central + 10, 77); },
         "e",
         {"method 77,", "not read"}},
        {"stored: compressed size larger than the size",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 20, 41); },
         "e",
         {"compressed size (41) is not its size (40)"}},
        {"stored and traditionally encrypted",
         "",
         false,
         [](std::string& z, const Layout& l) {
             setLe16(z, l.central + 8, 1);
             setLe32(z, l.central + 20, 52);
         },
         "e",
         {"is encrypted"}},
        {"wrong CRC",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 16, getLe32(z, l.central + 16) ^ 1); },
         "e",
         {"CRC mismatch"}},
        {"deflate data damaged",
         "",
         true,
         [](std::string& z, const Layout& l) {
             for (size_t i = 0; i < 8; ++i) z[l.local + 31 + i] = char(0xff);
         },
         "e",
         {"damaged deflate data"}},
        {"deflated: size smaller than the output",
         "",
         true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 1000); },
         "e",
         {"does not end within its size of 1000 bytes"}},
        {"deflated: size larger than the output",
         "",
         true,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 24, 100005); },
         "e",
         {"inflates to 100004 bytes, short of its size of 100005"}},
        {"local header offset past the end",
         "",
         false,
         [](std::string& z, const Layout& l) { setLe32(z, l.central + 42, static_cast<uint32_t>(z.size()) + 100); },
         "e",
         {"local header at offset", "runs past the end of the archive"}},
        {"local signature wrong",
         "",
         false,
         [](std::string& z, const Layout& l) { z[l.local + 3] = 9; },
         "e",
         {"no local header at offset 0"}},
        {"local extra field past the end",
         "",
         true,
         [](std::string& z, const Layout& l) { setLe16(z, l.local + 28, 0xFFFF); },
         "e",
         {"its data runs past the end of the archive"}},
    };
    if (!dusk::test::corpusDir().empty()) {
        const std::string zip = dusk::test::corpusDir() + "/zip/";
        const std::vector<Case> corpusCases = {
            {"no end record", zip + "libzip/bogus.zip", false, same, nullptr, {"no end-of-directory record"}},
            {"bzip2", zip + "libarchive/test_read_format_zip_bzip2.zipx", false, same, "vimrc", {"method 12 (bzip2)"}},
            {"xz", zip + "libzip/testfile-xz.zip", false, same, "abac-repeat.txt", {"method 95 (xz)"}},
            {"WinZip AES", zip + "libzip/encrypt-aes128.zip", false, same, "encrypted", {"method 99 (AES encryption)"}},
            {"traditional encryption", zip + "libzip/encrypt.zip", false, same, "encrypted", {"is encrypted"}},
            {"a wrong CRC", zip + "libarchive/test_read_format_zip.zip", false, same, "file2", {"CRC mismatch"}},
            {"a size 4 GiB off",
             zip + "libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip",
             false,
             same,
             "hello.txt",
             {"is 4294967301 bytes", "over the 1 GiB entry limit"}},
            {"no local header", zip + "libzip/incons-local-magic-bad.zip", false, same, "a", {"no local header"}},
        };
        cases.insert(cases.end(), corpusCases.begin(), corpusCases.end());
    }

    for (const Case& c : cases) {
        std::string path = c.archive;
        if (path.empty()) {
            std::string bytes = fileBytes(c.isDeflated ? deflated : stored);
            c.change(bytes, layoutOf(bytes));
            path = scratch("why-changed.zip");
            ASSERT_TRUE(dusk::test::writeFile(path, bytes));
        }
        dusk::clearFailureReason();
        std::unique_ptr<ZipFileSystem> zip;
        captureStdout([&] { zip.reset(new ZipFileSystem(path)); });
        if (c.entry) {
            ASSERT_TRUE(zip->isValid()) << c.what << ": " << dusk::lastFailureReason();
            EXPECT_EQ(dusk::lastFailureReason(), "") << c.what;
            EXPECT_EQ(std::unique_ptr<DataBuffer>(zip->openFile(c.entry)), nullptr) << c.what;
        }
        const std::string reason = dusk::lastFailureReason();
        EXPECT_EQ(reason.rfind("ZIP: ", 0), 0u) << c.what << ": " << reason;
        EXPECT_NE(reason.find(path), std::string::npos) << c.what << ": " << reason;
        if (c.entry) {
            EXPECT_NE(reason.find(std::string(c.entry) + " in "), std::string::npos) << c.what << ": " << reason;
        }
        for (const std::string& word : c.words)
            EXPECT_NE(reason.find(word), std::string::npos) << c.what << ": \"" << word << "\" not in: " << reason;
    }

    // A served entry and a name the archive lacks set nothing.
    ZipFileSystem good(stored);
    dusk::clearFailureReason();
    EXPECT_EQ(read(good, "E"), std::string(40, 's'));
    EXPECT_EQ(read(good, "missing"), "<null>");
    EXPECT_EQ(dusk::lastFailureReason(), "");
    // Through loadResource: a refused entry's reason is the load's, and a name
    // no archive has gets the lookup's own words.
    std::string refusing = scratch("why-source.zip");
    writeArchive(refusing,
                 {unservedEntry(
                     "dusk-zip-why/bad.txt", "x", 12,
                     dusk::test::bytesOf({0x42, 0x5a, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0x77, 0x4b, 0xb0,
                                          0x14, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x40, 0x20, 0x00, 0x21, 0x18, 0x46,
                                          0x82, 0xee, 0x48, 0xa7, 0x0a, 0x12, 0x0e, 0xe9, 0x76, 0x02, 0x80}))});
    bool added = false;
    captureStdout([&] { added = dusk::addZipSource(refusing.c_str()); });
    ASSERT_TRUE(added);
    EXPECT_EQ(dusk::loadResource("dusk-zip-why/bad.txt"), nullptr);
    EXPECT_NE(dusk::lastFailureReason().find("bad.txt in " + refusing + " uses method 12"), std::string::npos)
        << dusk::lastFailureReason();
    EXPECT_EQ(dusk::loadResource("dusk-zip-why/missing.txt"), nullptr);
    EXPECT_EQ(dusk::lastFailureReason(), "dusk-zip-why/missing.txt is neither on disk nor in any source");
}
