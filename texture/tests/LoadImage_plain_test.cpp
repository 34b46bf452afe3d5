/*
 * Checks loadImage from path to texture: which loader the extension selects, whether the bytes
 * come from disk or from a registered source, and exactly what standard error receives. A stub
 * loader and an in-memory source are registered once for the suite, and they record what they were
 * given or asked. The tests call loadImage through a helper that redirects standard error to a
 * file, then compare the texture, the text and those records. The built-in decoders run on small
 * pictures composed here, whose colours are known in advance. Loaders, source and records are
 * shared, so tests reset them or compare differences.
 */
#include "texture/LoadImage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/ConsoleMessages.h"
#include "resources/DataBuffer.h"
#include "resources/Resources.h"
#include "support/ByteWriter.h"
#include "support/JpegWriter.h"
#include "support/Platform.h"
#include "support/TestPaths.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

using dusk::DataBuffer;
using dusk::Texture;

namespace {

// Decodes a file whose bytes are "W H": a W x H image of one component,
// recording what it was given. Anything else fails.
class SizeLoader : public dusk::TextureLoader {
public:
    Texture* load(DataBuffer& buffer) override {
        ++calls;
        position = buffer.getPosition();
        length = buffer.getLength();
        // The buffer's bytes need not end in a zero, which sscanf requires, so they are copied
        // into a string first. Text after the two numbers is ignored: "5 7 and more" gives a 5 x 7
        // image.
        std::string text(reinterpret_cast<const char*>(buffer.currentPtr()), static_cast<size_t>(length));
        int w = 0, h = 0;
        if (std::sscanf(text.c_str(), "%d %d", &w, &h) != 2) return nullptr;
        return new Texture(w, h, 1);
    }
    int calls = 0;
    // -1 stands for a loader that has not run, a value no real position or length takes.
    int position = -1;
    int length = -1;
};

// A source that serves names from memory and records which names it was asked.
class SpySource : public dusk::FileSystem {
public:
    explicit SpySource(std::map<std::string, std::string> files) : files(std::move(files)) {}
    bool isValid() const override { return true; }
    DataBuffer* openFile(const std::string& name) override {
        // Noted before the lookup, so names the source does not hold are recorded too.
        asked.insert(name);
        auto it = files.find(name);
        if (it == files.end()) return nullptr;
        // The extra byte keeps the request above zero for an empty file, where malloc(0) may
        // return null. The length passed on is still the true size, 0 in that case.
        void* block = std::malloc(it->second.size() + 1);
        std::memcpy(block, it->second.data(), it->second.size());
        return new DataBuffer(block, static_cast<int>(it->second.size()));
    }
    // Grows over the whole suite and is not cleared, so the tests look for particular names and
    // not for a total.
    std::set<std::string> asked;

private:
    std::map<std::string, std::string> files;
};

// Runs loadImage(path) with standard error sent to a file; returns the result
// and what was written there.
std::unique_ptr<Texture> loadCapturingErrors(const char* path, std::string& errors) {
    std::string capture = dusk::test::scratchDir() + "/stderr.txt";
    // Pushes out text that is already buffered, so that it goes to the real standard error and not
    // into the capture.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, because dup2 below replaces
    // descriptor 2. Working on descriptors also catches what C libraries such as libjpeg write.
    int saved = dup(2);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
    std::unique_ptr<Texture> result(dusk::loadImage(path));
    // Has to come before descriptor 2 is restored, or text still buffered would miss the capture
    // file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    errors.clear();
    dusk::test::readFile(capture, errors);
    return result;
}

// Small files of one colour in the built-in formats.
using dusk::test::putLe16;
using dusk::test::putLe32;

// A 24-bit BMP with a 40-byte info header; rows bottom first, padded to 4 bytes.
std::string bmpOfColour(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    // Rounds the row up to a multiple of four: width 3 gives 9 bytes, then (9 + 3) & ~3 = 12;
    // width 1 gives 3, then 4.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    std::string out = "BM";
    // The pixels start after a 14-byte file header and the 40-byte info header, hence 54. A 3 x 2
    // picture comes to 54 + 2 * 12 = 78 bytes.
    putLe32(out, 54 + pixels);
    putLe32(out, 0);
    putLe32(out, 54);  // pixels' offset
    putLe32(out, 40);
    putLe32(out, static_cast<uint32_t>(width));
    putLe32(out, static_cast<uint32_t>(height));
    putLe16(out, 1);   // planes
    putLe16(out, 24);  // bits per pixel
    putLe32(out, 0);   // no compression
    putLe32(out, pixels);
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = 0; y < height; ++y) {
        std::string row;
        // BMP stores blue first, so the arguments go in reverse order.
        for (int x = 0; x < width; ++x) row += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

// An uncompressed 24-bit TGA, rows bottom first.
std::string tgaOfColour(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    std::string out(12, '\0');
    // Type 2 is uncompressed true colour. The zeros around it say that there is no identification
    // text and no colour map, so the pixels follow directly after the 18-byte header.
    out[2] = 2;
    putLe16(out, static_cast<uint32_t>(width));
    putLe16(out, static_cast<uint32_t>(height));
    // 24 bits per pixel, then a descriptor of 0, which means no alpha bits and a bottom-left
    // origin.
    out += {24, 0};
    for (int i = 0; i < width * height; ++i) out += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    return out;
}

// A baseline JPEG of one colour, written by libjpeg.
std::string jpegOfColour(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    return dusk::test::jpegOf(width, height, [&](int, unsigned char* row) {
        for (int x = 0; x < width; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    });
}

// The registry keeps the address of a loader, so these live as long as the program. There are two
// so that each key has its own.
SizeLoader sizeLoader, folderKeyLoader;
SpySource* spy = nullptr;

class LoadImage : public ::testing::Test {
protected:
    // Runs once for the suite and not before each test: a second registration under the same key
    // is refused, so the assertions would fail from the second test on.
    static void SetUpTestSuite() {
        ASSERT_TRUE(dusk::registerLoader("SIZE", &sizeLoader));
        // The key is what follows the last dot of the path, even when that dot is in a folder
        // name: "textures.old/served" asks for "old/served".
        ASSERT_TRUE(dusk::registerLoader("old/served", &folderKeyLoader));
        // Names are matched exactly here, while loader keys ignore case. That is why FOUR.SIZE
        // needs an entry of its own although both files reach the loader registered as "SIZE".
        spy = new SpySource({
            {"img/four.size", "4 2"},
            {"img/FOUR.SIZE", "4 2"},
            {"img/bad.size", "not a size"},
            {"img/empty.size", ""},
            {"img/none.xyz", "4 2"},
            {"img/ends.", "4 2"},
            {"textures.old/readme", "4 2"},
            {"textures.old/served", "3 3"},
        });
        ASSERT_TRUE(dusk::addSource(spy));
    }
};

}  // namespace

TEST_F(LoadImage, ResultsAndMessages) {
    // The two sides of the length limit: an extension of 126 characters is still looked for and
    // reported as not loadable, one of 127 gives null without a message or a lookup.
    std::string ext126(126, 'e'), ext127(127, 'e');
    std::string path126 = "img/long." + ext126, path127 = "img/long." + ext127;
    struct Case {
        std::string path;
        int width;            // 0: null result
        std::string message;  // exactly what standard error gets
        bool looked;          // whether a source was asked for the path
    } cases[] = {
        {"img/four.size", 4, "", true},
        {"img/FOUR.SIZE", 4, "", true},
        {"textures.old/served", 3, "", true},  // key old/served
        {"img/bad.size", 0, "No loader for img/bad.size !!!\n", true},
        {"img/none.xyz", 0, "No loader for img/none.xyz !!!\n", true},
        {"img/ends.", 0, "No loader for img/ends. !!!\n", true},
        {"textures.old/readme", 0, "No loader for textures.old/readme !!!\n", true},
        {"img/missing.size", 0, "Cannot load \"img/missing.size\"\n", true},
        {"img/empty.size", 0, "Cannot load \"img/empty.size\"\n", true},
        {path126, 0, "Cannot load \"" + path126 + "\"\n", true},
        {path127, 0, "", false},
        {"img/nodot", 0, "", false},
    };
    // The table also fixes the order of steps. The file is opened before a loader is chosen, so
    // img/none.xyz is asked for although nothing handles it. A loader that returns null, as for
    // img/bad.size, gives the same line as having none. An empty file counts as one that cannot be
    // loaded.
    for (const Case& c : cases) {
        std::string errors;
        std::unique_ptr<Texture> t = loadCapturingErrors(c.path.c_str(), errors);
        if (c.width) {
            ASSERT_NE(t, nullptr) << c.path;
            EXPECT_EQ(t->getWidth(), c.width) << c.path;
        } else {
            EXPECT_EQ(t, nullptr) << c.path;
        }
        EXPECT_EQ(errors, c.message) << c.path;
        EXPECT_EQ(spy->asked.count(c.path), c.looked ? 1u : 0u) << c.path;
    }
}

TEST_F(LoadImage, LoaderGetsTheWholeFileFromDiskAtItsStart) {
    std::string path = dusk::test::scratchDir() + "/disk.Size";
    ASSERT_TRUE(dusk::test::writeFile(path, "5 7 and more"));
    // The loader is shared with the other tests, so values from an earlier load are wiped before
    // this one is checked.
    sizeLoader.position = sizeLoader.length = -1;
    std::string errors;
    std::unique_ptr<Texture> t = loadCapturingErrors(path.c_str(), errors);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), 5);
    EXPECT_EQ(t->getHeight(), 7);
    EXPECT_EQ(sizeLoader.position, 0);
    // All 12 characters of "5 7 and more", not just the part that sscanf uses.
    EXPECT_EQ(sizeLoader.length, 12);
    EXPECT_EQ(errors, "");
    // A file found on disk is served without asking the registered source.
    EXPECT_EQ(spy->asked.count(path), 0u);
}

