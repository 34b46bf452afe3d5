// The texture builders against the real driver: the state of each new
// texture object (target, wrap modes, filters, the levels that exist, the
// texels) read back with glGet*, for plain images and S3TC DDS files made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "glext/Extensions.h"
#include "texture/TextureBuilders.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"

namespace {

using dusk::test::pngChunk;
using dusk::test::putBe32;
using dusk::test::setLe16;
using dusk::test::setLe32;

// The colour of pixel (x, y) of the test pictures; y = 0 is the bottom row.
uint8_t channel(int x, int y, int c) { return uint8_t(x * 20 + y * 50 + c * 90 + 7); }

// An 8-bit RGB PNG of the test picture (stored top row first, as PNG does).
std::string makePng(int width, int height) {
    // Each stored row is the filter byte and then width * 3 samples, so an 8 x 4 picture packs 4 *
    // 25 = 100 bytes. PNG row 0 is the top, hence y = height - 1 - row.
    std::string raw;
    for (int row = 0; row < height; ++row) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) raw += char(channel(x, height - 1 - row, c));
    }
    // compressBound gives the worst-case size to allocate. compress() then overwrites packedSize
    // with the real length, and the resize below cuts off the unused tail, which must not end up
    // in the IDAT chunk.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);

    std::string header;
    putBe32(header, uint32_t(width));
    putBe32(header, uint32_t(height));
    // The explicit length is needed because the literal holds zero bytes: built from a plain C
    // string it would stop after two. With the two sizes before it the header comes to 13 bytes.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    file += pngChunk("IHDR", header);
    file += pngChunk("IDAT", packed);
    file += pngChunk("IEND", "");
    return file;
}

// A 24-bit BMP of the test picture (stored bottom row first, rows padded to
// four bytes).
std::string makeBmp(int width, int height) {
    // Rounds the row up to a multiple of four: width 6 gives 18 bytes and a stride of 20, width 8
    // gives 24 and needs no padding.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string file(54, '\0');
    file[0] = 'B';
    file[1] = 'M';
    setLe32(file, 2, uint32_t(54 + stride * height));
    setLe32(file, 10, 54);
    setLe32(file, 14, 40);
    setLe32(file, 18, uint32_t(width));
    // A positive height tells a BMP reader that the bottom row comes first, which matches the loop
    // below running y upwards from 0.
    setLe32(file, 22, uint32_t(height));
    setLe16(file, 26, 1);
    setLe16(file, 28, 24);
    for (int y = 0; y < height; ++y) {
        // The channels are appended as 2, 1, 0 because BMP keeps blue first; the picture is still
        // the one makePng() stores.
        for (int x = 0; x < width; ++x)
            for (int c : {2, 1, 0}) file += char(channel(x, y, c));
        file.append(size_t(stride - width * 3), '\0');
    }
    return file;
}

// RGB565 values of one solid colour per mip level.
const uint16_t kLevelColours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF81F, 0x07FF, 0xFFE0};
// Entry i is kLevelColours[i] expanded to 8 bits. Each channel is either zero or full, so the
// expansion is exact and texels can be compared without a tolerance. Both tables have seven
// entries, the most levels makeDxt1Dds() can be asked for.
const uint8_t kLevelRgb[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 255},
                                {255, 0, 255}, {0, 255, 255}, {255, 255, 0}};

// Blocks needed to cover a side, rounded up: 8 gives 2, while 4, 2 and 1 all give 1, so even the
// smallest levels take a whole block.
int blocksOf(int side) { return (side + 3) / 4; }

