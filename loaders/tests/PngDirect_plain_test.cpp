// The direct route for plain RGB and RGBA files against libpng: whatever the
// direct route accepts, libpng decodes to the same bytes without a word, and
// whatever it declines goes to libpng with the result libpng gives.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "loaders/internal/PngDecoders.h"
#include "loaders/PngLoader.h"
#include "loaders/tests/ImageReference.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

using dusk::Texture;

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The direct route's result; what it printed (libpng's words about the
// chunks it reads) in *printed when asked.
std::unique_ptr<Texture> direct(const std::string& file, std::string* printed = nullptr) {
    testing::internal::CaptureStderr();
    std::unique_ptr<Texture> t(dusk::decodePngDirect(bytesOf(file), file.size()));
    const std::string said = testing::internal::GetCapturedStderr();
    if (printed) *printed = said;
    return t;
}

// libpng's result and what it printed on standard error.
std::unique_ptr<Texture> throughLibpng(const std::string& file, std::string& printed) {
    testing::internal::CaptureStderr();
    std::unique_ptr<Texture> t(dusk::decodePngWithLibpng(bytesOf(file), file.size()));
    printed = testing::internal::GetCapturedStderr();
    return t;
}

std::unique_ptr<Texture> throughLoader(const std::string& file) {
    dusk::PngLoader loader;
    auto buffer = dusk::test::bufferOver(file);
    return std::unique_ptr<Texture>(loader.load(*buffer));
}

bool same(const Texture* a, const Texture* b) {
    if (!a || !b) return a == b;
    return a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight() &&
           a->getNumComponents() == b->getNumComponents() &&
           dusk::test::textureBytes(*a) == dusk::test::textureBytes(*b);
}

// Whatever the direct route makes of a file, libpng agrees, with the same
// words (none, unless a chunk libpng reads calls for a warning).
void expectLibpngAgrees(const std::string& file, const Texture* fromDirect, const std::string& directPrinted = "") {
    std::string printed;
    std::unique_ptr<Texture> reference = throughLibpng(file, printed);
    ASSERT_NE(reference, nullptr) << "the direct route took a file libpng refuses";
    EXPECT_EQ(printed, directPrinted) << "libpng's warnings differ from the direct route's";
    EXPECT_TRUE(same(fromDirect, reference.get())) << "the routes' pixels differ";
}

// ---- Files made here --------------------------------------------------------

void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
void noFlush(png_structp) {}

// A picture written by libpng with the one filter asked for (or all, left to
// libpng's choice per row).
std::string writeWithFilter(const std::vector<uint8_t>& pixels, int width, int height, int n, int filters) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 n == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels.data() + size_t(y) * width * n));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

using dusk::test::be32;

std::string chunk(const std::string& type, const std::string& data) { return dusk::test::pngChunk(type, data); }

const std::string kSignature = "\x89PNG\r\n\x1a\n";

std::string ihdr(uint32_t w, uint32_t h, int colorType, int interlace = 0) {
    return chunk("IHDR", be32(w) + be32(h) + char(8) + char(colorType) + std::string(2, '\0') + char(interlace));
}

// The zlib stream of 3 x 2 RGB rows, each with filter type `filter`.
std::string imageData(char filter = 0) {
    std::string raw;
    for (int y = 0; y < 2; ++y) {
        raw += filter;
        for (int k = 0; k < 9; ++k) raw += char(17 * y + 5 * k + 3);
    }
    return dusk::test::zlibStream(raw);
}

std::string rgbFile(const std::string& beforeData, const std::string& data, const std::string& afterData,
                    const std::string& end = chunk("IEND", "")) {
    return kSignature + ihdr(3, 2, 2) + beforeData + data + afterData + end;
}

// Each byte of the image data in an IDAT chunk of its own.
std::string oneByteChunks(const std::string& z) {
    std::string out;
    for (char c : z) out += chunk("IDAT", std::string(1, c));
    return out;
}

std::string withBadCrc(std::string chunkBytes) {
    chunkBytes.back() = char(chunkBytes.back() ^ 1);
    return chunkBytes;
}

}  // namespace

