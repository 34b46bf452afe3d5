// A default loader (BmpLoader, TgaLoader, DdsLoader) that refuses a file its
// extended counterpart reads says so at the end of its reason: " (read by the
// extended loaders: registerExtendedLoaders())", of the kind Unsupported. A
// file that neither reads keeps its reason as it was. Each case also asks the
// extended loader itself, so the hint is seen to hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/ExtendedBmpLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/ExtendedTgaLoader.h"
#include "loaders/TgaLoader.h"
#include "loaders/tests/LoaderTestSupport.h"
#include "loaders/tests/TgaTestFile.h"
#include "core/FailureReason.h"
#include "texture/LoadImage.h"

using dusk::FailureKind;
using namespace dusk::test;

namespace {

const std::string kHint = " (read by the extended loaders: registerExtendedLoaders())";

bool endsWithHint(const std::string& reason) {
    return reason.size() >= kHint.size() && reason.compare(reason.size() - kHint.size(), kHint.size(), kHint) == 0;
}

// A BMP of 2 x 2 texels with any info header size, depth and compression;
// masks (for bit fields) follow the first 40 bytes of the info header.
std::string bmp(uint32_t headerSize, int bits, uint32_t compression, const std::vector<uint32_t>& masks = {},
                size_t pixelBytes = 0) {
    std::string info;
    putLe32(info, headerSize);
    putLe32(info, 2);
    putLe32(info, 2);
    putLe16(info, 1);
    putLe16(info, unsigned(bits));
    putLe32(info, compression);
    for (int i = 0; i < 5; ++i) putLe32(info, 0);
    for (uint32_t m : masks) putLe32(info, m);
    if (info.size() < headerSize) info.resize(headerSize, '\0');
    const int stride = (2 * bits / 8 + 3) / 4 * 4;
    const std::string pixels(pixelBytes ? pixelBytes : size_t(2 * stride), '\x40');
    const uint32_t offBits = uint32_t(14 + info.size());
    std::string s = "BM";
    putLe32(s, uint32_t(offBits + pixels.size()));
    putLe32(s, 0);
    putLe32(s, offBits);
    return s + info + pixels;
}

// A DDS file of 8 x 4 texels, one level: the plain header with a FourCC and,
// for "DX10", the DX10 header of a 2D texture in the DXGI format given; then
// dataBytes of data.
std::string dds(const char* fourCC, uint32_t dxgiFormat, size_t dataBytes) {
    std::string s = "DDS " + std::string(124, '\0');
    setLe32(s, 4, 124);
    setLe32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000);
    setLe32(s, 12, 4);
    setLe32(s, 16, 8);
    setLe32(s, 28, 1);
    setLe32(s, 76, 32);
    setLe32(s, 80, 0x4);
    std::memcpy(&s[84], fourCC, 4);
    setLe32(s, 108, 0x1000);
    if (std::strcmp(fourCC, "DX10") == 0) {
        std::string ext(20, '\0');
        setLe32(ext, 0, dxgiFormat);
        setLe32(ext, 4, 3);
        setLe32(ext, 12, 1);
        s += ext;
    }
    return s + std::string(dataBytes, '\x11');
}

struct Case {
    const char* what;
    std::string file;
    const char* reason;  // the default loader's, without the hint
    bool hinted;         // the extended loader reads the file
};

// Loads the file with the default loader (Plain) and the extended one
// (Extended), and checks the default's reason, hint and kind, and that the
// read position is where the default loader's refusals leave it (refusedAt:
// BmpLoader and TgaLoader leave it, DdsLoader has read the header), with the
// hint or without.
template <class Plain, class Extended>
void expectHints(const std::vector<Case>& cases, int refusedAt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plain plain;
        dusk::clearFailureReason();
        int end = -1;
        EXPECT_FALSE(loadBytes(plain, c.file, &end));
        const std::string reason = dusk::lastFailureReason();
        EXPECT_EQ(reason, std::string(c.reason) + (c.hinted ? kHint : ""));
        EXPECT_EQ(endsWithHint(reason), c.hinted) << reason;
        if (c.hinted) {
            EXPECT_EQ(dusk::lastFailure().kind, FailureKind::Unsupported);
        }
        EXPECT_EQ(end, refusedAt) << "the read position";
        Extended extended;
        std::unique_ptr<dusk::Texture> t = loadBytes(extended, c.file);
        EXPECT_EQ(t != nullptr, c.hinted) << "the extended loader: " << dusk::lastFailureReason();
    }
}

}  // namespace

