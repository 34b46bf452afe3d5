/*
 * Runs PNG files through PngLoader and checks the texture or the refusal that comes back. Small
 * pictures are assembled in memory by makePng, whose rows are listed top first, while the textures
 * are read bottom row first. Corpus files are opened by path or read through corpusFile. Byte
 * strings reach the loader through loadBytes, where a null result means the loader refused the
 * input.
 */
#include "loaders/PngLoader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "loaders/tests/ImageReference.h"
#include "support/ByteWriter.h"
#include "resources/DataBuffer.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

using dusk::PngLoader;
using dusk::Texture;
using dusk::test::bufferOver;

namespace {

// `position` is where in the bytes reading starts, so a PNG can sit behind other data.
std::unique_ptr<Texture> loadBytes(const std::string& bytes, int position = 0) {
    PngLoader loader;
    // The buffer is gone once this function returns, so the texture handed back has to own its
    // pixels.
    auto buffer = bufferOver(bytes, position);
    return std::unique_ptr<Texture>(loader.load(*buffer));
}

using dusk::test::be32;

std::string chunk(const std::string& type, const std::string& data) { return dusk::test::pngChunk(type, data); }

// A non-interlaced PNG from raw rows (each row its bytes, without the filter
// byte), with optional PLTE and tRNS chunks.
std::string makePng(uint32_t w, uint32_t h, int depth, int colorType, const std::vector<std::string>& rows,
                    const std::string& plte = "", const std::string& trns = "") {
    // Nothing checks the rows against w, h or depth, so a header can promise far more data than
    // follows it.
    std::string raw;
    // Each row gets filter type 0 (none) in front, so its bytes reach the decoder exactly as
    // given.
    for (const std::string& r : rows) raw += '\0' + r;
    const std::string z = dusk::test::zlibStream(raw);
    // The three zeros are the compression method, the filter method and no interlacing.
    std::string ihdr = be32(w) + be32(h) + char(depth) + char(colorType) + std::string(3, '\0');
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    // PNG requires PLTE before tRNS and both before the image data; an empty string leaves the
    // chunk out.
    if (!plte.empty()) png += chunk("PLTE", plte);
    if (!trns.empty()) png += chunk("tRNS", trns);
    return png + chunk("IDAT", z) + chunk("IEND", "");
}

// The bytes of a literal, zeros included.
template <size_t N>
std::string B(const char (&s)[N]) {
    // N counts the literal's closing zero, hence N - 1. Building the string from a bare pointer
    // would stop at the first zero byte inside the data.
    return std::string(s, N - 1);
}

std::string corpusFile(const std::string& name) {
    std::string bytes;
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed read is recorded
    // and the test goes on with whatever was read.
    EXPECT_TRUE(dusk::test::readFile(dusk::test::corpusDir() + "/png/" + name, bytes)) << name;
    return bytes;
}

}  // namespace

