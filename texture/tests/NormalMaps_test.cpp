// Normal maps: the texels computed from heights and from reduced levels, and
// the textures the builders leave in the driver, read back level by level.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/LoadImage.h"
#include "texture/NormalMaps.h"
#include "texture/Texture.h"

using dusk::Texture;

namespace {

using Texel = std::vector<int>;

// Works only on four-component textures: the factor of 4 below is fixed and the component count is
// not checked. The ints let a test compare a whole texel with a literal and see readable numbers
// on failure.
Texel texelAt(const Texture& t, int x, int y) {
    const uint8_t* p = t.getData() + (static_cast<size_t>(y) * t.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A four-component texture holding the given texels, row 0 first.
std::unique_ptr<Texture> textureOf(int w, int h, const std::vector<Texel>& texels) {
    auto t = std::make_unique<Texture>(w, h, 4);
    // The list sets how much is written, so it must hold no more than w * h texels. Index i runs
    // along row 0 first, matching texelAt: in a 2 x 2 texture, entry 2 is texel (0, 1).
    for (size_t i = 0; i < texels.size(); ++i)
        for (int c = 0; c < 4; ++c) t->getData()[i * 4 + c] = static_cast<uint8_t>(texels[i][c]);
    return t;
}

// The formula as written, one texel at a time with the wrap-around taken by
// the remainder: what the library's map must equal byte for byte.
std::vector<uint8_t> plainNormalMap(const std::vector<uint8_t>& H, int w, int h, float scale, bool heightInAlpha) {
    // About 1/255, bringing a height byte into 0..1 before the slope is scaled.
    const float k = 0.003921569f;
    std::vector<uint8_t> out;
    // Maps -1..1 onto 1..255 with zero at 128, cutting off the fraction. For example 0.7071 gives
    // 217.8 and so 217, and -0.7071 gives 38.2 and so 38.
    auto encode = [](float c) { return static_cast<uint8_t>(static_cast<int>(c * 127.0f + 128.0f)); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float hh = H[y * w + x] * k;
            // The right neighbour of the last column is column 0. With a width of 1 the texel is
            // its own neighbour, so the slope across is zero; the same holds for rows below.
            float hx = H[y * w + (x + 1) % w] * k;
            float hy = H[((y + 1) % h) * w + x] * k;
            float dx = (hh - hx) * scale, dy = (hh - hy) * scale;
            // The unscaled normal has a third component of 1, so the length is at least 1 and the
            // divisions below cannot be by zero, whatever the scale.
            float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            // Red carries the slope between rows and green the negated slope between columns.
            // Swapping them or changing a sign breaks the byte comparison and the expected texels
            // of the slope tests.
            out.push_back(encode(dy / length));
            out.push_back(encode(-dx / length));
            out.push_back(encode(1.0f / length));
            // The height is taken from the scaled float and truncated, not copied from H, so this
            // follows the same rounding as the formula. Without height, alpha is opaque.
            out.push_back(heightInAlpha ? static_cast<uint8_t>(static_cast<int>(hh * 255.0f)) : 255);
        }
    }
    return out;
}

// Fixture for the tests that talk to the driver. It gives each one the same starting binding and
// unpack alignment, and fails a test that leaves a GL error behind.
class NormalMapTest : public testing::Test {
protected:
    void SetUp() override {
        // glGetError hands back one recorded error per call, so it is repeated until none is left.
        // Otherwise an error from an earlier test would be blamed on this one in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Tests of refused files read the binding afterwards and expect 0, which only means
        // something if it was 0 to begin with.
        glBindTexture(GL_TEXTURE_2D, 0);
        // Starts at the GL default of 4, so that finding 1 in expectBuilderState shows that the
        // builder set it.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    void TearDown() override {
        // The file builders leave the alignment at 1; this stops that from reaching the next test.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

// Asks about the texture bound now. A level that was never specified reports a width of 0, which
// the tests use to find the end of a mipmap chain; -1 remains if the query fails and writes
// nothing.
GLint levelParameter(int level, GLenum pname) {
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &value);
    return value;
}

GLint parameter(GLenum pname) {
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
    return value;
}

GLint integer(GLenum pname) {
    GLint value = -1;
    glGetIntegerv(pname, &value);
    return value;
}

// Level of the bound 2D texture as RGBA bytes.
std::vector<uint8_t> readLevel(int level) {
    // The size comes from the driver, not from the caller, so the buffer fits whatever level is
    // there. An absent level has no width and gives an empty vector.
    std::vector<uint8_t> rgba(static_cast<size_t>(levelParameter(level, GL_TEXTURE_WIDTH)) *
                              levelParameter(level, GL_TEXTURE_HEIGHT) * 4);
    // Keeps rows tightly packed, as the buffer size assumes. Afterwards the GL default of 4 is put
    // back, not the value found on entry.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgba;
}

// Assumes four components, like texelAt, so that the result can be compared directly with
// readLevel and plainNormalMap.
std::vector<uint8_t> bytesOf(const Texture& t) {
    return std::vector<uint8_t>(t.getData(), t.getData() + static_cast<size_t>(t.getWidth()) * t.getHeight() * 4);
}

// An uncompressed TGA (24-bit colour, or 8-bit grey for one component) of the
// given texels, bottom row first.
std::string tgaOf(int w, int h, int components, const std::vector<Texel>& texels) {
    // The zero bytes matter too: no image ID, no colour map, and a descriptor whose origin bits
    // say bottom row first.
    std::string file(18, '\0');
    // Image type 3 is uncompressed grey and type 2 uncompressed true colour.
    file[2] = components == 1 ? 3 : 2;
    // Only the low byte of each 16-bit size is written, so width and height must stay below 256.
    file[12] = static_cast<char>(w);
    file[14] = static_cast<char>(h);
    file[16] = static_cast<char>(components == 1 ? 8 : components == 3 ? 24 : 32);
    for (const Texel& t : texels) {
        if (components == 1) {
            file += static_cast<char>(t[0]);
            continue;
        }
        // TGA stores colour as blue, green, red, while the texels are given red first. A fourth
        // component follows as alpha.
        file += static_cast<char>(t[2]);
        file += static_cast<char>(t[1]);
        file += static_cast<char>(t[0]);
        if (components == 4) file += static_cast<char>(t[3]);
    }
    return file;
}

// An 8-bit grey PNG of the given bytes, row 0 at the top: a one-component image.
std::string greyPng(int w, int h, const std::vector<uint8_t>& grey) {
    using dusk::test::be32;
    using dusk::test::pngChunk;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Every PNG row starts with a byte naming its filter, so each row takes w + 1 bytes before
        // compression.
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(grey.data()) + y * w, w);
    }
    // After the sizes come bit depth 8, colour type 0 (grey), and zero for compression, filter
    // method and interlacing. The braces make a string of these five characters.
    std::string header = be32(w) + be32(h) + std::string{8, 0, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", dusk::test::zlibStream(raw)) + pngChunk("IEND", "");
}

// The path comes back even when writing fails: a fatal ASSERT cannot be used in a function that
// returns a value, so the failure is only recorded.
std::string writeScratch(const std::string& name, const std::string& bytes) {
    std::string path = dusk::test::scratchDir() + "/" + name;
    EXPECT_TRUE(dusk::test::writeFile(path, bytes));
    return path;
}

// Checks the set-up every file builder shares, on the texture bound now.
void expectBuilderState(GLuint name, bool mipmap) {
    // The builder must leave its new texture bound; the parameter checks below and the callers'
    // readLevel calls all read through that binding.
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D)), name);
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // A mipmapped minifying filter needs a complete chain, so with only the base level the filter
    // must be plain linear.
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

}  // namespace

