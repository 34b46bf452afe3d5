// DdsLoader on small files made here, one per header form: how each decodes,
// what its data block holds, and which files are rejected.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glext/GlHeaders.h"
#include "loaders/DdsLoader.h"
#include "resources/DataBuffer.h"
#include "texture/Texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bits of the header's flags word. They announce which other header fields are meaningful, so the
// tests can write a field and leave its bit clear to check that the loader goes by the bit.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000;
constexpr uint32_t kMipCount = 0x20000, kLinearSize = 0x80000, kDepth = 0x800000;
constexpr uint32_t kBasicFlags = kCaps | kHeight | kWidth | kPixelFormat;
constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kPaletted8 = 0x20, kRgb = 0x40;
// FourCC codes as little-endian numbers: 0x31545844 is written as the bytes 44 58 54 31, which
// read "DXT1" in the file.
constexpr uint32_t kDxt1 = 0x31545844, kDxt3 = 0x33545844, kDxt5 = 0x35545844;
// Bits of the second caps word: 0x200 marks a cube map and 0x400 to 0x8000 are one bit per face,
// in the order +X, -X, +Y, -Y, +Z, -Z. Slot i of a face array therefore belongs to bit 0x400 << i,
// which puts -Z in slot 5.
constexpr uint32_t kCubeAll = 0x200 | 0xFC00, kPlusX = 0x400, kMinusZ = 0x8000;

// The fields of a DDS file that the loader reads, and its data.
struct DdsFile {
    // By default no pitch, linear size, mip count or depth is announced. The helpers below set the
    // matching bit when they fill one of those fields.
    uint32_t flags = kBasicFlags;
    uint32_t width = 4, height = 4, pitch = 0, depth = 0, mipCount = 0;
    uint32_t pixelFlags = 0, fourCC = 0, bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    // 0x1000 is the plain texture bit. Cube files add the complex bit 0x8 to it.
    uint32_t caps1 = 0x1000, caps2 = 0;
    Bytes data;

