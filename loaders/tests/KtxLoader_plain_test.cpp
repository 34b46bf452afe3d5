// KtxLoader on files built here: the byte orders, padding, key/value data,
// shapes, and every way a header can be refused. Real files:
// KtxFiles_test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/FailureReason.h"
#include "glext/GlHeaders.h"
#include "loaders/KtxLoader.h"
#include "loaders/tests/KtxTestFile.h"
#include "loaders/tests/LoaderTestSupport.h"
#include "texture/LevelChains.h"
#include "texture/internal/BlockDecoders.h"

namespace {

using dusk::test::Ktx1;

// The description is turned into bytes and read by a new loader, so the tests go through the real
// header parsing. Null means refused.
std::unique_ptr<dusk::Texture> load(const Ktx1& file) {
    dusk::KtxLoader loader;
    return dusk::test::loadBytes(loader, file.bytes());
}

std::string dataOf(const dusk::Texture& t) {
    auto& chain = dynamic_cast<const dusk::PlainChainTexture&>(t);
    // Levels lie one after another, so the end of the last is the end of the data. For rgb3x2 that
    // is 18 + 3 = 21 bytes. A block chain would make the cast above throw std::bad_cast.
    const dusk::ChainLevel& last = chain.chain().back();
    return std::string(reinterpret_cast<const char*>(t.getData()), last.offset + last.bytes);
}

// A 3 x 2 RGB8 texture, rows padded to 12 bytes, and a second level of 1 x 1.
Ktx1 rgb3x2() {
    Ktx1 f;
    f.glFormat = GL_RGB;
    f.internalFormat = GL_RGB8;
    f.baseFormat = GL_RGB;
    f.width = 3;
    f.height = 2;
    f.levels = 2;
    // A row of three RGB texels is 9 bytes, padded to 12, and the 1 x 1 level is 3, padded to 4.
    // The dots are that padding, so any that slips through shows in the result.
    f.levelData = {std::string("abcdefghi...jklmnopqr...", 24), std::string("stu.", 4)};
    return f;
}

TEST(KtxLoader, RowPaddingIsDroppedAndEveryLevelKept) {
    std::unique_ptr<dusk::Texture> t = load(rgb3x2());
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getWidth(), 3);
    EXPECT_EQ(t->getHeight(), 2);
    EXPECT_EQ(t->getInternalFormat(), GL_RGB8);
    EXPECT_EQ(t->getFormat(), GL_RGB);
    EXPECT_EQ(t->getTexelType(), GL_UNSIGNED_BYTE);
    // The 21 letters without a dot: 18 from the top level, then 3 from the second, which also
    // shows that the levels are packed together with no gap.
    EXPECT_EQ(dataOf(*t), "abcdefghijklmnopqrstu");
}

TEST(KtxLoader, KeyValueDataIsSkipped) {
    Ktx1 f = rgb3x2();
    // One entry: a little-endian length of 12, then the 9 letters of the key and three NULs, 16
    // bytes in all. The length is passed to std::string because the literal holds NULs and would
    // otherwise be cut at the first.
    f.keyValues = std::string("\x0C\0\0\0KTXorient\0\0\0", 16);
    std::unique_ptr<dusk::Texture> t = load(f);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(dataOf(*t), "abcdefghijklmnopqrstu");
}

// A big-endian file: the header's numbers and the words of a packed type
// are swapped; bytes of an 8-bit type are not.
TEST(KtxLoader, BigEndianFilesAreSwappedByTheirTypesWords) {
    Ktx1 f;
    f.bigEndian = true;
    f.glType = GL_UNSIGNED_SHORT_5_6_5;
    // The size of the unit to be swapped: a 5-6-5 texel is one 16-bit word.
    f.typeSize = 2;
    f.glFormat = GL_RGB;
    f.internalFormat = GL_RGB565;
    f.width = 2;
    f.height = 1;
    f.levelData = {std::string("\xF8\x00\x07\xE0", 4)};  // red, green, as stored big-endian
    std::unique_ptr<dusk::Texture> t = load(f);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    // Red 0xF800 and green 0x07E0 with their bytes exchanged, which is how a little-endian machine
    // holds the two words.
    EXPECT_EQ(dataOf(*t), std::string("\x00\xF8\xE0\x07", 4));

    // The same pixel bytes in a big-endian file: the header's numbers must be swapped for the
    // sizes to make sense, while the letters must come out in their old order.
    Ktx1 bytes = rgb3x2();
    bytes.bigEndian = true;
    t = load(bytes);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(dataOf(*t), "abcdefghijklmnopqrstu");
}

TEST(KtxLoader, OneDimensionalFilesAreOneTexelHigh) {
    Ktx1 f;
    f.width = 2;
    // A height of 0 is how the file marks a 1D texture. The loader must report 1, or the size of
    // the level would come out as nothing.
    f.height = 0;
    f.levelData = {"rgbaRGBA"};
    std::unique_ptr<dusk::Texture> t = load(f);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getHeight(), 1);
    EXPECT_EQ(dataOf(*t), "rgbaRGBA");
}

