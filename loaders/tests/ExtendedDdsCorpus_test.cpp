// ExtendedDdsLoader on the corpus of real DDS files, through the driver. What
// every file gives is in tests/corpus/ext-dds.tsv (checked by
// Corpus_plain_test). Here: each block-compressed file only this loader reads
// uploads its levels, and its top level, as the driver decodes it and as the
// software decoder of dusktool decodes it, matches texels of the reference
// picture kept in loaders/tests/ext_dds_texels.tsv; the uncompressed ones go
// up with their own internal format and read back as stored; cube maps go
// through the cube-map builder; and a driver without an extension gets no
// texture and a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "loaders/ExtendedDdsLoader.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "loaders/tests/DdsTexels.h"
#include "support/CorpusTable.h"
#include "support/GlTest.h"
#include "support/TestPaths.h"
#include "texture/Cubemap.h"
#include "texture/LoaderRegistry.h"
#include "texture/Texture.h"
#include "texture/TextureBuilders.h"
#include "texture/internal/BlockDecoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ddsDir() { return dusk::test::corpusDir() + "/dds/"; }

std::unique_ptr<dusk::Texture> loadFile(const std::string& name) {
    dusk::DataBuffer buffer((ddsDir() + name).c_str());
    if (!buffer.isValid()) return nullptr;
    return std::unique_ptr<dusk::Texture>(dusk::ExtendedDdsLoader().load(buffer));
}

struct Row {
    std::string file;
    int width = 0, height = 0, format = 0, levels = 0;
};

// The main rows (no cube faces) of a corpus table that load, by file.
std::map<std::string, Row> loadingRows(const std::string& table) {
    dusk::test::CorpusTable t;
    std::string why;
    EXPECT_TRUE(dusk::test::readCorpusTable(dusk::test::corpusTablePath(table), t, &why)) << why;
    const int file = t.column("file"), outcome = t.column("outcome"), width = t.column("width"),
              height = t.column("height"), format = t.column("format"), levels = t.column("levels");
    std::map<std::string, Row> out;
    for (const auto& r : t.rows) {
        if (r[size_t(outcome)] != "loads" || r[size_t(file)].find('#') != std::string::npos) continue;
        Row row{dusk::test::unescapeCorpusField(r[size_t(file)]), std::atoi(r[size_t(width)].c_str()),
                std::atoi(r[size_t(height)].c_str()), int(std::strtol(r[size_t(format)].c_str(), nullptr, 16)),
                std::atoi(r[size_t(levels)].c_str())};
        out[row.file] = row;
    }
    return out;
}

bool isBlockFormat(int format) {
    switch (format) {
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RED_RGTC1:
        case GL_COMPRESSED_SIGNED_RED_RGTC1:
        case GL_COMPRESSED_RG_RGTC2:
        case GL_COMPRESSED_SIGNED_RG_RGTC2:
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM: return true;
        default: return false;
    }
}

// The rows of ext-dds that load as block formats where DdsLoader refuses the file.
std::vector<Row> newCompressedRows() {
    const std::map<std::string, Row> older = loadingRows("dds");
    std::vector<Row> out;
    for (const auto& [file, row] : loadingRows("ext-dds"))
        if (!older.count(file) && isBlockFormat(row.format)) out.push_back(row);
    return out;
}

using dusk::test::Texel;

std::map<std::string, std::vector<Texel>> referenceTexels() { return dusk::test::readTexelTable("ext_dds_texels.tsv"); }

// How a block format is read back and compared: the pixel format and type
// of glGetTexImage, the channels it gives, what is added to each byte (128
// for signed bytes) and the largest difference from the reference allowed
// (BC7's interpolation is exact; RGTC and S3TC round either way).
struct Readback {
    GLenum pixelFormat, type;
    int channels, shift, tolerance;
};

Readback readbackOf(int format) {
    switch (format) {
        case GL_COMPRESSED_RED_RGTC1: return {GL_RED, GL_UNSIGNED_BYTE, 1, 0, 1};
        case GL_COMPRESSED_SIGNED_RED_RGTC1: return {GL_RED, GL_BYTE, 1, 128, 1};
        case GL_COMPRESSED_RG_RGTC2: return {GL_RG, GL_UNSIGNED_BYTE, 2, 0, 1};
        case GL_COMPRESSED_SIGNED_RG_RGTC2: return {GL_RG, GL_BYTE, 2, 128, 1};
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM: return {GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, 0};
        default: return {GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, 1};
    }
}

GLint levelParameter(GLenum target, int level, GLenum pname) {
    GLint v = -1;
    glGetTexLevelParameteriv(target, level, pname, &v);
    return v;
}

