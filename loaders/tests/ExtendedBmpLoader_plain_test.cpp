/*
 * Tests the extended BMP loader on bitmaps built in memory and on real corpus files. Two small
 * builder structs hold header fields, masks, palette and pixels, and turn them into file bytes; a
 * test changes the fields it cares about and passes the bytes to load(), which gives a texture or
 * null plus a stored failure reason. Accepted files are checked texel by texel, refused ones by
 * the wording of their reason. The corpus tests then compare the loader with the plain one and cut
 * real files short at each length. The failure reason is shared state, so it has to be read before
 * the next load.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "loaders/BmpLoader.h"
#include "loaders/ExtendedBmpLoader.h"
#include "LoaderTestSupport.h"
#include "core/FailureReason.h"

using dusk::ExtendedBmpLoader;
using dusk::Texture;
using namespace dusk::test;

namespace {

// ---- Files built here ----

// A BMP with any of the info header sizes. The masks are written at offset
// 54: inside a later header (the fields there), after a 40-byte one (where
// bit fields put them). The palette, given as raw 4-byte entries (blue,
// green, red, reserved), follows; the pixels come right after it.
struct ExtBmp {
    uint32_t headerSize = 40;
    int width = 1;
    int height = 1;
    int bits = 24;
    uint32_t compression = 0;
    int planes = 1;
    // Zero stands for the full palette of the bit depth, so a 1-bit file then has two entries.
    uint32_t coloursUsed = 0;
    // In the order red, green, blue, alpha; with fewer than four, the later ones are absent or,
    // inside a longer header, zero.
    std::vector<uint32_t> masks;
    std::string palette;
    // Rows must come already padded to a multiple of 4 bytes, since bytes() adds no padding.
    std::string pixels;

    // Lays out the 14-byte file header, the info header, masks, palette and pixels in that order.
    // The first 40 bytes of the info header are written whatever headerSize says, so a value below
    // 40 changes only the size field and yields a file whose header contradicts its size.
    std::string bytes() const {
        std::string info;
        putLe32(info, headerSize);
        putLe32(info, uint32_t(width));
        // A negative height keeps its two's complement bits: -2 is written as 0xFFFFFFFE, which
        // marks a top-down file.
        putLe32(info, uint32_t(height));
        putLe16(info, unsigned(planes));
        putLe16(info, unsigned(bits));
        putLe32(info, compression);
        // Image size and the two resolutions stay zero.
        for (int i = 0; i < 3; ++i) putLe32(info, 0);
        putLe32(info, coloursUsed);
        putLe32(info, 0);
        std::string tail;
        for (uint32_t m : masks) putLe32(tail, m);
        if (headerSize > 40) {
            // The resize also cuts: a 52-byte header has room for 12 bytes, so a fourth mask would
            // be dropped here.
            tail.resize(headerSize - 40, '\0');  // masks, then colour space and the rest, zero
            info += tail;
            tail.clear();
        }
        // Counted from the start of the file. Three masks after a 40-byte header and no palette
        // give 14 + 40 + 12 = 66.
        const uint32_t offBits = uint32_t(14 + info.size() + tail.size() + palette.size());
        std::string s = "BM";
        putLe32(s, uint32_t(offBits + pixels.size()));
        putLe32(s, 0);
        putLe32(s, offBits);
        return s + info + tail + palette + pixels;
    }
};

// The reserved byte is deliberately not zero, so a loader that let it into a colour or took it for
// alpha would fail the texel comparisons.
std::string entry(int r, int g, int b) { return bytesOf({b, g, r, 0x5A}); }

std::unique_ptr<Texture> load(const std::string& bytes) {
    ExtendedBmpLoader loader;
    // Without this, a reason left by an earlier load could satisfy a check on this one.
    dusk::clearFailureReason();
    return loadBytes(loader, bytes);
}
std::unique_ptr<Texture> load(const ExtBmp& f) { return load(f.bytes()); }

// Binary mode keeps each byte as stored. A file that can't be opened gives an empty string, which
// the caller has to check for.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 52-byte header has room for three masks after the first 40 bytes, and a 56-byte one for a
// fourth.
const uint32_t kHeaderSizes[] = {40, 52, 56, 108, 124};

TEST(ExtendedBmpLoader, ReadsEveryInfoHeaderSize) {
    for (uint32_t size : kHeaderSizes) {
        SCOPED_TRACE(size);
        ExtBmp rgb;
        // Two pixels of 3 bytes, stored blue, green, red, make 6 bytes, and two zeros pad the row
        // to 8. The bytes 3, 2, 1 must come out as 1, 2, 3.
        rgb.headerSize = size, rgb.width = 2, rgb.pixels = bytesOf({3, 2, 1, 6, 5, 4, 0, 0});
        auto t = load(rgb);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(texel(*t, 1, 0), (std::vector<int>{4, 5, 6}));

        ExtBmp indexed;
        indexed.headerSize = size, indexed.width = 2, indexed.bits = 8;
        // Red equals the entry's index, so the red of a texel tells which index was read.
        for (int i = 0; i < 256; ++i) indexed.palette += entry(i, 100, 200);
        indexed.pixels = bytesOf({7, 9, 0, 0});
        t = load(indexed);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{7, 100, 200}));
        EXPECT_EQ(texel(*t, 1, 0), (std::vector<int>{9, 100, 200}));

        // RLE8 as BmpLoader reads it: a run of two, end of line, end of bitmap.
        indexed.compression = 1, indexed.pixels = bytesOf({2, 5, 0, 0, 0, 1});
        t = load(indexed);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(rowCodes(*t, 0), "5 5");
    }
}

// Each case is a single pixel whose expected texel has three values when no alpha is to be read
// and four when it is.
TEST(ExtendedBmpLoader, HonoursBitFieldMasks) {
    struct Case {
        const char* what;
        uint32_t headerSize;
        int bits;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::string pixel;
        std::vector<int> texel;
    };
    // A masked value is scaled to 0..255 by its mask's largest value and the fraction is dropped:
    // green 32 of 63 gives 129.5, so 129, and blue 1 of 31 gives 8. In 0x8F30 the 4-bit fields are
    // alpha 8, red 15, green 3 and blue 0, each times 17: 136, 255, 51 and 0.
    const Case cases[] = {
        {"5-6-5", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, le16((31u << 11) | (32u << 5) | 1u), {255, 129, 8}},
        {"5-5-5 without bit fields", 40, 16, 0, {}, le16((31u << 10) | (16u << 5)), {255, 131, 0}},
        {"4-4-4-4 in a 56-byte header", 56, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}, le16(0x8F30), {255, 51, 0, 136}},
        {"4-4-4-4 as alpha bit fields", 40, 16, 6, {0xF00, 0xF0, 0xF, 0xF000}, le16(0x8F30), {255, 51, 0, 136}},
        {"one bit each", 40, 16, 3, {0x1, 0x2, 0x4}, le16(5), {255, 0, 255}},
        {"8-8-8-8 in a 108-byte header",
         108,
         32,
         3,
         {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
         le32(0x11223344),
         {0x11, 0x22, 0x33, 0x44}},
        {"no alpha mask in a 124-byte header",
         124,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0},
         le32(0xAA112233),
         {0x11, 0x22, 0x33}},
        {"three masks in a 52-byte header", 52, 32, 3, {0xFF, 0xFF00, 0xFF0000}, le32(0xAA112233), {0x33, 0x22, 0x11}},
        {"10-10-10-2",
         124,
         32,
         3,
         {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
         le32((2u << 30) | (1023u << 20) | (512u << 10)),
         {255, 127, 0, 170}},
        {"a 32-bit mask", 40, 32, 3, {0xFFFFFFFF, 0, 0}, le32(0x80000000), {127, 0, 0}},
        {"32 bits without bit fields: opaque", 40, 32, 0, {}, bytesOf({0x33, 0x22, 0x11, 0x00}), {0x11, 0x22, 0x33}},
        {"32 bits without bit fields, masks in the header unused",
         124,
         32,
         0,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         bytesOf({0x33, 0x22, 0x11, 0x80}),
         {0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtBmp f;
        f.headerSize = c.headerSize, f.bits = c.bits, f.compression = c.compression, f.masks = c.masks;
        f.pixels = c.pixel;
        // Pads the one-pixel row to 4 bytes: a 16-bit pixel grows from 2 to 4, a 32-bit one stays
        // as it is.
        f.pixels.resize((f.pixels.size() + 3) / 4 * 4, '\0');
        auto t = load(f);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(t->getNumComponents(), int(c.texel.size()));
        // The format has to agree with the component count: 0x1908 for four, 0x1907 for three.
        EXPECT_EQ(t->getFormat(), c.texel.size() == 4 ? 0x1908 : 0x1907);
        EXPECT_EQ(texel(*t, 0, 0), c.texel);
    }
}

TEST(ExtendedBmpLoader, OneBitPicturesUseTheirPalette) {
    // The palette starts right after the header, so at offset 54 for the first size and 138 for
    // the second.
    for (uint32_t size : {40u, 124u}) {
        ExtBmp f;
        f.headerSize = size, f.bits = 1, f.width = 3, f.height = 2;
        f.palette = entry(10, 20, 30) + entry(200, 100, 50);
        // The highest bit is the leftmost pixel: 0xA0 is 1010 0000, and the three pixels take its
        // first three bits. Each row fills 4 bytes.
        f.pixels = bytesOf({0xA0, 0, 0, 0, 0x40, 0, 0, 0});  // rows 1 0 1 and 0 1 0
        auto t = load(f);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(t->getNumComponents(), 3);
        EXPECT_EQ(rowCodes(*t, 0), "200 10 200");
        EXPECT_EQ(rowCodes(*t, 1), "10 200 10");
    }
    // One colour used: the palette ends there, and index 1 is black.
    ExtBmp one;
    one.bits = 1, one.width = 2, one.coloursUsed = 1;
    one.palette = entry(10, 20, 30);
    // The top bits of 0x40 are 0 and 1, so the second pixel asks for the entry that isn't there.
    one.pixels = bytesOf({0x40, 0, 0, 0});
    auto t = load(one);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(texel(*t, 1, 0), (std::vector<int>{0, 0, 0}));
}

TEST(ExtendedBmpLoader, TopDownRowsAndPadding) {
    // 3 x 2 pixels of 16 bits: 6 bytes a row, padded to 8.
    for (int height : {2, -2}) {
        ExtBmp f;
        f.bits = 16, f.compression = 3, f.masks = {0xF800, 0x07E0, 0x001F}, f.width = 3, f.height = height;
        // The last le16(0) is the padding; without it the second row would start 2 bytes early.
        const std::string redRow = le16(0xF800) + le16(0xF800) + le16(0xF800) + le16(0);
        const std::string blueRow = le16(0x001F) + le16(0x001F) + le16(0x001F) + le16(0);
        f.pixels = redRow + blueRow;
        auto t = load(f);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        const std::vector<int> red{255, 0, 0}, blue{0, 0, 255};
        // Texture row 0 is the bottom of the picture: the first file row
        // for a bottom-up file, the last for a top-down one.
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(texel(*t, x, 0), height > 0 ? red : blue) << height;
            EXPECT_EQ(texel(*t, x, 1), height > 0 ? blue : red) << height;
        }
    }
}

// Each case makes one change to a file that loads, then looks for a piece of the expected reason,
// so the rest of the wording may vary.
TEST(ExtendedBmpLoader, RefusesWithAReasonNamingTheFile) {
    ExtBmp good;
    good.bits = 16, good.compression = 3, good.masks = {0xF800, 0x07E0, 0x001F}, good.pixels = std::string(4, '\1');
    // If the unchanged file were refused, the refusals below would prove nothing about the
    // changes.
    ASSERT_TRUE(load(good));
    struct Case {
        const char* what;
        std::function<void(ExtBmp&)> change;
        const char* reason;
    };
    // The mask cases work on bits: 0x0660 sets bits 5, 6, 9 and 10 and leaves 7 and 8 clear,
    // 0x0FE0 shares bit 11 with red's 0xF800, and 0x1F0000 starts at bit 16 of a 16-bit pixel.
    const Case cases[] = {
        {"OS/2 1.x header", [](ExtBmp& f) { f.headerSize = 12; }, "OS/2 1.x"},
        {"OS/2 2.x header", [](ExtBmp& f) { f.headerSize = 64; }, "OS/2 2.x"},
        {"short OS/2 2.x header", [](ExtBmp& f) { f.headerSize = 16; }, "OS/2 2.x"},
        {"unknown header size", [](ExtBmp& f) { f.headerSize = 66; }, "66-byte header"},
        {"embedded JPEG", [](ExtBmp& f) { f.headerSize = 124, f.bits = 0, f.compression = 4; }, "embedded JPEG"},
        {"embedded PNG", [](ExtBmp& f) { f.headerSize = 124, f.bits = 0, f.compression = 5; }, "embedded PNG"},
        {"unknown compression", [](ExtBmp& f) { f.compression = 7; }, "compression 7"},
        {"bit fields of 24 bits", [](ExtBmp& f) { f.bits = 24; }, "bit fields with 24 bits"},
        {"bit fields of 8 bits", [](ExtBmp& f) { f.bits = 8; }, "bit fields with 8 bits"},
        {"RLE8 of 16 bits", [](ExtBmp& f) { f.compression = 1; }, "compression 1 with 16 bits"},
        {"a mask with a gap", [](ExtBmp& f) { f.masks[1] = 0x0660; }, "green mask 0x00000660 is not one run"},
        {"overlapping masks", [](ExtBmp& f) { f.masks[1] = 0x0FE0; }, "overlap"},
        {"no colour",
         [](ExtBmp& f) {
             f.masks = {0, 0, 0};
         },
         "no colour"},
        {"a mask past 16 bits", [](ExtBmp& f) { f.masks[0] = 0x1F0000; }, "past the 16 bits"},
        {"two planes", [](ExtBmp& f) { f.planes = 2; }, "2 planes"},
        {"zero width", [](ExtBmp& f) { f.width = 0; }, "width of 0"},
        {"not BM", [](ExtBmp& f) { f.headerSize = 0; }, nullptr},
    };
    for (const Case& c : cases) {
        ExtBmp f = good;
        c.change(f);
        std::string bytes = f.bytes();
        // A null reason marks the case that spoils the signature. Its header size is wrong too,
        // yet the reason must name "BM", so the signature has to be checked first.
        if (!c.reason) bytes[0] = 'X';
        EXPECT_EQ(load(bytes), nullptr) << c.what;
        EXPECT_NE(dusk::lastFailureReason().find(c.reason ? c.reason : "\"BM\""), std::string::npos)
            << c.what << ": " << dusk::lastFailureReason();
    }
    // The masks themselves cut off.
    std::string bytes = good.bytes();
    // The masks take bytes 54 to 65, so 60 bytes end in the middle of the second one.
    EXPECT_EQ(load(bytes.substr(0, 60)), nullptr);
    EXPECT_NE(dusk::lastFailureReason().find("bit-field masks"), std::string::npos) << dusk::lastFailureReason();
}

// Every corpus file that BmpLoader reads and that is neither 1-bit nor
// 32-bit decodes to the same bytes through the extended loader.
TEST(ExtendedBmpLoader, ReadsThePlainLoadersFilesAsItDoes) {
    DUSK_REQUIRE_CORPUS();
    const std::string dir = corpusDir() + "/bmp";
    int compared = 0;
    for (const char* file :
         {"bmpsuite/g/pal4.bmp", "bmpsuite/g/pal4rle.bmp", "bmpsuite/g/pal8.bmp", "bmpsuite/g/pal8rle.bmp",
          "bmpsuite/g/pal8topdown.bmp", "bmpsuite/g/rgb24.bmp", "bmpsuite/q/pal2.bmp", "bmpsuite/q/pal4rletrns.bmp",
          "bmpsuite/b/badrle.bmp", "bmpsuite/b/pal8badindex.bmp", "pillow/hopper_rle8_row_overflow.bmp",
          "pillow/mmap_error.bmp", "bmpsuite/b/rletopdown.bmp", "bmpsuite/b/shortfile.bmp"}) {
        dusk::BmpLoader plainLoader;
        ExtendedBmpLoader extendedLoader;
        auto plain = loadFile(plainLoader, dir + "/" + file);
        // Copied now because the extended load below may replace the stored reason.
        const std::string plainReason = dusk::lastFailureReason();
        auto extended = loadFile(extendedLoader, dir + "/" + file);
        // Both loaders must agree on refusal as well, and then give the same reason.
        ASSERT_EQ(bool(plain), bool(extended)) << file;
        if (!plain) {
            EXPECT_EQ(dusk::lastFailureReason(), plainReason) << file;
            continue;
        }
        ASSERT_EQ(extended->getNumComponents(), plain->getNumComponents()) << file;
        // The dimensions come from the plain texture alone, so a differing width or height would
        // show only through the bytes.
        const size_t size = size_t(plain->getWidth()) * plain->getHeight() * plain->getNumComponents();
        EXPECT_EQ(std::memcmp(plain->getData(), extended->getData(), size), 0) << file;
        ++compared;
    }
    // Of the 14 files, 12 must load and two be refused by both; without the count, two loaders
    // that refused everything would pass.
    EXPECT_EQ(compared, 12);
}

// Real files of every kind the plain loader does not read the same way, cut
// short anywhere in their headers, masks, palette or pixels.
TEST(ExtendedBmpLoader, EveryTruncationOfARealFileIsRefused) {
    DUSK_REQUIRE_CORPUS();
    for (const char* file :
         {"bmpsuite/g/pal1bg.bmp", "bmpsuite/g/pal8v5.bmp", "bmpsuite/q/rgb16-231.bmp", "bmpsuite/q/rgba32abf.bmp",
          "bmpsuite/q/rgba32h56.bmp", "bmpsuite/g/rgb32.bmp", "pillow/hopper_rle8_grayscale.bmp"}) {
        const std::string whole = readWhole(corpusDir() + "/bmp/" + file);
        ASSERT_FALSE(whole.empty()) << file;
        // The whole file must load first, or the refusals of its prefixes would mean nothing.
        ASSERT_TRUE(load(whole)) << file << ": " << dusk::lastFailureReason();
        // Starts with the empty file and ends one byte short of the whole, so a file fits this
        // list only if the loader needs its very last byte.
        for (size_t n = 0; n < whole.size(); ++n)
            ASSERT_EQ(load(whole.substr(0, n)), nullptr) << file << " cut at " << n;
    }
}

// An OS/2 1.x bitmap (12-byte header) of 4-bit indices, 3 x 2, the pixels
// right after the palette's 3-byte entries unless offBits says otherwise.
struct CoreBmp {
    int width = 3, height = 2, planes = 1, bits = 4;
    std::string palette = bytesOf({0, 0, 255, 0, 255, 0});  // blue, green (blue, green, red each)
    // Three 4-bit indices take 2 bytes, padded to 4, high half first: 0x01 0x20 holds 0, 1, 2 and
    // 0x10 0x20 holds 1, 0, 2.
    std::string pixels = bytesOf({0x01, 0x20, 0, 0, 0x10, 0x20, 0, 0});
    // Negative means computed from the palette's length; other values are written as given, even
    // wrong ones.
    int offBits = -1;

    std::string bytes() const {
        std::string info;
        putLe32(info, 12);
        putLe16(info, unsigned(width));
        putLe16(info, unsigned(height));
        putLe16(info, unsigned(planes));
        putLe16(info, unsigned(bits));
        // The headers take 14 + 12 = 26 bytes, so the default palette of 6 bytes puts the pixels
        // at 32. That leaves room for two 3-byte entries, though 4-bit indices could address 16.
        const uint32_t at = offBits >= 0 ? uint32_t(offBits) : uint32_t(26 + palette.size());
        std::string s = "BM";
        putLe32(s, uint32_t(26 + palette.size() + pixels.size()));
        putLe32(s, 0);
        putLe32(s, at);
        return s + info + palette + pixels;
    }
};

// The palette ends where the pixels start: index 2 lies past the two entries
// and reads black. Row 0 of the texture is the file's first (bottom) row.
TEST(ExtendedBmpLoader, Os2CoreBitmapsReadTheirShortPalette) {
    std::unique_ptr<Texture> t = load(CoreBmp().bytes());
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getNumComponents(), 3);
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    EXPECT_EQ(texel(*t, 0, 0), red);
    EXPECT_EQ(texel(*t, 1, 0), green);
    EXPECT_EQ(texel(*t, 2, 0), black);
    EXPECT_EQ(texel(*t, 0, 1), green);
    EXPECT_EQ(texel(*t, 1, 1), red);
    EXPECT_EQ(texel(*t, 2, 1), black);
}

TEST(ExtendedBmpLoader, Os2CoreBitmapsRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(CoreBmp&)> change;
        dusk::FailureKind kind;
        const char* reason;
    };
    // The kind separates a valid file the loader doesn't handle, such as 16 bits, from one that
    // contradicts itself. Offset 20 lies before the header's end at 26. With height 3 the pixels
    // still hold two rows, so the data runs out in row 2, counted from 0.
    const Case cases[] = {
        {"16 bits", [](CoreBmp& f) { f.bits = 16; }, dusk::FailureKind::Unsupported, "OS/2 1.x bitmap of 16 bits"},
        {"two planes", [](CoreBmp& f) { f.planes = 2; }, dusk::FailureKind::Damaged, "2 planes"},
        {"zero height", [](CoreBmp& f) { f.height = 0; }, dusk::FailureKind::Damaged, "height of 0"},
        {"pixels in the header", [](CoreBmp& f) { f.offBits = 20; }, dusk::FailureKind::Damaged,
         "inside the 12-byte header"},
        {"rows past the end", [](CoreBmp& f) { f.height = 3; }, dusk::FailureKind::Damaged, "ends in row 2 of 3"},
    };
    for (const Case& c : cases) {
        CoreBmp f;
        c.change(f);
        EXPECT_EQ(load(f.bytes()), nullptr) << c.what;
        EXPECT_EQ(dusk::lastFailure().kind, c.kind) << c.what;
        EXPECT_NE(dusk::lastFailureReason().find(c.reason), std::string::npos)
            << c.what << ": " << dusk::lastFailureReason();
    }
}

}  // namespace
