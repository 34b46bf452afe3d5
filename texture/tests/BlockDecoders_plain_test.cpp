// dusktool's software decoders of RGTC (BC4, BC5) and BPTC (BC7) blocks, made
// here bit by bit, and decodeForWriting, which turns every texture form into
// pixels an image file holds. (Real files are checked against the reference
// picture in loaders/tests/ExtendedDdsCorpus_test.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glext/GlHeaders.h"
#include "texture/ExtendedFormats.h"
#include "texture/Texture.h"
#include "texture/internal/BlockDecoders.h"

namespace {

// Writes fields from the lowest bit of the first byte up.
struct BitWriter {
    uint8_t bytes[16] = {};
    int at = 0;
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++at)
            if ((value >> i) & 1) bytes[at >> 3] |= uint8_t(1u << (at & 7));
    }
};

// A channel block: end points and the 3-bit index i & 7 for texel i.
void channelBlock(uint8_t e0, uint8_t e1, uint8_t* out) {
    BitWriter w;
    w.put(e0, 8);
    w.put(e1, 8);
    for (int i = 0; i < 16; ++i) w.put(uint32_t(i & 7), 3);
    std::memcpy(out, w.bytes, 8);
}

TEST(BlockDecoders, Bc4GivesTheEightValuesOfEachForm) {
    const struct {
        uint8_t e0, e1;
        bool isSigned;
        uint8_t values[8];
    } cases[] = {
        // e0 > e1: six values between, rounded to the nearest.
        {200, 100, false, {200, 100, 186, 171, 157, 143, 129, 114}},
        // e0 <= e1: four between, then 0 and 255.
        {100, 200, false, {100, 200, 120, 140, 160, 180, 0, 255}},
        // Signed: -100 and 50, four between, then -127 and 127; each shown as s + 128.
        {0x9C, 50, true, {28, 178, 58, 88, 118, 148, 1, 255}},
        // Signed -128 reads as -127.
        {0x80, 0x7F, true, {1, 255, 52, 103, 153, 204, 1, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.e0));
        uint8_t block[8], out[16];
        channelBlock(c.e0, c.e1, block);
        dusk::decodeBc4Block(block, c.isSigned, out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(int(out[i]), int(c.values[i & 7])) << i;
    }
}

TEST(BlockDecoders, Bc5InterleavesItsTwoChannels) {
    uint8_t block[16], out[32];
    channelBlock(200, 100, block);
    channelBlock(100, 200, block + 8);
    dusk::decodeBc5Block(block, false, out);
    EXPECT_EQ(int(out[0]), 200);
    EXPECT_EQ(int(out[1]), 100);
    EXPECT_EQ(int(out[2 * 7]), 114);
    EXPECT_EQ(int(out[2 * 7 + 1]), 255);
}

int withPBit(int v, int p) {
    const int x = v << 1 | p;
    return x;  // 8 bits once the p-bit is below the 7
}

TEST(BlockDecoders, Bc7Mode6ReadsEndPointsPBitsAndFourBitIndices) {
    // Mode 6: one subset, 7-bit RGBA end points, a p-bit for each, 4-bit indices.
    const int ends[4][2] = {{127, 0}, {0, 127}, {64, 32}, {100, 90}};  // R, G, B, A
    const int p[2] = {1, 0};
    BitWriter w;
    w.put(1u << 6, 7);
    for (const auto& channel : ends) {
        w.put(uint32_t(channel[0]), 7);
        w.put(uint32_t(channel[1]), 7);
    }
    w.put(uint32_t(p[0]), 1);
    w.put(uint32_t(p[1]), 1);
    const int index[16] = {5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    w.put(uint32_t(index[0]), 3);  // the anchor texel's index is a bit short
    for (int i = 1; i < 16; ++i) w.put(uint32_t(index[i]), 4);
    ASSERT_EQ(w.at, 128);
    const int weights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    uint8_t out[64];
    dusk::decodeBc7Block(w.bytes, out);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            const int e0 = withPBit(ends[c][0], p[0]), e1 = withPBit(ends[c][1], p[1]);
            const int want = ((64 - weights[index[i]]) * e0 + weights[index[i]] * e1 + 32) >> 6;
            EXPECT_EQ(int(out[4 * i + c]), want) << "texel " << i << " channel " << c;
        }
    }
}