    // Lays out the 4-byte magic and the 124-byte header, 128 bytes in all, then appends the data
    // as it stands. Nothing checks that the data fits the header, which is what lets the tests
    // describe files that are too short. Header fields not written here stay zero.
    std::string bytes() const {
        std::string out(128, '\0');
        // Stores the value byte by byte, lowest first, so the file is little-endian on any host.
        // The offsets count from the start of the file, magic included.
        auto put = [&out](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        out.replace(0, 4, "DDS ");
        // The header states its own size, 124, and the pixel format block at offset 76 states its
        // own, 32.
        put(4, 124);
        put(8, flags);
        put(12, height);
        put(16, width);
        put(20, pitch);
        put(24, depth);
        put(28, mipCount);
        put(76, 32);
        put(80, pixelFlags);
        put(84, fourCC);
        put(88, bitCount);
        for (int i = 0; i < 4; ++i) put(92 + 4 * i, masks[i]);
        put(108, caps1);
        put(112, caps2);
        out.append(data.begin(), data.end());
        return out;
    }
};

// Builds a block-compressed file. The caller gives the data length separately from the size and
// level count, so a file can hold more or less than it declares. A mip count of 0 also leaves the
// mip count flag clear, while the linear size flag is set even when the size field is 0.
DdsFile dxtFile(uint32_t fourCC, uint32_t w, uint32_t h, uint32_t mips, uint32_t pitch, size_t dataBytes) {
    DdsFile f;
    f.flags = kBasicFlags | kLinearSize | (mips ? kMipCount : 0);
    f.width = w;
    f.height = h;
    f.mipCount = mips;
    f.pitch = pitch;
    f.pixelFlags = kFourCC;
    f.fourCC = fourCC;
    f.data.resize(dataBytes);
    // 13 is odd, so the byte pattern repeats only after 256 bytes. A slice, level or face copied
    // from the wrong offset then shows up in the memcmp checks.
    for (size_t i = 0; i < dataBytes; ++i) f.data[i] = uint8_t(i * 13 + 5);
    return f;
}

// Builds an uncompressed file with one level and no pitch. A non-zero alpha mask also sets the
// alpha flag; the combination of flag and zero mask needs withAlphaFlag.
DdsFile rgbFile(uint32_t w, uint32_t h, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                const Bytes& data) {
    DdsFile f;
    f.width = w;
    f.height = h;
    f.pixelFlags = kRgb | (a ? kAlphaPixels : 0);
    f.bitCount = bits;
    f.masks[0] = r;
    f.masks[1] = g;
    f.masks[2] = b;
    f.masks[3] = a;
    f.data = data;
    return f;
}

// Copies the file into a heap block of exactly its length, so that a read past the end leaves the
// allocation and a memory checker can see it. An empty file still asks for one byte, because
// malloc(0) may return null. The block is handed to the DataBuffer and is not freed here.
std::unique_ptr<dusk::DataBuffer> bufferOf(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<dusk::DataBuffer>(block, int(bytes.size()));
}

// The buffer is a temporary that is destroyed before this function returns, so the tests look at
// the texture after its source is gone. The loader returns a raw pointer, which the unique_ptr
// takes over; null means the file was refused.
std::unique_ptr<dusk::Texture> load(const DdsFile& f) {
    dusk::DdsLoader loader;
    return std::unique_ptr<dusk::Texture>(loader.load(*bufferOf(f.bytes())));
}

// Takes the rows as tightly packed, so it suits uncompressed textures only. The cast comes first
// to make the whole product size_t.
Bytes pixels(const dusk::Texture& t) {
    const uint8_t* d = t.getData();
    return Bytes(d, d + size_t(t.getWidth()) * t.getHeight() * t.getNumComponents());
}

// The cast is unchecked: use it only on a texture that came from a compressed file.
const dusk::CompressedTexture& asCompressed(const dusk::Texture& t) {
    return static_cast<const dusk::CompressedTexture&>(t);
}

// ---- compressed files ------------------------------------------------------

TEST(DdsLoader, Dxt256WithNineLevelsGetsTheSizeAllowanceZeroFilled) {
    // The nine DXT1 levels take 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43704 bytes;
    // the last three are below or at one 4 x 4 block, which still costs 8 bytes. The size field,
    // 32768, is doubled for the block, giving the 65536 expected below.
    DdsFile f = dxtFile(kDxt1, 256, 256, 9, 32768, 43704);
    auto tex = load(f);
    ASSERT_TRUE(tex);
    ASSERT_TRUE(tex->isCompressed());
    const auto& c = asCompressed(*tex);
    EXPECT_EQ(c.getFormat(), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(c.getNumComponents(), 3);
    EXPECT_EQ(c.getLevels(), 9);
    // This must stop the test on failure, since the comparisons below read 65536 bytes from the
    // block.
    ASSERT_EQ(c.getSize(), 65536);
    EXPECT_EQ(0, std::memcmp(c.getData(), f.data.data(), f.data.size()));
    const Bytes rest(c.getData() + 43704, c.getData() + 65536);
    EXPECT_EQ(rest, Bytes(65536 - 43704, 0));
}

struct DxtCase {
    const char* name;
    DdsFile file;
    int format;
    int components;
    int levels;
    // Expected size of the texture's data block, which can exceed the data in the file.
    int blockSize;
};

class DxtHeaders : public ::testing::TestWithParam<DxtCase> {};

// Each case checks the header-derived values first, then that the block begins with the file's
// bytes and is zero after them. The size check is an ASSERT because both comparisons read up to
// blockSize.
TEST_P(DxtHeaders, GiveFormatLevelsAndBlock) {
    const DxtCase& c = GetParam();
    auto tex = load(c.file);
    ASSERT_TRUE(tex);
    const auto& t = asCompressed(*tex);
    EXPECT_EQ(t.getFormat(), c.format);
    EXPECT_EQ(t.getNumComponents(), c.components);
    EXPECT_EQ(t.getLevels(), c.levels);
    ASSERT_EQ(t.getSize(), c.blockSize);
    // The file's chain, then zeros.
    const size_t chain = std::min(c.file.data.size(), size_t(c.blockSize));
    EXPECT_EQ(0, std::memcmp(t.getData(), c.file.data.data(), chain));
    EXPECT_EQ(Bytes(t.getData() + chain, t.getData() + c.blockSize), Bytes(c.blockSize - chain, 0));
}

// On a DXT1 file this selects the RGBA format. On an uncompressed file it sets the flag while the
// alpha mask keeps its value, 0 in the cases below.
DdsFile withAlphaFlag(DdsFile f) {
    f.pixelFlags |= kAlphaPixels;
    return f;
}

// The block is the larger of the chain and the allowance. Dxt5Allowance has a chain of 368 bytes
// but gets 4 x 256 = 1024; Dxt1TooManyLevels has 2 x 8 = 16 of allowance, less than its chain of
// 24, so it gets 24. Files with one level get no allowance. In Dxt1HugePitch the chain is 32 + 8 +
// 8 + 8 = 56, and four times that is 224. The case names become test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, DxtHeaders,
    ::testing::Values(
        // No size field, one level: exactly the top level.
        DxtCase{"Dxt5NoPitch", dxtFile(kDxt5, 10, 6, 1, 0, 96), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 1, 96},
        DxtCase{"Dxt1AlphaFlag", withAlphaFlag(dxtFile(kDxt1, 8, 8, 1, 32, 32)), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, 1,
                32},
        DxtCase{"Dxt3MipCountZero", dxtFile(kDxt3, 8, 4, 0, 32, 32), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 0, 32},
        // No size field and several levels: the block still holds the chain.
        DxtCase{"Dxt1NoPitchFourLevels", dxtFile(kDxt1, 8, 8, 4, 0, 56), GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 4, 56},
        // The allowance of a size field: twice or four times the top level.
        DxtCase{"Dxt5Allowance", dxtFile(kDxt5, 16, 16, 5, 256, 256 + 64 + 16 + 16 + 16),
                GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 5, 1024},
        // A size field far beyond the data is held to four times the chain.
        DxtCase{"Dxt1HugePitch", dxtFile(kDxt1, 8, 8, 4, 0xFFFFFFFFu, 56), GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 4, 224},
        // Levels past 1 x 1 are not kept.
        DxtCase{"Dxt1TooManyLevels", dxtFile(kDxt1, 4, 4, 40, 8, 8 + 8 + 8), GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 3, 24},
        DxtCase{"Dxt1HugeMipCount", dxtFile(kDxt1, 2, 1, 0xFFFFFFFFu, 0, 16), GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 3, 2,
                16}),
    [](const ::testing::TestParamInfo<DxtCase>& info) { return std::string(info.param.name); });

TEST(DdsLoader, CompressedVolumeKeepsTheFirstSliceOfEachLevel) {
    // 8 x 8 DXT1, 4 slices, 2 levels: level 0 holds 4 x 32 bytes, level 1 2 x 8.
    DdsFile f = dxtFile(kDxt1, 8, 8, 2, 32, 4 * 32 + 2 * 8);
    // Only the depth flag is set here, not the volume bit in caps2 that withVolume adds; the flag
    // alone must make the loader step over the extra slices.
    f.flags |= kDepth;
    f.depth = 4;
    auto tex = load(f);
    ASSERT_TRUE(tex);
    const auto& t = asCompressed(*tex);
    EXPECT_EQ(t.getLevels(), 2);
    ASSERT_GE(t.getSize(), 40);
    EXPECT_EQ(0, std::memcmp(t.getData(), f.data.data(), 32));
    // In the file, level 1 starts after all four slices of level 0, at 4 x 32 = 128. In the
    // texture it follows the single kept slice, at 32.
    EXPECT_EQ(0, std::memcmp(t.getData() + 32, f.data.data() + 128, 8));

    f.data.pop_back();  // the second slice of level 1 is one byte short
    EXPECT_FALSE(load(f));
}

// ---- uncompressed files ----------------------------------------------------

struct PixelCase {
    const char* name;
    DdsFile file;
    int width, height, components;
    Bytes expected;  // the texture's rows, packed
};

class PixelHeaders : public ::testing::TestWithParam<PixelCase> {};

// The first row in the file must be the first row of the texture: no case expects a vertical flip.
TEST_P(PixelHeaders, DecodeInFileOrder) {
    const PixelCase& c = GetParam();
    auto tex = load(c.file);
    ASSERT_TRUE(tex);
    EXPECT_FALSE(tex->isCompressed());
    EXPECT_EQ(tex->getWidth(), c.width);
    EXPECT_EQ(tex->getHeight(), c.height);
    ASSERT_EQ(tex->getNumComponents(), c.components);
    EXPECT_EQ(pixels(*tex), c.expected);
}

// The same header field means different things by flag: with kPitch it is the bytes of one row,
// with kLinearSize the bytes of the top level, and with 0 it is written but not announced.
DdsFile withPitch(DdsFile f, uint32_t flag, uint32_t pitch) {
    f.flags |= flag;
    f.pitch = pitch;
    return f;
}
// Changes the header only; the caller's data must already contain the lower levels.
DdsFile withLevels(DdsFile f, uint32_t mips) {
    f.flags |= kMipCount;
    f.mipCount = mips;
    return f;
}
// Sets both marks of a volume, the depth flag and the caps2 bit. It adds to caps2, so applied to a
// cube file it keeps the cube bits.
DdsFile withVolume(DdsFile f, uint32_t depth) {
    f.flags |= kDepth;
    f.depth = depth;
    f.caps2 |= 0x200000;
    return f;
}
// Replaces the pixel flags rather than adding to them, so the RGB flag set by rgbFile is gone.
DdsFile withPixelFlags(DdsFile f, uint32_t flags) {
    f.pixelFlags = flags;
    return f;
}

// Two rows of three BGR pixels padded to 12 bytes, and the same unpadded.
const Bytes kBgrPadded = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                          11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
const Bytes kBgrUnpadded = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
// Each pixel of the two arrays above with its bytes reversed, blue first to red first. The value
// 10 is skipped between the rows and 0xEE is absent, so a wrong row length is visible.
const Bytes kRgbOf3x2 = {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17};

// Masks apply to the pixel read as a little-endian number, so red at 0xFF0000 is the third byte in
// the file: the order is blue, green, red.
const uint32_t kR = 0xFF0000, kG = 0xFF00, kB = 0xFF;

// Writes 16-bit pixels low byte first, as the file stores them.
Bytes le16(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// Channels are scaled to 0..255 and rounded down. In R5G6B5 the pixel 0x0841 holds red 1, green 2
// and blue 1: 255 / 31, 2 x 255 / 63 and 255 / 31 all give 8. In L16, 0x8000 x 255 / 65535 is
// 127.5 and gives 127. In Bgr24TwoLevels the top level ends at 2 x 9 = 18 bytes, and the last
// three bytes are the 1 x 1 level that is skipped.
INSTANTIATE_TEST_SUITE_P(
    Files, PixelHeaders,
    ::testing::Values(
        // Without a pitch, rows are taken as padded to a multiple of 4 bytes.
        PixelCase{"Bgr24Width3Padded", rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrPadded), 3, 2, 3, kRgbOf3x2},
        // A pitch the header flags as one is the row length.
        PixelCase{"Bgr24Width3FilePitch", withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrUnpadded), kPitch, 9), 3, 2, 3,
                  kRgbOf3x2},
        PixelCase{"Bgr24Width3WidePitch", withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrPadded), kPitch, 12), 3, 2, 3,
                  kRgbOf3x2},
        // A pitch field without its flag, or too short for a row, is not used.
        PixelCase{"Bgr24PitchWithoutFlag", withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrPadded), 0, 9), 3, 2, 3,
                  kRgbOf3x2},
        PixelCase{"Bgr24PitchShorterThanRow", withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrPadded), kPitch, 5), 3, 2,
                  3, kRgbOf3x2},
        // A linear size of exactly the unpadded level means unpadded rows.
        PixelCase{"Bgr24LinearSize", withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, kBgrUnpadded), kLinearSize, 18), 3, 2,
                  3, kRgbOf3x2},
        // The masks say where each channel is; no masks means blue, green, red.
        PixelCase{"Rgb24ByMasks",
                  rgbFile(2, 1, 24, 0xFF, 0xFF00, 0xFF0000, 0, {1, 2, 3, 4, 5, 6, 0, 0}),
                  2,
                  1,
                  3,
                  {1, 2, 3, 4, 5, 6}},
        PixelCase{"Bgr24NoMasks", rgbFile(2, 1, 24, 0, 0, 0, 0, {1, 2, 3, 4, 5, 6, 0, 0}), 2, 1, 3, {3, 2, 1, 6, 5, 4}},
        PixelCase{"Bgra32",
                  rgbFile(2, 1, 32, kR, kG, kB, 0xFF000000, {1, 2, 3, 4, 5, 6, 7, 8}),
                  2,
                  1,
                  4,
                  {3, 2, 1, 4, 7, 6, 5, 8}},
        PixelCase{"Rgba32",
                  rgbFile(2, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, {1, 2, 3, 4, 5, 6, 7, 8}),
                  2,
                  1,
                  4,
                  {1, 2, 3, 4, 5, 6, 7, 8}},
        // The alpha flag with colour masks but an alpha mask of 0: alpha is the
        // fourth byte.
        PixelCase{"Bgra32AlphaMaskZero",
                  withAlphaFlag(rgbFile(2, 1, 32, kR, kG, kB, 0, {1, 2, 3, 4, 5, 6, 7, 8})),
                  2,
                  1,
                  4,
                  {3, 2, 1, 4, 7, 6, 5, 8}},
        PixelCase{"Rgba32AlphaMaskZero",
                  withAlphaFlag(rgbFile(2, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0, {1, 2, 3, 4, 5, 6, 7, 8})),
                  2,
                  1,
                  4,
                  {1, 2, 3, 4, 5, 6, 7, 8}},
        // 32 bits without the alpha flag: three components, the fourth byte dropped.
        PixelCase{"Bgrx32", rgbFile(2, 1, 32, kR, kG, kB, 0, {1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, 3, {3, 2, 1, 7, 6, 5}},
        // 8 bits: the one 0xFF mask picks the channel; alpha gives one component.
        PixelCase{
            "Alpha8", rgbFile(3, 2, 8, 0, 0, 0, 0xFF, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}), 3, 2, 1, {1, 2, 3, 4, 5, 6}},
        PixelCase{"Red8", rgbFile(2, 1, 8, 0xFF, 0, 0, 0, {7, 9, 0, 0}), 2, 1, 3, {7, 0, 0, 9, 0, 0}},
        PixelCase{"Green8", rgbFile(2, 1, 8, 0, 0xFF, 0, 0, {7, 9, 0, 0}), 2, 1, 3, {0, 7, 0, 0, 9, 0}},
        PixelCase{"Blue8", rgbFile(2, 1, 8, 0, 0, 0xFF, 0, {7, 9, 0, 0}), 2, 1, 3, {0, 0, 7, 0, 0, 9}},
        // 16 bits: each mask widened to a full byte.
        PixelCase{"R5G6B5",
                  rgbFile(4, 1, 16, 0xF800, 0x07E0, 0x001F, 0, le16({0xFFFF, 0xF800, 0x07E0, 0x0841})),
                  4,
                  1,
                  3,
                  {255, 255, 255, 255, 0, 0, 0, 255, 0, 8, 8, 8}},
        PixelCase{"X1R5G5B5",
                  rgbFile(2, 1, 16, 0x7C00, 0x03E0, 0x001F, 0, le16({0x7C00, 0x801F})),
                  2,
                  1,
                  3,
                  {255, 0, 0, 0, 0, 255}},
        PixelCase{"L16", rgbFile(1, 1, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0, le16({0x8000, 0})), 1, 1, 3, {127, 127, 127}},
        // Volumes keep their first slice; lower levels are skipped.
        PixelCase{
            "Alpha8Volume", withVolume(rgbFile(2, 1, 8, 0, 0, 0, 0xFF, {1, 2, 0, 0, 3, 4, 0, 0}), 2), 2, 1, 1, {1, 2}},
        PixelCase{"Bgr24TwoLevels",
                  withLevels(withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12,
                                                                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22}),
                                       kPitch, 9),
                             2),
                  3, 2, 3, kRgbOf3x2}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// ---- rejected files --------------------------------------------------------

