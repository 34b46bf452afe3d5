// The KTX 1.1 loader on real files (loaders/tests/ktx/, their origins in
// SOURCES.txt), through the driver: what each gives is in ktx_expected.tsv,
// read from the files' bytes by make_expected.py. Each file that loads goes
// up with every level and reads back as stored (block formats through
// glGetCompressedTexImage; ASTC, which Mesa cannot read back, by its level
// sizes and the GL error alone); the driver's decode of ETC1 and ETC2 blocks
// matches the decoded twins the same package ships, level by level; cube
// maps go through the cube-map builder; and every cut of a file short of its
// last level is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/FailureReason.h"
#include "core/internal/Bytes.h"
#include "glext/EntryPoints.h"
#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "loaders/KtxLoader.h"
#include "loaders/tests/KtxTestFile.h"
#include "loaders/tests/LoaderTestSupport.h"
#include "resources/DataBuffer.h"
#include "support/GlTest.h"
#include "support/Sha256.h"
#include "texture/Cubemap.h"
#include "texture/LevelChains.h"
#include "texture/LoaderRegistry.h"
#include "texture/TextureBuilders.h"

namespace {

using dusk::test::ktxFixture;

struct Expected {
    std::string file, outcome, kind, reason, sha256;
    int width = 0, height = 0, faces = 0, levels = 0, format = 0;
};

std::vector<Expected> expectedFiles() {
    std::ifstream in(ktxFixture("ktx_expected.tsv"));
    std::vector<Expected> out;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
        f.resize(10);
        Expected e;
        e.file = f[0];
        e.outcome = f[1];
        e.kind = f[2];
        e.width = std::atoi(f[3].c_str());
        e.height = std::atoi(f[4].c_str());
        e.faces = std::atoi(f[5].c_str());
        e.levels = std::atoi(f[6].c_str());
        e.format = int(std::strtol(f[7].c_str(), nullptr, 16));
        e.sha256 = f[8];
        e.reason = f[9];
        out.push_back(e);
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(dusk::test::readFile(path, bytes)) << path;
    return bytes;
}

bool isAstc(int format) { return (format >= 0x93B0 && format <= 0x93BD) || (format >= 0x93D0 && format <= 0x93DD); }

// The levels a chain texture holds, one after another.
std::string chainBytes(const dusk::Texture& t) {
    const uint8_t* d = t.getData();
    if (auto* b = dynamic_cast<const dusk::BlockChainTexture*>(&t)) return std::string(d, d + b->getSize());
    auto& p = dynamic_cast<const dusk::PlainChainTexture&>(t);
    const dusk::ChainLevel& last = p.chain().back();
    return std::string(d, d + last.offset + last.bytes);
}

GLint levelParameter(GLenum target, int level, GLenum pname) {
    GLint v = -1;
    glGetTexLevelParameteriv(target, level, pname, &v);
    return v;
}

// What the driver holds of target's levels, read back in the texture's own
// form, one level after another.
std::string readBack(GLenum target, const dusk::Texture& t, int levels) {
    std::string out;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < levels; ++i) {
        if (t.isCompressed()) {
            std::string level(size_t(levelParameter(target, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)), '\0');
            dusk::glGetCompressedTexImageARB(target, i, &level[0]);
            out += level;
        } else {
            auto& p = dynamic_cast<const dusk::PlainChainTexture&>(t);
            std::string level(p.chain()[size_t(i)].bytes, '\0');
            glGetTexImage(target, i, GLenum(t.getFormat()), GLenum(t.getTexelType()), &level[0]);
            out += level;
        }
    }
    return out;
}

// Draws level `level` of the bound 2D texture texel for texel at the window's
// lower-left corner and reads it back in pixelFormat (GL_RGB or GL_RGBA): the
// driver's decode, where Mesa cannot give ETC texels through glGetTexImage.
std::string drawLevel(int level, int w, int h, GLenum pixelFormat) {
    const int window = dusk::test::kWindowSize;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glViewport(0, 0, window, window);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, window, 0, window, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(float(w), 0);
    glTexCoord2f(1, 1);
    glVertex2f(float(w), float(h));
    glTexCoord2f(0, 1);
    glVertex2f(0, float(h));
    glEnd();
    glDisable(GL_TEXTURE_2D);
    std::string out(size_t(w) * size_t(h) * (pixelFormat == GL_RGBA ? 4 : 3), '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, pixelFormat, GL_UNSIGNED_BYTE, &out[0]);
    return out;
}

class KtxFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    void SetUp() override { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }
};

