// Labels: threads
#include "texture/BatchLoad.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarFileSystem.h"
#include "resources/Resources.h"
#include "resources/ZipFileSystem.h"
#include "support/ByteWriter.h"
#include "loaders/tests/ImageReference.h"
#include "support/TestPaths.h"
#include "texture/LoadImage.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

using dusk::LoadedImage;
using dusk::Texture;
using dusk::test::putLe16;
using dusk::test::putLe32;

namespace {

const std::vector<std::string> kImageExtensions = {".bmp", ".dds", ".jpg", ".jpeg", ".png", ".tga"};

// A ZIP archive of stored entries.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Local headers and entry bytes go straight into out, while the central directory records
    // gather in directory, because they are appended in one piece after the last entry.
    std::string out, directory;
    for (const auto& [name, bytes] : entries) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        const uint32_t size = uint32_t(bytes.size()), nameLength = uint32_t(name.size());
        // Taken before the local header is written, since the directory record must point at the
        // header's first byte. The first entry gets 0, the second 30 plus the first one's name
        // length and byte count.
        const uint32_t offset = uint32_t(out.size());
        // The local header is 30 bytes before the name. Method 0 means stored, so the compressed
        // and uncompressed sizes are the same number and the CRC is that of the bytes as they lie
        // in the archive.
        putLe32(out, 0x04034b50);
        putLe16(out, 20), putLe16(out, 0), putLe16(out, 0), putLe32(out, 0);
        putLe32(out, crc), putLe32(out, size), putLe32(out, size);
        putLe16(out, nameLength), putLe16(out, 0);
        out += name + bytes;
        // The directory record repeats the CRC, the sizes and the name length of the local header,
        // so a change to one has to be made in the other. It ends with the offset taken above.
        putLe32(directory, 0x02014b50);
        putLe16(directory, 20), putLe16(directory, 20), putLe16(directory, 0), putLe16(directory, 0);
        putLe32(directory, 0), putLe32(directory, crc), putLe32(directory, size), putLe32(directory, size);
        putLe16(directory, nameLength), putLe16(directory, 0), putLe16(directory, 0);
        putLe16(directory, 0), putLe16(directory, 0), putLe32(directory, 0), putLe32(directory, offset);
        directory += name;
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    out += directory;
    // The end record gives the entry count twice, for this disk and for the whole archive, then
    // the size of the directory and where it starts.
    putLe32(out, 0x06054b50), putLe16(out, 0), putLe16(out, 0);
    putLe16(out, uint32_t(entries.size())), putLe16(out, uint32_t(entries.size()));
    putLe32(out, uint32_t(directory.size())), putLe32(out, directoryOffset), putLe16(out, 0);
    return out;
}