struct RejectCase {
    const char* name;
    DdsFile file;
};

class RejectedHeaders : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectedHeaders, LoadNull) { EXPECT_FALSE(load(GetParam().file)); }

// Overrides the declared size and leaves the data alone, so the header can announce far more than
// the file holds.
DdsFile withSize(DdsFile f, uint32_t w, uint32_t h) {
    f.width = w;
    f.height = h;
    return f;
}

// Enough data for the small images below, so that those cases are refused for the field they name
// and not for missing bytes.
const Bytes kEightBytes(8, 1);

// The huge sizes target 32-bit arithmetic: 65536 x 65536 pixels is 2^32, which would wrap to 0.
// The short files each lack one byte: DxtShortTop has 31 of 32, DxtShortChain 55 of 56,
// RgbShortRow 23 of 2 x 12, RgbShortLevel 20 of 18 + 3, and VolumeShortSlice 7 of 2 x 4. The
// padding of the last row and the levels and slices that are not kept must therefore be present.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectedHeaders,
    ::testing::Values(
        RejectCase{"FourCCNotInTable", dxtFile(0x34545844, 4, 4, 1, 16, 16)},
        RejectCase{"DX10Header", dxtFile(0x30315844, 4, 4, 1, 16, 64)},
        RejectCase{"ZeroWidth", withSize(dxtFile(kDxt1, 4, 4, 1, 8, 8), 0, 4)},
        RejectCase{"ZeroHeight", withSize(rgbFile(2, 1, 32, kR, kG, kB, 0, kEightBytes), 2, 0)},
        RejectCase{"NegativeWidth", withSize(rgbFile(2, 1, 8, 0, 0, 0, 0xFF, kEightBytes), 0x80000000u, 1)},
        RejectCase{"HugeSizeLittleData",
                   withSize(rgbFile(2, 1, 32, kR, kG, kB, 0xFF000000, kEightBytes), 65536, 65536)},
        RejectCase{"HugeDxtLittleData", withSize(dxtFile(kDxt5, 4, 4, 1, 0, 16), 0x7FFFFFFF, 0x7FFFFFFF)},
        RejectCase{"SizeOverflowsComponents", withSize(rgbFile(2, 1, 8, 0xFF, 0, 0, 0, kEightBytes), 0x7FFFFFFF, 2)},
        RejectCase{"Bits64", rgbFile(1, 1, 64, kR, kG, kB, 0, kEightBytes)},
        RejectCase{"Bits0", rgbFile(1, 1, 0, 0, 0, 0, 0, kEightBytes)},
        RejectCase{"Alpha24", rgbFile(1, 1, 24, kR, kG, kB, 0xFF000000, kEightBytes)},
        RejectCase{"Alpha16", rgbFile(2, 1, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, kEightBytes)},
        RejectCase{"Mask16Scattered", rgbFile(2, 1, 16, 0x0505, 0x00F0, 0x000F, 0, kEightBytes)},
        RejectCase{"Mask16Wide", rgbFile(2, 1, 16, 0x1F0000, 0x07E0, 0x001F, 0, kEightBytes)},
        RejectCase{"Mask24NotAByte", rgbFile(1, 1, 24, 0xFF000000, kG, kB, 0, kEightBytes)},
        RejectCase{"Mask32Partial", rgbFile(1, 1, 32, 0x0FF0, kG, kB, 0, kEightBytes)},
        RejectCase{"Eight8NoFullMask", rgbFile(4, 1, 8, 0xFF000000, 0xFF000000, 0xFF000000, 0, kEightBytes)},
        RejectCase{"Paletted", withPixelFlags(rgbFile(2, 1, 24, kR, kG, kB, 0, kEightBytes), kPaletted8)},
        // Data shorter than the levels the header declares.
        RejectCase{"DxtShortTop", dxtFile(kDxt1, 8, 8, 1, 32, 31)},
        RejectCase{"DxtShortChain", dxtFile(kDxt1, 8, 8, 4, 32, 55)},
        RejectCase{"RgbShortRow", rgbFile(3, 2, 24, kR, kG, kB, 0, Bytes(23, 1))},
        RejectCase{"RgbShortLevel",
                   withLevels(withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, Bytes(20, 1)), kPitch, 9), 2)},
        RejectCase{"VolumeShortSlice", withVolume(rgbFile(2, 1, 8, 0, 0, 0, 0xFF, Bytes(7, 1)), 2)}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST(DdsLoader, RejectsWrongMagicAndShortHeaders) {
    std::string good = dxtFile(kDxt1, 4, 4, 1, 8, 8).bytes();
    dusk::DdsLoader loader;
    std::string bad = good;
    bad[3] = 'X';
    EXPECT_EQ(loader.load(*bufferOf(bad)), nullptr);
    // 128 bytes is a complete header with none of its 8 data bytes. The same loader object is used
    // throughout, so the good file at the end also shows that refusals leave it usable.
    for (size_t n : {size_t(0), size_t(3), size_t(4), size_t(127), size_t(128)})
        EXPECT_EQ(loader.load(*bufferOf(good.substr(0, n))), nullptr) << n;
    std::unique_ptr<dusk::Texture> whole(loader.load(*bufferOf(good)));
    EXPECT_TRUE(whole);
}