TEST(PngDirect, EveryFilterAtEveryWidthGivesThePicture) {
    std::mt19937 random(99);
    const struct {
        int filters;
        const char* name;
    } kFilters[] = {{PNG_FILTER_NONE, "none"},   {PNG_FILTER_SUB, "sub"},     {PNG_FILTER_UP, "up"},
                    {PNG_FILTER_AVG, "average"}, {PNG_FILTER_PAETH, "paeth"}, {PNG_ALL_FILTERS, "all"}};
    for (int n : {3, 4})
        for (int width : {1, 2, 3, 5, 17, 64})
            for (const auto& filter : kFilters) {
                SCOPED_TRACE(std::to_string(n) + " components, width " + std::to_string(width) + ", " + filter.name);
                // Enough rows for libpng's writer to keep the full zlib window.
                const int height = 16400 / (width * n + 1) + 1;
                // Smooth ramps with noise, so every predictor has work to do.
                std::vector<uint8_t> pixels(size_t(width) * height * n);
                for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 5 + random() % 23);
                const std::string file = writeWithFilter(pixels, width, height, n, filter.filters);
                ASSERT_FALSE(file.empty());
                std::unique_ptr<Texture> t = direct(file);
                ASSERT_NE(t, nullptr);
                ASSERT_EQ(t->getNumComponents(), n);
                ASSERT_EQ(t->getWidth(), width);
                ASSERT_EQ(t->getHeight(), height);
                // Texture row 0 is the picture's last row.
                for (int y = 0; y < height; ++y)
                    EXPECT_EQ(dusk::test::textureRow(*t, height - 1 - y),
                              std::string(reinterpret_cast<const char*>(pixels.data()) + size_t(y) * width * n,
                                          size_t(width) * n))
                        << "row " << y;
                expectLibpngAgrees(file, t.get());
            }
}

// What the direct route takes and what it leaves to libpng; either way the
// loader's result is libpng's.
TEST(PngDirect, TakesOnlyWhatLibpngDecodesSilently) {
    const std::string z = imageData();
    const std::string idat = chunk("IDAT", z);
    std::string badAdler = z;
    badAdler.back() = char(badAdler.back() ^ 0x40);
    // One row's worth of data only.
    const std::string shortStream = dusk::test::zlibStream(std::string(10, '\1'));
    // The same stream declaring a 2 KiB window (its check bits made right).
    std::string smallWindow = z;
    smallWindow[0] = 0x58;
    smallWindow[1] = char(uint8_t(smallWindow[1]) & 0xE0);
    smallWindow[1] = char(uint8_t(smallWindow[1]) + 31 - (0x58 * 256 + uint8_t(smallWindow[1])) % 31);
    const struct {
        const char* name;
        std::string file;
        bool taken;
    } kCases[] = {
        {"plain", rgbFile("", idat, ""), true},
        {"image data in one-byte chunks", rgbFile("", oneByteChunks(z), ""), true},
        {"empty IDAT chunks around the data", rgbFile(chunk("IDAT", ""), idat + chunk("IDAT", ""), ""), true},
        {"ancillary chunks before and after",
         rgbFile(chunk("gAMA", be32(45455)) + chunk("prVt", "x"), idat, chunk("tEXt", std::string("a\0b", 3))), true},
        {"Paeth rows", rgbFile("", chunk("IDAT", imageData(4)), ""), true},
        // Chunks libpng reads before the data are read by libpng, warnings and all.
        {"a gAMA of 0", rgbFile(chunk("gAMA", be32(0)), idat, ""), true},
        {"a pHYs cut short", rgbFile(chunk("pHYs", "ab"), idat, ""), true},
        // After the data libpng reads them as it ends the file: left to libpng.
        {"a tIME after the data", rgbFile("", idat, chunk("tIME", std::string("\x07\xea\x0c\x18\x0a\x00\x00", 7))),
         false},
        {"an ancillary chunk with a bad CRC", rgbFile(withBadCrc(chunk("gAMA", be32(45455))), idat, ""), false},
        {"an image data chunk with a bad CRC", rgbFile("", withBadCrc(idat), ""), false},
        {"a bad Adler-32", rgbFile("", chunk("IDAT", badAdler), ""), false},
        {"tRNS in an RGB file", rgbFile(chunk("tRNS", std::string(6, '\0')), idat, ""), false},
        {"a palette in an RGB file", rgbFile(chunk("PLTE", std::string(6, '\x20')), idat, ""), false},
        {"bytes after the zlib stream", rgbFile("", chunk("IDAT", z + "junk"), ""), false},
        {"image data after the stream's end", rgbFile("", idat + chunk("IDAT", z), ""), false},
        {"image data after another chunk", rgbFile("", idat, chunk("tEXt", std::string("a\0b", 3)) + idat), false},
        {"too little image data", rgbFile("", chunk("IDAT", shortStream), ""), false},
        {"a window under 32 KiB", rgbFile("", chunk("IDAT", smallWindow), ""), false},
        {"an unknown filter type", rgbFile("", chunk("IDAT", imageData(5)), ""), false},
        {"an unknown critical chunk", rgbFile(chunk("CRIT", "x"), idat, ""), false},
        {"IEND with data", rgbFile("", idat, "", chunk("IEND", "x")), false},
        {"no IEND", rgbFile("", idat, "", ""), false},
        {"IEND cut short", rgbFile("", idat, "", chunk("IEND", "").substr(0, 10)), false},
        {"interlaced", kSignature + ihdr(3, 2, 2, 1) + idat + chunk("IEND", ""), false},
        {"grey", kSignature + ihdr(9, 2, 0) + idat + chunk("IEND", ""), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string directPrinted;
        std::unique_ptr<Texture> t = direct(c.file, &directPrinted);
        EXPECT_EQ(t != nullptr, c.taken);
        if (t) expectLibpngAgrees(c.file, t.get(), directPrinted);
        std::string printed;
        std::unique_ptr<Texture> reference = throughLibpng(c.file, printed);
        testing::internal::CaptureStderr();
        std::unique_ptr<Texture> loaded = throughLoader(c.file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), printed) << "the loader's messages are libpng's";
        EXPECT_TRUE(same(loaded.get(), reference.get())) << "the loader's result is libpng's";
    }
}