// The names of the mixed set: every image of the corpus, entries of a ZIP
// source (one damaged), and the failures loadImage knows (a missing file, an
// empty one, no extension, an extension no loader serves).
const std::vector<std::string>& mixedNames() {
    // Built on the first call and kept: later calls return the same vector, so an index means the
    // same name everywhere and the ZIP sources are not added a second time.
    static std::vector<std::string> names;
    if (!names.empty()) return names;
    const std::string corpus = dusk::test::corpusDir();
    std::vector<std::string> files;
    for (const char* kind : {"bmp", "dds", "jpeg", "png", "tga"})
        for (const std::string& f : dusk::test::filesUnder(corpus + "/" + kind, kImageExtensions)) files.push_back(f);
    names = files;

    const std::string scratch = dusk::test::scratchDir();
    std::string jpeg, png, bmp;
    dusk::test::readFile(corpus + "/jpeg/pillow/hopper.jpg", jpeg);
    dusk::test::readFile(corpus + "/png/pillow/hopper.png", png);
    // The bmp folder is listed first, so files.front() comes from it as long as it holds an image.
    // With no files at all bmp stays empty and its entry has no bytes.
    if (!files.empty()) dusk::test::readFile(files.front(), bmp);
    std::string damaged = storedZip({{"batch/ok.jpg", jpeg}, {"batch/ok.png", png}, {"batch/first.bmp", bmp}});
    // The first entry's last byte flipped: its CRC no longer holds.
    const size_t at = 30 + std::strlen("batch/ok.jpg") + jpeg.size() - 1;
    // The index is 30 header bytes, 12 name characters and the data length, less one: for 1000
    // bytes of JPEG it is 1041. With an empty JPEG it would fall on the name's last character,
    // hence the test. The recorded CRC and sizes stay as they were.
    if (!jpeg.empty()) damaged[at] = char(damaged[at] ^ 0x5A);
    dusk::test::writeFile(scratch + "/batch-bad.zip", damaged);
    dusk::test::writeFile(scratch + "/batch.zip",
                          storedZip({{"batch/ok.jpg", jpeg}, {"batch/ok.png", png}, {"batch/first.bmp", bmp}}));
    // Both archives hold the same three entry names; they differ in the one flipped byte of
    // batch/ok.jpg.
    dusk::addZipSource((scratch + "/batch-bad.zip").c_str());
    dusk::addZipSource((scratch + "/batch.zip").c_str());
    // The second name differs from its stored entry in letter case, and batch/none.png is in
    // neither archive. Whatever loadImage makes of them, the batch must make the same.
    for (const char* entry : {"batch/ok.jpg", "BATCH/OK.PNG", "batch/first.bmp", "batch/none.png"})
        names.push_back(entry);

    dusk::test::writeFile(scratch + "/empty.png", "");
    dusk::test::writeFile(scratch + "/words.xyz", "no loader serves these words");
    names.push_back(scratch + "/missing.jpg");
    names.push_back(scratch + "/empty.png");
    names.push_back(scratch + "/words.xyz");
    names.push_back(scratch + "/no-extension");
    return names;
}

// One reference result. It owns its image, which has to stay alive for the pixel comparison at
// each thread count.
struct Single {
    std::unique_ptr<Texture> image;
    std::string reason;
    std::string messages;
};

// What loadImage gives for each name called one by one on this thread, with
// what it printed on the real standard error.
const std::vector<Single>& singleResults() {
    // Kept like the names, and in their order: results[i] belongs to mixedNames()[i].
    static std::vector<Single> results;
    if (!results.empty()) return results;
    for (const std::string& name : mixedNames()) {
        Single single;
        single.messages = dusk::test::standardErrorOf([&] { single.image.reset(dusk::loadImage(name.c_str())); });
        // Read right after the load and on the same thread, because the reason is kept per thread
        // and the next load replaces it.
        single.reason = dusk::lastFailureReason();
        results.push_back(std::move(single));
    }
    return results;
}

// The length of the data to compare. Uncompressed pixels count one byte per component with no row
// padding, so a 2 x 1 image of one component has 2 bytes. The sides are widened before multiplying
// so that the product is not formed in int.
size_t imageBytes(const Texture& t) {
    if (t.isCompressed()) return size_t(static_cast<const dusk::CompressedTexture&>(t).getSize());
    return size_t(t.getWidth()) * size_t(t.getHeight()) * size_t(t.getNumComponents());
}

