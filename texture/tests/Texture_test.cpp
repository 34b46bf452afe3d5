// Texture and CompressedTexture uploads, checked against what the driver holds
// afterwards: level sizes, compressed sizes, texels read back, and a drawn quad.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glext/EntryPoints.h"
#include "glext/GlHeaders.h"
#include "support/GlTest.h"
#include "texture/Texture.h"

#include "glext/Extensions.h"

namespace {

void ensureEntryPoints() { dusk::loadExtensionEntryPoints(); }

// A texture name for one test, deleted at its end.
struct GlTexture {
    GLuint name = 0;
    GlTexture() { glGenTextures(1, &name); }
    ~GlTexture() { glDeleteTextures(1, &name); }
};

GLint levelParameter(GLenum target, int level, GLenum pname) {
    GLint value = -1;
    glGetTexLevelParameteriv(target, level, pname, &value);
    return value;
}

std::vector<uint8_t> readTexels(GLenum target, int level, GLenum format, size_t bytes) {
    std::vector<uint8_t> out(bytes, 0xAB);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

struct Rgba {
    uint8_t r, g, b, a;
};

// Solid colours that survive the 5:6:5 round trip exactly, with their 5:6:5 form.
struct Solid {
    uint16_t rgb565;
    Rgba rgba;
};
const Solid kSolids[] = {
    {0xF800, {255, 0, 0, 255}},     {0x07E0, {0, 255, 0, 255}},   {0x001F, {0, 0, 255, 255}},
    {0xFFFF, {255, 255, 255, 255}}, {0xFFE0, {255, 255, 0, 255}}, {0x07FF, {0, 255, 255, 255}},
    {0xF81F, {255, 0, 255, 255}},   {0x0000, {0, 0, 0, 255}},
};

// One 4x4 block of a single colour (and, for DXT3 and DXT5, alpha 255).
void appendSolidBlock(std::vector<uint8_t>& out, int format, uint16_t c) {
    uint8_t block[16] = {};
    size_t n = 0;
    if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT)
        for (; n < 8; ++n) block[n] = 0xFF;
    if (format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
        block[0] = block[1] = 255;  // both alpha end points 255, indices 0
        n = 8;
    }
    // colour0 = colour, colour1 = 0: index 0 picks colour0 in either DXT1 mode.
    block[n] = uint8_t(c & 0xFF);
    block[n + 1] = uint8_t(c >> 8);
    for (size_t i = 0; i < n + 8; ++i) out.push_back(block[i]);
}

// A chain of `count` levels of w x h, level i filled with kSolids[i].
std::vector<uint8_t> solidChain(int format, int w, int h, int count) {
    std::vector<uint8_t> chain;
    for (int i = 0; i < count; ++i) {
        const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (int b = 0; b < blocks; ++b) appendSolidBlock(chain, format, kSolids[i % 8].rgb565);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return chain;
}

dusk::CompressedTexture* makeCompressed(int format, int w, int h, int levels, const std::vector<uint8_t>& chain) {
    auto* tex = new dusk::CompressedTexture(w, h, 4, format, levels, int(chain.size()));
    EXPECT_NE(tex->getData(), nullptr);
    if (tex->getData()) std::memcpy(tex->getData(), chain.data(), chain.size());
    return tex;
}

// Every texel of a level read back as RGBA equals the colour.
void expectSolidLevel(GLenum target, int level, const Rgba& colour) {
    const int w = levelParameter(target, level, GL_TEXTURE_WIDTH);
    const int h = levelParameter(target, level, GL_TEXTURE_HEIGHT);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    std::vector<uint8_t> texels = readTexels(target, level, GL_RGBA, size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* p = &texels[size_t(i) * 4];
        ASSERT_EQ(p[0], colour.r) << "level " << level << " texel " << i;
        ASSERT_EQ(p[1], colour.g) << "level " << level << " texel " << i;
        ASSERT_EQ(p[2], colour.b) << "level " << level << " texel " << i;
        ASSERT_EQ(p[3], colour.a) << "level " << level << " texel " << i;
    }
}

class TextureUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEntryPoints();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};

// ---- uncompressed ----------------------------------------------------------

struct PlainCase {
    GLenum target;
    bool mipmap;
};

class PlainUpload : public TextureUpload, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainUpload, SendsSizeTexelsAndChain) {
    const PlainCase c = GetParam();
    const int w = 8, h = 4;
    dusk::Texture tex(w, h, 3);
    ASSERT_NE(tex.getData(), nullptr);
    for (int i = 0; i < w * h * 3; ++i) tex.getData()[i] = uint8_t(i * 7 + 1);

    GlTexture name;
    glBindTexture(c.target, name.name);
    EXPECT_TRUE(tex.upload(int(c.target), c.mipmap));

