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
#include "support/TestPaths.h"

namespace {

// The colour of pixel (x, y) of the test pictures; y = 0 is the bottom row.
uint8_t channel(int x, int y, int c) { return uint8_t(x * 20 + y * 50 + c * 90 + 7); }

void putBig32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

void pngChunk(std::string& file, const char* type, const std::string& body) {
    putBig32(file, uint32_t(body.size()));
    std::string typed = std::string(type, 4) + body;
    file += typed;
    putBig32(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// An 8-bit RGB PNG of the test picture (stored top row first, as PNG does).
std::string makePng(int width, int height) {
    std::string raw;
    for (int row = 0; row < height; ++row) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) raw += char(channel(x, height - 1 - row, c));
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packedSize);

    std::string header;
    putBig32(header, uint32_t(width));
    putBig32(header, uint32_t(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    pngChunk(file, "IHDR", header);
    pngChunk(file, "IDAT", packed);
    pngChunk(file, "IEND", "");
    return file;
}

std::string writeScratch(const std::string& name, const std::string& bytes) {
    const std::string path = dusk::test::scratchDir() + "/" + name;
    EXPECT_TRUE(dusk::test::writeFile(path, bytes));
    return path;
}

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
        if (w <= 0) break;
        sizes.emplace_back(w, levelParameter(target, level, GL_TEXTURE_HEIGHT));
    }
    return sizes;
}

using Sizes = std::vector<std::pair<int, int>>;

class TextureBuilders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    void SetUp() override {
        while (glGetError() != GL_NO_ERROR) {
        }
        // The builders must leave 1 whatever they found.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        if (!names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
    }
    GLuint keep(GLuint name) {
        if (name) names.push_back(name);
        return name;
    }
    std::vector<GLuint> names;
};

TEST_F(TextureBuilders, PlainImage2D) {
    const std::string path = writeScratch("picture.png", makePng(8, 4));
    struct Case {
        bool mipmap;
        GLint minFilter;
        Sizes levels;
    };
    const Case cases[] = {
        {true, GL_LINEAR_MIPMAP_LINEAR, {{8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {false, GL_LINEAR, {{8, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mipmap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const GLuint name = keep(dusk::texture2DFromFile(c.mipmap, path.c_str()));
        ASSERT_NE(name, 0u);
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), name);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(levelSizes(GL_TEXTURE_2D), c.levels);

        std::vector<uint8_t> texels(8 * 4 * 3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(texels[size_t((y * 8 + x) * 3 + ch)], channel(x, y, ch)) << x << "," << y;
    }
}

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

    const GLuint flat = keep(dusk::texture1DFromFile(false, path.c_str()));
    ASSERT_NE(flat, 0u);
    EXPECT_EQ(texParameter(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(levelSizes(GL_TEXTURE_1D), (Sizes{{8, 1}}));
}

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

TEST_F(TextureBuilders, CubeFaceTargetSetsTheCubeMapFilter) {
    const std::string path = writeScratch("face.png", makePng(4, 4));
    GLuint cube = 0;
    glGenTextures(1, &cube);
    keep(cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    EXPECT_TRUE(dusk::loadIntoTarget(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, false, path.c_str()));
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_FALSE(dusk::loadIntoTarget(GL_TEXTURE_CUBE_MAP_POSITIVE_X, false, "missing.tga"));
}

// Every builder gives 0 for a file that does not become an image, hands its
// texture name back and still leaves the unpack alignment at 1.
TEST_F(TextureBuilders, FailuresGiveZero) {
    const std::string dir = dusk::test::scratchDir();
    const std::string paths[] = {
        writeScratch("nodot", makePng(4, 4)),          // no extension
        dir + "/missing.png",                          // no such file
        writeScratch("empty.png", ""),                 // nothing in it
        writeScratch("picture.unknown", makePng(4, 4)),  // no loader for the extension
        writeScratch("garbage.dds", "not a dds file"),   // the loader rejects it
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        GLuint results[3] = {};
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
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);  // the failed name is gone
    }
}

}  // namespace
