/*
 * Checks the extended TGA loader against the plain one, which serves as the reference: small files
 * are built in memory, loaded by both, and the right-to-left results compared with the plain
 * texture after its rows are reversed in the test itself. Malformed headers and short data must
 * yield no texture and a reason. A real file from the corpus is then cut at many lengths, using
 * the read position after a full load as the point where its pixel data ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "loaders/ExtendedTgaLoader.h"
#include "loaders/TgaLoader.h"
#include "LoaderTestSupport.h"
#include "TgaTestFile.h"
#include "core/FailureReason.h"

using dusk::ExtendedTgaLoader;
using dusk::Texture;
using dusk::TgaLoader;
using namespace dusk::test;

namespace {

// Bits 4 and 5 of the TGA image descriptor. With both clear, pixels are stored left to right and
// bottom row first, the order of the texture itself.
constexpr int kRightToLeft = 0x10, kTopFirst = 0x20;

// Builds a file in which an empty map means no colour map. The map length counts entries, not
// bytes: 9 bytes at 24 bits an entry make 9 / 3 = 3. The test for an empty map also keeps
// entryBits 0 out of the division, where (0 + 7) / 8 would be a divisor of 0.
std::string tgaBytes(int type, int width, int height, int depth, int descriptor, const std::string& map, int entryBits,
                     const std::string& pixels) {
    TgaFile f;
    f.mapType = map.empty() ? 0 : 1, f.type = type, f.entryBits = entryBits;
    f.mapLength = map.empty() ? 0 : int(map.size()) / ((entryBits + 7) / 8);
    f.width = width, f.height = height, f.depth = depth, f.descriptor = descriptor, f.map = map, f.pixels = pixels;
    return f.bytes();
}

// All components in storage order, widened to int so that a failed comparison prints numbers
// rather than characters.
std::vector<int> texelsOf(const Texture& t) {
    const size_t n = size_t(t.getWidth()) * t.getHeight() * t.getNumComponents();
    return std::vector<int>(t.getData(), t.getData() + n);
}

// The texture with the texels of each row in reverse order.
std::vector<int> mirrored(const Texture& t) {
    // Only x runs backwards; rows and the components within a texel keep their order, so the
    // result can be compared directly with texelsOf.
    std::vector<int> out;
    for (int y = 0; y < t.getHeight(); ++y)
        for (int x = t.getWidth() - 1; x >= 0; --x) {
            const std::vector<int> c = texel(t, x, y);
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

// A file that cannot be opened gives an empty string, which the caller notices when the full load
// fails.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExtendedTgaLoader, MirrorsRightToLeftPicturesIntoPlace) {
    // 3 x 2 pictures whose texels all differ, in each kind of file.
    const std::string grey = bytesOf({1, 2, 3, 4, 5, 6});
    const std::string rgb = bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    std::string rgba;
    for (int i = 1; i <= 24; ++i) rgba += char(i);
    const std::string map = bytesOf({10, 20, 30, 40, 50, 60, 70, 80, 90});
    struct Case {
        const char* what;
        int type, depth;
        std::string map;
        int entryBits;
        std::string pixels;
    };
    // The low seven bits of a packet's first byte are its pixel count less one, and the top bit
    // marks a run. So 0x83 is a run of 4 and 0x01 two raw pixels, together the 6 of a 3 x 2
    // picture; 0x05 is one raw packet of all 6.
    const Case cases[] = {
        {"grey", 3, 8, "", 0, grey},
        {"true colour", 2, 24, "", 0, rgb},
        {"true colour with alpha", 2, 32, "", 0, rgba},
        {"16-bit", 2, 16, "", 0, grey + grey},
        {"colour-mapped", 1, 8, map, 24, bytesOf({0, 1, 2, 2, 1, 0})},
        // A run across the row end, then raw pixels.
        {"run-length true colour", 10, 24, "", 0, bytesOf({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9})},
        {"run-length with alpha", 10, 32, "", 0, std::string(1, '\x05') + rgba},
        {"run-length grey", 11, 8, "", 0, bytesOf({0x05, 1, 2, 3, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        // Both row orders are tried so that mirroring the columns is seen not to disturb the order
        // of the rows.
        for (int top : {0, kTopFirst}) {
            SCOPED_TRACE(std::string(c.what) + (top ? ", top row first" : ""));
            TgaLoader plainLoader;
            ExtendedTgaLoader extendedLoader;
            auto plain = loadBytes(plainLoader, tgaBytes(c.type, 3, 2, c.depth, top, c.map, c.entryBits, c.pixels));
            ASSERT_TRUE(plain) << dusk::lastFailureReason();
            // Without the bit: exactly the plain loader's texture.
            auto same = loadBytes(extendedLoader, tgaBytes(c.type, 3, 2, c.depth, top, c.map, c.entryBits, c.pixels));
            ASSERT_TRUE(same);
            EXPECT_EQ(texelsOf(*same), texelsOf(*plain));
            // With it: the same rows, each reversed.
            int end = -1;
            const std::string rightToLeft =
                tgaBytes(c.type, 3, 2, c.depth, top | kRightToLeft, c.map, c.entryBits, c.pixels);
            auto flipped = loadBytes(extendedLoader, rightToLeft, &end);
            ASSERT_TRUE(flipped);
            EXPECT_EQ(flipped->getNumComponents(), plain->getNumComponents());
            EXPECT_EQ(texelsOf(*flipped), mirrored(*plain));
            // Reading must stop right behind the pixel data: for the colour-mapped case 18 header
            // bytes + 9 of map + 6 indices = 33.
            EXPECT_EQ(end, int(18 + c.map.size() + c.pixels.size()));
        }
    }
    // The first pixel stored, right to left and bottom row first, is the
    // bottom-right texel.
    ExtendedTgaLoader loader;
    auto t = loadBytes(loader, tgaBytes(2, 3, 2, 24, kRightToLeft, "", 0, rgb));
    ASSERT_TRUE(t);
    // Pixels are stored blue first, so the bytes 1, 2, 3 come back as 3, 2, 1. The third stored
    // pixel, 7, 8, 9, ends the bottom row at x = 0.
    EXPECT_EQ(texel(*t, 2, 0), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{9, 8, 7}));
}

TEST(ExtendedTgaLoader, RefusesWhatThePlainLoaderRefusesWithItsReason) {
    ExtendedTgaLoader loader;
    // In turn: an image type that is not known, a depth of 12 bits, 3 bytes of pixels where 2 x 1
    // texels need 6, and a header that ends after 3 bytes.
    for (const std::string& bytes :
         {tgaBytes(4, 1, 1, 24, kRightToLeft, "", 0, "abc"), tgaBytes(2, 1, 1, 12, kRightToLeft, "", 0, "abc"),
          tgaBytes(2, 2, 1, 24, kRightToLeft, "", 0, "abc"), std::string("\0\0\2", 3)}) {
        // Cleared each time, so a reason left by the previous file cannot pass for this one's.
        dusk::clearFailureReason();
        EXPECT_EQ(loadBytes(loader, bytes), nullptr);
        const std::string why = dusk::lastFailureReason();
        EXPECT_EQ(why.compare(0, 5, "TGA: "), 0) << why;
    }
}

// A real right-to-left file cut short before its pixel data ends (what
// follows it, the footer, is not read): at every byte of the first and last
// 4 KiB (header, first and last packets) and at every 97th byte between.
TEST(ExtendedTgaLoader, TruncationsOfARealFileAreRefused) {
    DUSK_REQUIRE_CORPUS();
    ExtendedTgaLoader loader;
    const char* const file = "pillow/rgb32rle_top_right.tga";
    const std::string whole = readWhole(corpusDir() + "/tga/" + file);
    int end = 0;
    ASSERT_TRUE(loadBytes(loader, whole, &end)) << file;
    // Keeps the first and last 4 KiB apart, with a stretch between them for the coarse steps.
    ASSERT_GT(end, 3 * 4096) << file;
    for (int n = 0; n < end; n += (n < 4096 || n >= end - 4096) ? 1 : 97)
        ASSERT_EQ(loadBytes(loader, whole.substr(0, size_t(n))), nullptr) << file << " cut at " << n;
    // Shows that exactly end bytes are enough, so the refusals above come from missing pixel data
    // and not from the missing footer.
    EXPECT_TRUE(loadBytes(loader, whole.substr(0, size_t(end)))) << file;
}

}  // namespace