// Every file cut short anywhere is rejected by both entry points; whole, it loads.
TEST(DdsLoader, EveryTruncationIsRejected) {
    // Two BGRA faces of 2 x 2, each with a 1 x 1 level: 16 + 4 bytes per face, 40 in all.
    DdsFile cube = rgbFile(2, 2, 32, kR, kG, kB, 0xFF000000, Bytes(2 * 16 + 2 * 4, 7));
    cube.caps1 |= 0x8;
    cube.caps2 = kPlusX | kMinusZ | 0x200;
    cube = withLevels(cube, 2);
    // An 8 x 8 DXT3 level is four blocks of 16 bytes and the 4 x 4 level below it is one, so each
    // of the six faces takes 64 + 16 bytes.
    DdsFile dxtCube = dxtFile(kDxt3, 8, 8, 2, 64, 6 * (64 + 16));
    dxtCube.caps1 |= 0x8;
    dxtCube.caps2 = kCubeAll;
    const DdsFile files[] = {dxtFile(kDxt1, 8, 8, 4, 32, 56), cube, dxtCube,
                             withLevels(withPitch(rgbFile(3, 2, 24, kR, kG, kB, 0, Bytes(21, 1)), kPitch, 9), 2)};
    dusk::DdsLoader loader;
    for (const DdsFile& f : files) {
        const std::string whole = f.bytes();
        for (size_t n = 0; n < whole.size(); ++n) {
            auto buffer = bufferOf(whole.substr(0, n));
            // For the cube files this includes cuts inside the last face, although load returns
            // just the first: every declared face must be there.
            ASSERT_EQ(loader.load(*buffer), nullptr) << n;
            dusk::Texture* faces[6] = {};
            ASSERT_FALSE(loader.readCubeFaces(*buffer, faces)) << n;
        }
        std::unique_ptr<dusk::Texture> tex(loader.load(*bufferOf(whole)));
        EXPECT_TRUE(tex);
    }
}