// The ASSERT lines leave this helper but not the calling test, so after one bad name the loop
// still goes on to the next.
void expectSame(const Single& want, const LoadedImage& got, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got.failureReason, want.reason);
    EXPECT_EQ(got.messages, want.messages);
    ASSERT_EQ(got.image != nullptr, want.image != nullptr);
    // The assertion above has shown that both sides agree, so here both images are null and the
    // reason and messages were all there was to compare.
    if (!want.image) return;
    const Texture& a = *want.image;
    const Texture& b = *got.image;
    EXPECT_EQ(b.getWidth(), a.getWidth());
    EXPECT_EQ(b.getHeight(), a.getHeight());
    EXPECT_EQ(b.getNumComponents(), a.getNumComponents());
    EXPECT_EQ(b.getFormat(), a.getFormat());
    EXPECT_EQ(b.isCompressed(), a.isCompressed());
    ASSERT_EQ(imageBytes(b), imageBytes(a));
    if (a.isCompressed()) {
        EXPECT_EQ(static_cast<const dusk::CompressedTexture&>(b).getLevels(),
                  static_cast<const dusk::CompressedTexture&>(a).getLevels());
    }
    EXPECT_TRUE(std::memcmp(a.getData(), b.getData(), imageBytes(a)) == 0) << "the pixels differ";
}

