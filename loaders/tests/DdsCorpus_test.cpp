// DdsLoader on the corpus of real DDS files. What every file gives (loads or
// is refused, size, format, levels, the hash of its pixels or level chain,
// and each cube face) is in tests/corpus/dds.tsv, checked by
// Corpus_plain_test. Here: cut-off files, and each compressed file through
// the driver, against texels of its picture kept in loaders/tests/dds_texels.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "loaders/DdsLoader.h"
#include "resources/DataBuffer.h"
#include "loaders/tests/DdsTexels.h"
#include "support/CorpusTable.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string ddsDir() { return dusk::test::corpusDir() + "/dds/"; }

Bytes readBytes(const std::string& path) {
    std::string s;
    if (!dusk::test::readFile(path, s)) return {};
    return Bytes(s.begin(), s.end());
}

std::unique_ptr<dusk::Texture> loadFile(const std::string& name) {
    dusk::DataBuffer buffer((ddsDir() + name).c_str());
    if (!buffer.isValid()) return nullptr;
    return std::unique_ptr<dusk::Texture>(dusk::DdsLoader().load(buffer));
}

// Real files cut short anywhere are rejected by both entry points.
TEST(DdsCorpus, RealFilesCutShortAreRejected) {
    DUSK_REQUIRE_CORPUS();
    for (const char* name : {"magnum/bgr8unorm-mips.dds", "magnum/bgra8unorm-3d.dds", "magnum/dxt1-3d.dds",
                             "magnum/dxt1-cube-mips.dds", "magnum/rgba8unorm-cube.dds", "magnum/dxt3.dds"}) {
        SCOPED_TRACE(name);
        const Bytes whole = readBytes(ddsDir() + name);
        ASSERT_FALSE(whole.empty());
        for (size_t n = 0; n < whole.size(); ++n) {
            void* block = std::malloc(n + 1);
            std::memcpy(block, whole.data(), n);
            dusk::DataBuffer buffer(block, int(n));
            dusk::DdsLoader loader;
            std::unique_ptr<dusk::Texture> tex(loader.load(buffer));
            ASSERT_FALSE(tex) << n;
            dusk::Texture* faces[6] = {};
            ASSERT_FALSE(loader.readCubeFaces(buffer, faces)) << n;
        }
    }
}

// ---- compressed files through the driver -----------------------------------

class DdsCorpusGl : public ::testing::Test {
protected:
    void SetUp() override {
        DUSK_REQUIRE_CORPUS();
        dusk::loadExtensionEntryPoints();
        ASSERT_NE(dusk::glCompressedTexImage2DARB, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glDeleteTextures(1, &name);
    }
    GLuint name = 0;
};

GLint levelParameter(int level, GLenum pname) {
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
    return v;
}

// What the table says of a compressed file.
struct Compressed {
    std::string file;
    int width = 0, height = 0, format = 0, levels = 0;
};

// The compressed files of tests/corpus/dds.tsv (main rows, not cube faces).
std::vector<Compressed> compressedFiles() {
    dusk::test::CorpusTable table;
    std::string why;
    EXPECT_TRUE(dusk::test::readCorpusTable(dusk::test::corpusTablePath("dds"), table, &why)) << why;
    const int file = table.column("file"), outcome = table.column("outcome"), width = table.column("width"),
              height = table.column("height"), format = table.column("format"), levels = table.column("levels");
    std::vector<Compressed> out;
    for (const auto& row : table.rows) {
        if (row[size_t(outcome)] != "loads" || row[size_t(file)].find('#') != std::string::npos) continue;
        const int f = int(std::strtol(row[size_t(format)].c_str(), nullptr, 16));
        if (f < GL_COMPRESSED_RGB_S3TC_DXT1_EXT || f > GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) continue;
        out.push_back({dusk::test::unescapeCorpusField(row[size_t(file)]), std::atoi(row[size_t(width)].c_str()),
                       std::atoi(row[size_t(height)].c_str()), f, std::atoi(row[size_t(levels)].c_str())});
    }
    return out;
}

using dusk::test::Texel;

// loaders/tests/dds_texels.tsv: texels of each compressed file's top level as
// Pillow decodes it (x, y from the first row of the file), made by
// tests/corpus/regenerate.py.
std::map<std::string, std::vector<Texel>> referenceTexels() { return dusk::test::readTexelTable("dds_texels.tsv"); }

// Every compressed file uploads each level it declares at its size, and its
// top level decodes (in the driver) to Pillow's picture at the kept texels.
TEST_F(DdsCorpusGl, CompressedFilesUploadTheirLevelsAndMatchTheReference) {
    const std::vector<Compressed> files = compressedFiles();
    ASSERT_FALSE(files.empty());
    const std::map<std::string, std::vector<Texel>> texels = referenceTexels();
    EXPECT_EQ(texels.size(), files.size()) << "reference texels for every compressed file, and only for those";
    for (const Compressed& want : files) {
        SCOPED_TRACE(want.file);
        glDeleteTextures(1, &name);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        std::unique_ptr<dusk::Texture> tex = loadFile(want.file);
        ASSERT_TRUE(tex);
        ASSERT_TRUE(tex->upload(GL_TEXTURE_2D, true));

        int w = want.width, h = want.height;
        for (int level = 0; level < std::max(1, want.levels); ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(levelParameter(level, GL_TEXTURE_WIDTH), w);
            EXPECT_EQ(levelParameter(level, GL_TEXTURE_HEIGHT), h);
            EXPECT_EQ(levelParameter(level, GL_TEXTURE_INTERNAL_FORMAT), want.format);
            EXPECT_EQ(levelParameter(level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                      dusk::CompressedTexture::levelSize(want.format, w, h));
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        Bytes decoded(size_t(want.width) * want.height * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
        auto it = texels.find(want.file);
        ASSERT_NE(it, texels.end()) << "no reference texels";
        ASSERT_FALSE(it->second.empty());
        // Without the alpha flag DXT1 is opaque to the driver; Pillow keeps its
        // punch-through alpha, so only colours are compared there. The driver
        // and Pillow round differently: by at most 1.
        const int compared = want.format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? 3 : 4;
        for (const Texel& t : it->second) {
            ASSERT_LT(t.x, want.width);
            ASSERT_LT(t.y, want.height);
            const uint8_t* got = decoded.data() + (size_t(t.y) * want.width + t.x) * 4;
            for (int c = 0; c < compared; ++c)
                EXPECT_LE(std::abs(int(got[c]) - int(t.rgba[c])), 1)
                    << "texel (" << t.x << ", " << t.y << ") component " << c;
        }
    }
}

}  // namespace
