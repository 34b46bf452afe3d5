// Labels: threads
// The batch's schedule: the largest files start first, the results still come
// back in the order of the names (or each once, as made), and the decoded
// bytes held ahead of the caller stay within the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "resources/DataBuffer.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/BatchLoad.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

using dusk::BatchOptions;
using dusk::BatchOrder;
using dusk::LoadedImage;
using dusk::Texture;

namespace {

// A loader for files of a known size: each gives an image of one row as wide
// as the file, so that its decoded bytes are the file's size, the size the
// batch expects of a file whose header it does not know. It records the
// order the loads start in and the bytes started and not yet handed over.
class SizedLoader : public dusk::TextureLoader {
public:
    Texture* load(dusk::DataBuffer& buffer) override {
        const int size = int(buffer.getLength());
        {
            std::lock_guard<std::mutex> lock(guard);
            started.push_back(size);
            held += size_t(size);
            // Within the bound, or alone where the one image is larger. The
            // batch makes room as it hands an image over, a moment before the
            // consumer below counts it gone: that image, one of those made
            // and not yet counted, is not the batch's any more.
            const size_t handing = madeNotCounted.empty() ? 0 : size_t(*madeNotCounted.rbegin());
            if (held - handing > std::max(bound, size_t(size))) ++overBound;
            peak = std::max(peak, held);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        {
            std::lock_guard<std::mutex> lock(guard);
            madeNotCounted.insert(size);
        }
        return new Texture(size, 1, 1);
    }
    // The consumer's side: the image is handed over.
    void handedOver(const Texture& t) {
        std::lock_guard<std::mutex> lock(guard);
        held -= size_t(t.getWidth());
        madeNotCounted.erase(madeNotCounted.find(t.getWidth()));
    }
    void reset(size_t newBound) {
        std::lock_guard<std::mutex> lock(guard);
        started.clear();
        madeNotCounted.clear();
        held = peak = 0;
        overBound = 0;
        bound = newBound;
    }

    std::mutex guard;
    std::vector<int> started;
    std::multiset<int> madeNotCounted;
    size_t held = 0, peak = 0, bound = 0;
    int overBound = 0;
};

SizedLoader& sizedLoader() {
    static SizedLoader* loader = [] {
        auto* made = new SizedLoader;  // the registry keeps it
        EXPECT_TRUE(dusk::registerLoader("sized", made));
        return made;
    }();
    return *loader;
}

// Files of these sizes, named in the order given; none starts like an image
// header the batch reads.
std::vector<std::string> sizedFiles(const std::string& stem, const std::vector<int>& sizes) {
    std::vector<std::string> names;
    for (size_t i = 0; i < sizes.size(); ++i) {
        names.push_back(dusk::test::scratchDir() + "/" + stem + std::to_string(i) + ".sized");
        dusk::test::writeFile(names.back(), std::string(size_t(sizes[i]), 'z'));
    }
    return names;
}

// Every result on its own name: the image is as wide as the name's file.
struct Delivery {
    std::vector<size_t> order;
    int wrong = 0;
};

Delivery runSized(const std::vector<std::string>& names, const std::vector<int>& sizes, const BatchOptions& options) {
    Delivery d;
    dusk::forEachLoadedImage(names, options, [&](size_t i, LoadedImage& result) {
        d.order.push_back(i);
        if (!result.image || result.image->getWidth() != sizes[i]) {
            ++d.wrong;
            return;
        }
        sizedLoader().handedOver(*result.image);
        // The caller is slower than the workers, which must then wait for room.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    return d;
}

std::vector<size_t> identity(size_t n) {
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), size_t(0));
    return v;
}

const std::vector<int> kMixedSizes = {100, 5000, 300, 9000, 700, 2000, 50, 8000, 8000, 1200, 4000, 600};

TEST(BatchSchedule, TheLargestStartFirstAndTheNamesKeepTheirOrder) {
    const std::vector<std::string> names = sizedFiles("order", kMixedSizes);
    std::vector<int> largestFirst = kMixedSizes;
    std::stable_sort(largestFirst.begin(), largestFirst.end(), std::greater<int>());
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        sizedLoader().reset(size_t(1) << 30);
        BatchOptions options;
        options.threads = threads;
        const Delivery d = runSized(names, kMixedSizes, options);
        EXPECT_EQ(d.wrong, 0);
        EXPECT_EQ(d.order, identity(names.size()));
        // One worker starts them strictly by size (several take them in that
        // order too, but record them in an order of their own).
        if (threads == 1) {
            EXPECT_EQ(sizedLoader().started, largestFirst);
        }
    }
}

TEST(BatchSchedule, AsMadeHandsEveryIndexOnce) {
    std::vector<int> sizes;
    for (int i = 0; i < 60; ++i) sizes.push_back(100 + (i * 37) % 900);
    const std::vector<std::string> names = sizedFiles("made", sizes);
    for (int threads : {1, 4, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        sizedLoader().reset(size_t(1) << 30);
        BatchOptions options;
        options.threads = threads;
        options.order = BatchOrder::Completion;
        const Delivery d = runSized(names, sizes, options);
        EXPECT_EQ(d.wrong, 0);
        std::vector<size_t> sorted = d.order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, identity(names.size()));
        if (threads == 1) {
            // One worker: handed over in the order they were made, largest first.
            for (size_t k = 1; k < d.order.size(); ++k) EXPECT_GE(sizes[d.order[k - 1]], sizes[d.order[k]]) << k;
        }
    }
}

TEST(BatchSchedule, TheBytesHeldAheadStayWithinTheBound) {
    // A bound of 20000 bytes; one file alone is larger and must still load.
    std::vector<int> sizes;
    for (int i = 0; i < 40; ++i) sizes.push_back(1000 + (i * 613) % 8000);
    sizes[17] = 30000;
    const std::vector<std::string> names = sizedFiles("bound", sizes);
    const size_t bound = 20000;
    for (BatchOrder order : {BatchOrder::Names, BatchOrder::Completion}) {
        for (int threads : {2, 8}) {
            SCOPED_TRACE(std::string(order == BatchOrder::Names ? "names" : "as made") + ", threads " +
                         std::to_string(threads));
            sizedLoader().reset(bound);
            BatchOptions options;
            options.threads = threads;
            options.order = order;
            options.bytesAhead = bound;
            const Delivery d = runSized(names, sizes, options);
            EXPECT_EQ(d.wrong, 0);
            EXPECT_EQ(d.order.size(), names.size());
            EXPECT_EQ(sizedLoader().overBound, 0) << "peak " << sizedLoader().peak;
            // The bound left room for several at once.
            EXPECT_GT(sizedLoader().peak, 9000u);
        }
    }
}

// A loader of large pictures, each filled with the byte its file holds.
class FilledLoader : public dusk::TextureLoader {
public:
    Texture* load(dusk::DataBuffer& buffer) override {
        const uint8_t fill = buffer.currentPtr()[0];
        auto* t = new Texture(kSide, kSide / 2, 4);
        if (t->getData()) std::memset(t->getData(), fill, kBytes);
        return t;
    }
    // 32 MiB a picture: large enough for the batch to use its block again.
    static constexpr int kSide = 4096;
    static constexpr size_t kBytes = size_t(kSide) * (kSide / 2) * 4;
};

// The consumer keeps every third picture and deletes the others as it goes,
// which gives their blocks back to the batch: the pictures kept must each
// hold a block of their own, their bytes untouched by the later ones.
TEST(BatchSchedule, BlocksGivenBackNeverServeTwoLivePictures) {
    static FilledLoader* loader = new FilledLoader;  // the registry keeps it
    ASSERT_TRUE(dusk::registerLoader("filled", loader));
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) {
        names.push_back(dusk::test::scratchDir() + "/filled" + std::to_string(i) + ".filled");
        dusk::test::writeFile(names.back(), std::string(1, char('a' + i)));
    }
    for (BatchOrder order : {BatchOrder::Names, BatchOrder::Completion}) {
        SCOPED_TRACE(order == BatchOrder::Names ? "names" : "as made");
        std::vector<std::unique_ptr<Texture>> kept(names.size());
        BatchOptions options;
        options.threads = 4;
        options.order = order;
        dusk::forEachLoadedImage(names, options, [&](size_t i, LoadedImage& result) {
            ASSERT_TRUE(result.image && result.image->getData()) << i;
            if (i % 3 == 0) kept[i] = std::move(result.image);
            // The others are deleted when this returns.
        });
        std::vector<const uint8_t*> blocks;
        for (size_t i = 0; i < names.size(); i += 3) {
            ASSERT_TRUE(kept[i]) << i;
            const uint8_t* data = kept[i]->getData();
            blocks.push_back(data);
            const uint8_t fill = uint8_t('a' + i);
            size_t wrong = 0;
            for (size_t at = 0; at < FilledLoader::kBytes; at += 4093) wrong += data[at] != fill;
            wrong += data[FilledLoader::kBytes - 1] != fill;
            EXPECT_EQ(wrong, 0u) << i;
        }
        std::sort(blocks.begin(), blocks.end());
        EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
    }
}