// A DXT1 DDS of width x height whose header declares `levels` mip levels
// (0: the base level only); the file holds max(levels, 1) levels, level i one
// solid colour.
std::string makeDxt1Dds(int width, int height, int levels) {
    std::string file(128, '\0');
    file.replace(0, 4, "DDS ");
    setLe32(file, 4, 124);
    // The additional bits for a mip chain, here and at offset 108, are set only above one level.
    // Files made with 0 and 1 levels therefore differ in nothing but the count at offset 28, which
    // is the distinction Dxt1Dds2D tests.
    setLe32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (levels > 1 ? 0x20000 : 0));
    setLe32(file, 12, uint32_t(height));
    setLe32(file, 16, uint32_t(width));
    // Bytes of the base level alone, at 8 per DXT1 block: 8 x 8 gives 2 * 2 * 8 = 32.
    setLe32(file, 20, uint32_t(blocksOf(width) * blocksOf(height) * 8));
    setLe32(file, 28, uint32_t(levels));
    setLe32(file, 76, 32);
    setLe32(file, 80, 0x4);
    file.replace(84, 4, "DXT1");
    setLe32(file, 108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    int w = width, h = height;
    // Runs once for 0 or 1 levels. For 8 x 8 with four levels the block counts are 4, 1, 1, 1, so
    // 56 bytes follow the 128 of the header.
    for (int level = 0; level < (levels > 1 ? levels : 1); ++level) {
        // DXT1 switches between two palette modes depending on the order of the end colours, but
        // index 0 means the first colour in both, so the block decodes to one solid colour.
        std::string block(8, '\0');  // both end colours equal, every index 0
        setLe16(block, 0, kLevelColours[level]);
        setLe16(block, 2, kLevelColours[level]);
        for (int b = 0; b < blocksOf(w) * blocksOf(h); ++b) file += block;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return file;
}

// A failed write is recorded as a test failure but does not stop the caller, which still gets the
// path.
std::string writeScratch(const std::string& name, const std::string& bytes) {
    const std::string path = dusk::test::scratchDir() + "/" + name;
    EXPECT_TRUE(dusk::test::writeFile(path, bytes));
    return path;
}

// Reads from whatever texture is bound to the target. OpenGL leaves the value alone when a query
// fails, so the -1 shows up in the comparison instead of a random number.
GLint texParameter(GLenum target, GLenum name) {
    GLint value = -1;
    glGetTexParameteriv(target, name, &value);
    return value;
}

GLint levelParameter(GLenum target, int level, GLenum name) {
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Widths (and heights) of the levels that exist, level 0 first. A rectangle
// texture has level 0 only (asking for another is an error).
std::vector<std::pair<int, int>> levelSizes(GLenum target) {
    std::vector<std::pair<int, int>> sizes;
    const int count = target == GL_TEXTURE_RECTANGLE_ARB ? 1 : 16;
    for (int level = 0; level < count; ++level) {
        const GLint w = levelParameter(target, level, GL_TEXTURE_WIDTH);
        // Ends the chain both at a level that was never defined (width 0) and at a failed query
        // (-1). For an 8 x 4 chain that is level 4, after 8, 4, 2 and 1.
        if (w <= 0) break;
        sizes.emplace_back(w, levelParameter(target, level, GL_TEXTURE_HEIGHT));
    }
    return sizes;
}

using Sizes = std::vector<std::pair<int, int>>;

// Surrounds each test with a known pixel-store state and an empty error queue, then checks both
// afterwards. Textures passed to keep() live until TearDown, so they are deleted even when an
// ASSERT leaves the test early.
class TextureBuilders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    void SetUp() override {
        // OpenGL can hold more than one error flag, so they are read until none is left; a
        // leftover one would otherwise fail the check in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
        // The builders must leave 1 whatever they found.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Lets glGetTexImage pack rows tightly, as the texel vectors expect. At the default of 4,
        // the 18-byte rows of the 6 x 5 rectangle would be padded to 20 and run past its 90-byte
        // vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void TearDown() override {
        // A skipped test may not have called a builder, in which case the alignment is still the 4
        // set in SetUp.
        if (!IsSkipped()) {
            EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (!names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
    }
    // Passes the name through so that it can wrap a builder call. A zero is not recorded, and the
    // caller's ASSERT_NE then reports it.
    GLuint keep(GLuint name) {
        if (name) names.push_back(name);
        return name;
    }
    std::vector<GLuint> names;
};

TEST_F(TextureBuilders, PlainImage2D) {
    const std::string png = writeScratch("picture.png", makePng(8, 4));
    const std::string bmp = writeScratch("picture.bmp", makeBmp(8, 4));
    // The path is a reference, so the strings it names must outlive the table.
    struct Case {
        const std::string& path;
        bool mipmap;
        GLint minFilter;
        Sizes levels;
    };
    const Case cases[] = {
        {png, true, GL_LINEAR_MIPMAP_LINEAR, {{8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {png, false, GL_LINEAR, {{8, 4}}},
        {bmp, true, GL_LINEAR_MIPMAP_LINEAR, {{8, 4}, {4, 2}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << ", mipmap " << c.mipmap);
        const std::string& path = c.path;
        // The builder of the previous round left 1 behind, so without this reset the alignment
        // check below would pass even if a builder did nothing.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const GLuint name = keep(dusk::texture2DFromFile(c.mipmap, path.c_str()));
        ASSERT_NE(name, 0u);
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        // The parameter and texel queries that follow act on the bound texture, so they say
        // something about this one only if the builder left it bound.
        EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), name);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(levelSizes(GL_TEXTURE_2D), c.levels);

        // Row 0 of the read-back is y = 0, so both files must give the same texels despite their
        // opposite row orders. Red of pixel (1, 2) sits at (2 * 8 + 1) * 3 = 51 and is 20 + 100 +
        // 7 = 127.
        std::vector<uint8_t> texels(8 * 4 * 3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(texels[size_t((y * 8 + x) * 3 + ch)], channel(x, y, ch)) << x << "," << y;
    }
}

// A DXT1 file: the levels it declares are uploaded as they stand (llvmpipe
// keeps them decoded, so the texels are checked after decoding), or the
// driver generates them when the file declares none.
TEST_F(TextureBuilders, Dxt1Dds2D) {
    struct Case {
        int declared;
        bool mipmap;
        Sizes levels;
        GLint generate;
    };
    // A declared count of 1 is a complete chain of one level, so nothing is generated even with
    // mipmaps asked for; only a count of 0 hands the job to the driver. Without mipmaps the three
    // smaller levels in the file are ignored.
    const Case cases[] = {
        {4, true, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}, GL_FALSE},
        {4, false, {{8, 8}}, GL_FALSE},
        {0, true, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}, GL_TRUE},
        {1, true, {{8, 8}}, GL_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.declared << " levels, mipmap " << c.mipmap);
        const std::string path =
            writeScratch("paper" + std::to_string(c.declared) + ".dds", makeDxt1Dds(8, 8, c.declared));
        const GLuint name = keep(dusk::texture2DFromFile(c.mipmap, path.c_str()));
        ASSERT_NE(name, 0u);
        EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), name);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
        // The filter follows the mipmap flag, not the number of levels: the case that declares one
        // level still expects the trilinear one.
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP), c.generate);
        ASSERT_EQ(levelSizes(GL_TEXTURE_2D), c.levels);

        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 4 * 8);
        // Counts the levels whose colour comes from the file. Generated levels are checked for
        // size only, so the case declaring 0 compares level 0 alone.
        const int fromFile = c.declared > 1 && c.mipmap ? c.declared : 1;
        for (int level = 0; level < fromFile; ++level) {
            SCOPED_TRACE(level);
            // Sides run 8, 4, 2, 1 and the compressed sizes 32, 8, 8, 8, as a level below 4 x 4
            // still fills a block.
            const int side = 8 >> level;
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                      blocksOf(side) * blocksOf(side) * 8);
            std::vector<uint8_t> texels(size_t(side * side * 3));
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            for (int i = 0; i < side * side; ++i)
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(texels[size_t(i * 3 + ch)], kLevelRgb[level][ch]) << i;
        }
    }
}