    const bool is1d = c.target == GL_TEXTURE_1D;
    EXPECT_EQ(levelParameter(c.target, 0, GL_TEXTURE_WIDTH), w);
    // One-dimensional uploads take width alone, so only row 0 is sent.
    EXPECT_EQ(levelParameter(c.target, 0, GL_TEXTURE_HEIGHT), is1d ? 1 : h);
    const size_t sent = size_t(w) * (is1d ? 1 : h) * 3;
    std::vector<uint8_t> texels = readTexels(c.target, 0, GL_RGB, sent);
    EXPECT_EQ(0, std::memcmp(texels.data(), tex.getData(), sent));

    if (c.mipmap) {
        EXPECT_EQ(levelParameter(c.target, 1, GL_TEXTURE_WIDTH), 4);
        EXPECT_EQ(levelParameter(c.target, 1, GL_TEXTURE_HEIGHT), is1d ? 1 : 2);
        EXPECT_EQ(levelParameter(c.target, 3, GL_TEXTURE_WIDTH), 1);
        EXPECT_EQ(levelParameter(c.target, 3, GL_TEXTURE_HEIGHT), 1);
    } else {
        EXPECT_EQ(levelParameter(c.target, 1, GL_TEXTURE_WIDTH), 0);
    }
    EXPECT_EQ(levelParameter(c.target, 4, GL_TEXTURE_WIDTH), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, PlainUpload,
                         ::testing::Values(PlainCase{GL_TEXTURE_1D, false}, PlainCase{GL_TEXTURE_1D, true},
                                           PlainCase{GL_TEXTURE_2D, false}, PlainCase{GL_TEXTURE_2D, true}),
                         [](const ::testing::TestParamInfo<PlainCase>& info) {
                             return std::string(info.param.target == GL_TEXTURE_1D ? "Tex1D" : "Tex2D") +
                                    (info.param.mipmap ? "Mipmapped" : "Base");
                         });

// The bytes of every component count arrive where the pixel format puts them;
// a one-component (GL_ALPHA) image keeps its values as alpha.
TEST_F(TextureUpload, EveryComponentCountKeepsItsBytes) {
    const struct {
        int components;
        GLenum readFormat;
    } cases[] = {{1, GL_ALPHA}, {3, GL_RGB}, {4, GL_RGBA}};
    for (const auto& c : cases) {
        for (bool mipmap : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.components << " components, mipmap " << mipmap);
            dusk::Texture tex(4, 2, c.components);
            const int bytes = 4 * 2 * c.components;
            for (int i = 0; i < bytes; ++i) tex.getData()[i] = uint8_t(200 - i * 5);
            GlTexture name;
            glBindTexture(GL_TEXTURE_2D, name.name);
            EXPECT_TRUE(tex.upload(GL_TEXTURE_2D, mipmap));
            std::vector<uint8_t> texels = readTexels(GL_TEXTURE_2D, 0, c.readFormat, size_t(bytes));
            EXPECT_EQ(0, std::memcmp(texels.data(), tex.getData(), size_t(bytes)));
        }
    }
}

// ---- compressed ------------------------------------------------------------

struct CompressedCase {
    const char* name;
    int format;
    int width, height;
    int levels;       // as the texture declares them
    int chainLevels;  // levels present in its block
    bool mipmap;
    std::vector<std::pair<int, int>> sentDims;
    std::vector<int> sentSizes;
    bool generates;
};

class CompressedUpload : public TextureUpload, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(CompressedUpload, SendsEveryDeclaredLevel) {
    const CompressedCase& c = GetParam();
    std::vector<uint8_t> chain = solidChain(c.format, c.width, c.height, c.chainLevels);
    dusk::Texture* tex = makeCompressed(c.format, c.width, c.height, c.levels, chain);

    GlTexture name;
    glBindTexture(GL_TEXTURE_2D, name.name);
    EXPECT_TRUE(tex->upload(GL_TEXTURE_2D, c.mipmap));
    delete tex;  // through the base pointer: releases the chain

    for (size_t i = 0; i < c.sentSizes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "level " << i);
        const int level = int(i);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), c.sentDims[i].first);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), c.sentDims[i].second);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED), GL_TRUE);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT), c.format);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), c.sentSizes[i]);
        expectSolidLevel(GL_TEXTURE_2D, level, kSolids[i].rgba);
    }
    GLint generate = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
    EXPECT_EQ(generate, c.generates ? GL_TRUE : GL_FALSE);
    const int next = int(c.sentSizes.size());
    if (c.generates) {
        // OpenGL derived level 1 from the one level sent.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), c.width / 2);
        expectSolidLevel(GL_TEXTURE_2D, 1, kSolids[0].rgba);
    } else {
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, next, GL_TEXTURE_WIDTH), 0);
    }
}

const int kDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
const int kDxt1a = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
const int kDxt3 = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
const int kDxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;