// The decoded size the batch expects, from the first bytes of each kind of
// file; a header it does not know gives the file's size.
TEST(BatchSchedule, ExpectedDecodedBytesFromTheHeaders) {
    using dusk::test::putLe16;
    using dusk::test::putLe32;
    auto be = [](std::string& s, uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    be(png, 13, 4), png += "IHDR", be(png, 300, 4), be(png, 200, 4), png += "\x08\x06", png += std::string(20, '\0');
    std::string paletted = png;
    paletted[25] = 3;
    // Past the loaders' limits: refused at once, so it weighs what its file does.
    std::string huge = png;
    huge[17] = huge[21] = '\x7F';
    // Large segments before the frame header, as camera files carry.
    std::string jpeg("\xFF\xD8", 2);
    for (int segment = 0; segment < 2; ++segment)
        jpeg += "\xFF\xE1", be(jpeg, 60000, 2), jpeg += std::string(60000 - 2, 'e');
    jpeg += "\xFF\xC2", be(jpeg, 17, 2), jpeg += '\x08', be(jpeg, 480, 2), be(jpeg, 640, 2), jpeg += '\x03';
    jpeg += std::string(12, '\0');
    std::string grey("\xFF\xD8\xFF\xC0", 4);
    be(grey, 11, 2), grey += '\x08', be(grey, 10, 2), be(grey, 20, 2), grey += '\x01', grey += std::string(8, '\0');
    std::string bmp = "BM";
    putLe32(bmp, 0), putLe32(bmp, 0), putLe32(bmp, 54), putLe32(bmp, 40);
    putLe32(bmp, 64), putLe32(bmp, uint32_t(-32)), putLe16(bmp, 1), putLe16(bmp, 32);
    bmp += std::string(24, '\0');
    std::string tga("\0\0\x0a", 3);
    tga += std::string(9, '\0'), putLe16(tga, 50), putLe16(tga, 40), tga += "\x18\x00", tga += std::string(10, '\0');
    const std::string other(1234, 'q');
    struct Case {
        const char* name;
        const std::string* bytes;
        size_t want;
    } cases[] = {
        {"rgba.png", &png, 300 * 200 * 4}, {"palette.png", &paletted, 300 * 200 * 3},
        {"huge.png", &huge, huge.size()},  {"late.jpg", &jpeg, 640 * 480 * 3},
        {"grey.jpg", &grey, 20 * 10 * 1},  {"topdown.bmp", &bmp, 64 * 32 * 4},
        {"rle.tga", &tga, 50 * 40 * 3},    {"other.dds", &other, 1234},
    };
    const std::string scratch = dusk::test::scratchDir();
    for (const Case& c : cases) {
        dusk::test::writeFile(scratch + "/" + c.name, *c.bytes);
        EXPECT_EQ(dusk::expectedDecodedBytes(scratch + "/" + c.name), c.want) << c.name;
    }
    EXPECT_EQ(dusk::expectedDecodedBytes(scratch + "/not-there.png"), 0u);
    EXPECT_EQ(dusk::expectedDecodedBytes(scratch), 0u);
}

}  // namespace