TEST(NormalMapFromHeights, EqualHeightsFaceStraightUp) {
    for (int b : {0, 1, 128, 255}) {
        // With no difference between neighbours the scale has nothing to act on, so zero and
        // negative scales must give the same normal (0, 0, 1), encoded as 128, 128, 255.
        for (float scale : {0.0f, 1.0f, 25.0f, -3.0f}) {
            std::vector<uint8_t> heights(15, static_cast<uint8_t>(b));
            std::unique_ptr<Texture> flat(dusk::normalMapFromHeights(heights.data(), 5, 3, scale));
            std::unique_ptr<Texture> withHeight(dusk::normalHeightMapFromHeights(heights.data(), 5, 3, scale));
            ASSERT_TRUE(flat && withHeight);
            EXPECT_EQ(flat->getFormat(), GL_RGBA);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    EXPECT_EQ(texelAt(*flat, x, y), (Texel{128, 128, 255, 255}));
                    EXPECT_EQ(texelAt(*withHeight, x, y), (Texel{128, 128, 255, b}));
                }
        }
    }
}

TEST(NormalMapFromHeights, SlopesWrapAroundTheEdges) {
    // Texel 0 sees 1 to its right, so dx is -1, the length is 1.414 and green is 0.7071, stored as
    // 217. Texel 1 wraps round to texel 0, so dx is 1 and green becomes 38. The single row leaves
    // red at 128.
    const uint8_t ramp[2] = {0, 255};
    std::unique_ptr<Texture> across(dusk::normalMapFromHeights(ramp, 2, 1, 1.0f));
    EXPECT_EQ(texelAt(*across, 0, 0), (Texel{128, 217, 217, 255}));
    EXPECT_EQ(texelAt(*across, 1, 0), (Texel{128, 38, 217, 255}));
    std::unique_ptr<Texture> acrossAlpha(dusk::normalHeightMapFromHeights(ramp, 2, 1, 1.0f));
    EXPECT_EQ(texelAt(*acrossAlpha, 0, 0)[3], 0);
    EXPECT_EQ(texelAt(*acrossAlpha, 1, 0)[3], 255);

    // The same step turned between rows: row 0 has dy = -1 and red 38, row 1 wraps to row 0 and
    // has red 217. Equal columns keep green at 128.
    const uint8_t rows[4] = {0, 0, 255, 255};
    std::unique_ptr<Texture> down(dusk::normalMapFromHeights(rows, 2, 2, 1.0f));
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(texelAt(*down, x, 0), (Texel{38, 128, 217, 255}));
        EXPECT_EQ(texelAt(*down, x, 1), (Texel{217, 128, 217, 255}));
    }
}

