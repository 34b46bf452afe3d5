// The packed DDS variants GIMP writes and the OS/2 1.x bitmaps of ImageMagick
// and netpbm (loaders/tests/variants), through the extended loaders and the
// driver: each goes up with the internal format its table row names and reads
// back, and decodes for writing, as the pictures the writers were given
// (quantized as the format stores them; RXGB as another decoder reads its
// blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/FailureReason.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "loaders/tests/VariantFiles.h"
#include "texture/Cubemap.h"
#include "texture/internal/BlockDecoders.h"

namespace {

using dusk::test::VariantFile;

// The largest difference of the channels compared (luminance-alpha: the grey
// and alpha), with every texel past the tolerance reported.
int worstDifference(const VariantFile& want, const std::vector<uint8_t>& got, int stride, const int* channels,
                    int count, const std::string& what) {
    // The wanted picture has 4 bytes a texel whatever the stride of got. With stride 2 and
    // channels {0, 3}, texel 5 at k = 1 compares got[11] with want.rgba[23]. The expectation
    // inside the loop decides the test; the value returned is for the report.
    int worst = 0;
    const size_t texels = want.rgba.size() / 4;
    for (size_t i = 0; i < texels; ++i)
        for (int k = 0; k < count; ++k) {
            const int diff = std::abs(int(got[i * size_t(stride) + size_t(k)]) - int(want.rgba[4 * i + channels[k]]));
            worst = std::max(worst, diff);
            EXPECT_LE(diff, want.tolerance) << what << ": texel " << i << " channel " << channels[k];
        }
    return worst;
}

// Gives each test an empty 2D texture, bound for its whole length. SetUp calls GL at once, so a
// context must already be current.
class ExtendedVariantsGl : public ::testing::Test {
protected:
    void SetUp() override {
        dusk::loadExtensionEntryPoints();
        // Rows are packed without padding. At the default alignment of 4, a luminance-alpha row of
        // 3 texels would take 8 bytes instead of 6, and the indexing in worstDifference would no
        // longer fit.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Drains errors left from before, so that the check in TearDown speaks for this test
        // alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
    GLuint name = 0;
};

TEST_F(ExtendedVariantsGl, EachFileReadsBackAsTheIndependentDecode) {
    const std::vector<VariantFile> files = dusk::test::readVariantFiles();
    ASSERT_FALSE(files.empty());
    for (const VariantFile& want : files) {
        // Rows for faces 1 to 5 belong to the cube-map test below; a row for face 0 is still
        // checked here as a 2D picture.
        if (want.face) continue;
        SCOPED_TRACE(want.file);
        std::string bytes;
        ASSERT_TRUE(dusk::test::readFile(dusk::test::variantsDir() + want.file, bytes));
        std::unique_ptr<dusk::Texture> tex = dusk::test::loadVariant(want.file, bytes);
        // A row may also record a refusal; then the kind must be Unsupported and the row's reason
        // must occur somewhere in the message.
        if (!want.loads) {
            EXPECT_FALSE(tex);
            EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Unsupported);
            EXPECT_NE(dusk::lastFailureReason().find(want.reason), std::string::npos) << dusk::lastFailureReason();
            continue;
        }
        ASSERT_TRUE(tex) << dusk::lastFailureReason();
        // Guards the indexing below, since the wanted picture's size sets how many texels are
        // compared.
        ASSERT_EQ(want.rgba.size(), size_t(tex->getWidth()) * size_t(tex->getHeight()) * 4);
        EXPECT_EQ(tex->getNumComponents(), want.bytes);
        // GL_RGB in a row stands for a texture that names no internal format of its own and
        // reports 0. The driver then picks the format, so its answer is compared only for the
        // other rows.
        const bool formatted = want.format != GL_RGB;
        EXPECT_EQ(tex->getInternalFormat(), formatted ? want.format : 0);

        ASSERT_TRUE(tex->upload(GL_TEXTURE_2D, false)) << dusk::lastFailureReason();
        GLint internal = 0, width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, tex->getWidth());
        if (formatted) {
            EXPECT_EQ(internal, want.format);
        }

        // Read as GL_RGBA, a luminance texture would return its grey in red alone, with green and
        // blue 0. It is therefore read as two bytes a texel and compared with the picture's red
        // and alpha; the buffer, sized for four bytes, has room to spare.
        const bool luminance = want.format == GL_LUMINANCE8_ALPHA8;
        const int rgba[4] = {0, 1, 2, 3}, greyAlpha[2] = {0, 3};
        std::vector<uint8_t> driver(want.rgba.size());
        glGetTexImage(GL_TEXTURE_2D, 0, luminance ? GL_LUMINANCE_ALPHA : GL_RGBA, GL_UNSIGNED_BYTE, driver.data());
        const int driverWorst = luminance ? worstDifference(want, driver, 2, greyAlpha, 2, "driver")
                                          : worstDifference(want, driver, 4, rgba, 4, "driver");
        RecordProperty("largest difference, driver, " + want.file, driverWorst);

        std::vector<uint8_t> software;
        int components = 0;
        std::string why;
        // The second path decodes without the driver and reports its own component count, which
        // serves as both stride and number of channels: with 3, alpha is not compared.
        ASSERT_TRUE(dusk::decodeForWriting(*tex, software, components, why)) << why;
        ASSERT_EQ(software.size(), want.rgba.size() / 4 * size_t(components));
        const int softwareWorst = worstDifference(want, software, components, rgba, components, "software");
        RecordProperty("largest difference, software, " + want.file, softwareWorst);
    }
}

// A cube map of packed texels goes up face by face through the cube-map
// builder, each face as its picture.
TEST_F(ExtendedVariantsGl, PackedCubeMapFacesReadBackAsTheirPictures) {
    // Gathered in two passes, because a row for face 0 looks like that of an ordinary 2D file. The
    // first pass finds the files that have other faces; the second puts face 0 in front for those
    // files only. The count test comes before the indexing, which would otherwise create an entry
    // for every 2D file.
    std::map<std::string, std::vector<VariantFile>> cubes;
    for (const VariantFile& v : dusk::test::readVariantFiles())
        if (v.face) cubes[v.file].push_back(v);
    ASSERT_FALSE(cubes.empty());
    for (const VariantFile& v : dusk::test::readVariantFiles())
        if (!v.face && cubes.count(v.file)) cubes[v.file].insert(cubes[v.file].begin(), v);
    for (const auto& [file, faces] : cubes) {
        SCOPED_TRACE(file);
        ASSERT_EQ(faces.size(), 6u);
        // Returns a new texture name, or 0 on failure; the test owns it and deletes it at the end
        // of the loop.
        const GLuint cube = dusk::cubemapFromExtendedDds(false, (dusk::test::variantsDir() + file).c_str());
        ASSERT_NE(cube, 0u) << dusk::lastFailureReason();
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
        const int rgba[4] = {0, 1, 2, 3};
        for (const VariantFile& want : faces) {
            // The six face targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so
            // face 3 is -Y.
            const GLenum target = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + want.face);
            GLint internal = 0;
            glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            EXPECT_EQ(internal, want.format) << "face " << want.face;
            std::vector<uint8_t> driver(want.rgba.size());
            glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, driver.data());
            // The result is dropped here, as each texel past the tolerance is already reported
            // inside.
            worstDifference(want, driver, 4, rgba, 4, "face " + std::to_string(want.face));
        }
        glDeleteTextures(1, &cube);
    }
}

}  // namespace