// A cube map's faces each have their own size field's worth of bytes,
// padded to 4; load gives the first, readCubeFaces all six in order.
TEST(KtxLoader, CubeMapFacesComeInFileOrder) {
    Ktx1 f;
    f.glFormat = GL_RGB;
    f.internalFormat = GL_RGB8;
    f.faces = 6;
    f.levelData = {std::string("AAA.BBB.CCC.DDD.EEE.FFF.", 24)};
    // For a cube map the size field counts one face, not all six: 3 bytes of RGB and 1 of padding,
    // though the level holds 24.
    f.sizes = {4};
    const std::string bytes = f.bytes();
    dusk::KtxLoader loader;
    dusk::Texture* faces[6] = {};
    ASSERT_TRUE(loader.readCubeFaces(*dusk::test::bufferOf(bytes), faces)) << dusk::lastFailureReason();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dataOf(*faces[i]), std::string(3, char('A' + i))) << "face " << i;
        // readCubeFaces hands over six raw pointers, and the caller has to delete them.
        delete faces[i];
    }
    std::unique_ptr<dusk::Texture> first = load(f);
    ASSERT_TRUE(first);
    EXPECT_EQ(dataOf(*first), "AAA");
}

struct Refusal {
    const char* what;
    void (*change)(Ktx1&);
    dusk::FailureKind kind;
    // A part of the reason, not all of it: it is searched for in the message, whose "KTX: " prefix
    // is checked apart.
    const char* words;
};

// Each change starts from rgb3x2, so the numbers follow from it: 3 x 2 halves once to 1 x 1,
// giving at most 2 levels, and the top level takes 2 rows of 12 bytes, 24. A size of 20 is neither
// that nor the 18 bytes of unpadded rows.
const Refusal kRefusals[] = {
    {"an endianness field of neither order", [](Ktx1& f) { f.keyValues = "x"; }, dusk::FailureKind::Damaged, ""},
    {"3 faces", [](Ktx1& f) { f.faces = 3; }, dusk::FailureKind::Damaged, "3 faces"},
    {"a cube map of 3 x 2 faces", [](Ktx1& f) { f.faces = 6; }, dusk::FailureKind::Damaged, "a cube map of 3 x 2"},
    {"more levels than the chain has", [](Ktx1& f) { f.levels = 3; }, dusk::FailureKind::Damaged,
     "3 mip levels where a 3 x 2 texture has at most 2"},
    {"a size field that is not the level's", [](Ktx1& f) { f.sizes = {20}; }, dusk::FailureKind::Damaged,
     "mip level 0 says 20 bytes where its 3 x 2 texels take 24"},
    {"a level cut short",
     [](Ktx1& f) {
         // The size fields are set by hand so that level 1 still announces 4 bytes while only one
         // follows.
         f.sizes = {24, 4}, f.levelData[1] = "s";
     },
     dusk::FailureKind::Damaged, "mip level 1 needs 4 bytes, the file holds 1"},
    {"a width of 0", [](Ktx1& f) { f.width = 0; }, dusk::FailureKind::Damaged, "0 texels wide"},
    {"a 1D texture with depth", [](Ktx1& f) { f.height = 0, f.depth = 2; }, dusk::FailureKind::Damaged,
     "1D texture (height 0) of depth 2"},
    {"a side over the limit", [](Ktx1& f) { f.width = 20000; }, dusk::FailureKind::OverLimit, "20000"},
    {"an internal format no one uploads", [](Ktx1& f) { f.internalFormat = 0x1234; }, dusk::FailureKind::Unsupported,
     "internal format 0x1234 (format 0x1907, type 0x1401) is not supported"},
    {"a known internal format sent with another type", [](Ktx1& f) { f.glType = GL_FLOAT; },
     dusk::FailureKind::Unsupported, "internal format 0x8051 sent as format 0x1907, type 0x1406 is not an upload"},
    {"3D ASTC blocks", [](Ktx1& f) { f.internalFormat = 0x93C3, f.glType = 0, f.glFormat = 0; },
     dusk::FailureKind::Unsupported, "GL_COMPRESSED_RGBA_ASTC_4x4x4_OES (0x93C3) is not supported: its blocks are 3D"},
};

TEST(KtxLoader, BadHeadersAreRefusedWithTheirReason) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        Ktx1 f = rgb3x2();
        r.change(f);
        std::string bytes = f.bytes();
        // This case is made in the finished bytes, as the lambda sees only the description. Byte
        // 12 is the first after the identifier, where the endianness field starts; 9 there turns
        // 01 02 03 04 into 09 02 03 04, which is neither order.
        if (std::string(r.what) == "an endianness field of neither order") bytes[12] = 9;
        dusk::KtxLoader loader;
        EXPECT_FALSE(dusk::test::loadBytes(loader, bytes));
        EXPECT_EQ(dusk::lastFailure().kind, r.kind) << dusk::lastFailureReason();
        EXPECT_NE(dusk::lastFailureReason().find(r.words), std::string::npos) << dusk::lastFailureReason();
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(dusk::lastFailureReason().rfind("KTX: ", 0), 0u) << dusk::lastFailureReason();
    }
}