TEST(NormalMapFromHeights, HeightInAlphaGivesBackEveryByte) {
    std::vector<uint8_t> heights(256);
    for (int b = 0; b < 256; ++b) heights[b] = static_cast<uint8_t>(b);
    // One texel for each byte value: scaling to 0..1 and back with truncation must not drop any of
    // them by one.
    std::unique_ptr<Texture> map(dusk::normalHeightMapFromHeights(heights.data(), 256, 1, 1.0f));
    ASSERT_TRUE(map);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(texelAt(*map, b, 0)[3], b);
}

TEST(NormalMapFromHeights, EqualsThePlainFormulaByteForByte) {
    // A fixed seed repeats the same heights on every run with the same C library, so a failing
    // size can be run again.
    std::srand(7);
    // The widths fall below, on and just past multiples of four and eight, and include 1, where
    // each texel wraps onto itself.
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64}) {
        for (int h : {1, 2, 3, 6}) {
            std::vector<uint8_t> heights(static_cast<size_t>(w) * h);
            for (uint8_t& b : heights) b = static_cast<uint8_t>(std::rand() & 0xFF);
            for (float scale : {0.5f, 1.0f, 7.25f, -2.0f}) {
                for (bool alpha : {false, true}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " scale " << scale << " alpha " << alpha);
                    std::unique_ptr<Texture> map(alpha ? dusk::normalHeightMapFromHeights(heights.data(), w, h, scale)
                                                       : dusk::normalMapFromHeights(heights.data(), w, h, scale));
                    ASSERT_TRUE(map);
                    ASSERT_EQ(map->getNumComponents(), 4);
                    // There is no tolerance here. Reordering the float operations in
                    // plainNormalMap or in the library can move a value across a truncation
                    // boundary and fail this.
                    EXPECT_EQ(bytesOf(*map), plainNormalMap(heights, w, h, scale, alpha));
                }
            }
        }
    }
}

TEST(NormalMapFromHeights, NoHeightsOrNoSizeGivesNull) {
    // One byte is enough, since a zero or negative side must be refused before any height is read.
    const uint8_t one = 5;
    EXPECT_EQ(dusk::normalMapFromHeights(nullptr, 2, 2, 1.0f), nullptr);
    EXPECT_EQ(dusk::normalMapFromHeights(&one, 0, 1, 1.0f), nullptr);
    EXPECT_EQ(dusk::normalMapFromHeights(&one, 1, -1, 1.0f), nullptr);
    EXPECT_EQ(dusk::normalHeightMapFromHeights(nullptr, 1, 1, 1.0f), nullptr);
}