TEST_F(KtxFiles, EachFileGivesWhatItsBytesHold) {
    const std::vector<Expected> files = expectedFiles();
    ASSERT_GE(files.size(), 15u);
    for (const Expected& e : files) {
        SCOPED_TRACE(e.file);
        dusk::KtxLoader loader;
        std::unique_ptr<dusk::Texture> t = dusk::test::loadFile(loader, ktxFixture(e.file));
        if (e.outcome == "refused") {
            EXPECT_FALSE(t);
            EXPECT_EQ(dusk::failureKindName(dusk::lastFailure().kind), e.kind);
            EXPECT_NE(dusk::lastFailureReason().find(e.reason), std::string::npos) << dusk::lastFailureReason();
            continue;
        }
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(t->getWidth(), e.width);
        EXPECT_EQ(t->getHeight(), e.height);
        EXPECT_EQ(t->isCompressed() ? t->getFormat() : t->getInternalFormat(), e.format);
        EXPECT_EQ(dusk::test::sha256Hex(chainBytes(*t)), e.sha256);

        // Up with every level, and back as it went.
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        while (glGetError() != GL_NO_ERROR) {
        }
        ASSERT_TRUE(t->upload(GL_TEXTURE_2D, true)) << dusk::lastFailureReason();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int i = 0; i < e.levels; ++i) {
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, i, GL_TEXTURE_WIDTH), std::max(1, e.width >> i)) << "level " << i;
            EXPECT_EQ(levelParameter(GL_TEXTURE_2D, i, GL_TEXTURE_HEIGHT), std::max(1, e.height >> i)) << "level " << i;
        }
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), e.format);
        if (!isAstc(e.format)) {
            EXPECT_EQ(dusk::test::sha256Hex(readBack(GL_TEXTURE_2D, *t, e.levels)), e.sha256);
        }
        glDeleteTextures(1, &name);
    }
}

// The driver's decode of the blocks, drawn, against the package's own
// decode of the same file (RGBA8 or RGB8 texels), every level exactly.
TEST_F(KtxFiles, DriverDecodeOfEtcBlocksMatchesTheDecodedTwin) {
    for (const auto& [blocks, decoded] : {std::pair<const char*, const char*>{"etc2-rgb8.ktx", "etc2-rgb8-decoded.ktx"},
                                          {"etc1.ktx", "etc1-decoded.ktx"}}) {
        SCOPED_TRACE(blocks);
        dusk::KtxLoader loader;
        std::unique_ptr<dusk::Texture> t = dusk::test::loadFile(loader, ktxFixture(blocks));
        std::unique_ptr<dusk::Texture> twin = dusk::test::loadFile(loader, ktxFixture(decoded));
        ASSERT_TRUE(t && twin) << dusk::lastFailureReason();
        auto& reference = dynamic_cast<const dusk::PlainChainTexture&>(*twin);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        ASSERT_TRUE(t->upload(GL_TEXTURE_2D, true));
        for (size_t i = 0; i < reference.chain().size(); ++i) {
            const dusk::ChainLevel& l = reference.chain()[i];
            const std::string got = drawLevel(int(i), l.width, l.height, GLenum(reference.getFormat()));
            const std::string want(reinterpret_cast<const char*>(reference.getData() + l.offset), l.bytes);
            EXPECT_TRUE(got == want) << "level " << i;
        }
        glDeleteTextures(1, &name);
    }
}

// Of a 2D array the first element, of a 3D texture the first slice, is kept,
// the file holding all: the first slice is the bytes that start each level.
TEST_F(KtxFiles, ArraysAndVolumesGiveTheirFirstElementOrSlice) {
    for (const char* file : {"astc-12x12-array.ktx", "astc-12x12-sliced3d.ktx"}) {
        SCOPED_TRACE(file);
        const std::string bytes = readFile(ktxFixture(file));
        dusk::KtxLoader loader;
        std::unique_ptr<dusk::Texture> t = dusk::test::loadBytes(loader, bytes);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        auto& chain = dynamic_cast<const dusk::BlockChainTexture&>(*t);
        // 160 x 106 in 12 x 12 blocks: 14 x 9 blocks of 16 bytes, right after
        // the header and the top level's size field.
        ASSERT_EQ(chain.chain()[0].bytes, size_t(14 * 9 * 16));
        const uint32_t keyValues = dusk::readLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 60);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->getData()), chain.chain()[0].bytes),
                  bytes.substr(64 + keyValues + 4, chain.chain()[0].bytes));
    }
}

