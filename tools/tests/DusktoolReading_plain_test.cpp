// What dusktool makes of the textures the library decodes
// (tools/dusktool/Reading.h): every picture's rows ordered top row first for
// writing, DDS as well as BMP, and a decode that ran out of data told from the
// messages a batch collected for its file, as the library's own count tells
// it on the thread that decoded.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ConsoleMessages.h"
#include "support/JpegWriter.h"
#include "support/TestPaths.h"
#include "texture/BatchLoad.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "texture/internal/BlockDecoders.h"
#include "tools/dusktool/Reading.h"

namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

const uint8_t kRed[3] = {255, 0, 0}, kGreen[3] = {0, 255, 0}, kBlue[3] = {0, 0, 255};
// The picture both files hold: 4 wide, red, green and blue rows from the top.
const uint8_t* const kRowsFromTop[3] = {kRed, kGreen, kBlue};

// An uncompressed 24-bit DDS file of that picture: rows top row first, each
// pixel's bytes blue, green, red (masks 0xFF0000, 0xFF00, 0xFF).
std::string ddsOfPicture() {
    std::string f = "DDS ";
    put32(f, 124);
    put32(f, 0x100F);  // caps, height, width, pitch, pixel format
    put32(f, 3);       // height
    put32(f, 4);       // width
    put32(f, 12);      // pitch
    put32(f, 0);
    put32(f, 0);
    f.append(44, '\0');
    put32(f, 32);
    put32(f, 0x40);  // RGB
    put32(f, 0);
    put32(f, 24);
    put32(f, 0xFF0000);
    put32(f, 0xFF00);
    put32(f, 0xFF);
    put32(f, 0);
    put32(f, 0x1000);
    f.append(16, '\0');
    for (const uint8_t* c : kRowsFromTop)
        for (int x = 0; x < 4; ++x) f += {char(c[2]), char(c[1]), char(c[0])};
    return f;
}

// A 24-bit BMP file of the same picture: rows bottom row first.
std::string bmpOfPicture() {
    std::string pixels;
    for (int y = 2; y >= 0; --y) {
        const uint8_t* c = kRowsFromTop[y];
        for (int x = 0; x < 4; ++x) pixels += {char(c[2]), char(c[1]), char(c[0])};
    }
    std::string f = "BM";
    put32(f, uint32_t(54 + pixels.size()));
    put32(f, 0);
    put32(f, 54);
    put32(f, 40);
    put32(f, 4);
    put32(f, 3);
    put16(f, 1);
    put16(f, 24);
    put32(f, 0);
    put32(f, uint32_t(pixels.size()));
    put32(f, 2835);
    put32(f, 2835);
    put32(f, 0);
    put32(f, 0);
    return f + pixels;
}

// The rows dusktool writes for the file at path, top row first.
std::vector<std::vector<uint8_t>> writtenRows(const std::string& path) {
    std::unique_ptr<dusk::Texture> t(dusk::loadImage(path.c_str()));
    EXPECT_NE(t, nullptr) << path;
    if (!t) return {};
    std::vector<uint8_t> pixels;
    int components = 0;
    std::string why;
    EXPECT_TRUE(dusk::decodeForWriting(*t, pixels, components, why)) << why;
    EXPECT_EQ(components, 3);
    const size_t stride = size_t(t->getWidth()) * size_t(components);
    std::vector<std::vector<uint8_t>> rows;
    for (const uint8_t* row :
         dusktool::rowsForWriting(pixels.data(), t->getHeight(), stride, dusktool::textureRowsTopFirst(path)))
        rows.emplace_back(row, row + stride);
    return rows;
}

TEST(DusktoolReading, RowsForWritingComeTopRowFirst) {
    const uint8_t pixels[6] = {0, 1, 10, 11, 20, 21};  // three rows of two bytes
    std::vector<const uint8_t*> rows = dusktool::rowsForWriting(pixels, 3, 2, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], pixels);
    EXPECT_EQ(rows[2], pixels + 4);
    rows = dusktool::rowsForWriting(pixels, 3, 2, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], pixels + 4);
    EXPECT_EQ(rows[2], pixels);
    EXPECT_TRUE(dusktool::rowsForWriting(pixels, 0, 2, false).empty());
}