TEST(DownsampleNormalMap, SumsAndRenormalisesEachBlock) {
    // The expected texels follow from taking 127 off each colour byte, summing the four texels and
    // normalising. Alpha is the length of the sum over 4 * 127, scaled to 255 and capped there;
    // the source alpha does not enter.
    struct Case {
        const char* name;
        std::vector<Texel> block;  // (0,0), (1,0), (0,1), (1,1)
        // For "two and two" the sum is (258, 4, 258) with length 364.9. Red and blue are 0.707 and
        // so 217, green is 0.011 and so 129, and alpha is 364.9 / 508 * 255 = 183.
        Texel expected;
    } cases[] = {
        {"flat",
         {{128, 128, 255, 9}, {128, 128, 255, 9}, {128, 128, 255, 9}, {128, 128, 255, 9}},
         {128, 128, 254, 255}},
        {"opposed pairs",
         {{255, 128, 128, 0}, {1, 128, 128, 0}, {128, 128, 255, 0}, {128, 128, 1, 0}},
         {201, 201, 201, 3}},
        {"two and two",
         {{255, 128, 128, 0}, {255, 128, 128, 0}, {128, 128, 255, 0}, {128, 128, 255, 0}},
         {217, 129, 217, 183}},
        {"cancelling",
         {{127, 127, 127, 0}, {127, 127, 127, 0}, {127, 127, 127, 0}, {127, 127, 127, 0}},
         {128, 128, 255, 0}},
        {"nearly cancelling",
         {{127, 127, 127, 0}, {127, 127, 127, 0}, {127, 127, 127, 0}, {128, 128, 128, 0}},
         {201, 201, 201, 0}},
    };
    // Four texels of 127 sum to exactly zero and have no direction, so the result is straight up
    // with alpha 0. One byte step more, as in "nearly cancelling", gives the sum (1, 1, 1), which
    // is normalised as usual to 201 each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Texture> source = textureOf(2, 2, c.block);
        std::unique_ptr<Texture> reduced(dusk::downsampleNormalMap(source.get(), 1, 1));
        ASSERT_TRUE(reduced);
        EXPECT_EQ(reduced->getNumComponents(), 4);
        EXPECT_EQ(texelAt(*reduced, 0, 0), c.expected);
    }
}

TEST(DownsampleNormalMap, RepeatedReductionOfAFlatMapStaysFlat) {
    std::unique_ptr<Texture> level = textureOf(8, 8, std::vector<Texel>(64, Texel{128, 128, 255, 255}));
    // Goes through 4, 2 and 1; halving 1 then gives 0 and ends the loop.
    for (int size = 4; size >= 1; size /= 2) {
        std::unique_ptr<Texture> next(dusk::downsampleNormalMap(level.get(), size, size));
        ASSERT_TRUE(next);
        // Blue drops to 254 once and stays there: the first sum is (4, 4, 512), the later ones (4,
        // 4, 508), and both normalise to just under 1, or 254.99 before truncation.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) EXPECT_EQ(texelAt(*next, x, y), (Texel{128, 128, 254, 255}));
        // The new level becomes the next source, and the old one is freed only now, after it has
        // been read.
        level = std::move(next);
    }
}

TEST(DownsampleNormalMap, OddSidesDropTheirLastTexelAndOneTexelSidesWrap) {
    // 3 x 3: only columns 0, 1 of rows 0, 1 count; the others would tip it.
    std::vector<Texel> texels(9, Texel{1, 128, 128, 255});
    // In a row of three these indices are the top-left 2 x 2 block as stored: texels (0, 0), (1,
    // 0), (0, 1) and (1, 1).
    for (int i : {0, 1, 3, 4}) texels[i] = Texel{128, 128, 255, 255};
    std::unique_ptr<Texture> odd = textureOf(3, 3, texels);
    std::unique_ptr<Texture> reduced(dusk::downsampleNormalMap(odd.get(), 1, 1));
    ASSERT_TRUE(reduced);
    EXPECT_EQ(texelAt(*reduced, 0, 0), (Texel{128, 128, 254, 255}));

    // 1 x 2: the single column is used twice.
    std::unique_ptr<Texture> thin = textureOf(1, 2, {{255, 128, 128, 0}, {128, 128, 255, 0}});
    std::unique_ptr<Texture> column(dusk::downsampleNormalMap(thin.get(), 1, 1));
    ASSERT_TRUE(column);
    // Each texel counts twice, so this is the sum of the "two and two" block and has the same
    // result.
    EXPECT_EQ(texelAt(*column, 0, 0), (Texel{217, 129, 217, 183}));
}

