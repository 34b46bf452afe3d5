// Ktx2Loader on files written here with the libraries (zstd, zlib): each
// scheme's levels go up and read back as written, cube maps through the
// cube-map builder, the first layer or slice of arrays and volumes is kept,
// Basis payloads and everything else it does not read are refused with their
// reasons, and every cut of a file is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
#include "resources/Resources.h"
#include "support/TestPaths.h"
#include "texture/Cubemap.h"
#include "texture/LevelChains.h"

namespace {

using dusk::test::Ktx2;
using dusk::test::Ktx2Scheme;

// Distinct bytes, so that a level or face read from the wrong place shows.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // The seed moves the whole run by 31, so seed 1 starts at 31 and seed 2 at 62. The i >> 3 term
    // adds one more after each eight bytes: byte 8 of seed 1 is 56 + 31 + 1 = 88.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed) * 31 + (i >> 3)) & 0xFF);
    return s;
}

// A new loader for each call, so nothing a loader might keep passes from one file to the next. A
// refused file gives a null pointer, and the reason is then in lastFailureReason().
std::unique_ptr<dusk::Texture> load(const std::string& bytes) {
    dusk::Ktx2Loader loader;
    return dusk::test::loadBytes(loader, bytes);
}

std::string levelOf(const dusk::Texture& t, size_t i) {
    // Block and plain chains are separate classes, so isCompressed() picks the cast. Being a cast
    // to a reference, it throws std::bad_cast for a texture of another class.
    const dusk::ChainLevel& l = t.isCompressed() ? dynamic_cast<const dusk::BlockChainTexture&>(t).chain()[i]
                                                 : dynamic_cast<const dusk::PlainChainTexture&>(t).chain()[i];
    return std::string(reinterpret_cast<const char*>(t.getData()) + l.offset, l.bytes);
}

// A 5 x 3 RGBA8 texture of three levels, or an 8 x 8 BC1 one of four.
Ktx2 rgba5x3(Ktx2Scheme scheme) {
    Ktx2 f;
    f.width = 5;
    f.height = 3;
    f.levelCount = 3;
    f.scheme = scheme;
    // Sides halve rounding down and stop at 1: 5 x 3, 2 x 1, 1 x 1, at 4 bytes a texel 60, 8 and 4
    // bytes. The refusals below count on these sizes.
    f.levels = {pattern(5 * 3 * 4, 1), pattern(2 * 1 * 4, 2), pattern(4, 3)};
    return f;
}

Ktx2 bc1of8x8(Ktx2Scheme scheme) {
    Ktx2 f;
    f.vkFormat = 131;
    f.width = 8;
    f.height = 8;
    f.levelCount = 4;
    f.scheme = scheme;
    // 8 x 8 texels are 2 x 2 blocks of 8 bytes, so 32. The 4 x 4, 2 x 2 and 1 x 1 levels each
    // still take one whole block.
    f.levels = {pattern(32, 4), pattern(8, 5), pattern(8, 6), pattern(8, 7)};
    return f;
}

class Ktx2Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dusk::loadExtensionEntryPoints(); }
    // Pixel-store state belongs to the context and outlives a test, so it is set before each one.
    // GL's own default is 4, which would expect padded rows.
    void SetUp() override { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }
};

TEST_F(Ktx2Loader, EachSchemesLevelsGoUpAndReadBackAsWritten) {
    for (Ktx2Scheme scheme : {Ktx2Scheme::None, Ktx2Scheme::Zstandard, Ktx2Scheme::Zlib}) {
        // The list's temporaries live until the inner loop ends, so the reference stays valid
        // throughout the body.
        for (const Ktx2& file : {rgba5x3(scheme), bc1of8x8(scheme)}) {
            SCOPED_TRACE("scheme " + std::to_string(int(scheme)) + ", vkFormat " + std::to_string(file.vkFormat));
            std::unique_ptr<dusk::Texture> t = load(file.bytes());
            ASSERT_TRUE(t) << dusk::lastFailureReason();
            EXPECT_EQ(t->getWidth(), int(file.width));
            EXPECT_EQ(t->getHeight(), int(file.height));
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            // Errors left by earlier calls are drained first, so the check after the upload can
            // only report what the upload raised.
            while (glGetError() != GL_NO_ERROR) {
            }
            ASSERT_TRUE(t->upload(GL_TEXTURE_2D, true)) << dusk::lastFailureReason();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            for (size_t i = 0; i < file.levels.size(); ++i) {
                // Two comparisons for each level: first the loader's copy in memory, then what the
                // driver returns. A failure of the second alone points at the upload or the
                // readback, not at the parsing.
                EXPECT_EQ(levelOf(*t, i), file.levels[i]) << "level " << i;
                // The readback writes straight into this string, so it must already have the
                // level's full size: 60 bytes for the top RGBA8 level, 32 for the top BC1 one.
                std::string back(file.levels[i].size(), '\0');
                if (t->isCompressed())
                    dusk::glGetCompressedTexImageARB(GL_TEXTURE_2D, GLint(i), &back[0]);
                else
                    glGetTexImage(GL_TEXTURE_2D, GLint(i), GL_RGBA, GL_UNSIGNED_BYTE, &back[0]);
                EXPECT_TRUE(back == file.levels[i]) << "level " << i << " as the driver holds it";
            }
            glDeleteTextures(1, &name);
        }
    }
}