// Compares channels of texels of a picture (stride bytes a texel, shift added)
// with the reference texels.
void expectNearReference(const uint8_t* picture, int width, int stride, int channels, int shift, int tolerance,
                         const std::vector<Texel>& texels, const std::string& what) {
    int worst = 0;
    for (const Texel& t : texels) {
        const uint8_t* got = picture + (size_t(t.y) * size_t(width) + size_t(t.x)) * size_t(stride);
        for (int c = 0; c < channels; ++c) {
            const int diff = std::abs(int(uint8_t(got[c] + shift)) - int(t.rgba[c]));
            worst = std::max(worst, diff);
            EXPECT_LE(diff, tolerance) << what << ": texel (" << t.x << ", " << t.y << ") channel " << c;
        }
    }
    ::testing::Test::RecordProperty(std::string("largest difference, ") + what, worst);
}

// A copy of a corpus file in the scratch folder under the extension "extdds",
// which the extended loader is registered for (the default loaders hold "dds").
std::string extendedCopyOf(const std::string& name) {
    static const bool registered = dusk::registerLoader("extdds", new dusk::ExtendedDdsLoader);
    EXPECT_TRUE(registered);
    std::string bytes;
    EXPECT_TRUE(dusk::test::readFile(ddsDir() + name, bytes));
    const std::string copy = dusk::test::scratchDir() + "/copy.extdds";
    EXPECT_TRUE(dusk::test::writeFile(copy, bytes));
    return copy;
}

class ExtendedDdsCorpusGl : public ::testing::Test {
protected:
    void SetUp() override {
        DUSK_REQUIRE_CORPUS();
        dusk::loadExtensionEntryPoints();
        ASSERT_NE(dusk::glCompressedTexImage2DARB, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        while (glGetError() != GL_NO_ERROR) {
        }
        fresh();
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
    void fresh() {
        if (name) glDeleteTextures(1, &name);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    GLuint name = 0;
};

TEST_F(ExtendedDdsCorpusGl, BlockFilesUploadTheirLevelsAndDecodeToTheReference) {
    const std::vector<Row> files = newCompressedRows();
    ASSERT_GE(files.size(), 14u);
    const std::map<std::string, std::vector<Texel>> texels = referenceTexels();
    EXPECT_EQ(texels.size(), files.size()) << "reference texels for every new block file, and only for those";
    for (const Row& want : files) {
        SCOPED_TRACE(want.file);
        fresh();
        std::unique_ptr<dusk::Texture> tex = loadFile(want.file);
        ASSERT_TRUE(tex);
        ASSERT_EQ(tex->getInternalFormat(), want.format);
        ASSERT_TRUE(tex->upload(GL_TEXTURE_2D, true)) << dusk::lastFailureReason();
        int w = want.width, h = want.height;
        for (int level = 0; level < std::max(1, want.levels); ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), w);
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), h);
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT), want.format);
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                      dusk::CompressedTexture::levelSize(want.format, w, h));
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        auto it = texels.find(want.file);
        ASSERT_NE(it, texels.end()) << "no reference texels";
        const Readback rb = readbackOf(want.format);
        Bytes driver(size_t(want.width) * size_t(want.height) * size_t(rb.channels));
        glGetTexImage(GL_TEXTURE_2D, 0, rb.pixelFormat, rb.type, driver.data());
        expectNearReference(driver.data(), want.width, rb.channels, rb.channels, rb.shift, rb.tolerance, it->second,
                            want.file + ", driver");

        std::vector<uint8_t> software;
        int components = 0;
        std::string why;
        ASSERT_TRUE(dusk::decodeForWriting(*tex, software, components, why)) << why;
        ASSERT_EQ(software.size(), size_t(want.width) * size_t(want.height) * size_t(components));
        expectNearReference(software.data(), want.width, components, rb.channels, 0, rb.tolerance, it->second,
                            want.file + ", software");
    }
}

// The uncompressed files that go up with an internal format of their own read
// back as the loader stored them.
TEST_F(ExtendedDdsCorpusGl, FormattedFilesUploadWithTheirInternalFormat) {
    int seen = 0;
    for (const auto& [file, want] : loadingRows("ext-dds")) {
        if (want.format != GL_R8 && want.format != GL_RG8 && want.format != GL_R8_SNORM &&
            want.format != GL_SRGB8_ALPHA8)
            continue;
        SCOPED_TRACE(file);
        ++seen;
        fresh();
        std::unique_ptr<dusk::Texture> tex = loadFile(file);
        ASSERT_TRUE(tex);
        ASSERT_TRUE(tex->upload(GL_TEXTURE_2D, false)) << dusk::lastFailureReason();
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), want.format);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), want.width);
        const size_t bytes = size_t(want.width) * size_t(want.height) * size_t(tex->getNumComponents());
        Bytes back(bytes);
        glGetTexImage(GL_TEXTURE_2D, 0, GLenum(tex->getFormat()), GLenum(tex->getTexelType()), back.data());
        EXPECT_EQ(back, Bytes(tex->getData(), tex->getData() + bytes));
    }
    EXPECT_GE(seen, 5);
}