// The picture has two rows so that the wrong one would show: the first red value is 7 in row y = 0
// but 57 in row y = 1. PNG stores the wanted row last.
TEST_F(TextureBuilders, OneDimensionalTakesRowZero) {
    const std::string path = writeScratch("ramp.png", makePng(8, 2));
    const GLuint name = keep(dusk::texture1DFromFile(true, path.c_str()));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_1D)), name);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(levelSizes(GL_TEXTURE_1D), (Sizes{{8, 1}, {4, 1}, {2, 1}, {1, 1}}));
    std::vector<uint8_t> texels(8 * 3);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    for (int x = 0; x < 8; ++x)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(texels[size_t(x * 3 + ch)], channel(x, 0, ch));

    // The second texture takes over the 1D binding, so the queries below read this one and not the
    // mipmapped one.
    const GLuint flat = keep(dusk::texture1DFromFile(false, path.c_str()));
    ASSERT_NE(flat, 0u);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(levelSizes(GL_TEXTURE_1D), (Sizes{{8, 1}}));
}

// Neither side is a power of two, and a row is 18 bytes, not a multiple of four, so an upload with
// an alignment of 4 would shift every row after the first.
TEST_F(TextureBuilders, RectangleKeepsItsSize) {
    const std::string path = writeScratch("odd.png", makePng(6, 5));
    const GLuint name = keep(dusk::textureRectFromFile(path.c_str()));
    ASSERT_NE(name, 0u);
    const GLenum rect = GL_TEXTURE_RECTANGLE_ARB;
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB)), name);
    EXPECT_EQ(texParameter(rect, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(texParameter(rect, GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(texParameter(rect, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texParameter(rect, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(levelSizes(rect), (Sizes{{6, 5}}));
    std::vector<uint8_t> texels(6 * 5 * 3);
    glGetTexImage(rect, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(texels[size_t((y * 6 + x) * 3 + ch)], channel(x, y, ch)) << x << "," << y;
}

// Filters belong to the cube map object and images to its faces. The load names a face, yet the
// filter has to be read from GL_TEXTURE_CUBE_MAP.
TEST_F(TextureBuilders, CubeFaceTargetSetsTheCubeMapFilter) {
    const std::string path = writeScratch("face.png", makePng(4, 4));
    GLuint cube = 0;
    glGenTextures(1, &cube);
    keep(cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    // This test binds its own texture and calls loadIntoTarget() directly, so it sets the
    // alignment that TearDown expects.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    EXPECT_TRUE(dusk::loadIntoTarget(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, false, path.c_str()));
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_WIDTH), 4);
    // A face that was not loaded keeps width 0, which shows that the image went to the named face
    // alone.
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_FALSE(dusk::loadIntoTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X, false, "missing.tga"));
}

// Every builder gives 0 for a file that does not become an image, hands its
// texture name back and still leaves the unpack alignment at 1.
TEST_F(TextureBuilders, FailuresGiveZero) {
    const std::string dir = dusk::test::scratchDir();
    const std::string paths[] = {
        writeScratch("nodot", makePng(4, 4)),            // no extension
        dir + "/missing.png",                            // no such file
        writeScratch("empty.png", ""),                   // nothing in it
        writeScratch("picture.unknown", makePng(4, 4)),  // no loader for the extension
        writeScratch("garbage.dds", "not a dds file"),   // the loader rejects it
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        GLuint results[3] = {};
        // Set back to 4 before each of the three calls, so that each builder has to restore the 1
        // by itself on its failure path.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        results[0] = dusk::texture2DFromFile(true, path.c_str());
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        results[1] = dusk::texture1DFromFile(false, path.c_str());
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        results[2] = dusk::textureRectFromFile(path.c_str());
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        for (GLuint r : results) EXPECT_EQ(r, 0u);
        // The failed names are gone (a kept one would still be bound).
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        // Deleting a bound texture resets its binding to 0. These checks also rely on that for the
        // textures of earlier tests, which TearDown deletes.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_1D), 0);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_RECTANGLE_ARB), 0);
    }
}

// A real mipmapped DXT1 file: every level it declares reaches the driver.
TEST_F(TextureBuilders, RealDxt1FileWithMipChain) {
    DUSK_REQUIRE_CORPUS();
    const std::string path = dusk::test::corpusDir() + "/dds/tacentview/Legacy_DXT1.dds";
    const GLuint name = keep(dusk::texture2DFromFile(true, path.c_str()));
    ASSERT_NE(name, 0u);
    const Sizes levels = levelSizes(GL_TEXTURE_2D);
    // Must stop the test on a mismatch, because the loop below indexes nine entries.
    ASSERT_EQ(levels.size(), 9u);
    int total = 0;
    for (int level = 0; level < 9; ++level) {
        // The shorter side reaches 1 first: level 8 is 256 >> 8 = 1 by 128 >> 8 = 0, which the
        // maximum raises to 1.
        EXPECT_EQ(levels[size_t(level)], std::make_pair(std::max(1, 256 >> level), std::max(1, 128 >> level)));
        total += levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE);
    }
    // The levels take 2048, 512, 128, 32, 8, 2, 1, 1 and 1 blocks, 2733 in all, at 8 bytes each.
    EXPECT_EQ(total, 21864);  // the whole chain the file holds
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
}

}  // namespace
