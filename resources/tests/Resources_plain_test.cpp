// Labels: threads
#include "resources/Resources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/FileSystem.h"
#include "resources/Paths.h"
#include "resources/RarFileSystem.h"
#include "support/Platform.h"
#include "support/TestPaths.h"

using dusk::DataBuffer;

namespace {

// A source that serves names from memory and counts the questions it gets.
class MapSource : public dusk::FileSystem {
public:
    explicit MapSource(std::map<std::string, std::string> files, bool valid = true, bool* destroyed = nullptr)
        : files(std::move(files)), valid(valid), destroyed(destroyed) {}
    ~MapSource() override {
        if (destroyed) *destroyed = true;
    }
    bool isValid() const override { return valid; }
    DataBuffer* openFile(const std::string& name) override {
        ++asked;
        auto it = files.find(name);
        if (it == files.end()) return nullptr;
        void* block = std::malloc(it->second.size() + 1);
        std::memcpy(block, it->second.data(), it->second.size());
        return new DataBuffer(block, static_cast<int>(it->second.size()));
    }
    int asked = 0;

private:
    std::map<std::string, std::string> files;
    bool valid;
    bool* destroyed;
};

std::string contents(DataBuffer* b) {
    if (!b || !b->isValid()) return "<not valid>";
    return std::string(reinterpret_cast<const char*>(b->ptrAt(0) ? b->ptrAt(0) : b->currentPtr()),
                       static_cast<size_t>(b->getLength()));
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

}  // namespace

TEST(Paths, Helpers) {
#ifdef _WIN32
    GTEST_SKIP() << "these are the POSIX forms; joinPath writes Windows' separators there";
#endif
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    } joins[] = {
        {"", "a/b.bmp", "a/b.bmp"},
        {"", "a\\b", "a\\b"},
        {"textures", "a/b.bmp", "textures/a/b.bmp"},
        {"dir/", "x/y", "dir/x/y"},
        {"/abs/dir", "x.tga", "/abs/dir/x.tga"},
        {"c:", "x.tga", "c:/x.tga"},  // a colon is no separator in a Linux folder name
        // Backslash names, as written for Windows, name the same files.
        {"textures\\", "x.tga", "textures/x.tga"},
        {"textures", "sub\\x.tga", "textures/sub/x.tga"},
        {"a\\b/", "c\\d/e", "a/b/c/d/e"},
    };
    for (const Case& c : joins) EXPECT_EQ(dusk::joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;

    struct Split {
        const char* path;
        const char* directory;
        const char* file;
        const char* stem;
    } splits[] = {
        {"name", "", "name", "name"},
        {"a:b", "a:", "b", "b"},
        {"dir.d/x.tar.gz", "dir.d/", "x.tar.gz", "x"},
        {"c:\\tex\\oak.bmp", "c:\\tex\\", "oak.bmp", "oak"},
        {"a\\b/c:d.e", "a\\b/c:", "d.e", "d"},
        {"dir/", "dir/", "", ""},
        {".hidden", "", ".hidden", ""},
        {"", "", "", ""},
    };
    for (const Split& s : splits) {
        EXPECT_EQ(dusk::directoryOf(s.path), s.directory) << s.path;
        EXPECT_EQ(dusk::fileNameOf(s.path), s.file) << s.path;
        EXPECT_EQ(dusk::stemOf(s.path), s.stem) << s.path;
    }
}

TEST(Folder, ReadsFromItsDirectoryAndAnswersEveryName) {
    std::string dir = dusk::test::scratchDir() + "/folder";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_TRUE(dusk::test::writeFile(dir + "/sub/a.txt", "folder bytes"));

    dusk::Folder folder(dir);
    EXPECT_TRUE(folder.isValid());
    EXPECT_EQ(folder.getPath(), dir);
    for (const char* name : {"sub/a.txt", "sub\\a.txt"}) {
        std::unique_ptr<DataBuffer> found(folder.openFile(name));
        EXPECT_EQ(contents(found.get()), "folder bytes") << name;
    }
    dusk::Folder backslashed(dir + "\\");
    std::unique_ptr<DataBuffer> viaBackslash(backslashed.openFile("sub\\a.txt"));
    EXPECT_EQ(contents(viaBackslash.get()), "folder bytes");
    std::unique_ptr<DataBuffer> missing(folder.openFile("sub/none.txt"));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isValid());

    // A folder that does not exist is still a valid source; its files are not.
    dusk::Folder nowhere("/nonexistent/duskline/folder");
    EXPECT_TRUE(nowhere.isValid());
    std::unique_ptr<DataBuffer> none(nowhere.openFile("a.txt"));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isValid());
}