// libpng checks the ancillary chunks it reads and warns about them on
// standard error, whichever route decodes the picture; the chunks whose
// handlers would allocate any declared length are skipped unread.
TEST(PngLoader, LibpngWarnsAboutTheChunksItReads) {
    const std::string idat = chunk("IDAT", imageData());
    const std::string palette = chunk("PLTE", std::string(6, '\x40'));
    const std::string paletteData = chunk("IDAT", dusk::test::zlibStream(std::string(4, '\0')));
    const std::string huge = be32(0x52000000);
    const struct {
        const char* name;
        std::string file;
        const char* warning;  // what standard error holds, or "" for nothing
        bool loads;
    } kCases[] = {
        {"a gAMA of 0 in an RGB file", rgbFile(chunk("gAMA", be32(0)), idat, ""),
         "libpng warning: gAMA: gamma value out of range\n", true},
        {"a gAMA of 0 in a palette file",
         kSignature + ihdr(3, 1, 3) + chunk("gAMA", be32(0)) + palette + paletteData + chunk("IEND", ""),
         "libpng warning: gAMA: gamma value out of range\n", true},
        {"a pHYs cut short in an RGB file", rgbFile(chunk("pHYs", "ab"), idat, ""), "libpng warning: pHYs: invalid\n",
         true},
        {"a tEXt without its keyword", rgbFile(chunk("tEXt", "nokeyword"), idat, ""), "", true},
        // A declared length of 1.3 GB in a file of a few hundred bytes.
        {"a tEXt declaring 1.3 GB", rgbFile(huge + "tEXt" + std::string(200, 'x'), "", ""),
         "libpng warning: tEXt: chunk data is too large\nlibpng error: Read error\n", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        std::unique_ptr<Texture> loaded = throughLoader(c.file);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(loaded != nullptr, c.loads);
    }
}

TEST(PngDirect, RealFilesAgreeWithLibpng) {
    DUSK_REQUIRE_CORPUS();
    const std::string root = dusk::test::corpusDir() + "/png/";
    const std::vector<std::string> files = dusk::test::filesUnder(root, {".png"});
    ASSERT_FALSE(files.empty());
    // Plain 8-bit RGB and RGBA files of the suite, every filter type and
    // compression level among them, and files the direct route must leave to
    // libpng (interlaced, grey, palette, 16-bit, tRNS, corrupt).
    const std::set<std::string> kTaken = {"pngsuite/basn2c08.png", "pngsuite/basn6a08.png", "pngsuite/f00n2c08.png",
                                          "pngsuite/f01n2c08.png", "pngsuite/f02n2c08.png", "pngsuite/f03n2c08.png",
                                          "pngsuite/f04n2c08.png", "pngsuite/z00n2c08.png", "pngsuite/z09n2c08.png",
                                          "pngsuite/g03n2c08.png", "pngsuite/ccwn2c08.png", "pngsuite/cs5n2c08.png"};
    const std::set<std::string> kDeclined = {"pngsuite/basi2c08.png", "pngsuite/basn0g08.png", "pngsuite/basn3p08.png",
                                             "pngsuite/basn2c16.png", "pngsuite/tbrn2c08.png", "pngsuite/xc9n2c08.png",
                                             "pngsuite/xd0n2c08.png", "pngsuite/xcsn0g01.png"};
    std::set<std::string> taken;
    for (const std::string& path : files) {
        const std::string name = path.substr(root.size());
        SCOPED_TRACE(name);
        std::string file;
        ASSERT_TRUE(dusk::test::readFile(path, file));
        std::unique_ptr<Texture> t = direct(file);
        if (!t) continue;
        taken.insert(name);
        expectLibpngAgrees(file, t.get());
    }
    for (const std::string& name : kTaken) EXPECT_TRUE(taken.count(name)) << name << " should take the direct route";
    for (const std::string& name : kDeclined) EXPECT_FALSE(taken.count(name)) << name << " should be left to libpng";
}