TEST(KtxLoader, KeyValueDataPastTheFileIsRefused) {
    std::string bytes = rgb3x2().bytes();
    // Offset 60 is the last header field, after the 12-byte identifier and twelve 4-byte fields.
    // The file is 64 bytes of header, 4 + 24 for level 0 and 4 + 4 for level 1, so 36 bytes follow
    // the header where 240 are claimed.
    bytes[60] = '\xF0';  // bytesOfKeyValueData: 240 in a file of 100
    dusk::KtxLoader loader;
    EXPECT_FALSE(dusk::test::loadBytes(loader, bytes));
    EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Damaged);
    EXPECT_NE(dusk::lastFailureReason().find("240 bytes of key/value data"), std::string::npos)
        << dusk::lastFailureReason();
}

// The slips of real writers that are read all the same, one file of each.
TEST(KtxLoader, RealWritersSlipsAreRead) {
    const struct {
        const char* file;
        const char* slip;
    } kSlips[] = {
        {"mipgen-rgb.ktx", "rows of small levels unpadded, and no padding after a level"},
        {"mipgen-dxt1.ktx", "glType GL_UNSIGNED_BYTE for S3TC blocks"},
        {"cmgen-skybox.ktx", "glType (and glBaseInternalFormat) set to the internal format GL_R11F_G11F_B10F"},
        {"etc2-r11-decoded.ktx", "glBaseInternalFormat GL_RED for RGBA texels"},
    };
    // The slip's description is used only in the failure message. EXPECT rather than ASSERT lets
    // the remaining files be tried after one fails.
    for (const auto& s : kSlips) {
        dusk::KtxLoader loader;
        EXPECT_TRUE(dusk::test::loadFile(loader, dusk::test::ktxFixture(s.file)))
            << s.file << " (" << s.slip << "): " << dusk::lastFailureReason();
    }
}

// What dusktool convert writes of packed and swizzled texels: one texel of
// each, its fields widened to bytes by hand.
TEST(KtxLoader, PackedAndSwizzledTexelsDecodeToBytes) {
    // Packed texels are stored low byte first. 1F F8 is 0xF81F: red 31, green 0, blue 31, so 255,
    // 0, 255. 5A F0 is 0xF05A, and a 4-bit field widens by 17: 5 gives 85, 10 gives 170. In the
    // 10-10-10-2 case the top two bits hold alpha 1 of 3, which is 85.
    const struct {
        const char* what;
        uint32_t glType, glFormat, internalFormat;
        std::string texel;
        std::vector<int> want;
    } kCases[] = {
        {"565", GL_UNSIGNED_SHORT_5_6_5, GL_RGB, GL_RGB565, std::string("\x1F\xF8", 2), {255, 0, 255}},
        {"4444", GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, GL_RGBA4, std::string("\x5A\xF0", 2), {255, 0, 85, 170}},
        {"5551", GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA, GL_RGB5_A1, std::string("\xC1\x07", 2), {0, 255, 0, 255}},
        {"10-10-10-2",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         GL_RGBA,
         GL_RGB10_A2,
         std::string("\xFF\x03\x00\x40", 4),
         {255, 0, 0, 85}},
        {"BGRA", GL_UNSIGNED_BYTE, GL_BGRA, GL_RGBA8, "bgra", {'r', 'g', 'b', 'a'}},
        {"luminance and alpha",
         GL_UNSIGNED_BYTE,
         GL_LUMINANCE_ALPHA,
         GL_LUMINANCE8_ALPHA8,
         std::string("la\0\0", 4),
         {'l', 'l', 'l', 'a'}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Ktx1 f;
        f.glType = c.glType;
        f.glFormat = c.glFormat;
        f.internalFormat = c.internalFormat;
        // Rows are padded to 4 bytes in the file, so a 2-byte texel gets two zeros, and the size
        // field set below counts them. The 4-byte texels pass unchanged.
        std::string level = c.texel;
        while (level.size() % 4) level += '\0';
        f.levelData = {level};
        f.sizes = {uint32_t(level.size())};
        std::unique_ptr<dusk::Texture> t = load(f);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        std::vector<uint8_t> pixels;
        int components = 0;
        std::string why;
        ASSERT_TRUE(dusk::decodeForWriting(*t, pixels, components, why)) << why;
        // Widened to int so that a mismatch prints as numbers. The lengths are compared too, so
        // padding decoded as a further texel would fail.
        EXPECT_EQ(std::vector<int>(pixels.begin(), pixels.end()), c.want);
        // One texel was decoded, so the count of wanted values is the component count: 3 for
        // 5-6-5, 4 for luminance and alpha, whose luminance is repeated into red, green and blue.
        EXPECT_EQ(components, int(c.want.size()));
    }
}

}  // namespace