// A named pipe where a file is expected, on disk or in a folder source, is
// refused as it is opened, never waited on.
TEST(Folder, NamedPipesAreRefusedWithoutWaiting) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no named pipes in folders (DataBuffer's test covers its pipes and devices)";
#else
    std::string dir = dusk::test::scratchDir() + "/fifo-folder";
    mkdir(dir.c_str(), 0755);
    std::string fifo = makeFifo("fifo-folder/pipe.png");
    ASSERT_FALSE(fifo.empty());
    dusk::Folder folder(dir);
    struct Case {
        const char* what;
        DataBuffer* (*open)(dusk::Folder&, const std::string&);
    } cases[] = {
        {"a folder source", [](dusk::Folder& f, const std::string&) { return f.openFile("pipe.png"); }},
        {"loadResource from disk",
         [](dusk::Folder&, const std::string& path) { return dusk::loadResource(path.c_str()); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataBuffer> found;
        std::string reason;
        EXPECT_TRUE(returnsWithoutWaiting(fifo,
                                          [&] {
                                              found.reset(c.open(folder, fifo));
                                              reason = dusk::lastFailureReason();
                                          }))
            << c.what << ": the open waited";
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_FALSE(found->isValid()) << c.what;
        EXPECT_EQ(reason, fifo + " is not a regular file") << c.what;
    }
#endif
}

// Damaged RARs whose headers make libarchive ask malloc for absurd sizes are
// refused, with a reason; the process goes on. This binary sets no sanitizer
// options of its own, so under AddressSanitizer it runs with the suite's, as
// an application's own build would: those must let such a request return
// null, as a real malloc does, rather than end the process.
TEST(Sources, ArchiveAskingForAbsurdSizesIsRefusedAndTheProcessGoesOn) {
    DUSK_REQUIRE_CORPUS();
    const std::string archive = dusk::test::corpusDir() + "/rar/rar4-damaged/test_read_format_rar_newsub_huge.rar";
    dusk::RarFileSystem rar(archive);
    EXPECT_FALSE(rar.isValid());
    EXPECT_NE(dusk::lastFailureReason().find("RAR: " + archive), std::string::npos) << dusk::lastFailureReason();
}

// The source list only grows, so its behaviour is followed in one sequence.
TEST(LoadResource, DiskFirstThenSourcesInOrderUntilAFolder) {
    std::string dir = dusk::test::scratchDir() + "/lookup";
    mkdir(dir.c_str(), 0755);
    std::string onDisk = dir + "/disk.txt";
    ASSERT_TRUE(dusk::test::writeFile(onDisk, "from disk"));

    // No sources yet.
    EXPECT_EQ(dusk::loadResource("dusk-missing/none.txt"), nullptr);
    std::unique_ptr<DataBuffer> disk(dusk::loadResource(onDisk.c_str()));
    EXPECT_EQ(contents(disk.get()), "from disk");
    // A backslash name finds the file on disk by its forward-slash form; a
    // file whose own name holds the backslash is read as it is.
    std::string backslashed = onDisk;
    backslashed[dir.size()] = '\\';
    std::unique_ptr<DataBuffer> viaBackslash(dusk::loadResource(backslashed.c_str()));
    EXPECT_EQ(contents(viaBackslash.get()), "from disk");
#ifndef _WIN32
    // (A Windows file name cannot hold a backslash.)
    ASSERT_TRUE(dusk::test::writeFile(dir + "/odd\\name.txt", "odd"));
    mkdir((dir + "/odd").c_str(), 0755);
    ASSERT_TRUE(dusk::test::writeFile(dir + "/odd/name.txt", "slashed"));
    std::unique_ptr<DataBuffer> odd(dusk::loadResource((dir + "/odd\\name.txt").c_str()));
    EXPECT_EQ(contents(odd.get()), "odd");
#endif
    std::unique_ptr<DataBuffer> directory(dusk::loadResource(dir.c_str()));
    ASSERT_NE(directory, nullptr);
    EXPECT_FALSE(directory->isValid());

    // A source that is not valid is refused and deleted.
    bool destroyed = false;
    EXPECT_FALSE(dusk::addSource(
        new MapSource(std::map<std::string, std::string>{{"dusk-src/bad.txt", "x"}}, false, &destroyed)));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(dusk::loadResource("dusk-src/bad.txt"), nullptr);

    auto* a = new MapSource({{"dusk-src/both.txt", "from A"}, {onDisk, "A's copy"}, {dir, "A's dir"}});
    auto* b = new MapSource({{"dusk-src/both.txt", "from B"}, {"dusk-src/b.txt", "only B"}});
    ASSERT_TRUE(dusk::addSource(a));
    ASSERT_TRUE(dusk::addSource(b));

    struct Case {
        const char* name;
        const char* expected;  // null: no buffer at all
        int askedA, askedB;    // questions so far
    } cases[] = {
        {"dusk-src/both.txt", "from A", 1, 0}, {"dusk-src/b.txt", "only B", 2, 1}, {"dusk-src/none.txt", nullptr, 3, 2},
        {onDisk.c_str(), "from disk", 3, 2},  // the disk wins, no source is asked
        {dir.c_str(), "<not valid>", 3, 2},   // so does a directory
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataBuffer> got(dusk::loadResource(c.name));
        if (c.expected)
            EXPECT_EQ(contents(got.get()), c.expected) << c.name;
        else
            EXPECT_EQ(got, nullptr) << c.name;
        EXPECT_EQ(a->asked, c.askedA) << c.name;
        EXPECT_EQ(b->asked, c.askedB) << c.name;
    }

    // A folder answers every name: the search ends there, even when a later
    // source has the name.
    EXPECT_TRUE(dusk::addFolderSource("/nonexistent/duskline/folder"));
    ASSERT_TRUE(dusk::addSource(new MapSource(std::map<std::string, std::string>{{"dusk-src/late.txt", "too late"}})));
    std::unique_ptr<DataBuffer> late(dusk::loadResource("dusk-src/late.txt"));
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->isValid());
    std::unique_ptr<DataBuffer> stillA(dusk::loadResource("dusk-src/both.txt"));
    EXPECT_EQ(contents(stillA.get()), "from A");
}
