// Textures that carry their own internal format: each goes up under it, reads
// back as stored, and says what it lacks on a driver without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "core/FailureReason.h"
#include "texture/ExtendedFormats.h"
#include "texture/Texture.h"

namespace {

// A fixture that gives a test its own texture name, bound to GL_TEXTURE_2D. Uploads, level queries
// and read-backs all reach that texture through the binding, so a test must not bind another one
// in between.
class ExtendedFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the block test calls dusk::glGetCompressedTexImageARB, which is an
        // extension entry point.
        dusk::loadExtensionEntryPoints();
        // With alignment 1, rows carry no padding, so a buffer of width * height * components
        // bytes matches what GL reads and writes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // glGetError hands out one recorded error per call, so the loop runs until none is left.
        // Otherwise an error from the set-up would be blamed on the test by TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
    GLint level0(GLenum pname) {
        // A failed query leaves v untouched, and -1 then matches none of the expected values.
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
        return v;
    }
    GLuint name = 0;
};

TEST_F(ExtendedFormats, PlainFormatsGoUpUnderTheirInternalFormatAndReadBackAsStored) {
    const struct {
        int components, internalFormat, pixelFormat, type;
    } cases[] = {
        {1, GL_R8, GL_RED, GL_UNSIGNED_BYTE},    {1, GL_R8_SNORM, GL_RED, GL_BYTE},
        {2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE},    {2, GL_RG8_SNORM, GL_RG, GL_BYTE},
        {3, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE}, {4, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dusk::internalFormatName(c.internalFormat));
        dusk::FormattedTexture tex(4, 2, c.components, c.internalFormat, c.pixelFormat, c.type);
        const size_t bytes = size_t(8 * c.components);
        // The multiplier 29 is odd, so the values stay distinct modulo 256 over the at most 32
        // bytes used here: byte 8 is 235 and byte 9 wraps from 264 to 8. A swapped component or
        // shifted row therefore shows.
        for (size_t i = 0; i < bytes; ++i) tex.getData()[i] = uint8_t(i * 29 + 3);
        // Signed bytes of -128 come back as -127: keep to the range both ways.
        if (c.type == GL_BYTE)
            for (size_t i = 0; i < bytes; ++i)
                if (tex.getData()[i] == 0x80) tex.getData()[i] = 0x81;
        ASSERT_TRUE(tex.upload(GL_TEXTURE_2D, true)) << dusk::lastFailureReason();
        EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
        EXPECT_EQ(level0(GL_TEXTURE_WIDTH), 4);
        GLint generate = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
        EXPECT_EQ(generate, 1) << "the driver builds the lower levels";
        // The flag belongs to the texture object, which all rows of the table share. Clearing it
        // makes the next row's 1 come from that row's own upload.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
        std::vector<uint8_t> back(bytes);
        // Asking for the same format and type as was sent avoids a conversion; sRGB texels also
        // come back in their stored encoding.
        glGetTexImage(GL_TEXTURE_2D, 0, GLenum(c.pixelFormat), GLenum(c.type), back.data());
        EXPECT_EQ(back, std::vector<uint8_t>(tex.getData(), tex.getData() + bytes));
    }
}

TEST_F(ExtendedFormats, BlockFormatsGoUpUnderTheirFormat) {
    for (int format : {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
                       GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_COMPRESSED_SIGNED_RED_RGTC1,
                       GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM}) {
        SCOPED_TRACE(dusk::internalFormatName(format));
        const int64_t size = dusk::CompressedTexture::levelSize(format, 8, 8);
        dusk::FormattedCompressedTexture tex(8, 8, 4, format, 1, int(size));
        for (int64_t i = 0; i < size; ++i) tex.getData()[i] = uint8_t(i * 7);
        ASSERT_TRUE(tex.upload(GL_TEXTURE_2D, false)) << dusk::lastFailureReason();
        EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), format);
        EXPECT_EQ(level0(GL_TEXTURE_COMPRESSED_IMAGE_SIZE), size);
        std::vector<uint8_t> back(static_cast<size_t>(size));
        dusk::glGetCompressedTexImageARB(GL_TEXTURE_2D, 0, back.data());
        EXPECT_EQ(back, std::vector<uint8_t>(tex.getData(), tex.getData() + size));
    }
    // An 8 x 8 level is four blocks of 4 x 4 texels: at 8 bytes a block that is 32, at 16 bytes
    // 64.
    EXPECT_EQ(dusk::CompressedTexture::levelSize(GL_COMPRESSED_RED_RGTC1, 8, 8), 32);
    EXPECT_EQ(dusk::CompressedTexture::levelSize(GL_COMPRESSED_RG_RGTC2, 8, 8), 64);
}

TEST_F(ExtendedFormats, TheDriverIsAskedForEachFormatsExtension) {
    std::string missing;
    EXPECT_TRUE(dusk::driverTakesFormat(GL_COMPRESSED_RGBA_BPTC_UNORM, &missing));
    EXPECT_TRUE(dusk::driverTakesFormat(GL_RGBA8, &missing)) << "OpenGL 1.1 formats need nothing";
    // The calls share one string, so the text compared next has to be read right after this
    // refusal.
    EXPECT_FALSE(dusk::driverTakesFormat(0x1234, &missing));
    EXPECT_EQ(missing, "a format this library does not know");
    EXPECT_EQ(dusk::internalFormatName(GL_COMPRESSED_SIGNED_RG_RGTC2), "GL_COMPRESSED_SIGNED_RG_RGTC2");
    EXPECT_EQ(dusk::internalFormatName(0x1234), "0x1234");
    // A texture without pixels sends nothing and says so.
    dusk::FormattedTexture empty(0, 0, 1, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
    EXPECT_FALSE(empty.upload(GL_TEXTURE_2D, false));
    EXPECT_EQ(dusk::lastFailureReason(), "the texture holds no pixels");
}

}  // namespace