TEST(DownsampleNormalMap, RefusesWhatItCannotReadSafely) {
    std::unique_ptr<Texture> four = textureOf(4, 4, std::vector<Texel>(16, Texel{128, 128, 255, 255}));
    Texture three(4, 4, 3), one(4, 4, 1);
    EXPECT_EQ(dusk::downsampleNormalMap(nullptr, 1, 1), nullptr);
    EXPECT_EQ(dusk::downsampleNormalMap(&three, 2, 2), nullptr);
    EXPECT_EQ(dusk::downsampleNormalMap(&one, 2, 2), nullptr);
    // Reduced texel x reads columns 2x and 2x + 1, so a third column would start at column 4 of a
    // four-wide source.
    EXPECT_EQ(dusk::downsampleNormalMap(four.get(), 3, 2), nullptr) << "column 4 is outside";
    EXPECT_EQ(dusk::downsampleNormalMap(four.get(), 2, 0), nullptr);
    // The same source with a fitting size is accepted, so the refusals just above come from the
    // sizes asked for.
    std::unique_ptr<Texture> ok(dusk::downsampleNormalMap(four.get(), 2, 2));
    EXPECT_TRUE(ok);
}

TEST_F(NormalMapTest, UploadBuildsEachLevelFromThePreviousOne) {
    std::srand(11);
    std::vector<uint8_t> heights(36);
    for (uint8_t& b : heights) b = static_cast<uint8_t>(std::rand() & 0xFF);
    // A side of 6 goes to 3 and then to 1, so the chain also passes through a level with an odd
    // side.
    std::unique_ptr<Texture> base(dusk::normalMapFromHeights(heights.data(), 6, 6, 3.0f));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    dusk::uploadNormalMap(GL_TEXTURE_2D, true, base.get());
    EXPECT_TRUE(base->getData()) << "the caller's texture is kept";

    std::unique_ptr<Texture> level1(dusk::downsampleNormalMap(base.get(), 3, 3));
    // Reduced from level 1, not from the base. Each step truncates and renormalises, so a level
    // must come from the one directly above it to match byte for byte.
    std::unique_ptr<Texture> level2(dusk::downsampleNormalMap(level1.get(), 1, 1));
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    EXPECT_EQ(readLevel(0), bytesOf(*base));
    EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(readLevel(1), bytesOf(*level1));
    EXPECT_EQ(levelParameter(2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(readLevel(2), bytesOf(*level2));
    // The chain must end at 1 x 1.
    EXPECT_EQ(levelParameter(3, GL_TEXTURE_WIDTH), 0);
    glDeleteTextures(1, &name);
}

TEST_F(NormalMapTest, UploadMakesTheWholeChainOfAWideMap) {
    // Equal heights make every level flat, so the texel of the last one is known in advance.
    std::vector<uint8_t> heights(256 * 64, 77);
    std::unique_ptr<Texture> base(dusk::normalMapFromHeights(heights.data(), 256, 64, 1.0f));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    dusk::uploadNormalMap(GL_TEXTURE_2D, true, base.get());
    // A side that has reached 1 stays there while the other goes on halving, so 256 x 64 takes
    // nine levels.
    const int sizes[][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int level = 0; level < 9; ++level) {
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_WIDTH), sizes[level][0]) << "level " << level;
        EXPECT_EQ(levelParameter(level, GL_TEXTURE_HEIGHT), sizes[level][1]) << "level " << level;
    }
    EXPECT_EQ(levelParameter(9, GL_TEXTURE_WIDTH), 0);
    std::vector<uint8_t> last = readLevel(8);
    EXPECT_EQ((Texel{last[0], last[1], last[2], last[3]}), (Texel{128, 128, 254, 255}));

    // Without mipmaps only the base level is sent.
    dusk::uploadNormalMap(GL_TEXTURE_2D, false, base.get());
    // The first upload gave this texture a full chain, and sending level 0 again does not remove
    // the levels below. Only a fresh name can show that nothing else is sent.
    glDeleteTextures(1, &name);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    dusk::uploadNormalMap(GL_TEXTURE_2D, false, base.get());
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 0);
    glDeleteTextures(1, &name);
}

