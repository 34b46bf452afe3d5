// Labels: threads
// The 2D builder's batch form against the real driver: for every image of
// the corpus (and names that fail), the texture objects it makes hold what
// texture2DFromFile's hold, level for level, with the same parameters, and
// it prints the same messages in the same order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "core/FailureReason.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"
#include "texture/TextureBuilders.h"
#include "support/ByteWriter.h"
#include "loaders/tests/ImageReference.h"
#include "support/TestPaths.h"

namespace {

const std::vector<std::string> kImageExtensions = {".bmp", ".dds", ".jpg", ".jpeg", ".png", ".tga"};

// Everything a texture object holds that the builder decides: its
// parameters, and each level's size, internal format and texels as RGBA.
// Without withFormat the internal formats are left out of the text and
// appended to formats (when given) level by level.
std::string describeTexture(GLuint name, bool withFormat = true, std::vector<GLint>* formats = nullptr) {
    if (name == 0) return "none";
    glBindTexture(GL_TEXTURE_2D, name);
    std::string out;
    GLint v = 0;
    for (GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
        glGetTexParameteriv(GL_TEXTURE_2D, p, &v);
        out += std::to_string(v) + " ";
    }
    for (GLint level = 0;; ++level) {
        GLint w = 0, h = 0, format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
        if (w == 0 || h == 0) break;
        out += "| " + std::to_string(w) + "x" + std::to_string(h) + " ";
        if (withFormat) out += std::to_string(format) + " ";
        if (formats) formats->push_back(format);
        std::string texels(size_t(w) * size_t(h) * 4, '\0');
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, &texels[0]);
        out += texels;
    }
    return out;
}

// The internal format the batch builder gives a level of a texture that the
// single builder made with single: GL_RGBA8 in place of the byte formats
// (1, 3 or 4 components) that texture2DFromFile asks for, any other (the
// compressed ones) as it is.
GLint batchFormatFor(GLint single) {
    switch (single) {
        case 3:
        case 4:
        case GL_RGB:
        case GL_RGBA:
        case GL_ALPHA: return GL_RGBA8;
        default: return single;
    }
}

// An uncompressed TGA of w x h noise: type 2 with 24 or 32 bits, or type 3
// (grey) with 8.
std::string noiseTga(int w, int h, int bits, unsigned seed) {
    std::string file(18, '\0');
    file[2] = char(bits == 8 ? 3 : 2);
    dusk::test::setLe16(file, 12, unsigned(w));
    dusk::test::setLe16(file, 14, unsigned(h));
    file[16] = char(bits);
    for (int i = 0; i < w * h * bits / 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        file += char(seed >> 16);
    }
    return file;
}

// Pictures whose sides are powers of two in every shape, whose whole mip
// chains GLU makes: square, wide, tall, one row, one column, one texel.
std::vector<std::string> powerOfTwoFixtures() {
    std::vector<std::string> paths;
    const int shapes[][2] = {{32, 32}, {16, 4}, {4, 16}, {8, 1}, {1, 8}, {64, 2}, {1, 1}, {2, 1}};
    unsigned seed = 7;
    for (const auto& shape : shapes) {
        for (int bits : {8, 24, 32}) {
            const std::string path = dusk::test::scratchDir() + "/noise" + std::to_string(shape[0]) + "x" +
                                     std::to_string(shape[1]) + "-" + std::to_string(bits) + ".tga";
            dusk::test::writeFile(path, noiseTga(shape[0], shape[1], bits, seed++));
            paths.push_back(path);
        }
    }
    return paths;
}