TEST(ExtendedLoadersHint, BmpLoaderNamesTheExtendedLoadersForTheFilesTheyRead) {
    expectHints<dusk::BmpLoader, dusk::ExtendedBmpLoader>(
        {
            {"a 108-byte header", bmp(108, 24, 0), "BMP: a 108-byte header is not supported (only the 40-byte one)",
             true},
            {"a 124-byte header", bmp(124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
             "BMP: a 124-byte header is not supported (only the 40-byte one)", true},
            {"BI_BITFIELDS", bmp(40, 32, 3, {0xFF0000, 0xFF00, 0xFF}),
             "BMP: compression 3 with 32 bits a pixel is not supported", true},
            {"16 bits a pixel", bmp(40, 16, 0), "BMP: 16 bits a pixel are not supported", true},
            // Neither reads these.
            {"a 124-byte header cut short", bmp(124, 24, 0, {}, 9),
             "BMP: a 124-byte header is not supported (only the 40-byte one)", false},
            {"an embedded JPEG picture", bmp(124, 0, 4),
             "BMP: a 124-byte header is not supported (only the 40-byte one)", false},
            {"an OS/2 header", bmp(64, 24, 0), "BMP: a 64-byte header is not supported (only the 40-byte one)", false},
            {"7 bits a pixel", bmp(40, 7, 0), "BMP: 7 bits a pixel are not supported", false},
            {"bit fields that overlap", bmp(40, 32, 3, {0xFF0000, 0xFFFF00, 0xFF}),
             "BMP: compression 3 with 32 bits a pixel is not supported", false},
        },
        0);
    // A damaged file is no variant at all: its reason and kind stay.
    dusk::BmpLoader plain;
    EXPECT_FALSE(loadBytes(plain, bmp(40, 24, 0, {}, 5)));
    EXPECT_EQ(dusk::lastFailureReason(), "BMP: the data ends in row 0 of 2");
    EXPECT_EQ(dusk::lastFailure().kind, FailureKind::Damaged);
}

TEST(ExtendedLoadersHint, DdsLoaderNamesTheExtendedLoadersForTheFilesTheyRead) {
    expectHints<dusk::DdsLoader, dusk::ExtendedDdsLoader>(
        {
            {"the DX10 header, BC7", dds("DX10", 98, 32), "DDS: FourCC DX10 is not supported", true},
            {"the DX10 header, R8G8B8A8_UNORM_SRGB", dds("DX10", 29, 128), "DDS: FourCC DX10 is not supported", true},
            {"ATI2", dds("ATI2", 0, 32), "DDS: FourCC ATI2 is not supported", true},
            {"BC4U", dds("BC4U", 0, 16), "DDS: FourCC BC4U is not supported", true},
            // Neither reads these.
            {"the DX10 header, R32G32B32A32_FLOAT", dds("DX10", 2, 512), "DDS: FourCC DX10 is not supported", false},
            {"the DX10 header, BC7 cut short", dds("DX10", 98, 31), "DDS: FourCC DX10 is not supported", false},
            {"ATI2 cut short", dds("ATI2", 0, 16), "DDS: FourCC ATI2 is not supported", false},
            {"DXT4", dds("DXT4", 0, 32), "DDS: FourCC DXT4 is not supported", false},
        },
        128);
}

TEST(ExtendedLoadersHint, TgaLoaderGivesNoneTheExtendedLoaderReadsNoMore) {
    TgaFile type32;
    type32.type = 32;
    TgaFile mapped;
    mapped.type = 1, mapped.depth = 8, mapped.mapType = 1, mapped.mapLength = 1, mapped.entryBits = 8;
    mapped.map = "x", mapped.pixels = "\0";
    expectHints<dusk::TgaLoader, dusk::ExtendedTgaLoader>(
        {
            {"image type 32", type32.bytes(), "TGA: image type 32 is not supported", false},
            {"8-bit map entries", mapped.bytes(),
             "TGA: colour-mapped pixels of 8 bits with 8-bit map entries are not supported", false},
        },
        0);
}

// Real files, through loadImage and the loaders registered by default.
TEST(ExtendedLoadersHint, RealFilesThroughLoadImage) {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    const struct {
        const char* file;
        bool hinted;
    } cases[] = {
        {"bmp/bmpsuite/g/pal8v4.bmp", true},      // 108-byte header
        {"bmp/bmpsuite/g/pal8v5.bmp", true},      // 124-byte header
        {"bmp/bmpsuite/g/rgb32bf.bmp", true},     // BI_BITFIELDS
        {"bmp/pillow/hopper.bmp", true},          // 124-byte header, as Pillow writes them
        {"bmp/bmpsuite/q/rgb24jpeg.bmp", false},  // an embedded JPEG picture
        {"bmp/bmpsuite/g/pal8os2.bmp", true},     // OS/2 1.x
        {"dds/pillow/bc7-argb-8bpp_MipMaps-1.dds", true},
        {"dds/magnum/bc5snorm.dds", true},
        {"dds/pillow/ati2.dds", true},
        {"dds/magnum/dxt10-ayuv.dds", false},
        {"dds/magnum/dxt4.dds", false},
        {"tga/pillow/p_8.tga", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = corpus + "/" + c.file;
        testing::internal::CaptureStderr();
        std::unique_ptr<dusk::Texture> t(dusk::loadImage(path.c_str()));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(endsWithHint(dusk::lastFailureReason()), c.hinted) << dusk::lastFailureReason();
        EXPECT_EQ(dusk::lastFailure().kind, FailureKind::Unsupported) << dusk::lastFailureReason();
    }
}
