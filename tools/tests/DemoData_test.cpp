// The demo's images as the build stages them, read back through the library's
// loaders and the real driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "support/TestPaths.h"
#include "texture/TextureBuilders.h"

namespace {

std::string demoDir() { return dusk::test::binaryDir() + "/run/demos/duskline/"; }
std::string texturesDir() { return dusk::test::binaryDir() + "/run/Textures/"; }

// Tightly packed RGB bytes of one texture level, rows in the order GL returns them.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // With width 512, at(2, 1) starts at byte 3 * (512 + 2) = 1542. Neither coordinate is checked.
    const unsigned char* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
    // Averages every third byte from channel on and scales the result to 0..1; an empty picture
    // gives NaN, which fails the comparisons made on it.
    double mean(int channel) const {
        double sum = 0;
        for (size_t i = channel; i < rgb.size(); i += 3) sum += rgb[i];
        return sum / (rgb.size() / 3) / 255.0;
    }
    double brightness() const { return (mean(0) + mean(1) + mean(2)) / 3; }
};

// Reads one level of the bound 2D texture as RGB bytes.
Pixels readLevel(int level) {
    Pixels p;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &p.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &p.height);
    p.rgb.resize(3 * static_cast<size_t>(p.width) * p.height);
    // The default alignment of 4 would pad a 2-texel row from 6 to 8 bytes and write past the end
    // of the buffer on small levels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // For a compressed texture the driver decompresses here, so DXT1 levels can be measured like
    // plain ones.
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

class DemoData : public testing::Test {
protected:
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    void TearDown() override {
        // Zero means the test never called load, or the load failed.
        if (name) glDeleteTextures(1, &name);
    }
    // Remembers one name for TearDown, so call it once per test. The tests call readLevel straight
    // afterwards without binding, and so rely on the texture being left bound.
    GLuint load(const std::string& path) {
        name = dusk::texture2DFromFile(true, path.c_str());
        return name;
    }
    GLuint name = 0;
};

TEST_F(DemoData, GeneratorMakesTheSameBytesEveryRun) {
    // Both output arguments name the same folder, so the files of the two staged folders land side
    // by side and their names must not clash.
    const std::string out = dusk::test::scratchDir() + "/again";
    ASSERT_EQ(dusk::test::runCommand("mkdir -p " + out + " && " + dusk::test::binaryDir() +
                                     "/tools/texgen/duskline-texgen " + out + " " + out),
              0);
    const struct {
        const char* dir;
        const char* name;
    } files[] = {{"Textures", "oak.bmp"},          {"Textures", "block.bmp"},     {"Textures", "Oxidated.jpg"},
                 {"demos/duskline", "random.bmp"}, {"demos/duskline", "cet.bmp"}, {"demos/duskline", "paper.dds"}};
    for (const auto& f : files) {
        std::string staged, fresh;
        ASSERT_TRUE(dusk::test::readFile(dusk::test::binaryDir() + "/run/" + f.dir + "/" + f.name, staged)) << f.name;
        ASSERT_TRUE(dusk::test::readFile(out + "/" + f.name, fresh)) << f.name;
        // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing whole binary files.
        EXPECT_TRUE(staged == fresh) << f.name << " differs between runs";
    }
}