// ---- cube maps -------------------------------------------------------------

DdsFile cubeOf(DdsFile f, uint32_t faceBits) {
    // caps2 is assigned, not added to, so apply this before a helper such as withVolume that adds
    // bits to it.
    f.caps1 |= 0x8;
    f.caps2 = 0x200 | faceBits;
    return f;
}

TEST(DdsLoader, CubeWithTwoFacesReadsThemBackToBack) {
    // +X and -Z only: 2 x 2 BGRA faces, each with a 1 x 1 level after its top.
    Bytes data;
    // Each byte holds its own offset, so the expected pixels name the place they were read from:
    // the first face's top level is at 0 to 15, its small level at 16 to 19, and the second face
    // starts at 20.
    for (int i = 0; i < 2 * (16 + 4); ++i) data.push_back(uint8_t(i));
    DdsFile f = withLevels(cubeOf(rgbFile(2, 2, 32, kR, kG, kB, 0xFF000000, data), kPlusX | kMinusZ), 2);
    auto buffer = bufferOf(f.bytes());
    dusk::Texture* faces[6];
    for (auto& p : faces) p = reinterpret_cast<dusk::Texture*>(&faces);  // not null: every slot must be set
    ASSERT_TRUE(dusk::DdsLoader().readCubeFaces(*buffer, faces));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(faces[i], nullptr);
    ASSERT_NE(faces[0], nullptr);
    ASSERT_NE(faces[5], nullptr);
    EXPECT_EQ(pixels(*faces[0]), Bytes({2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15}));
    EXPECT_EQ(pixels(*faces[5]), Bytes({22, 21, 20, 23, 26, 25, 24, 27, 30, 29, 28, 31, 34, 33, 32, 35}));
    // On success the faces belong to the caller, which has to delete them.
    delete faces[0];
    delete faces[5];
}

