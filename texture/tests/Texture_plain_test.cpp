// Texture objects in memory: construction and row storage (no GL needed).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "glext/GlHeaders.h"
#include "texture/Texture.h"
#include "texture/TextureLoader.h"

namespace {

// The struct array pairs each component count with the format the constructor must derive from it.
// A count of 2 yields -1 yet still gets a block, so a known format is not a condition for
// allocation.
TEST(Texture, ConstructionFixesFormatLevelsAndBlock) {
    const struct {
        int components;
        int format;
    } cases[] = {{1, GL_ALPHA}, {3, GL_RGB}, {4, GL_RGBA}, {2, -1}};
    for (const auto& c : cases) {
        dusk::Texture tex(16, 8, c.components);
        EXPECT_EQ(tex.getFormat(), c.format) << c.components;
        EXPECT_NE(tex.getData(), nullptr);
        EXPECT_FALSE(tex.isCompressed());
    }
    // Sizes that are not positive or do not fit 32 bits get no block.
    EXPECT_EQ(dusk::Texture(0, 8, 3).getData(), nullptr);
    EXPECT_EQ(dusk::Texture(-4, 8, 3).getData(), nullptr);
    // 65536 * 65536 * 4 is 2^34 bytes, which would wrap to 0 in 32-bit arithmetic.
    EXPECT_EQ(dusk::Texture(65536, 65536, 4).getData(), nullptr);

    // 2744 is the full DXT1 chain of 64 x 64: 2048 + 512 + 128 + 32 + 8 + 8 + 8.
    dusk::CompressedTexture dxt(64, 64, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 7, 2744);
    EXPECT_TRUE(dxt.isCompressed());
    EXPECT_EQ(dxt.getLevels(), 7);
    EXPECT_EQ(dxt.getSize(), 2744);
    EXPECT_NE(dxt.getData(), nullptr);
    // A height of 0 still counts as one row of blocks: two blocks across at 16 bytes each give 32.
    EXPECT_EQ(dusk::CompressedTexture::levelSize(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 0), 32);
}

TEST(Texture, StoreRowKeepsTheFirstComponentsOfEachPixel) {
    const uint32_t row[3] = {dusk::makeRgba(1, 2, 3, 4), dusk::makeRgba(5, 6, 7, 8), dusk::makeRgba(9, 10, 11, 12)};
    const struct {
        int components;
        std::vector<uint8_t> stored;
    } cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {3, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
        {1, {1, 5, 9}},
        {2, {}},  // an unknown count is never written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.components);
        dusk::Texture tex(3, 2, c.components);
        const size_t rowBytes = size_t(3) * c.components;
        // The filler value makes any stray write visible.
        std::memset(tex.getData(), 0xEE, rowBytes * 2);
        // Rows -1 and 2 lie just outside a texture of height 2 and must be ignored; row 1 alone
        // may change.
        tex.storeRow(-1, row);
        tex.storeRow(2, row);
        tex.storeRow(1, row);
        std::vector<uint8_t> untouched(rowBytes, 0xEE);
        EXPECT_EQ(0, std::memcmp(tex.getData(), untouched.data(), rowBytes));
        std::vector<uint8_t> second(tex.getData() + rowBytes, tex.getData() + 2 * rowBytes);
        EXPECT_EQ(second, c.stored.empty() ? untouched : c.stored);
    }
}

TEST(Texture, MakeRgbaPacksRedInTheLowByte) {
    const uint32_t p = dusk::makeRgba(1, 2, 3, 4);
    EXPECT_EQ(p, 0x04030201u);
    uint8_t bytes[4];
    // The byte order in memory is what GL reads as GL_UNSIGNED_BYTE; red comes first on a
    // little-endian machine.
    std::memcpy(bytes, &p, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

}  // namespace