TEST_F(DemoData, EveryImageLoadsWithMipmaps) {
    const struct {
        std::string path;
        int side;
    } images[] = {{texturesDir() + "oak.bmp", 256},      {texturesDir() + "block.bmp", 256},
                  {texturesDir() + "Oxidated.jpg", 256}, {demoDir() + "random.bmp", 256},
                  {demoDir() + "cet.bmp", 512},          {demoDir() + "paper.dds", 512}};
    for (const auto& image : images) {
        // Bypasses load, which can remember only one name; each texture is deleted at the end of
        // its turn.
        GLuint tex = dusk::texture2DFromFile(true, image.path.c_str());
        ASSERT_NE(tex, 0u) << image.path;
        GLint w = 0, h = 0, lastW = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        // The 1x1 level is log2 of the side: 8 for 256, 9 for 512. A level that was never defined
        // reports width 0, so a short chain fails.
        const int last = static_cast<int>(std::log2(image.side));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, last, GL_TEXTURE_WIDTH, &lastW);
        EXPECT_EQ(w, image.side) << image.path;
        EXPECT_EQ(h, image.side) << image.path;
        EXPECT_EQ(lastW, 1) << image.path << ": the mip chain does not reach 1x1";
        glDeleteTextures(1, &tex);
    }
    // GL keeps an error until it is read, so one check covers the whole loop.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DemoData, PaperIsDxt1WithAWholeChainOfOffWhitePaper) {
    ASSERT_NE(load(demoDir() + "paper.dds"), 0u);
    GLint compressed = 0, format = 0, size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_TRUE(compressed);
    EXPECT_EQ(format, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    for (int level = 0, side = 512; level <= 9; ++level, side /= 2) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        // DXT1 stores each 4x4 block in 8 bytes, and a partial block counts as whole: side 512
        // gives 128 * 128 * 8 = 131072 bytes, while sides 4, 2 and 1 all give 8.
        EXPECT_EQ(size, ((side + 3) / 4) * ((side + 3) / 4) * 8) << "level " << level;
    }
    const Pixels top = readLevel(0);
    EXPECT_GT(top.brightness(), 0.85);
    EXPECT_LT(top.brightness(), 0.97);
    EXPECT_GT(top.mean(0), top.mean(2)) << "paper is warm, not blue";
    // Grain: neighbouring texels differ.
    double step = 0;
    // Sums green differences along row 100 only; the bytes promote to int, so a negative step
    // survives until abs.
    for (int x = 0; x + 1 < top.width; ++x) step += std::abs(top.at(x, 100)[1] - top.at(x + 1, 100)[1]);
    EXPECT_GT(step / (top.width - 1), 1.0);
    // Each smaller level is the box-filtered one above: the same brightness.
    for (int level : {3, 6, 9}) EXPECT_NEAR(readLevel(level).brightness(), top.brightness(), 0.02) << level;
}

TEST_F(DemoData, HatchingLevelsAddStrokesFromRedToBlue) {
    ASSERT_NE(load(demoDir() + "cet.bmp"), 0u);
    const Pixels p = readLevel(0);
    // Stops here on a wrong size, before at() indexes the bytes.
    ASSERT_EQ(p.width, 512);
    // Texture coordinate (0, 0) shows plain paper in every level.
    EXPECT_EQ(p.at(0, 0)[0], 255);
    EXPECT_EQ(p.at(0, 0)[1], 255);
    EXPECT_EQ(p.at(0, 0)[2], 255);
    // A darker level holds the strokes of the lighter ones.
    int violations = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* t = p.at(x, y);
            // Strokes darken, so values may not rise from red to green to blue. One step of slack
            // is allowed: 200 then 201 passes, 200 then 202 counts.
            if (t[1] > t[0] + 1 || t[2] > t[1] + 1) ++violations;
        }
    EXPECT_EQ(violations, 0);
    const double light = p.mean(0), medium = p.mean(1), dark = p.mean(2);
    EXPECT_LT(light, 0.97);
    EXPECT_GT(light, 0.7);
    // Each level must be clearly darker than the one before: if light is 0.90, medium has to be
    // under 0.82.
    EXPECT_LT(medium, light - 0.08);
    EXPECT_LT(dark, medium - 0.08);
}

TEST_F(DemoData, NoiseHasAGrainyAndTwoSmoothChannels) {
    ASSERT_NE(load(demoDir() + "random.bmp"), 0u);
    const Pixels p = readLevel(0);
    EXPECT_NEAR(p.mean(0), 0.5, 0.03);
    double rough[3] = {0, 0, 0};
    // Compares horizontal neighbours only, which gives width - 1 pairs in each row.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x + 1 < p.width; ++x)
            for (int c = 0; c < 3; ++c) rough[c] += std::abs(p.at(x, y)[c] - p.at(x + 1, y)[c]);
    for (double& r : rough) r /= p.height * (p.width - 1.0);
    // Two independent uniform bytes differ by about 255 / 3 = 85, so 60 leaves room below that,
    // while smooth channels stay under 10.
    EXPECT_GT(rough[0], 60.0);  // white noise: about 85 on average
    EXPECT_LT(rough[1], 10.0);
    EXPECT_LT(rough[2], 10.0);
}

TEST_F(DemoData, OxidisedCopperShowsMetalAndPatina) {
    ASSERT_NE(load(texturesDir() + "Oxidated.jpg"), 0u);
    const Pixels p = readLevel(0);
    int metal = 0, patina = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* t = p.at(x, y);
            // The margin of 20 leaves near-equal texels out of both counts: red 120 with green 110
            // is neither metal nor patina.
            if (t[0] > t[1] + 20) ++metal;
            if (t[1] > t[0] + 20) ++patina;
        }
    const int all = p.width * p.height;
    // At 256x256 the integer division gives 6553, so at least 6554 texels must be metal, and as
    // many patina.
    EXPECT_GT(metal, all / 10);
    EXPECT_GT(patina, all / 10);
}

}  // namespace