TEST_F(NormalMapTest, FromFileTakesTheImageAsItsNormals) {
    const std::vector<Texel> texels = {{10, 20, 30, 40},     {50, 60, 70, 80},     {90, 100, 110, 120},
                                       {130, 140, 150, 160}, {170, 180, 190, 200}, {210, 220, 230, 240}};
    struct Case {
        const char* file;
        int components;
        bool mipmap;
    } cases[] = {
        {"normals3.tga", 3, true}, {"normals3.tga", 3, false}, {"normals4.tga", 4, true}, {"normals4.tga", 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << (c.mipmap ? " mipmap" : ""));
        std::string path = writeScratch(c.file, tgaOf(3, 2, c.components, texels));
        // The file is also loaded directly as the reference, so the comparison does not depend on
        // how the loader orders rows and components.
        std::unique_ptr<Texture> image(dusk::loadImage(path.c_str()));
        ASSERT_TRUE(image);
        GLuint name = dusk::normalMapFromFile(c.mipmap, path.c_str());
        ASSERT_NE(name, 0u);
        expectBuilderState(name, c.mipmap);
        std::vector<uint8_t> level0 = readLevel(0);
        ASSERT_EQ(level0.size(), 24u);
        for (int i = 0; i < 6; ++i) {
            // The level read back always has four components per texel, while the image has three
            // or four, hence the two strides.
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(level0[i * 4 + ch], image->getData()[i * c.components + ch]);
            EXPECT_EQ(level0[i * 4 + 3], c.components == 4 ? image->getData()[i * 4 + 3] : 255);
        }
        // 3 x 2 halves, rounding down, to 1 x 1, so one level below the base completes the chain.
        EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), c.mipmap ? 1 : 0);
        EXPECT_EQ(levelParameter(1, GL_TEXTURE_HEIGHT), c.mipmap ? 1 : 0);
        glDeleteTextures(1, &name);
    }
}