INSTANTIATE_TEST_SUITE_P(
    Chains, CompressedUpload,
    ::testing::Values(
        CompressedCase{"Dxt1Full64",
                       kDxt1,
                       64,
                       64,
                       7,
                       7,
                       true,
                       {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}},
                       {2048, 512, 128, 32, 8, 8, 8},
                       false},
        CompressedCase{
            "Dxt5Flat8x2", kDxt5, 8, 2, 4, 4, true, {{8, 2}, {4, 1}, {2, 1}, {1, 1}}, {32, 16, 16, 16}, false},
        CompressedCase{"Dxt3NoLevelsGenerates", kDxt3, 16, 16, 0, 1, true, {{16, 16}}, {256}, true},
        CompressedCase{"Dxt1aOneLevel", kDxt1a, 16, 16, 1, 1, true, {{16, 16}}, {128}, false},
        CompressedCase{"Dxt1NoMipmapSendsBase", kDxt1, 16, 16, 5, 5, false, {{16, 16}}, {128}, false},
        CompressedCase{"Dxt3NoLevelsNoMipmap", kDxt3, 12, 20, 0, 1, false, {{12, 20}}, {240}, false}),
    [](const ::testing::TestParamInfo<CompressedCase>& info) { return std::string(info.param.name); });

TEST_F(TextureUpload, CompressedUploadFailsWithoutItsEntryPoint) {
    std::vector<uint8_t> chain = solidChain(kDxt1, 8, 8, 1);
    dusk::CompressedTexture* tex = makeCompressed(kDxt1, 8, 8, 1, chain);
    GlTexture name;
    glBindTexture(GL_TEXTURE_2D, name.name);

    const auto saved = dusk::glCompressedTexImage2DARB;
    dusk::glCompressedTexImage2DARB = nullptr;
    const bool result = tex->upload(GL_TEXTURE_2D, true);
    dusk::glCompressedTexImage2DARB = saved;

    EXPECT_FALSE(result);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_TRUE(tex->upload(GL_TEXTURE_2D, true));
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
    delete tex;
}

// Texture parameters set for a face go to the cube map that owns it.
TEST_F(TextureUpload, CubeFaceWithoutLevelsGeneratesOnTheCubeMap) {
    std::vector<uint8_t> chain = solidChain(kDxt1, 8, 8, 1);
    GlTexture name;
    glBindTexture(GL_TEXTURE_CUBE_MAP, name.name);
    for (int face = 0; face < 6; ++face) {
        dusk::CompressedTexture* tex = makeCompressed(kDxt1, 8, 8, 0, chain);
        EXPECT_TRUE(tex->upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, true));
        delete tex;
    }
    GLint generate = -1;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, &generate);
    EXPECT_EQ(generate, GL_TRUE);
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 32);
    EXPECT_EQ(levelParameter(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 1, GL_TEXTURE_WIDTH), 4);
}

// The colour of the square where no texture applies.
const Rgba kUntextured = {128, 64, 32, 255};

// Draws the bound 2D texture on a square of `side` pixels at the window's
// lower-left corner and returns the colour at its centre.
Rgba drawTexturedSquare(int side) {
    const int window = dusk::test::kWindowSize;
    glViewport(0, 0, window, window);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, window, 0, window, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4ub(kUntextured.r, kUntextured.g, kUntextured.b, kUntextured.a);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(float(side), 0);
    glTexCoord2f(1, 1);
    glVertex2f(float(side), float(side));
    glTexCoord2f(0, 1);
    glVertex2f(0, float(side));
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    Rgba out{};
    glReadBuffer(GL_BACK);
    glReadPixels(side / 2, side / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
    return out;
}

void expectNear(const Rgba& got, const Rgba& want) {
    EXPECT_NEAR(got.r, want.r, 4);
    EXPECT_NEAR(got.g, want.g, 4);
    EXPECT_NEAR(got.b, want.b, 4);
}

// A file that declares fewer levels than the full chain (256 x 256 with four)
// still draws its own colours under the builders' trilinear filter.
TEST_F(TextureUpload, ShortDeclaredChainSamplesItsColours) {
    std::vector<uint8_t> chain = solidChain(kDxt1, 256, 256, 4);
    dusk::Texture* tex = makeCompressed(kDxt1, 256, 256, 4, chain);
    GlTexture name;
    glBindTexture(GL_TEXTURE_2D, name.name);
    ASSERT_TRUE(tex->upload(GL_TEXTURE_2D, true));
    delete tex;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(maxLevel, 3);
    expectNear(drawTexturedSquare(256), kSolids[0].rgba);  // level 0, one texel per pixel
    expectNear(drawTexturedSquare(64), kSolids[2].rgba);   // level 2
    expectNear(drawTexturedSquare(32), kSolids[3].rgba);   // level 3, the last one sent

    // The fault this guards against: with the default maximum level the same
    // texture is incomplete, so the unit samples nothing of it (a shader reads
    // black; fixed function leaves the square its untextured colour).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
    expectNear(drawTexturedSquare(32), kUntextured);
}

}  // namespace
