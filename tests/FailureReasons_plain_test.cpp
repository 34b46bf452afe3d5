// Labels: threads
// Every refusal has its reason: loadImage prints only its two lines, and
// lastFailureReason() says what went wrong, in words that name the cause.
#include "core/FailureReason.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>

#include "support/ByteWriter.h"
#include "support/Platform.h"
#include "support/TestPaths.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"

namespace {

using dusk::test::be32;
using dusk::test::le16;
using dusk::test::le32;

// A PNG that holds its signature and an IHDR chunk (CRC not checked before the
// sides are) of the given sides.
std::string pngHeader(uint32_t w, uint32_t h) {
    // The 13 in front of IHDR is the chunk's length: 4 bytes of width, 4 of height and the 5 that
    // follow, bit depth 8 and colour type 2 (RGB) first. Those 5 need their explicit count, since
    // a plain C string would end at the first zero byte and give only 2. The closing zero stands
    // where the CRC goes.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x02\0\0\0", 5) + be32(0);
}

// A 24-bit BMP header of the given sides (rows of 12 bytes at width 4),
// without its pixel data.
std::string bmpHeader(int w, int h) {
    // The fields add up to 54 bytes, a 14-byte file header and a 40-byte info header, so the pixel
    // offset of 54 points just past them. Pixel bytes can therefore be appended directly to the
    // result.
    return "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) +
           le16(24) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
}

}  // namespace

TEST(FailureReasons, EveryRefusalSaysWhy) {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    const std::string dir = dusk::test::scratchDir();
    // There is no image data after the header, so the expected words can only come from a check of
    // the sides: 20000 is over 16384.
    ASSERT_TRUE(dusk::test::writeFile(dir + "/huge.png", pngHeader(20000, 20000)));
    // Four pixels of 3 bytes make 12-byte rows without padding. 12 * 17 + 5 = 209 bytes fill rows
    // 0 to 16 and leave 5 bytes of the next, hence "row 17 of 30" in the table, counted from 0.
    ASSERT_TRUE(dusk::test::writeFile(dir + "/short.bmp", bmpHeader(4, 30) + std::string(12 * 17 + 5, '\0')));
    ASSERT_TRUE(dusk::test::writeFile(dir + "/tiny.dds", "DDS |"));
    ASSERT_TRUE(dusk::test::writeFile(dir + "/empty.tga", ""));
    ASSERT_TRUE(dusk::test::writeFile(dir + "/picture.gif", "GIF89a"));
    // The result is not checked, so a folder left by an earlier run does no harm.
    mkdir((dir + "/folder.png").c_str(), 0755);

    const struct {
        std::string file;
        const char* words;  // the reason holds them
    } kCases[] = {
        // Variants the loaders do not take.
        {corpus + "/dds/pillow/bc7-argb-8bpp_MipMaps-1.dds", "DDS: FourCC DX10 is not supported"},
        {corpus + "/dds/magnum/bc5snorm.dds", "DDS: FourCC BC5S is not supported"},
        {corpus + "/jpeg/libjpeg-turbo/testorig12.jpg", "JPEG: Unsupported JPEG data precision 12"},
        {corpus + "/jpeg/magnum/cmyk.jpg", "JPEG: YCCK pixels are not decoded"},
        {corpus + "/jpeg/jpeg-decoder/mozilla/jpg-cmyk-1.jpg", "JPEG: CMYK pixels are not decoded"},
        {corpus + "/bmp/bmpsuite/q/rgb32h52.bmp", "BMP: a 52-byte header is not supported"},
        {corpus + "/bmp/bmpsuite/g/rgb16.bmp", "BMP: 16 bits a pixel are not supported"},
        {corpus + "/tga/pillow/p_8.tga", "TGA: colour-mapped pixels of 8 bits with 8-bit map entries"},
        // Over the budget.
        {dir + "/huge.png", "PNG: 20000x20000 is over the 16384 texel limit"},
        // Damaged or cut short.
        {dir + "/short.bmp", "BMP: the data ends in row 17 of 30"},
        {dir + "/tiny.dds", "DDS: the file is 5 bytes, shorter than the 128-byte header"},
        {corpus + "/png/pngsuite/xcsn0g01.png", "PNG: IDAT: CRC error"},
        {corpus + "/png/pillow/truncated_image.png", "PNG: the file ends before libpng has read it all"},
        {corpus + "/png/pngsuite/xs1n0g01.png", "PNG: the file does not start with the PNG signature"},
        {corpus + "/tga/pillow/cross_scan_line_truncated.tga", "TGA: the pixel data ends"},
        // Not loaded at all.
        {dir + "/none.png", "none.png is neither on disk nor in any source"},
        {dir + "/folder.png", "folder.png is a folder"},
        {dir + "/empty.tga", "empty.tga is empty"},
        {dir + "/picture.gif", "no loader is registered for \"gif\""},
        {dir + "/noextension", "has no extension"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        // A capture has to be closed before the next one starts, so each pass of the loop opens
        // and ends its own.
        testing::internal::CaptureStderr();
        std::unique_ptr<dusk::Texture> t(dusk::loadImage(c.file.c_str()));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t, nullptr);
        // The reason is not cleared between cases, but no two rows share their words, so one left
        // over from the row before would not match.
        EXPECT_NE(dusk::lastFailureReason().find(c.words), std::string::npos) << dusk::lastFailureReason();
    }
}

TEST(FailureReasons, ASuccessClearsItAndEachThreadHasItsOwn) {
    DUSK_REQUIRE_CORPUS();
    const std::string good = dusk::test::corpusDir() + "/png/pngsuite/basn2c08.png";
    const std::string bad = dusk::test::corpusDir() + "/png/pngsuite/xs1n0g01.png";
    testing::internal::CaptureStderr();
    std::unique_ptr<dusk::Texture> refused(dusk::loadImage(bad.c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(dusk::lastFailureReason().empty());

    // Starts non-empty so that the comparison with "" fails unless the thread really stored its
    // own reason.
    std::string seenElsewhere = "not run";
    std::thread other([&] {
        seenElsewhere = dusk::lastFailureReason();
        std::unique_ptr<dusk::Texture> loaded(dusk::loadImage(good.c_str()));
    });
    // The thread writes seenElsewhere through a reference, so it may be read only after the join.
    other.join();
    EXPECT_EQ(seenElsewhere, "");
    EXPECT_NE(dusk::lastFailureReason(), "") << "another thread's load cleared this one's reason";

    std::unique_ptr<dusk::Texture> loaded(dusk::loadImage(good.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(dusk::lastFailureReason(), "");
}