TEST_F(ExtendedDdsCorpusGl, CubeMapsGoThroughTheCubeMapBuilder) {
    const struct {
        const char* file;
        int size, format;
    } cases[] = {{"magnum/dxt10-bc7-cube-mips.dds", 5, GL_COMPRESSED_RGBA_BPTC_UNORM},
                 {"magnum/dxt10-r8snorm-cube-array.dds", 2, GL_R8_SNORM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        GLuint cube = dusk::cubemapFromExtendedDds(false, (ddsDir() + c.file).c_str());
        ASSERT_NE(cube, 0u) << dusk::lastFailureReason();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
        EXPECT_EQ(GLuint(bound), cube);
        for (int face = 0; face < 6; ++face) {
            const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            EXPECT_EQ(levelParameter(target, 0, GL_TEXTURE_WIDTH), c.size) << face;
            EXPECT_EQ(levelParameter(target, 0, GL_TEXTURE_INTERNAL_FORMAT), c.format) << face;
        }
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDeleteTextures(1, &cube);
    }
    // cubemapFromDds, through DdsLoader, still refuses the DX10 cube map.
    EXPECT_EQ(dusk::cubemapFromDds(false, (ddsDir() + "magnum/dxt10-bc7-cube-mips.dds").c_str()), 0u);
}

// Run in a child process whose driver hides the BPTC, RGTC and signed-format
// extensions (MESA_EXTENSION_OVERRIDE): uploads fail with the reason and leave
// the texture empty.
constexpr const char* kHiddenExtensions =
    "-GL_ARB_texture_compression_bptc -GL_EXT_texture_compression_bptc -GL_ARB_texture_compression_rgtc "
    "-GL_EXT_texture_compression_rgtc -GL_EXT_texture_snorm";

TEST_F(ExtendedDdsCorpusGl, WithoutTheExtensionAnUploadFailsWithAReason) {
    if (!std::getenv("DUSK_TEST_HIDDEN_EXTENSIONS")) {
#ifdef _WIN32
        GTEST_SKIP() << "the child runs through a POSIX shell with its own environment";
#else
        const std::string environment =
            std::string("DUSK_TEST_HIDDEN_EXTENSIONS=1 MESA_EXTENSION_OVERRIDE='") + kHiddenExtensions + "'";
        EXPECT_EQ(dusk::test::runCurrentTestWith(environment), 0) << environment;
        return;
#endif
    }
    ASSERT_FALSE(dusk::hasExtension("GL_ARB_texture_compression_bptc")) << "the driver still offers BPTC";
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"magnum/dxt10-bc7.dds",
         "GL_COMPRESSED_RGBA_BPTC_UNORM needs GL_ARB_texture_compression_bptc or GL_EXT_texture_compression_bptc,"
         " which the driver lacks"},
        {"pillow/ati2.dds",
         "GL_COMPRESSED_RG_RGTC2 needs GL_ARB_texture_compression_rgtc or GL_EXT_texture_compression_rgtc, which"
         " the driver lacks"},
        {"magnum/dxt10-r8snorm-cube-array.dds", "GL_R8_SNORM needs GL_EXT_texture_snorm, which the driver lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fresh();
        std::unique_ptr<dusk::Texture> tex = loadFile(c.file);
        ASSERT_TRUE(tex);
        dusk::clearFailureReason();
        EXPECT_FALSE(tex->upload(GL_TEXTURE_2D, true));
        EXPECT_EQ(dusk::lastFailureReason(), c.reason);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0) << "nothing was sent";
    }
    EXPECT_EQ(dusk::cubemapFromExtendedDds(false, (ddsDir() + "magnum/dxt10-bc7-cube-mips.dds").c_str()), 0u);
    EXPECT_NE(dusk::lastFailureReason().find("GL_COMPRESSED_RGBA_BPTC_UNORM needs"), std::string::npos);
    glDisable(GL_TEXTURE_CUBE_MAP);
    // The texture builders, with the extended loader registered, give no texture either.
    EXPECT_EQ(dusk::texture2DFromFile(true, extendedCopyOf("magnum/dxt10-bc7.dds").c_str()), 0u);
    EXPECT_NE(dusk::lastFailureReason().find("GL_COMPRESSED_RGBA_BPTC_UNORM needs"), std::string::npos);
}

// With the extended loader registered, the texture builders make textures of
// the files only it reads.
TEST_F(ExtendedDdsCorpusGl, TextureBuildersTakeTheExtendedLoader) {
    if (std::getenv("DUSK_TEST_HIDDEN_EXTENSIONS")) return;
    GLuint tex = dusk::texture2DFromFile(false, extendedCopyOf("magnum/dxt10-bc7.dds").c_str());
    ASSERT_NE(tex, 0u) << dusk::lastFailureReason();
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_BPTC_UNORM);
    glDeleteTextures(1, &tex);
}

}  // namespace