// What each real file decodes to (or that it is refused) is in
// tests/corpus/png.tsv, checked by Corpus_plain_test. Here: whatever a real
// file holds, the loader prints nothing.
TEST(PngLoader, RealFilesLoadWithoutPrinting) {
    DUSK_REQUIRE_CORPUS();
    const std::string root = dusk::test::corpusDir() + "/png/";
    const std::vector<std::string> files = dusk::test::filesUnder(root, {".png"});
    ASSERT_FALSE(files.empty());
    PngLoader loader;
    for (const std::string& path : files) {
        SCOPED_TRACE(path.substr(root.size()));
        dusk::DataBuffer buffer(path.c_str());
        ASSERT_TRUE(buffer.isValid());
        // Capturing starts only after the ASSERT above, which would otherwise leave the test with
        // the capture still running. A null texture is accepted here.
        testing::internal::CaptureStdout();
        std::unique_ptr<Texture> t(loader.load(buffer));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(PngLoader, ColourTypesGiveTheirComponentsWithRowZeroAtTheBottom) {
    // Index 0 is red, 1 green and 2 blue. The adjacent literals join into one array, so B returns
    // all nine bytes.
    const std::string palette = B("\xFF\x00\x00" "\x00\xFF\x00" "\x00\x00\xFF");
    struct Case {
        const char* what;
        std::string png;
        int components;
        // The first row given to makePng is expected as topRow. In the 2-bit case 0x18 is 00 01 10
        // 00, giving indices 0, 1, 2 and an unused pair: red, green, blue on top. In the 4-bit
        // case 0x1F holds 1 and 15, which become 17 (0x11) and 255.
        std::string bottomRow, topRow;  // texture rows 0 and 1
    } cases[] = {
        {"RGBA", makePng(2, 2, 8, 6, {B("\x01\x02\x03\x04\x05\x06\x07\x08"), B("\x11\x12\x13\x14\x15\x16\x17\x18")}), 4,
         B("\x11\x12\x13\x14\x15\x16\x17\x18"), B("\x01\x02\x03\x04\x05\x06\x07\x08")},
        {"grey", makePng(2, 2, 8, 0, {B("\x10\x20"), B("\x30\x40")}), 1, B("\x30\x40"), B("\x10\x20")},
        {"grey with alpha drops the alpha", makePng(2, 2, 8, 4, {B("\x10\xAA\x20\xBB"), B("\x30\xCC\x40\xDD")}), 1,
         B("\x30\x40"), B("\x10\x20")},
        {"palette ignores tRNS", makePng(2, 2, 8, 3, {B("\x00\x01"), B("\x02\x00")}, palette, B("\x00\x80")), 3,
         B("\x00\x00\xFF\xFF\x00\x00"), B("\xFF\x00\x00\x00\xFF\x00")},
        {"palette index past the palette is black", makePng(2, 2, 8, 3, {B("\x00\x07"), B("\x02\xFF")}, palette), 3,
         B("\x00\x00\xFF\x00\x00\x00"), B("\xFF\x00\x00\x00\x00\x00")},
        {"2-bit palette unpacks to indices", makePng(3, 2, 2, 3, {B("\x18"), B("\x90")}, palette), 3,
         B("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00"), B("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF")},
        {"1-bit grey scales to 0 and 255", makePng(3, 2, 1, 0, {B("\xA0"), B("\x40")}), 1, B("\x00\xFF\x00"),
         B("\xFF\x00\xFF")},
        {"4-bit grey scales by 17", makePng(2, 2, 4, 0, {B("\x1F"), B("\x80")}), 1, B("\x88\x00"),
         B("\x11\xFF")},
        {"16-bit RGB keeps the high bytes", makePng(1, 2, 16, 2, {B("\x12\x34\x56\x78\x9A\xBC"), B("\xFE\xDC\xBA\x98\x76\x54")}),
         3, B("\xFE\xBA\x76"), B("\x12\x56\x9A")},
        {"16-bit grey with alpha keeps the grey high byte", makePng(1, 2, 16, 4, {B("\x12\x34\xFF\xFF"), B("\xAB\xCD\x00\x00")}),
         1, B("\xAB"), B("\x12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Texture> t = loadBytes(c.png);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getNumComponents(), c.components);
        EXPECT_EQ(t->getHeight(), 2);
        EXPECT_EQ(dusk::test::textureRow(*t, 0), c.bottomRow);
        EXPECT_EQ(dusk::test::textureRow(*t, 1), c.topRow);
    }
}

TEST(PngLoader, InterlacedLoadsLikeItsTwin) {
    DUSK_REQUIRE_CORPUS();
    for (const char* pair : {"basn2c08", "basn3p02", "basn0g16", "basn4a08"}) {
        std::string plain = pair, interlaced = pair;
        // Turns "basn2c08" into "basi2c08", the interlaced file of the same picture.
        interlaced[3] = 'i';
        SCOPED_TRACE(plain);
        std::unique_ptr<Texture> a = loadBytes(corpusFile("pngsuite/" + plain + ".png"));
        std::unique_ptr<Texture> b = loadBytes(corpusFile("pngsuite/" + interlaced + ".png"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Only the pixel bytes are compared, and EXPECT_TRUE keeps a mismatch from printing both
        // pictures.
        EXPECT_TRUE(dusk::test::textureBytes(*a) == dusk::test::textureBytes(*b));
    }
}

TEST(PngLoader, CutOffFilesAreRejectedWithoutReadingPastTheBuffer) {
    DUSK_REQUIRE_CORPUS();
    for (const char* name : {"pngsuite/basn2c08.png", "pngsuite/basi3p04.png", "pillow/hopper.png"}) {
        SCOPED_TRACE(name);
        const std::string whole = corpusFile(name);
        // 4 ends inside the signature, 8 right after it, 20 inside IHDR and 33 right after IHDR (8
        // + 25). IEND takes 12 bytes, so size - 13 also cuts the last byte of the chunk before it,
        // and size - 1 leaves IEND's CRC one byte short.
        for (size_t cut : {size_t(4), size_t(8), size_t(20), size_t(33), size_t(60), whole.size() / 2,
                           whole.size() - 13, whole.size() - 1}) {
            EXPECT_EQ(loadBytes(whole.substr(0, cut)), nullptr) << cut;
        }
        // The uncut file has to load, so the refusals above come from the cut.
        EXPECT_NE(loadBytes(whole), nullptr);
    }
}

TEST(PngLoader, SignatureAndReadPosition) {
    const std::string png = makePng(2, 1, 8, 2, {"\x01\x02\x03\x04\x05\x06"});
    // In turn: no bytes at all, a signature whose eighth byte is wrong, and a good file pushed
    // back by six foreign bytes while reading still starts at 0.
    for (const std::string& bad : {std::string(), std::string("\x89PNG\r\n\x1a", 7) + 'x' + png.substr(8),
                                   std::string("GIF89a") + png}) {
        EXPECT_EQ(loadBytes(bad), nullptr);
    }
    // The same file behind 50 other bytes, with the position on it.
    std::unique_ptr<Texture> behind = loadBytes(std::string(50, 'x') + png, 50);
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(dusk::test::textureBytes(*behind), "\x01\x02\x03\x04\x05\x06");
    // With the position at the end, no bytes are left to read.
    EXPECT_EQ(loadBytes(png, int(png.size())), nullptr);
}

TEST(PngLoader, OversizedPicturesAreRefusedBeforeAllocating) {
    // Headers that promise more than a texture can hold, followed by a scrap
    // of image data: refused from the header alone.
    struct Case {
        uint32_t w, h;
        int colorType;
    } cases[] = {
        {30000, 30000, 6},     // 3.6 GB of RGBA
        {1u << 20, 1, 0},      // wider than the side limit
        {0x7FFFFFFF, 2, 0},    // the largest side PNG allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // Whatever the header says, the data is one row of 16 zero bytes.
        EXPECT_EQ(loadBytes(makePng(c.w, c.h, 8, c.colorType, {std::string(16, '\0')})), nullptr);
    }
}