TEST_F(KtxFiles, CubeMapsOfACubeMapWriterGoUpWithEveryFaceAndLevel) {
    for (const auto& [file, levels] : {std::pair<const char*, int>{"cmgen-skybox.ktx", 1}, {"cmgen-ibl.ktx", 4}}) {
        SCOPED_TRACE(file);
        const std::string bytes = readFile(ktxFixture(file));
        dusk::KtxLoader loader;
        dusk::DataBuffer buffer(ktxFixture(file).c_str());
        dusk::Texture* faces[6] = {};
        ASSERT_TRUE(loader.readCubeFaces(buffer, faces)) << dusk::lastFailureReason();
        std::string faceBytes[6];
        for (int i = 0; i < 6; ++i) {
            faceBytes[i] = chainBytes(*faces[i]);
            delete faces[i];
        }
        EXPECT_NE(faceBytes[0], faceBytes[1]);
        while (glGetError() != GL_NO_ERROR) {
        }
        const GLuint name = dusk::cubemapFromKtx(true, ktxFixture(file).c_str());
        ASSERT_NE(name, 0u) << dusk::lastFailureReason();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int face = 0; face < 6; ++face) {
            const GLenum target = GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
            EXPECT_EQ(levelParameter(target, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_R11F_G11F_B10F);
            std::string got;
            for (int i = 0; i < levels; ++i) {
                std::string level(size_t(4 * std::max(1, 8 >> i) * std::max(1, 8 >> i)), '\0');
                glGetTexImage(target, i, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, &level[0]);
                got += level;
            }
            EXPECT_TRUE(got == faceBytes[face]) << "face " << face;
        }
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDeleteTextures(1, &name);
    }
    // A file that is not a cube map: no texture, and the reason.
    EXPECT_EQ(dusk::cubemapFromKtx(false, ktxFixture("etc2-rgb8.ktx").c_str()), 0u);
    EXPECT_NE(dusk::lastFailureReason().find("not a cube map"), std::string::npos);
}

// Every length short of the last level's end is refused, as damaged (or, for
// a cut inside the identifier, as not a KTX file), and nothing else.
TEST_F(KtxFiles, EveryCutOfARealFileIsRefused) {
    for (const Expected& e : expectedFiles()) {
        if (e.outcome != "loads") continue;
        SCOPED_TRACE(e.file);
        const std::string bytes = readFile(ktxFixture(e.file));
        dusk::KtxLoader loader;
        int end = 0;
        ASSERT_TRUE(dusk::test::loadBytes(loader, bytes, &end));
        for (int length = 0; length < end; ++length) {
            std::unique_ptr<dusk::Texture> t = dusk::test::loadBytes(loader, bytes.substr(0, size_t(length)));
            ASSERT_FALSE(t) << "cut to " << length << " of " << end << " bytes";
            ASSERT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged) << dusk::lastFailureReason();
        }
    }
}

// With the extended loaders registered, the texture builders take KTX files:
// every level the file holds goes up, and the chain is complete.
TEST_F(KtxFiles, TextureBuildersTakeKtxFilesWithEveryLevel) {
    dusk::registerExtendedLoaders();
    while (glGetError() != GL_NO_ERROR) {
    }
    const GLuint name = dusk::texture2DFromFile(true, ktxFixture("etc2-rgba8.ktx").c_str());
    ASSERT_NE(name, 0u) << dusk::lastFailureReason();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, i, GL_TEXTURE_WIDTH), std::max(1, 64 >> i)) << "level " << i;
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, i, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA8_ETC2_EAC);
    }
    glDeleteTextures(1, &name);
}

// Run in a child process whose driver hides the ETC2, ASTC and packed-float
// extensions (MESA_EXTENSION_OVERRIDE): uploads fail with the reason and
// send nothing.
constexpr const char* kHiddenExtensions =
    "-GL_ARB_ES3_compatibility -GL_KHR_texture_compression_astc_ldr -GL_KHR_texture_compression_astc_sliced_3d "
    "-GL_EXT_packed_float";

TEST_F(KtxFiles, WithoutTheExtensionAnUploadFailsWithAReason) {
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
    ASSERT_FALSE(dusk::hasExtension("GL_ARB_ES3_compatibility")) << "the driver still offers ETC2";
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"etc2-rgb8.ktx", "GL_COMPRESSED_RGB8_ETC2 needs GL_ARB_ES3_compatibility, which the driver lacks"},
        {"astcenc-6x6.ktx",
         "GL_COMPRESSED_RGBA_ASTC_6x6_KHR needs GL_KHR_texture_compression_astc_ldr, which the driver lacks"},
        {"cmgen-skybox.ktx", "GL_R11F_G11F_B10F needs GL_EXT_packed_float, which the driver lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dusk::KtxLoader loader;
        std::unique_ptr<dusk::Texture> t = dusk::test::loadFile(loader, ktxFixture(c.file));
        ASSERT_TRUE(t);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        dusk::clearFailureReason();
        EXPECT_FALSE(t->upload(GL_TEXTURE_2D, true));
        EXPECT_EQ(dusk::lastFailureReason(), c.reason);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0) << "nothing was sent";
        glDeleteTextures(1, &name);
    }
    EXPECT_EQ(dusk::cubemapFromKtx(true, ktxFixture("cmgen-ibl.ktx").c_str()), 0u);
    EXPECT_EQ(dusk::lastFailureReason(), "GL_R11F_G11F_B10F needs GL_EXT_packed_float, which the driver lacks");
    glDisable(GL_TEXTURE_CUBE_MAP);
}

}  // namespace
