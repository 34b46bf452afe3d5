#include "loaders/PngLoader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "loaders/tests/ImageReference.h"
#include "support/ByteWriter.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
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
    const std::string palette =
        B("\xFF\x00\x00"
          "\x00\xFF\x00"
          "\x00\x00\xFF");
    struct Case {
        const char* what;
        std::string png;
        int components;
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
        {"4-bit grey scales by 17", makePng(2, 2, 4, 0, {B("\x1F"), B("\x80")}), 1, B("\x88\x00"), B("\x11\xFF")},
        {"16-bit RGB keeps the high bytes",
         makePng(1, 2, 16, 2, {B("\x12\x34\x56\x78\x9A\xBC"), B("\xFE\xDC\xBA\x98\x76\x54")}), 3, B("\xFE\xBA\x76"),
         B("\x12\x56\x9A")},
        {"16-bit grey with alpha keeps the grey high byte",
         makePng(1, 2, 16, 4, {B("\x12\x34\xFF\xFF"), B("\xAB\xCD\x00\x00")}), 1, B("\xAB"), B("\x12")},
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
    for (const std::string& bad :
         {std::string(), std::string("\x89PNG\r\n\x1a", 7) + 'x' + png.substr(8), std::string("GIF89a") + png}) {
        EXPECT_EQ(loadBytes(bad), nullptr);
    }
    // The same file behind 50 other bytes, with the position on it.
    std::unique_ptr<Texture> behind = loadBytes(std::string(50, 'x') + png, 50);
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(dusk::test::textureBytes(*behind), "\x01\x02\x03\x04\x05\x06");
    EXPECT_EQ(loadBytes(png, int(png.size())), nullptr);
}

TEST(PngLoader, OversizedPicturesAreRefusedBeforeAllocating) {
    // Headers that promise more than a texture can hold, followed by a scrap
    // of image data: refused from the header alone.
    struct Case {
        uint32_t w, h;
        int colorType;
    } cases[] = {
        {30000, 30000, 6},   // 3.6 GB of RGBA
        {1u << 20, 1, 0},    // wider than the side limit
        {0x7FFFFFFF, 2, 0},  // the largest side PNG allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(loadBytes(makePng(c.w, c.h, 8, c.colorType, {std::string(16, '\0')})), nullptr);
    }
}

namespace {

// Where each chunk of a PNG file starts, and its type and declared length,
// for the chunks whose length lies in the first size bytes.
struct ChunkAt {
    size_t at;
    std::string type;
    size_t length;
};

std::vector<ChunkAt> chunksOf(const std::string& png, size_t size) {
    std::vector<ChunkAt> out;
    for (size_t at = 8; at + 4 <= size;) {
        const size_t length = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                              size_t(uint8_t(png[at + 2])) << 8 | size_t(uint8_t(png[at + 3]));
        out.push_back({at, png.substr(at + 4, 4), length});
        at += 12 + length;
    }
    return out;
}

// The reason for png cut to its first cut bytes, worked out here from its
// chunks: the bytes missing from the chunk that runs past the cut (its
// length, type, data and CRC), none when the cut falls where a chunk or its
// length would begin.
std::string expectedShortfall(const std::string& png, size_t cut) {
    const std::string start = "PNG: the file ends before libpng has read it all";
    if (cut < 8) return start + " (its signature is " + std::to_string(8 - cut) + " bytes short)";
    for (const ChunkAt& c : chunksOf(png, cut)) {
        if (c.at + 12 + c.length <= cut) continue;
        if (c.at + 8 > cut)
            return start + " (a chunk is " + std::to_string(c.at + 12 + c.length - cut) + " bytes short)";
        return start + " (its " + c.type + " chunk is " + std::to_string(c.at + 12 + c.length - cut) + " bytes short)";
    }
    return start;
}

}  // namespace

// A file cut short says how many bytes the chunk it ends in lacks, as the
// chunk's own length tells it, not how many libpng happened to ask for; and
// no number where the file ends between chunks.
TEST(PngLoader, ACutFileSaysWhatItsChunkLacks) {
    // 64 x 64 RGB of bytes that do not compress: image data of about 12 KiB,
    // more than libpng reads at once.
    std::vector<std::string> rows;
    uint32_t x = 12345;
    for (int y = 0; y < 64; ++y) {
        std::string row;
        for (int i = 0; i < 64 * 3; ++i) row += char((x = x * 1103515245u + 12345u) >> 24);
        rows.push_back(row);
    }
    const std::string png = makePng(64, 64, 8, 2, rows);
    ASSERT_NE(loadBytes(png), nullptr);
    const std::vector<ChunkAt> chunks = chunksOf(png, png.size());
    ASSERT_EQ(chunks.size(), 3u);
    const ChunkAt& idat = chunks[1];
    ASSERT_EQ(idat.type, "IDAT");
    ASSERT_GT(idat.length, 10000u);
    const size_t idatEnd = idat.at + 12 + idat.length;
    const struct {
        size_t cut;
        std::string reason;
    } cases[] = {
        {5, "PNG: the file ends before libpng has read it all (its signature is 3 bytes short)"},
        {idat.at + 6, "PNG: the file ends before libpng has read it all (a chunk is " +
                          std::to_string(idat.length + 6) + " bytes short)"},
        {idat.at + 8 + 100, "PNG: the file ends before libpng has read it all (its IDAT chunk is " +
                                std::to_string(idat.length - 100 + 4) + " bytes short)"},
        {idatEnd - 2, "PNG: the file ends before libpng has read it all (its IDAT chunk is 2 bytes short)"},
        // Between chunks, or inside the next one's length: nothing tells how much is missing.
        {idatEnd, "PNG: the file ends before libpng has read it all"},
        {idatEnd + 3, "PNG: the file ends before libpng has read it all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        dusk::clearFailureReason();
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadBytes(png.substr(0, c.cut)), nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(dusk::lastFailureReason(), c.reason);
        EXPECT_EQ(expectedShortfall(png, c.cut), c.reason);
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged);
    }
}

// Real files cut anywhere in their image data, 30,000 bytes among the cuts.
TEST(PngLoader, RealFilesCutShortSayWhatTheirChunkLacks) {
    DUSK_REQUIRE_CORPUS();
    for (const char* name : {"pillow/hopper.png", "pngsuite/basn2c08.png", "pillow/truncated_image.png"}) {
        SCOPED_TRACE(name);
        const std::string whole = corpusFile(name);
        for (size_t cut : {size_t(30000), whole.size() / 2, whole.size() - 13, whole.size()}) {
            if (cut > whole.size()) continue;
            if (cut == whole.size() && std::string(name) != "pillow/truncated_image.png") continue;
            SCOPED_TRACE(cut);
            dusk::clearFailureReason();
            testing::internal::CaptureStderr();
            EXPECT_EQ(loadBytes(whole.substr(0, cut)), nullptr);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(dusk::lastFailureReason(), expectedShortfall(whole, cut));
        }
    }
}
