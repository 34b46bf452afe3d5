#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "loaders/BmpLoader.h"
#include "LoaderTestSupport.h"

using dusk::BmpLoader;
using dusk::Texture;
using namespace dusk::test;

namespace {

// ---- Files built here ----

// A BMP with the 40-byte info header. Palette entries are given as red, green,
// blue and padded with zeros to 1 << bits entries; their reserved byte is
// written non-zero, to show that it is dropped.
struct BmpFile {
    int width = 1;
    int height = 1;
    int bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    int planes = 1;
    std::vector<std::vector<int>> palette;
    std::string pixels;
    int storedEntries = -1;  // entries written, when fewer than 1 << bits

    std::string bytes() const {
        std::string pal;
        const int entries = storedEntries >= 0 ? storedEntries : bits <= 8 ? (1 << bits) : 0;
        for (int i = 0; bits <= 8 && i < entries; ++i) {
            const std::vector<int> rgb = i < int(palette.size()) ? palette[size_t(i)] : std::vector<int>{0, 0, 0};
            pal += bytesOf({rgb[2], rgb[1], rgb[0], 0x5A});
        }
        std::string s = "BM";
        putLe32(s, uint32_t(54 + pal.size() + pixels.size()));
        putLe32(s, 0);
        putLe32(s, uint32_t(54 + pal.size()));
        putLe32(s, headerSize);
        putLe32(s, uint32_t(width));
        putLe32(s, uint32_t(height));
        putLe16(s, unsigned(planes));
        putLe16(s, unsigned(bits));
        putLe32(s, compression);
        for (int i = 0; i < 5; ++i) putLe32(s, 0);
        return s + pal + pixels;
    }
};

// Entry i is (i, 100, 200): a texel's red value names the index it came from.
std::vector<std::vector<int>> countingPalette(int entries) {
    std::vector<std::vector<int>> p;
    for (int i = 0; i < entries; ++i) p.push_back({i, 100, 200});
    return p;
}

std::unique_ptr<Texture> load(const BmpFile& f) {
    BmpLoader loader;
    return loadBytes(loader, f.bytes());
}

static_assert(std::has_virtual_destructor_v<dusk::TextureLoader>);

TEST(BmpLoader, RejectsWhatItDoesNotRead) {
    BmpFile good;
    good.width = 2, good.height = 2, good.pixels = std::string(16, '\x40');
    ASSERT_NE(load(good), nullptr);

    struct Case {
        const char* what;
        std::function<void(BmpFile&)> change;
    };
    const Case cases[] = {
        {"108-byte header", [](BmpFile& f) { f.headerSize = 108; }},
        {"124-byte header", [](BmpFile& f) { f.headerSize = 124; }},
        {"12-byte header", [](BmpFile& f) { f.headerSize = 12; }},
        {"two planes", [](BmpFile& f) { f.planes = 2; }},
        {"16 bits", [](BmpFile& f) { f.bits = 16; }},
        {"bit fields", [](BmpFile& f) { f.compression = 3; }},
        {"embedded JPEG", [](BmpFile& f) { f.compression = 4; }},
        {"RLE8 on a 24-bit image", [](BmpFile& f) { f.compression = 1; }},
        {"RLE8 on a 4-bit image", [](BmpFile& f) { f.bits = 4, f.compression = 1; }},
        {"RLE4 on an 8-bit image", [](BmpFile& f) { f.bits = 8, f.compression = 2; }},
        {"width 0", [](BmpFile& f) { f.width = 0; }},
        {"negative width", [](BmpFile& f) { f.width = -2; }},
        {"height 0", [](BmpFile& f) { f.height = 0; }},
        {"most negative height", [](BmpFile& f) { f.height = INT32_MIN; }},
        {"top-down RLE8",
         [](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.height = -2, f.pixels = bytesOf({0, 1});
         }},
        // 2^31 bytes of texture: never allocated, even for a stream that could fill it.
        {"texture over 2 GiB",
         [](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.width = 32768, f.height = 21846, f.pixels = bytesOf({0, 1});
         }},
        // 1.2 GB of texture and 1.6 GB of row buffer for one row.
        {"texture and row buffer over 2 GiB",
         [](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.width = 400000000, f.height = 1, f.pixels = bytesOf({0, 1});
         }},
        {"pixel data one byte short", [](BmpFile& f) { f.pixels.pop_back(); }},
    };
    for (const Case& c : cases) {
        BmpFile f = good;
        c.change(f);
        EXPECT_EQ(load(f), nullptr) << c.what;
    }

    // Files too short for what their headers announce.
    BmpLoader loader;
    const std::string whole = good.bytes();
    EXPECT_EQ(loadBytes(loader, whole.substr(0, 53)), nullptr) << "info header cut off";
    EXPECT_EQ(loadBytes(loader, "BM"), nullptr) << "file header cut off";
    BmpFile pal8 = good;
    pal8.bits = 8, pal8.pixels = std::string(8, '\1');
    ASSERT_NE(load(pal8), nullptr);
    EXPECT_EQ(loadBytes(loader, pal8.bytes().substr(0, 54 + 1023)), nullptr) << "palette cut off";
    std::string farOffset = whole;
    farOffset[12] = '\x7F';  // bfOffBits far past the end
    EXPECT_EQ(loadBytes(loader, farOffset), nullptr) << "pixel offset past the end";
}

// Every depth: one row, and the texels it gives (red, green, blue[, alpha]).
TEST(BmpLoader, DecodesEachDepth) {
    struct Case {
        int bits;
        int width;
        std::string row;  // with its padding
        std::vector<std::vector<int>> texels;
    };
    const std::vector<int> w{255, 255, 255}, k{0, 0, 0};
    auto p = [](int i) { return std::vector<int>{i, 100, 200}; };
    const Case cases[] = {
        // Most significant bit first; set bits white whatever the palette holds.
        {1, 10, bytesOf({0xB0, 0x40, 0xEE, 0xEE}), {w, k, w, w, k, k, k, k, k, w}},
        {2, 5, bytesOf({0x1B, 0xC0, 0xEE, 0xEE}), {p(0), p(1), p(2), p(3), p(3)}},
        {4, 3, bytesOf({0x1F, 0x30, 0xEE, 0xEE}), {p(1), p(15), p(3)}},
        {8, 2, bytesOf({0xFF, 0x01, 0xEE, 0xEE}), {p(255), p(1)}},
        {24, 2, bytesOf({3, 2, 1, 6, 5, 4, 0xEE, 0xEE}), {{1, 2, 3}, {4, 5, 6}}},
        {32, 2, bytesOf({3, 2, 1, 0x80, 6, 5, 4, 0}), {{1, 2, 3, 0x80}, {4, 5, 6, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        BmpFile f;
        f.bits = c.bits, f.width = c.width, f.pixels = c.row;
        f.palette = c.bits == 1 ? std::vector<std::vector<int>>{{255, 0, 0}, {0, 255, 0}} : countingPalette(256);
        std::unique_ptr<Texture> t = load(f);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getNumComponents(), c.bits == 32 ? 4 : 3);
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(texel(*t, x, 0), c.texels[size_t(x)]) << "x = " << x;
    }
}

// Rows are padded to four bytes: the second row starts after the padding,
// and a file without the last row's padding is cut short.
// Writers often store only the colours a small picture uses, so the file can
// end before a full 256-entry palette would: it still decodes.
TEST(BmpLoader, ShortPaletteOfASmallFileDecodes) {
    BmpFile f;
    f.width = 4, f.height = 2, f.bits = 8, f.storedEntries = 16;
    f.palette = countingPalette(16);
    f.pixels = std::string("\x00\x01\x02\x0f\x03\x04\x05\x06", 8);
    ASSERT_LT(f.bytes().size(), 54u + 1024u);
    std::unique_ptr<Texture> t = load(f);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getNumComponents(), 3);
    const int expected[8] = {0, 1, 2, 15, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) {
        const uint8_t* texel = t->getData() + 3 * i;
        EXPECT_EQ(texel[0], expected[i]) << i;
        EXPECT_EQ(texel[1], 100) << i;
        EXPECT_EQ(texel[2], 200) << i;
    }
}

TEST(BmpLoader, RowsArePaddedToFourBytes) {
    struct Case {
        int bits, width, stride;
    };
    const Case cases[] = {{24, 1, 4}, {24, 4, 12}, {32, 1, 4}, {8, 3, 4}, {8, 4, 4}, {4, 9, 8}, {2, 5, 4}, {1, 33, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + ", width " + std::to_string(c.width));
        BmpFile f;
        f.bits = c.bits, f.width = c.width, f.height = 2;
        f.palette = countingPalette(256);
        // Row 0 and its padding all zero bits, row 1 all one bits.
        f.pixels = std::string(size_t(c.stride), '\0') + std::string(size_t(c.stride), '\xFF');
        std::unique_ptr<Texture> t = load(f);
        ASSERT_NE(t, nullptr);
        const int allOnes = (c.bits == 2 || c.bits == 4) ? (1 << c.bits) - 1 : 255;
        EXPECT_EQ(texel(*t, 0, 1)[0], allOnes) << "row 1 starts after the padding";
        f.pixels.pop_back();
        EXPECT_EQ(load(f), nullptr) << "the last padding byte is required";
    }
}

TEST(BmpLoader, TopDownFilesGiveTheSamePictureAsBottomUpOnes) {
    BmpFile up;
    up.width = 1, up.height = 3;
    up.pixels = bytesOf({0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0});  // bottom row first
    BmpFile down = up;
    down.height = -3;
    down.pixels = bytesOf({0, 0, 30, 0, 0, 0, 20, 0, 0, 0, 10, 0});  // top row first
    for (const BmpFile* f : {&up, &down}) {
        std::unique_ptr<Texture> t = load(*f);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->getHeight(), 3);
        EXPECT_EQ(rowCodes(*t, 0), "10");
        EXPECT_EQ(rowCodes(*t, 1), "20");
        EXPECT_EQ(rowCodes(*t, 2), "30");
    }
}

// Run-length streams: the rows they give (row 0 first, a texel's red value
// names its palette index, "." a texel never written), or none for null.
struct RleCase {
    const char* what;
    int bits;
    int width, height;
    std::string stream;
    std::vector<std::string> rows;
};

const RleCase kRleCases[] = {
    {"rows closed by end of line",
     8,
     4,
     3,
     bytesOf({4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 0, 1}),
     {"1 1 1 1", "2 2 2 2", "3 3 3 3"}},
    {"the row open at end of bitmap is stored",
     8,
     4,
     3,
     bytesOf({4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}),
     {"1 1 1 1", "2 2 2 2", "3 3 3 3"}},
    {"rows never reached stay zero", 8, 4, 3, bytesOf({2, 1, 0, 1}), {"1 1 . .", ". . . .", ". . . ."}},
    {"absolute runs, odd ones padded",
     8,
     4,
     2,
     bytesOf({0, 3, 5, 6, 7, 0, 1, 8, 0, 0, 0, 4, 9, 10, 11, 12, 0, 1}),
     {"5 6 7 8", "9 10 11 12"}},
    {"delta (0, 1) keeps the column",
     8,
     4,
     3,
     bytesOf({2, 1, 0, 2, 0, 1, 2, 2, 0, 1}),
     {"1 1 . .", ". . 2 2", ". . . ."}},
    {"delta along the row keeps what came before", 8, 4, 1, bytesOf({1, 1, 0, 2, 2, 0, 1, 3, 0, 1}), {"1 . . 3"}},
    {"runs past the row end are clipped",
     8,
     4,
     3,
     bytesOf({6, 4, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 2, 9, 0, 255, 7, 0, 1}),
     {"4 4 4 4", "1 2 3 4", ". . . ."}},
    {"rows past the top are dropped", 8, 2, 2, bytesOf({2, 1, 0, 2, 0, 255, 2, 2, 0, 0, 2, 3, 0, 1}), {"1 1", ". ."}},
    {"RLE4 runs alternate nibbles", 4, 6, 1, bytesOf({5, 0x12, 0, 1}), {"1 2 1 2 1 ."}},
    {"RLE4 absolute run of 3: two bytes, no padding",
     4,
     6,
     1,
     bytesOf({0, 3, 0x34, 0x50, 2, 0x77, 0, 1}),
     {"3 4 5 7 7 ."}},
    {"RLE4 absolute run of 5: three bytes and padding",
     4,
     6,
     1,
     bytesOf({0, 5, 0x12, 0x34, 0x50, 0, 1, 0x66, 0, 1}),
     {"1 2 3 4 5 6"}},
    {"no end of bitmap", 8, 4, 1, bytesOf({4, 1, 0, 0}), {}},
    {"data ends inside an encoded run", 8, 4, 1, bytesOf({4}), {}},
    {"data ends inside an absolute run", 8, 4, 1, bytesOf({0, 3, 5, 6}), {}},
    {"data ends before the padding", 8, 4, 1, bytesOf({0, 3, 5, 6, 7}), {}},
    {"data ends inside a delta", 8, 4, 1, bytesOf({0, 2, 1}), {}},
};

TEST(BmpLoader, DecodesRunLengthStreams) {
    for (const RleCase& c : kRleCases) {
        SCOPED_TRACE(c.what);
        BmpFile f;
        f.bits = c.bits, f.compression = c.bits == 8 ? 1 : 2;
        f.width = c.width, f.height = c.height;
        f.palette = countingPalette(256);
        f.pixels = c.stream;
        std::unique_ptr<Texture> t = load(f);
        if (c.rows.empty()) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getNumComponents(), 3);
        for (int y = 0; y < c.height; ++y) EXPECT_EQ(rowCodes(*t, y), c.rows[size_t(y)]) << "row " << y;
    }
}

// Real files: every file of corpus/bmp has its expected outcome and the hash of
// its pixels in tests/corpus/bmp.tsv, checked by Corpus_plain_test and
// regenerated from Pillow and ImageMagick by tests/corpus/regenerate.py.

}  // namespace