TEST(DdsLoader, CompressedCubeFacesAreTheirChainsWhateverTheSizeField) {
    // The size field holds all six faces, as one writer stores it; each face
    // is still its own chain of 32 + 8 bytes.
    DdsFile f = cubeOf(dxtFile(kDxt1, 8, 8, 2, 6 * 40, 6 * 40), 0xFC00);
    auto buffer = bufferOf(f.bytes());
    dusk::Texture* faces[6] = {};
    ASSERT_TRUE(dusk::DdsLoader().readCubeFaces(*buffer, faces));
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(faces[i], nullptr);
        const auto& t = asCompressed(*faces[i]);
        EXPECT_EQ(t.getLevels(), 2);
        // Exactly the chain, 32 + 8, with no allowance: the size field of 240 must affect neither
        // the block nor the step from one face to the next.
        ASSERT_EQ(t.getSize(), 40);
        EXPECT_EQ(0, std::memcmp(t.getData(), f.data.data() + 40 * i, 40)) << i;
        delete faces[i];
    }
}

TEST(DdsLoader, CubeFacesDecodeLikeTheirBitDepth) {
    // 8-bit alpha faces are one byte per pixel, not three or four.
    DdsFile f = cubeOf(rgbFile(2, 1, 8, 0, 0, 0, 0xFF, {1, 2, 0, 0, 3, 4, 0, 0}), kPlusX | 0x800);
    auto buffer = bufferOf(f.bytes());
    dusk::Texture* faces[6] = {};
    ASSERT_TRUE(dusk::DdsLoader().readCubeFaces(*buffer, faces));
    ASSERT_NE(faces[1], nullptr);
    EXPECT_EQ(faces[1]->getNumComponents(), 1);
    EXPECT_EQ(pixels(*faces[1]), Bytes({3, 4}));
    // Slots of absent faces are null, and deleting null does nothing.
    for (auto* t : faces) delete t;
}