TEST(BatchBuilders, MakeWhatTheSingleBuilderMakesInTheOrderOfThePaths) {
    DUSK_REQUIRE_CORPUS();
    dusk::loadExtensionEntryPoints();
    const std::string corpus = dusk::test::corpusDir();
    std::vector<std::string> paths;
    for (const char* kind : {"bmp", "dds", "jpeg", "png", "tga"})
        for (const std::string& f : dusk::test::filesUnder(corpus + "/" + kind, kImageExtensions)) paths.push_back(f);
    for (const std::string& path : powerOfTwoFixtures()) paths.push_back(path);
    paths.push_back(dusk::test::scratchDir() + "/missing.png");
    paths.push_back("no-extension");
    ASSERT_GT(paths.size(), 300u);

    for (bool mipmap : {true, false}) {
        SCOPED_TRACE(mipmap ? "mipmaps" : "no mipmaps");
        std::vector<std::string> single, singleTexels;
        std::vector<std::vector<GLint>> singleFormats(paths.size());
        // GLU makes the chain of a picture whose sides are not powers of
        // two, from the single builder's format (GLU's resampling would give
        // an RGBA8 texture's constant alpha other values).
        std::vector<bool> gluChain(paths.size(), false);
        for (size_t i = 0; mipmap && i < paths.size(); ++i) {
            std::unique_ptr<dusk::Texture> image;
            dusk::test::standardErrorOf([&] { image.reset(dusk::loadImage(paths[i].c_str())); });
            auto powerOfTwo = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
            gluChain[i] = image && !(powerOfTwo(image->getWidth()) && powerOfTwo(image->getHeight()));
        }
        const std::string singleMessages = dusk::test::standardErrorOf([&] {
            for (size_t i = 0; i < paths.size(); ++i) {
                GLuint name = dusk::texture2DFromFile(mipmap, paths[i].c_str());
                single.push_back(describeTexture(name));
                singleTexels.push_back(describeTexture(name, false, &singleFormats[i]));
                glDeleteTextures(1, &name);
            }
        });
        // The single builder's internal formats on request; GL_RGBA8 for
        // every byte image otherwise, with the same texels.
        for (bool singleBuilderFormats : {true, false}) {
            SCOPED_TRACE(singleBuilderFormats ? "the single builder's formats" : "GL_RGBA8");
            dusk::BatchTextureOptions options;
            options.threads = 4;
            options.singleBuilderFormats = singleBuilderFormats;
            std::vector<GLuint> names;
            const std::string batchMessages =
                dusk::test::standardErrorOf([&] { names = dusk::texture2DsFromFiles(mipmap, paths, options); });
            EXPECT_EQ(batchMessages, singleMessages);
            ASSERT_EQ(names.size(), paths.size());
            // The last path failed: nothing is left bound; the alignment is 1.
            GLint bound = -1, alignment = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            EXPECT_EQ(bound, 0);
            EXPECT_EQ(alignment, 1);
            size_t made = 0, madeRgba8 = 0;
            for (size_t i = 0; i < paths.size(); ++i) {
                made += names[i] != 0;
                if (singleBuilderFormats) {
                    EXPECT_TRUE(describeTexture(names[i]) == single[i]) << paths[i];
                } else {
                    std::vector<GLint> formats;
                    EXPECT_TRUE(describeTexture(names[i], false, &formats) == singleTexels[i]) << paths[i];
                    std::vector<GLint> expected;
                    for (GLint f : singleFormats[i]) expected.push_back(gluChain[i] ? f : batchFormatFor(f));
                    EXPECT_EQ(formats, expected) << paths[i];
                    madeRgba8 += !formats.empty() && formats[0] == GL_RGBA8;
                }
                glDeleteTextures(1, &names[i]);
            }
            EXPECT_GT(made, 250u);
            if (!singleBuilderFormats) {
                EXPECT_GT(madeRgba8, 150u);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

TEST(BatchBuilders, TheLastTextureMadeStaysBound) {
    DUSK_REQUIRE_CORPUS();
    const std::string corpus = dusk::test::corpusDir();
    const std::vector<std::string> paths = {corpus + "/png/pillow/hopper.png", corpus + "/jpeg/pillow/hopper.jpg"};
    std::vector<GLuint> names = dusk::texture2DsFromFiles(false, paths, 2);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_NE(names[0], 0u);
    ASSERT_NE(names[1], 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), names[1]);
    glDeleteTextures(2, names.data());
    EXPECT_TRUE(dusk::texture2DsFromFiles(true, {}, 3).empty());
}

}  // namespace

// Each path's outcome comes to the report in the order of the paths: its
// texture, or 0 with the kind and the reason that texture2DFromFile leaves
// for it, so that a caller learns why one file of many failed.
TEST(BatchBuilders, ReportEachPathsOutcome) {
    const std::string good = dusk::test::scratchDir() + "/outcome-good.tga";
    const std::string cut = dusk::test::scratchDir() + "/outcome-cut.tga";
    const std::string bmp = dusk::test::scratchDir() + "/outcome-odd.bmp";
    ASSERT_TRUE(dusk::test::writeFile(good, noiseTga(8, 8, 24, 1)));
    ASSERT_TRUE(dusk::test::writeFile(cut, noiseTga(8, 8, 24, 2).substr(0, 40)));
    ASSERT_TRUE(dusk::test::writeFile(bmp, "BM not a bitmap at all"));
    const std::vector<std::string> paths = {good, dusk::test::scratchDir() + "/outcome-missing.png", cut, bmp, good};

    struct Single {
        bool made;
        dusk::FailureKind kind;
        std::string reason;
    };
    std::vector<Single> singles;
    for (const std::string& p : paths) {
        GLuint name = 0;
        dusk::test::standardErrorOf([&] { name = dusk::texture2DFromFile(false, p.c_str()); });
        singles.push_back({name != 0, dusk::lastFailure().kind, dusk::lastFailureReason()});
        glDeleteTextures(1, &name);
    }

    std::vector<dusk::TextureOutcome> outcomes;
    std::vector<GLuint> names;
    dusk::test::standardErrorOf([&] {
        names =
            dusk::texture2DsFromFiles(false, paths, 3, [&](const dusk::TextureOutcome& o) { outcomes.push_back(o); });
    });
    ASSERT_EQ(outcomes.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const dusk::TextureOutcome& o = outcomes[i];
        EXPECT_EQ(o.index, i);
        EXPECT_EQ(o.path, paths[i]);
        EXPECT_EQ(o.texture, names[i]) << paths[i];
        EXPECT_EQ(o.texture != 0, singles[i].made) << paths[i];
        EXPECT_EQ(o.kind, singles[i].made ? dusk::FailureKind::None : singles[i].kind) << paths[i];
        EXPECT_EQ(o.reason, singles[i].made ? "" : singles[i].reason) << paths[i];
    }
    EXPECT_NE(outcomes[0].texture, 0u);
    EXPECT_EQ(outcomes[1].kind, dusk::FailureKind::NotFound);
    EXPECT_NE(outcomes[2].reason, "");
    EXPECT_NE(outcomes[3].reason, "");
    glDeleteTextures(GLsizei(names.size()), names.data());
}