// The reference loads run one by one before any batch starts; each thread count is then held to
// that same set, both as one printed text and name by name.
TEST(BatchLoad, GivesWhatLoadImageGivesFileForFileAtEveryThreadCount) {
    DUSK_REQUIRE_CORPUS();
    const std::vector<std::string>& names = mixedNames();
    const std::vector<Single>& singles = singleResults();
    std::string allSingleMessages;
    size_t failures = 0;
    for (const Single& s : singles) {
        allSingleMessages += s.messages;
        failures += s.image ? 0 : 1;
    }
    // The set holds successes, refusals and libpng's and libjpeg's own words.
    ASSERT_GT(failures, 20u);
    // Keeps the comparison from passing on a corpus that has shrunk: 230 names with 25 failures
    // leave 205 images and go on, while 215 names with 25 leave 190 and stop here.
    ASSERT_GT(names.size() - failures, 200u);
    // These four texts show that the captures caught what libpng, libjpeg and the library itself
    // print. Without them, equal messages could just mean that nothing was captured on either
    // side.
    ASSERT_NE(allSingleMessages.find("libpng error: "), std::string::npos);
    ASSERT_NE(allSingleMessages.find("libpng warning: "), std::string::npos);
    ASSERT_NE(allSingleMessages.find("Premature end of JPEG file\n"), std::string::npos);
    ASSERT_NE(allSingleMessages.find("Cannot load \""), std::string::npos);

    // Zero is held to the same results as the positive counts, so a caller may pass it in place of
    // a number of threads.
    for (int threads : {1, 3, 8, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::vector<LoadedImage> batch;
        const std::string printed = dusk::test::standardErrorOf([&] { batch = dusk::loadImages(names, threads); });
        // Each name's messages, whole and in the order of the names.
        EXPECT_EQ(printed, allSingleMessages);
        // An ASSERT, because the loop below indexes batch with the positions of names.
        ASSERT_EQ(batch.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) expectSame(singles[i], batch[i], names[i]);
    }
}

// A loader that records how many of its loads run at once, and waits a
// little in each so that they overlap.
class CountingLoader : public dusk::TextureLoader {
public:
    Texture* load(dusk::DataBuffer&) override {
        // The increment returns the count with this load included, so a load that runs alone sees
        // 1.
        const int now = ++running;
        // Raises peak to now unless it is already as high. A failed exchange puts the current peak
        // into seen: with now 3 and seen 2, if another thread has just stored 4, seen becomes 4
        // and the loop ends without lowering it.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // The wait has to lie between the increment and the decrement, or loads this short might
        // never be counted as overlapping.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dusk::printMessage("counted\n");
        --running;
        return new Texture(2, 1, 1);
    }
    // Atomic because the one registered loader is called from several worker threads at once.
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
};

// The callback records the order and builds the expected output as results arrive, and both are
// compared after the batch has ended. The loader's counter shows how many loads overlapped.
TEST(BatchLoad, DeliversInOrderWithinItsWindowOnTheCallingThread) {
    static CountingLoader* loader = new CountingLoader;  // the registry keeps it
    ASSERT_TRUE(dusk::registerLoader("batchcount", loader));
    const std::string scratch = dusk::test::scratchDir();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(scratch + "/count" + std::to_string(i) + ".batchcount");
        dusk::test::writeFile(names.back(), "x");
    }
    // Every fifth one is missing: its message comes in its place.
    for (size_t i = 0; i < names.size(); i += 5) unlink(names[i].c_str());

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<size_t> order;
    std::string expected;
    const std::string printed = dusk::test::standardErrorOf([&] {
        dusk::forEachLoadedImage(names, 4, [&](size_t i, LoadedImage& result) {
            // Being called on this thread is also what lets the callback change order and expected
            // without a lock.
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
            // The unlinked files are 0, 5, 10 and so on up to 35, so 8 of the 40 results have no
            // image and 32 have one.
            EXPECT_EQ(result.image == nullptr, i % 5 == 0) << i;
            // The reason is kept per thread and the load ran on a worker, so the batch has to set
            // it on the calling thread before it hands over each result.
            EXPECT_EQ(dusk::lastFailureReason(), result.failureReason) << i;
            // Messages of every earlier name are out, this one's included.
            expected += i % 5 == 0 ? "Cannot load \"" + names[i] + "\"\n" : std::string("counted\n");
            // Holding the caller back: the workers must stop at the window.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    std::vector<size_t> want(names.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = i;
    // Equality with 0 to 39 rules out a skipped or repeated result as well as a wrong order.
    EXPECT_EQ(order, want);
    EXPECT_EQ(printed, expected);
    EXPECT_GE(loader->peak.load(), 2) << "the loads never overlapped";
    // Four threads were asked for, so a fifth load at the same time would mean that the count is
    // not respected.
    EXPECT_LE(loader->peak.load(), 4);
    // For four threads the bound is 256 MiB, which is 268435456 bytes.
    EXPECT_EQ(dusk::batchBytesAhead(4), size_t(256) << 20);
}

TEST(BatchLoad, MessagesGoToTheCapturesOfTheirOwnThread) {
    std::string outer, inner;
    std::string printed = dusk::test::standardErrorOf([&] {
        dusk::MessageCapture a;
        dusk::printMessage("one %d\n", 1);
        {
            // While b exists it takes this thread's messages in place of a, which is why "two" is
            // missing from outer. Once b ends, a receives them again.
            dusk::MessageCapture b;
            dusk::printMessage("two\n");
            // This thread has no capture of its own, so its message passes both a and b and
            // reaches standard error.
            std::thread other([] { dusk::printMessage("elsewhere\n"); });
            other.join();
            // Taken before the scope closes, since b and its text end there.
            inner = b.take();
        }
        dusk::printMessage("three\n");
        outer = a.text();
    });
    EXPECT_EQ(outer, "one 1\nthree\n");
    EXPECT_EQ(inner, "two\n");
    EXPECT_EQ(printed, "elsewhere\n");
    // A message of 3000 characters must come out whole, not cut to the size of some formatting
    // buffer.
    EXPECT_EQ(dusk::test::standardErrorOf([] { dusk::printMessage("%s", std::string(3000, 'x').c_str()); }),
              std::string(3000, 'x'));
}

// A consumer that throws: the exception reaches the caller once the workers
// have ended (a worker left running would end the process).
TEST(BatchLoad, AThrowingConsumerEndsTheBatch) {
    DUSK_REQUIRE_CORPUS();
    const std::vector<std::string> names(50, dusk::test::corpusDir() + "/png/pillow/hopper.png");
    size_t seen = 0;
    bool caught = false;
    try {
        dusk::forEachLoadedImage(names, 4, [&](size_t i, LoadedImage&) {
            // Set before the throw, so deliveries 0 to 3 leave 4 here; one more call after the
            // exception would make it 5.
            seen = i + 1;
            if (i == 3) throw std::runtime_error("enough");
        });
    } catch (const std::runtime_error&) {
        caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(seen, 4u);
}

TEST(BatchLoad, AnEmptyBatchDoesNothing) {
    EXPECT_TRUE(dusk::loadImages({}, 4).empty());
    EXPECT_GE(dusk::batchThreadsDefault(), 1);
}

// One ZIP and one RAR source, each read by several threads at once: every
// read gives the entry's bytes.
TEST(BatchLoad, ArchiveSourcesServeManyThreadsAtOnce) {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    dusk::ZipFileSystem* zip = nullptr;
    dusk::RarFileSystem rar(corpus + "/rar/rar4/test_read_format_rar_compress_best.rar");
    zip = new dusk::ZipFileSystem(corpus + "/zip/libarchive/test_read_format_zip_high_compression.zip");
    std::unique_ptr<dusk::ZipFileSystem> zipOwner(zip);
    ASSERT_TRUE(zip->isValid());
    ASSERT_TRUE(rar.isValid());
    // The source is borrowed: rar and zipOwner own the file systems and must outlive the threads
    // that read through these pointers.
    struct Entry {
        dusk::FileSystem* source;
        std::string name;
        size_t size;
        std::string bytes;
    };
    std::vector<Entry> entries = {{zip, "char.bin", 262304, {}},
                                  {&rar, "LibarchiveAddingTest.html", 20111, {}},
                                  {&rar, "testdir/LibarchiveAddingTest.html", 20111, {}}};
    // The reference bytes are read on this thread before the others start. They are copied because
    // the buffer is freed at the end of each pass.
    for (Entry& e : entries) {
        std::unique_ptr<dusk::DataBuffer> b(e.source->openFile(e.name));
        ASSERT_TRUE(b && b->isValid()) << e.name;
        ASSERT_EQ(size_t(b->getLength()), e.size) << e.name;
        e.bytes.assign(reinterpret_cast<const char*>(b->currentPtr()), e.size);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                // Each thread starts one entry further on: thread 0 reads entries 0, 1, 2, 0, 1, 2
                // and thread 1 reads 1, 2, 0, 1, 2, 0. Both archives are thus in use together, and
                // each entry is read 12 times in all.
                const Entry& e = entries[size_t(t + i) % entries.size()];
                std::unique_ptr<dusk::DataBuffer> b(e.source->openFile(e.name));
                // The length is compared first, so memcmp never reads past a shorter buffer.
                // Mismatches are counted in an atomic and checked once the threads have ended.
                if (!b || size_t(b->getLength()) != e.size || std::memcmp(b->currentPtr(), e.bytes.data(), e.size) != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Loads, lookups and additions of sources side by side: each thread's reason
// stays its own.
TEST(BatchLoad, ThreadsKeepTheirOwnReasonsWhileSourcesAreAdded) {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    const std::string good = corpus + "/png/pillow/hopper.png";
    const std::string missing = dusk::test::scratchDir() + "/nowhere.png";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Captures belong to one thread, so each thread needs its own to keep the missing
            // file's messages off standard error.
            dusk::MessageCapture quiet;
            for (int i = 0; i < 20; ++i) {
                // Neighbouring threads take opposite turns: at i = 0 thread 0 loads the missing
                // file and thread 1 the good one. A reason shared between threads would therefore
                // show up as a mismatch.
                const bool fail = (i + t) % 2 == 0;
                std::unique_ptr<Texture> image(dusk::loadImage((fail ? missing : good).c_str()));
                // Both halves must hold: a failed load has no image and leaves a reason, and a
                // good one has an image and leaves the reason empty, even right after a failure on
                // the same thread.
                if ((image == nullptr) != fail || dusk::lastFailureReason().empty() != !fail) ++wrong;
            }
        });
    }
    // Runs on the main thread while the loads are under way, so the list of sources can grow
    // during their lookups. The join must come after it.
    for (int i = 0; i < 10; ++i)
        dusk::addFolderSource((dusk::test::scratchDir() + "/folder" + std::to_string(i)).c_str());
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