TEST_F(LoadImage, BuiltInDecodersByExtension) {
    std::string dir = dusk::test::scratchDir() + "/Textures";
    mkdir(dir.c_str(), 0755);
    // The first path below goes through sub/.., which the system resolves only if sub exists. Its
    // extra dots also check that the extension starts at the last one.
    mkdir((dusk::test::scratchDir() + "/sub").c_str(), 0755);
    ASSERT_TRUE(dusk::test::writeFile(dir + "/oak.bmp", bmpOfColour(3, 2, 200, 100, 50)));
    ASSERT_TRUE(dusk::test::writeFile(dir + "/photo.JPEG", jpegOfColour(3, 2, 200, 100, 50)));
    ASSERT_TRUE(dusk::test::writeFile(dir + "/pic.tga", tgaOfColour(3, 2, 200, 100, 50)));
    // The colour comes through each decoder (the JPEG's within its loss).
    struct Case {
        const char* name;
        int tolerance;
    } cases[] = {{"/sub/../Textures/oak.bmp", 0}, {"/Textures/photo.JPEG", 4}, {"/Textures/pic.tga", 0}};
    for (const Case& c : cases) {
        const char* name = c.name;
        std::string path = dusk::test::scratchDir() + name;
        std::string errors;
        std::unique_ptr<Texture> t = loadCapturingErrors(path.c_str(), errors);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->getWidth(), 3) << name;
        EXPECT_EQ(t->getHeight(), 2) << name;
        EXPECT_EQ(errors, "") << name;
        ASSERT_EQ(t->getNumComponents(), 3) << name;
        const unsigned char* px = t->getData();
        const int want[3] = {200, 100, 50};
        // The bytes must be RGB with no row padding. Byte 9 opens the second row and has to be 200
        // (9 % 3 = 0); had the BMP's three padding bytes been kept, it would be 0.
        for (int i = 0; i < 3 * 3 * 2; ++i) EXPECT_NEAR(px[i], want[i % 3], c.tolerance) << name << " byte " << i;
    }
}