TEST(DusktoolReading, OnlyDdsTexturesKeepTheFilesRowOrder) {
    EXPECT_TRUE(dusktool::textureRowsTopFirst("paper.dds"));
    EXPECT_TRUE(dusktool::textureRowsTopFirst("Textures/PAPER.DDS"));
    EXPECT_TRUE(dusktool::textureRowsTopFirst("sky.ktx"));
    EXPECT_TRUE(dusktool::textureRowsTopFirst("SKY.KTX2"));
    for (const char* name : {"a.bmp", "a.tga", "a.jpg", "a.jpeg", "a.png", "a.dds.png", "folder.dds/a", "dds"})
        EXPECT_FALSE(dusktool::textureRowsTopFirst(name)) << name;
}

// The DDS texture keeps the file's order and the BMP's has row 0 at the
// bottom, yet both pictures are written the same, red at the top: the texture
// is left as the library made it, the writing order is dusktool's.
TEST(DusktoolReading, DdsAndBmpOfOnePictureAreWrittenUpright) {
    const std::string dds = dusk::test::scratchDir() + "/upright.dds";
    const std::string bmp = dusk::test::scratchDir() + "/upright.bmp";
    ASSERT_TRUE(dusk::test::writeFile(dds, ddsOfPicture()));
    ASSERT_TRUE(dusk::test::writeFile(bmp, bmpOfPicture()));

    std::unique_ptr<dusk::Texture> t(dusk::loadImage(dds.c_str()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(t->getData(), kRed, 3), 0) << "the DDS texture's row 0 is the file's top row";

    for (const std::string& path : {dds, bmp}) {
        const std::vector<std::vector<uint8_t>> rows = writtenRows(path);
        ASSERT_EQ(rows.size(), 3u) << path;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(std::memcmp(&rows[size_t(y)][size_t(x) * 3], kRowsFromTop[y], 3), 0)
                    << path << " row " << y << " pixel " << x;
    }
}

// A JPEG of a colour gradient, made with libjpeg.
std::string jpegOf(int width, int height) {
    return dusk::test::jpegOf(width, height, [&](int y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = static_cast<unsigned char>(x * 4);
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>(y * 4);
            row[size_t(x) * 3 + 2] = static_cast<unsigned char>((x + y) * 2);
        }
    });
}

// Whole and cut JPEGs: the library's count on the decoding thread grows for
// the cut ones only, and a batch on four threads, which decodes on its
// workers, says the same of each file in its result.
TEST(DusktoolReading, BatchResultsSayWhatTheCountSays) {
    const std::string whole = jpegOf(128, 128);
    std::vector<std::string> names;
    for (int k = 0; k < 12; ++k) {
        const std::string path = dusk::test::scratchDir() + "/count-" + std::to_string(k) + ".jpg";
        const bool cut = k % 3 != 2;
        ASSERT_TRUE(dusk::test::writeFile(path, cut ? whole.substr(0, whole.size() / 2 + size_t(k) * 64) : whole));
        names.push_back(path);
    }
    std::vector<bool> counted;
    for (const std::string& name : names) {
        const unsigned long before = dusk::missingDataLines();
        dusk::MessageCapture capture;
        std::unique_ptr<dusk::Texture> t(dusk::loadImage(name.c_str()));
        ASSERT_NE(t, nullptr) << name << ": " << capture.text();
        counted.push_back(dusk::missingDataLines() != before);
    }
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(counted[k], k % 3 != 2) << names[k];

    std::vector<dusk::LoadedImage> results;
    dusk::test::standardErrorOf([&] { results = dusk::loadImages(names, 4); });
    ASSERT_EQ(results.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_NE(results[k].image, nullptr) << names[k];
        EXPECT_EQ(results[k].missingData, bool(counted[k])) << names[k] << ": " << results[k].messages;
    }
}

}  // namespace
