#include <gtest/gtest.h>

#include <functional>

#include "loaders/TgaLoader.h"
#include "LoaderTestSupport.h"
#include "TgaTestFile.h"

using dusk::Texture;
using dusk::TgaLoader;
using namespace dusk::test;

namespace {

// ---- Files built here ----

TgaFile colourMapped(int entryBits, const std::string& map, const std::string& pixels) {
    TgaFile f;
    f.mapType = 1, f.type = 1, f.entryBits = entryBits, f.depth = 8;
    f.mapLength = int(map.size()) / ((entryBits + 7) / 8);
    f.map = map, f.pixels = pixels, f.width = int(pixels.size());
    return f;
}

std::unique_ptr<Texture> load(const TgaFile& f) {
    TgaLoader loader;
    return loadBytes(loader, f.bytes());
}

TEST(TgaLoader, RejectsWhatItDoesNotRead) {
    TgaFile good;
    good.width = 2, good.height = 2, good.pixels = std::string(12, '\x40');
    ASSERT_NE(load(good), nullptr);

    struct Case {
        const char* what;
        std::function<void(TgaFile&)> change;
    };
    const Case cases[] = {
        {"image type 4", [](TgaFile& f) { f.type = 4; }},
        {"image type 0 (no image)", [](TgaFile& f) { f.type = 0; }},
        {"pixel depth 12", [](TgaFile& f) { f.depth = 12; }},
        {"width 0", [](TgaFile& f) { f.width = 0; }},
        {"height 0", [](TgaFile& f) { f.height = 0; }},
        {"data ends two bytes into the last pixel", [](TgaFile& f) { f.pixels.resize(f.pixels.size() - 1); }},
        {"run-length data ends at a packet header",
         [](TgaFile& f) {
             f.type = 10, f.pixels = bytesOf({0x81, 1, 2, 3});
         }},
        {"run-length data ends inside a pixel",
         [](TgaFile& f) {
             f.type = 10, f.pixels = bytesOf({0x83, 1, 2});
         }},
        {"colour map of 8-bit entries", [](TgaFile& f) { f = colourMapped(8, "\1\2", "\0\1"); }},
        {"colour-mapped 16-bit pixels",
         [](TgaFile& f) {
             f = colourMapped(24, "123", "\0\0");
             f.depth = 16;
         }},
        {"colour map cut off",
         [](TgaFile& f) {
             f = colourMapped(24, "123456", "\0\1");
             f.mapLength = 300;
         }},
    };
    for (const Case& c : cases) {
        TgaFile f = good;
        c.change(f);
        EXPECT_EQ(load(f), nullptr) << c.what;
    }
    TgaLoader loader;
    EXPECT_EQ(loadBytes(loader, good.bytes().substr(0, 17)), nullptr) << "header cut off";
}

// One row of each pixel format, and the texels it gives.
TEST(TgaLoader, DecodesEachPixelFormat) {
    struct Case {
        const char* what;
        TgaFile file;
        std::vector<std::vector<int>> texels;
    };
    auto direct = [](int type, int depth, const std::string& pixels) {
        TgaFile f;
        f.type = type, f.depth = depth, f.pixels = pixels;
        f.width = int(pixels.size()) / ((depth + 7) / 8);
        return f;
    };
    TgaFile withId = direct(2, 24, bytesOf({3, 2, 1}));
    withId.id = "12345";
    TgaFile unusedMap = direct(2, 24, bytesOf({3, 2, 1}));
    unusedMap.mapType = 1, unusedMap.mapLength = 2, unusedMap.entryBits = 24, unusedMap.map = "abcdef";
    TgaFile greyWithMap = direct(3, 8, bytesOf({77}));
    greyWithMap.mapType = 1, greyWithMap.mapLength = 1, greyWithMap.entryBits = 24, greyWithMap.map = "abc";
    // 300 entries: the first 256 are kept, all are passed over.
    std::string longMap;
    for (int i = 0; i < 300; ++i) longMap += bytesOf({i & 0xFF, 9, 99});

    const Case cases[] = {
        {"24 bits", direct(2, 24, bytesOf({3, 2, 1, 6, 5, 4})), {{1, 2, 3}, {4, 5, 6}}},
        {"32 bits", direct(2, 32, bytesOf({3, 2, 1, 4})), {{1, 2, 3, 4}}},
        // 5-5-5, widened as value * 255 / 31; the top bit has no effect.
        {"16 bits",
         direct(2, 16, bytesOf({0x00, 0x7C, 0x1F, 0x00, 0x00, 0xFC, 0xE0, 0x03, 0x21, 0x04})),
         {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {8, 8, 8}}},
        {"15 bits", direct(2, 15, bytesOf({0x00, 0x7C, 0xFF, 0xFF})), {{255, 0, 0}, {255, 255, 255}}},
        {"8-bit grey", direct(3, 8, bytesOf({0, 77, 255})), {{0, 0, 0}, {77, 77, 77}, {255, 255, 255}}},
        {"16-bit grey and alpha", direct(3, 16, bytesOf({77, 200, 5, 0})), {{77, 77, 77, 200}, {5, 5, 5, 0}}},
        {"grey that declares a colour map", greyWithMap, {{77, 77, 77}}},
        // An index past the stored entries reads zero.
        {"24-bit colour map",
         colourMapped(24, bytesOf({3, 2, 1, 6, 5, 4}), bytesOf({1, 0, 2})),
         {{4, 5, 6}, {1, 2, 3}, {0, 0, 0}}},
        {"32-bit colour map", colourMapped(32, bytesOf({3, 2, 1, 9}), bytesOf({0})), {{1, 2, 3, 9}}},
        {"16-bit colour map", colourMapped(16, bytesOf({0xE0, 0x83}), bytesOf({0})), {{0, 255, 0}}},
        {"colour map of 300 entries", colourMapped(24, longMap, bytesOf({255, 1})), {{99, 9, 255}, {99, 9, 1}}},
        {"image ID", withId, {{1, 2, 3}}},
        {"colour map of a true-colour image", unusedMap, {{1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Texture> t = load(c.file);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->getWidth(), int(c.texels.size()));
        EXPECT_EQ(t->getNumComponents(), int(c.texels[0].size()));
        for (size_t x = 0; x < c.texels.size(); ++x) EXPECT_EQ(texel(*t, int(x), 0), c.texels[x]) << "x = " << x;
    }
}

// Texture row 0 is the bottom of the picture: the first row in the file
// unless the descriptor's bit 5 says rows are stored top first.
TEST(TgaLoader, HonoursTheOriginBit) {
    struct Case {
        int type, descriptor;
        std::string pixels;
        const char* row0;
    };
    const Case cases[] = {
        {2, 0x00, bytesOf({0, 0, 10, 0, 0, 20}), "10"},
        {2, 0x20, bytesOf({0, 0, 10, 0, 0, 20}), "20"},
        {10, 0x00, bytesOf({0x01, 0, 0, 10, 0, 0, 20}), "10"},
        {10, 0x28, bytesOf({0x01, 0, 0, 10, 0, 0, 20}), "20"},  // alpha bits are ignored
        {2, 0x10, bytesOf({0, 0, 10, 0, 0, 20}), "10"},         // so is right-to-left
    };
    for (const Case& c : cases) {
        TgaFile f;
        f.type = c.type, f.descriptor = c.descriptor, f.height = 2, f.pixels = c.pixels;
        std::unique_ptr<Texture> t = load(f);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(rowCodes(*t, 0), c.row0) << "type " << c.type << ", descriptor " << c.descriptor;
    }
}

TEST(TgaLoader, RunLengthPacketsCrossRows) {
    // 118 raw grey pixels of 1, then 128 repeats of 2 (header 0xFF) starting
    // 10 pixels before the row end, then 10 raw pixels of 3.
    TgaFile f;
    f.type = 11, f.depth = 8, f.width = 128, f.height = 2;
    f.pixels = std::string(1, char(0x75)) + std::string(118, '\1') + bytesOf({0xFF, 2}) + std::string(1, char(0x09)) +
               std::string(10, '\3');
    std::unique_ptr<Texture> t = load(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(texel(*t, 117, 0)[0], 1);
    EXPECT_EQ(texel(*t, 118, 0)[0], 2);
    EXPECT_EQ(texel(*t, 127, 0)[0], 2);
    EXPECT_EQ(texel(*t, 117, 1)[0], 2);
    EXPECT_EQ(texel(*t, 118, 1)[0], 3);

    // Pixels left in the last packet are ignored.
    TgaFile tail;
    tail.type = 10, tail.width = 2, tail.pixels = bytesOf({0x85, 3, 2, 1});
    t = load(tail);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rowCodes(*t, 0), "1 1");
}

TEST(TgaLoader, TrueColourRunLengthMatchesPlainRowsAndNeedsEveryByte) {
    // A 5 x 3 picture, both origins, as plain rows and as packets that run
    // across row ends: a repeat of 7, raw runs of 4 and 3, a repeat of 1.
    for (int depth : {24, 32}) {
        const int bpp = depth / 8;
        std::string pixels;
        for (int i = 0; i < 15; ++i) {
            const int v = i < 7 ? 0 : i;  // the first 7 are the same pixel
            for (int c = 0; c < bpp; ++c) pixels += char(10 * v + c + 1);
        }
        auto run = [&](int first, int count, bool repeated) {
            std::string p(1, char((repeated ? 0x80 : 0) | (count - 1)));
            return p + pixels.substr(size_t(first * bpp), size_t((repeated ? 1 : count) * bpp));
        };
        const std::string packets = run(0, 7, true) + run(7, 4, false) + run(11, 3, false) + run(14, 1, true);
        for (int descriptor : {0, 0x20}) {
            TgaFile plain;
            plain.depth = depth, plain.descriptor = descriptor, plain.width = 5, plain.height = 3,
            plain.pixels = pixels;
            TgaFile rle = plain;
            rle.type = 10, rle.pixels = packets;
            std::unique_ptr<Texture> want = load(plain), got = load(rle);
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(got->getNumComponents(), bpp);
            EXPECT_EQ(0, std::memcmp(want->getData(), got->getData(), 15u * bpp)) << depth << " " << descriptor;
            EXPECT_EQ(texel(*got, 0, descriptor ? 2 : 0)[0], 3);  // blue and red swapped
            // Cut anywhere inside its pixel data, neither form decodes.
            for (size_t cut = 1; cut <= packets.size(); ++cut) {
                TgaFile shortRle = rle;
                shortRle.pixels = packets.substr(0, packets.size() - cut);
                EXPECT_EQ(load(shortRle), nullptr) << depth << " cut " << cut;
            }
            for (size_t cut = 1; cut <= pixels.size(); ++cut) {
                TgaFile shortPlain = plain;
                shortPlain.pixels = pixels.substr(0, pixels.size() - cut);
                EXPECT_EQ(load(shortPlain), nullptr) << depth << " cut " << cut;
            }
        }
    }
}

TEST(TgaLoader, LongTrueColourRowsOfShortAndLongPacketsMatchPlainRows) {
    // 150 x 9 pixels of 4 bytes: packets of every length from 1 to 128, runs
    // and raw packets in turns and in streaks, many running across row ends,
    // the last a run that goes past the last row (its rest ignored).
    const int width = 150, height = 9, total = width * height;
    std::string pixels, packets;
    uint32_t seed = 7;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return char(seed >> 24);
    };
    for (int i = 0; int(pixels.size()) < total * 4; ++i) {
        const int left = total - int(pixels.size()) / 4;
        const bool repeated = i % 5 == 1 || i % 5 == 3 || left <= 128;
        int count = (i * 37 + 11) % 128 + 1;
        if (i % 3 == 0) count = count % 9 + 1;
        if (!repeated && count > left) count = left;
        if (repeated && left <= 128) count = left + 5 > 128 ? 128 : left + 5;
        packets += char((repeated ? 0x80 : 0) | (count - 1));
        std::string pixel;
        for (int k = 0; k < count && int(pixels.size()) < total * 4; ++k) {
            if (!repeated || k == 0) {
                pixel.clear();
                for (int c = 0; c < 4; ++c) pixel += noise();
                if (!repeated || k == 0) packets += pixel;
            }
            pixels += pixel;
        }
    }
    for (int descriptor : {0x08, 0x28}) {
        TgaFile plain;
        plain.depth = 32, plain.descriptor = descriptor, plain.width = width, plain.height = height;
        plain.pixels = pixels;
        TgaFile rle = plain;
        rle.type = 10, rle.pixels = packets;
        std::unique_ptr<Texture> want = load(plain), got = load(rle);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(0, std::memcmp(want->getData(), got->getData(), size_t(total) * 4)) << descriptor;
        // Bytes after the data change nothing; the data cut short anywhere
        // (here every 7th length) does not decode.
        TgaFile longer = rle;
        longer.pixels += std::string(600, '\x55');
        std::unique_ptr<Texture> again = load(longer);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(0, std::memcmp(want->getData(), again->getData(), size_t(total) * 4)) << descriptor;
        for (size_t cut = 1; cut <= packets.size(); cut += 7) {
            TgaFile shortRle = rle;
            shortRle.pixels = packets.substr(0, packets.size() - cut);
            EXPECT_EQ(load(shortRle), nullptr) << "cut " << cut;
        }
    }
}

// Real files: every file of corpus/tga has its expected outcome and the hash of
// its pixels in tests/corpus/tga.tsv, checked by Corpus_plain_test and
// regenerated from Pillow and ImageMagick by tests/corpus/regenerate.py.

}  // namespace