// libjpeg's own line names the file it concerns, and a file cut short, which
// still decodes (its missing part filled in), is counted as missing data.
TEST_F(LoadImage, CodecLinesNameTheirFile) {
    const std::string whole = jpegOfColour(64, 64, 200, 100, 50);
    const std::string path = dusk::test::scratchDir() + "/cut.jpg";
    // Dropping 8 bytes removes the two-byte end marker and the last six bytes before it, so the
    // decoder runs out of input while most of the picture is intact.
    ASSERT_TRUE(dusk::test::writeFile(path, whole.substr(0, whole.size() - 8)));
    // The counter covers the whole process, so the test compares against its value at this point
    // and not against zero.
    const unsigned long before = dusk::missingDataLines();
    std::string errors;
    std::unique_ptr<Texture> t = loadCapturingErrors(path.c_str(), errors);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(errors, path + ": Premature end of JPEG file\n");
    EXPECT_EQ(dusk::missingDataLines(), before + 1);

    const std::string wholePath = dusk::test::scratchDir() + "/whole.jpg";
    ASSERT_TRUE(dusk::test::writeFile(wholePath, whole));
    t = loadCapturingErrors(wholePath.c_str(), errors);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(errors, "");
    // Still one more than at the start: the complete file added nothing to the count.
    EXPECT_EQ(dusk::missingDataLines(), before + 1);
}