// Within a level the layers come first, then the faces, then the slices.
TEST_F(Ktx2Loader, ArraysAndVolumesGiveTheirFirstLayerOrSlice) {
    Ktx2 array;
    array.width = 2;
    array.height = 2;
    array.layers = 3;
    // One level of three 2 x 2 RGBA8 layers of 16 bytes, 48 in all. Their seeds differ, so keeping
    // the wrong layer would show.
    array.levels = {pattern(16, 1) + pattern(16, 2) + pattern(16, 3)};
    Ktx2 volume = array;
    // The same 48 bytes now stand for three slices of a volume; with layers back at 0 the file is
    // no longer an array.
    volume.layers = 0;
    volume.depth = 3;
    for (const Ktx2& f : {array, volume}) {
        std::unique_ptr<dusk::Texture> t = load(f.bytes());
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        // levelOf returns exactly the level's recorded size, so this also fails if the chain kept
        // all 48 bytes rather than the first 16.
        EXPECT_EQ(levelOf(*t, 0), pattern(16, 1));
    }
}

TEST_F(Ktx2Loader, CubeMapsGoUpWithEveryFace) {
    Ktx2 f;
    f.width = 2;
    f.height = 2;
    f.faces = 6;
    f.levelCount = 2;
    f.scheme = Ktx2Scheme::Zstandard;
    std::string top, next;
    // Seeds 10 to 15 mark the top level's faces and 20 to 25 the second's, so a swap of faces or
    // of levels changes the bytes read back. A top face is 16 bytes, a 1 x 1 face 4.
    for (int face = 0; face < 6; ++face) {
        top += pattern(16, 10 + face);
        next += pattern(4, 20 + face);
    }
    f.levels = {top, next};
    const std::string path = dusk::test::scratchDir() + "/cube.ktx2";
    ASSERT_TRUE(dusk::test::writeFile(path, f.bytes()));
    while (glGetError() != GL_NO_ERROR) {
    }
    // The builder takes a path, hence the file on disk. The readback below binds nothing itself:
    // it relies on the new texture still being bound to GL_TEXTURE_CUBE_MAP.
    const GLuint name = dusk::cubemapFromKtx(true, path.c_str());
    ASSERT_NE(name, 0u) << dusk::lastFailureReason();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        std::string back(16, '\0'), backNext(4, '\0');
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, GL_UNSIGNED_BYTE, &back[0]);
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 1, GL_RGBA, GL_UNSIGNED_BYTE, &backNext[0]);
        EXPECT_TRUE(back == pattern(16, 10 + face)) << "face " << face;
        EXPECT_TRUE(backNext == pattern(4, 20 + face)) << "face " << face << ", level 1";
    }
    // Enable state outlives the test too, so the cube-map target is turned off before the next one
    // draws or uploads.
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDeleteTextures(1, &name);
}

struct Refusal {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing. Each
    // edits the file's description before it is turned into bytes.
    void (*change)(Ktx2&);
    dusk::FailureKind kind;
    const char* reason;
};