TEST(DdsLoader, CubeRejectionsLeaveTheArrayAlone) {
    // Six faces of one 8-byte block each. Every case but "not a cube" is this file with one thing
    // changed.
    DdsFile cube = cubeOf(dxtFile(kDxt1, 4, 4, 1, 8, 48), 0xFC00);
    DdsFile noCaps = cube;
    noCaps.flags &= ~kCaps;
    DdsFile notComplex = cube;
    notComplex.caps1 = 0x1000;
    DdsFile flat = dxtFile(kDxt1, 4, 4, 1, 8, 8);
    DdsFile badFourCC = cube;
    badFourCC.fourCC = 0x34545844;
    DdsFile shortFace = cube;
    shortFace.data.pop_back();
    // The depth flag and volume bit come on top of the cube bits, so the file claims to be both.
    DdsFile volumeCube = withVolume(cube, 2);
    DdsFile magic = cube;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"no DDSD_CAPS", noCaps.bytes()},
                 {"not complex", notComplex.bytes()},
                 {"not a cube", flat.bytes()},
                 {"FourCC", badFourCC.bytes()},
                 {"short face", shortFace.bytes()},
                 {"volume", volumeCube.bytes()},
                 {"magic", "DDX " + magic.bytes().substr(4)}};
    for (const auto& c : cases) {
        dusk::Texture* faces[6];
        // Fills the slots with an address that is compared but not dereferenced. Null would not
        // do, as a slot cleared by the failed call would look the same as one left alone.
        for (auto& p : faces) p = reinterpret_cast<dusk::Texture*>(&faces);
        EXPECT_FALSE(dusk::DdsLoader().readCubeFaces(*bufferOf(c.bytes), faces)) << c.name;
        for (auto* p : faces) EXPECT_EQ(p, reinterpret_cast<dusk::Texture*>(&faces)) << c.name;
    }
}

TEST(DdsLoader, LoadOfACubeFileGivesItsFirstFace) {
    DdsFile f =
        cubeOf(rgbFile(1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, {1, 2, 3, 4, 5, 6, 7, 8}), kPlusX | kMinusZ);
    auto tex = load(f);
    ASSERT_TRUE(tex);
    EXPECT_EQ(pixels(*tex), Bytes({1, 2, 3, 4}));
    // One 1 x 1 face is 4 bytes, so this leaves the returned face whole; the load must still fail.
    f.data.resize(4);  // the second face is missing
    EXPECT_FALSE(load(f));
}

// Deleting through the base pointer needs the interface's virtual destructor. The texture is
// destroyed after the loader, so it must not depend on it.
TEST(DdsLoader, DeletesThroughTheLoaderInterface) {
    dusk::TextureLoader* loader = new dusk::DdsLoader;
    std::unique_ptr<dusk::Texture> tex(loader->load(*bufferOf(dxtFile(kDxt1, 4, 4, 1, 8, 8).bytes())));
    EXPECT_TRUE(tex);
    delete loader;
}

}  // namespace