TEST_F(NormalMapTest, FromFileRefusesWhatItCannotUse) {
    std::string grey = writeScratch("grey.png", greyPng(2, 2, {1, 2, 3, 4}));
    std::unique_ptr<Texture> image(dusk::loadImage(grey.c_str()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getNumComponents(), 1);
    // A one-component image cannot be reduced as normals.
    EXPECT_EQ(dusk::normalMapFromFile(true, grey.c_str()), 0u);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0) << "refused before any texture was made";
    // Without mipmaps it goes up as it is: alpha only.
    GLuint name = dusk::normalMapFromFile(false, grey.c_str());
    ASSERT_NE(name, 0u);
    std::vector<uint8_t> level0 = readLevel(0);
    // GL returns zero for the colour of an alpha-only texture, so the grey byte shows up in alpha
    // alone.
    EXPECT_EQ((Texel{level0[0], level0[1], level0[2], level0[3]}), (Texel{0, 0, 0, image->getData()[0]}));
    // Deleting the bound texture sets the binding back to 0, which the last check of this test
    // relies on.
    glDeleteTextures(1, &name);

    testing::internal::CaptureStderr();
    EXPECT_EQ(dusk::normalMapFromFile(true, (dusk::test::scratchDir() + "/absent.tga").c_str()), 0u);
    EXPECT_EQ(dusk::normalMapFromHeightMap(true, (dusk::test::scratchDir() + "/absent.tga").c_str(), 1.0f), 0u);
    EXPECT_EQ(dusk::normalHeightMapFromHeightMap(true, (dusk::test::scratchDir() + "/absent.tga").c_str(), 1.0f), 0u);
    std::string messages = testing::internal::GetCapturedStderr();
    // The text of all three calls is gathered together, so this asks only that the file name
    // appears at least once.
    EXPECT_NE(messages.find("absent.tga"), std::string::npos);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(NormalMapTest, CompressedImagesAreRefused) {
    DUSK_REQUIRE_CORPUS();
    std::string path = dusk::test::corpusDir() + "/dds/magnum/dxt1-cube-mips.dds";
    std::unique_ptr<Texture> image(dusk::loadImage(path.c_str()));
    // Makes sure that the file loads and is compressed; otherwise a file that could not be opened
    // would also give 0 below and the test would pass for the wrong reason.
    ASSERT_TRUE(image && image->isCompressed());
    EXPECT_EQ(dusk::normalMapFromFile(false, path.c_str()), 0u);
    EXPECT_EQ(dusk::normalMapFromHeightMap(false, path.c_str(), 1.0f), 0u);
    EXPECT_EQ(dusk::normalHeightMapFromHeightMap(false, path.c_str(), 1.0f), 0u);
}

TEST_F(NormalMapTest, HeightMapImagesGiveTheirNormalMaps) {
    // Heights: grey bytes, or (red + green + blue) / 3 with alpha ignored.
    const std::vector<Texel> colour = {{30, 60, 91, 7},    {0, 0, 0, 7}, {255, 255, 255, 7}, {9, 200, 13, 7},
                                       {100, 101, 102, 7}, {3, 3, 4, 7}, {250, 0, 5, 7},     {60, 60, 60, 7}};
    std::vector<uint8_t> heights;
    // Integer division drops the remainder: the first texel sums to 181 and gives 60, not 60.33.
    for (const Texel& t : colour) heights.push_back(static_cast<uint8_t>((t[0] + t[1] + t[2]) / 3));
    EXPECT_EQ(heights[0], 60);
    // The grey image as a PNG (one component), top row first in the file.
    std::vector<uint8_t> greyTopFirst(heights.begin() + 4, heights.end());
    // Row 0 of the heights is the bottom row. A PNG starts at the top, so its two rows of four are
    // swapped, while the TGA files take the texels in their given order.
    greyTopFirst.insert(greyTopFirst.end(), heights.begin(), heights.begin() + 4);

    const float scale = 4.0f;
    std::unique_ptr<Texture> flat(dusk::normalMapFromHeights(heights.data(), 4, 2, scale));
    std::unique_ptr<Texture> withHeight(dusk::normalHeightMapFromHeights(heights.data(), 4, 2, scale));
    for (int components : {1, 3, 4}) {
        std::string path = components == 1 ? writeScratch("heights.png", greyPng(4, 2, greyTopFirst))
                                           : writeScratch("heights" + std::to_string(components) + ".tga",
                                                          tgaOf(4, 2, components, colour));
        std::unique_ptr<Texture> image(dusk::loadImage(path.c_str()));
        ASSERT_TRUE(image);
        // The component count picks how heights are taken from the image, so each pass must really
        // load as the kind it is meant to cover.
        ASSERT_EQ(image->getNumComponents(), components);
        for (bool mipmap : {false, true}) {
            SCOPED_TRACE(testing::Message() << components << " components" << (mipmap ? ", mipmap" : ""));
            GLuint name = dusk::normalMapFromHeightMap(mipmap, path.c_str(), scale);
            ASSERT_NE(name, 0u);
            expectBuilderState(name, mipmap);
            EXPECT_EQ(readLevel(0), bytesOf(*flat));
            if (mipmap) {
                // The 4 x 2 base reduces to 2 x 1 and then 1 x 1. Level 1 must be the renormalised
                // reduction, not a plain average.
                std::unique_ptr<Texture> level1(dusk::downsampleNormalMap(flat.get(), 2, 1));
                EXPECT_EQ(readLevel(1), bytesOf(*level1));
                EXPECT_EQ(levelParameter(2, GL_TEXTURE_WIDTH), 1);
            } else {
                EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 0);
            }
            glDeleteTextures(1, &name);

            name = dusk::normalHeightMapFromHeightMap(mipmap, path.c_str(), scale);
            ASSERT_NE(name, 0u);
            expectBuilderState(name, mipmap);
            // Here alpha holds the height, which downsampleNormalMap would replace with the length
            // of the summed normals, so the lower levels are left to the driver. Their filtering
            // is its own, and only their presence is checked.
            EXPECT_EQ(parameter(GL_GENERATE_MIPMAP), mipmap ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(readLevel(0), bytesOf(*withHeight));
            // The driver made the lower levels.
            EXPECT_EQ(levelParameter(2, GL_TEXTURE_WIDTH), mipmap ? 1 : 0);
            glDeleteTextures(1, &name);
        }
    }
}