const Refusal kRefusals[] = {
    {"BasisLZ", [](Ktx2& f) { f.vkFormat = 0, f.scheme = Ktx2Scheme::BasisLZ, f.colorModel = 163; },
     dusk::FailureKind::Unsupported, "KTX2: BasisLZ (ETC1S) needs a Basis transcoder"},
    {"UASTC", [](Ktx2& f) { f.vkFormat = 0, f.colorModel = 166; }, dusk::FailureKind::Unsupported,
     "KTX2: UASTC needs a Basis transcoder"},
    {"an unknown scheme", [](Ktx2& f) { f.scheme = Ktx2Scheme(4); }, dusk::FailureKind::Unsupported,
     "KTX2: supercompression scheme 4 is not supported"},
    {"a format the table names but does not upload", [](Ktx2& f) { f.vkFormat = 1000; }, dusk::FailureKind::Unsupported,
     "KTX2: vkFormat 1000 is not supported"},
    {"VK_FORMAT_UNDEFINED", [](Ktx2& f) { f.vkFormat = 0; }, dusk::FailureKind::Unsupported,
     "KTX2: VK_FORMAT_UNDEFINED (colour model 1) is not supported"},
    {"an index size that is not the level's",
     [](Ktx2& f) {
         // Only the sizes written in the index change, not the level data. The first should be 5 x
         // 3 x 4 = 60; the other two are right, so the refusal must name level 0.
         f.uncompressedOverride = {59, 8, 4};
     },
     dusk::FailureKind::Damaged, "KTX2: mip level 0 says 59 bytes where its texels take 60"},
    {"more levels than the chain has", [](Ktx2& f) { f.levelCount = 4, f.levels.push_back(pattern(4, 9)); },
     dusk::FailureKind::Damaged, "KTX2: 4 mip levels where a 5 x 3 texture has at most 3"},
    {"5 faces", [](Ktx2& f) { f.faces = 5; }, dusk::FailureKind::Damaged,
     "KTX2: 5 faces (a texture has 1, a cube map 6)"},
};

TEST_F(Ktx2Loader, WhatItDoesNotReadIsRefusedWithItsReason) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        // Built anew for each case, so one change never carries over into the next.
        Ktx2 f = rgba5x3(Ktx2Scheme::None);
        r.change(f);
        EXPECT_FALSE(load(f.bytes()));
        EXPECT_EQ(dusk::lastFailure().kind, r.kind) << dusk::lastFailureReason();
        // The whole text is compared, so rewording a message in the loader means changing the
        // table as well.
        EXPECT_EQ(dusk::lastFailureReason(), r.reason);
    }
}

// A stream that does not expand to the size the index gives, for each
// scheme: a byte changed in the middle of it, or the size given one more.
TEST_F(Ktx2Loader, StreamsThatDoNotExpandAsTheIndexSaysAreRefused) {
    for (Ktx2Scheme scheme : {Ktx2Scheme::Zstandard, Ktx2Scheme::Zlib}) {
        SCOPED_TRACE(int(scheme));
        Ktx2 f = rgba5x3(scheme);
        std::string bytes = f.bytes();
        // The level index starts at byte 80, after 12 bytes of identifier, 36 of header fields and
        // 32 of other offsets and lengths. Its first entry opens with level 0's 64-bit file
        // offset, whose low half is enough for a file this small.
        const size_t levelAt = size_t(dusk::readLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 80));
        // This is the fourth byte of level 0's stream: the end of the frame's magic number for
        // zstd, compressed data past the two-byte header for zlib. XOR with a nonzero value is
        // sure to change it.
        bytes[levelAt + 3] = char(bytes[levelAt + 3] ^ 0x5A);
        EXPECT_FALSE(load(bytes));
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged) << dusk::lastFailureReason();
        EXPECT_NE(dusk::lastFailureReason().find("KTX2: mip level 0 "), std::string::npos) << dusk::lastFailureReason();

        // f itself was not touched by the changed byte, so f.bytes() starts from a sound stream
        // and only the size is off, 61 for 60. Just the kind of failure is checked here.
        f.uncompressedOverride = {61, 8, 4};
        f.width = 5;
        EXPECT_FALSE(load(f.bytes()));
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged);
    }
}

TEST_F(Ktx2Loader, EveryCutOfAFileIsRefused) {
    for (Ktx2Scheme scheme : {Ktx2Scheme::None, Ktx2Scheme::Zstandard, Ktx2Scheme::Zlib}) {
        SCOPED_TRACE(int(scheme));
        const std::string bytes = bc1of8x8(scheme).bytes();
        int end = 0;
        dusk::Ktx2Loader loader;
        // The whole file has to load first: this call sets end, the bound of the loop, and shows
        // that the refusals below come from the cuts alone.
        ASSERT_TRUE(dusk::test::loadBytes(loader, bytes, &end));
        // Starts at 0, the empty file, and stops one byte short of end. The assertions inside
        // leave the test at the first bad cut, so one slip is not reported for each length after
        // it.
        for (int length = 0; length < end; ++length) {
            ASSERT_FALSE(load(bytes.substr(0, size_t(length)))) << "cut to " << length << " of " << end;
            ASSERT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged) << dusk::lastFailureReason();
        }
    }
}

}  // namespace