TEST(BlockDecoders, Bc7Mode5RotatesAlphaIntoAChannelAndTheReservedModeIsTransparentBlack) {
    // Mode 5: rotation 1 swaps alpha and red. 7-bit colours, 8-bit alpha, 2-bit indices.
    BitWriter w;
    w.put(1u << 5, 6);
    w.put(1, 2);  // rotation
    for (int c = 0; c < 3; ++c) {
        w.put(127, 7);
        w.put(127, 7);
    }
    w.put(10, 8);
    w.put(10, 8);
    ASSERT_EQ(w.at, 6 + 2 + 42 + 16);
    uint8_t out[64];
    dusk::decodeBc7Block(w.bytes, out);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(int(out[4 * i + 0]), 10) << i;
        EXPECT_EQ(int(out[4 * i + 1]), 255) << i;
        EXPECT_EQ(int(out[4 * i + 3]), 255) << i;
    }
    const uint8_t reserved[16] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    dusk::decodeBc7Block(reserved, out);
    for (uint8_t b : out) EXPECT_EQ(b, 0);
}

TEST(BlockDecoders, DecodeForWritingGivesGreyRgbOrRgba) {
    std::vector<uint8_t> pixels;
    int components = 0;
    std::string why;

    // Two channels gain a blue of 0; signed bytes are shifted by 128.
    dusk::FormattedTexture rg(2, 1, 2, GL_RG8_SNORM, GL_RG, GL_BYTE);
    const uint8_t stored[4] = {0x81, 0x00, 0x7F, 0x40};
    std::memcpy(rg.getData(), stored, 4);
    ASSERT_TRUE(dusk::decodeForWriting(rg, pixels, components, why)) << why;
    EXPECT_EQ(components, 3);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 128, 0, 255, 192, 0}));

    // BC4 as grey, the picture cut to its size.
    dusk::FormattedCompressedTexture bc4(3, 2, 1, GL_COMPRESSED_RED_RGTC1, 1, 8);
    channelBlock(200, 100, bc4.getData());
    ASSERT_TRUE(dusk::decodeForWriting(bc4, pixels, components, why)) << why;
    EXPECT_EQ(components, 1);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{200, 100, 186, 157, 143, 129}));  // texels 0-2 and 4-6

    // sRGB S3TC decodes as its linear twin, bytes as stored.
    dusk::FormattedCompressedTexture srgb(4, 4, 4, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 1, 16);
    dusk::CompressedTexture linear(4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1, 16);
    for (int i = 0; i < 16; ++i) srgb.getData()[i] = linear.getData()[i] = uint8_t(i * 37);
    std::vector<uint8_t> twin;
    ASSERT_TRUE(dusk::decodeForWriting(srgb, pixels, components, why)) << why;
    ASSERT_TRUE(dusk::decodeForWriting(linear, twin, components, why)) << why;
    EXPECT_EQ(pixels, twin);
    EXPECT_EQ(components, 4);

    // BC6H has no 8-bit form.
    dusk::FormattedCompressedTexture bc6(4, 4, 3, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 1, 16);
    EXPECT_FALSE(dusk::decodeForWriting(bc6, pixels, components, why));
    EXPECT_EQ(why, "BC6H (format 0x8E8F) holds half floats, which have no 8-bit form here");
    // A block shorter than the top level.
    dusk::FormattedCompressedTexture shortBlock(8, 8, 4, GL_COMPRESSED_RGBA_BPTC_UNORM, 1, 48);
    EXPECT_FALSE(dusk::decodeForWriting(shortBlock, pixels, components, why));
}

}  // namespace
