// ExtendedDdsLoader on small files made here: each DXGI format and FourCC it
// adds, each resource shape (arrays, volumes, cube maps, 1D), each refusal
// with its reason, and every cut of real files refused. (What real files give
// is in tests/corpus/ext-dds.tsv.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glext/GlHeaders.h"
#include "loaders/DdsLoader.h"
#include "loaders/ExtendedDdsLoader.h"
#include "loaders/tests/LoaderTestSupport.h"
#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/Texture.h"

namespace {

using dusk::test::setLe32;

// The 128 bytes of magic and header, with the FourCC flag set.
std::string plainHeader(uint32_t w, uint32_t h, uint32_t mips, const char* fourCC) {
    // The magic takes 4 bytes and the header 124, so data or a DX10 header starts at byte 128. All
    // offsets below count from the magic, and fields not set stay zero.
    std::string s = "DDS " + std::string(124, '\0');
    setLe32(s, 4, 124);
    // The flags declare caps, height, width and pixel format. The mip-count flag is added just for
    // more than one level, though the count itself is written either way.
    setLe32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (mips > 1 ? 0x20000 : 0));
    setLe32(s, 12, h);
    setLe32(s, 16, w);
    setLe32(s, 28, mips);
    setLe32(s, 76, 32);
    setLe32(s, 80, 0x4);
    // Exactly four characters are copied without a terminator, so fourCC must point to at least
    // four. Callers that want an uncompressed file pass spaces and then overwrite the flags at
    // offset 80.
    std::memcpy(&s[84], fourCC, 4);
    setLe32(s, 108, 0x1000);
    return s;
}

// The fields of a DX10 file that the tests vary. The defaults describe a single 8 x 4 2D texture
// of one level, so a test sets a format and then changes just what it is about. Dimension 2 is 1D,
// 3 is 2D and 4 is a volume; misc 0x4 marks a cube map.
struct Dx10 {
    uint32_t format = 0, width = 8, height = 4, mips = 1;
    uint32_t dimension = 3, misc = 0, arraySize = 1, depth = 0;
};

// Both headers of a DX10 file, without data.
std::string dx10Header(const Dx10& d) {
    std::string s = plainHeader(d.width, d.height, d.mips, "DX10");
    // Depth belongs to the first header, not the DX10 one, so it is patched in after plainHeader
    // has left it zero.
    setLe32(s, 24, d.depth);
    // Five 32-bit words follow the first header, which puts the pixel data at 128 + 20 = 148. The
    // fifth word is left zero.
    std::string ext(20, '\0');
    setLe32(ext, 0, d.format);
    setLe32(ext, 4, d.dimension);
    setLe32(ext, 8, d.misc);
    setLe32(ext, 12, d.arraySize);
    return s + ext;
}

// n bytes counting up from first.
std::string counting(size_t n, int first = 0) {
    // Values wrap at 256, so two runs with different starts differ at each position. That is how
    // the tests tell which slice, element or face was kept: counting(8, 200) gives 200 to 207.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((first + int(i)) & 0xFF);
    return s;
}

// Loads through a fresh loader each time, so no loader object is carried from one case to the
// next. When end is given, it receives the position reached in the buffer, counted from the start
// of the file.
std::unique_ptr<dusk::Texture> load(const std::string& bytes, int* end = nullptr) {
    dusk::ExtendedDdsLoader loader;
    return dusk::test::loadBytes(loader, bytes, end);
}

// Cube faces of a file in memory; false as readCubeFaces gives it.
bool readFaces(const std::string& bytes, std::unique_ptr<dusk::Texture> out[6]) {
    // At least one byte is requested, since malloc(0) may return null and the cut-file test passes
    // an empty file.
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    dusk::DataBuffer buffer(block, int(bytes.size()));
    dusk::Texture* faces[6] = {};
    // On failure this returns before out is touched, so pointers from an earlier successful call
    // stay there.
    if (!dusk::ExtendedDdsLoader().readCubeFaces(buffer, faces)) return false;
    // Every slot is reset, also with null for a face the file does not have. This lets a test
    // reuse one array and still see which faces are absent.
    for (int i = 0; i < 6; ++i) out[i].reset(faces[i]);
    return true;
}

// The caller gives the length because pixel data holds zero bytes and has no terminator; t must
// hold at least n bytes.
std::string dataOf(const dusk::Texture& t, size_t n) {
    return std::string(reinterpret_cast<const char*>(t.getData()), n);
}

// Every format the DX10 header may name that the loader reads: an 8 x 4 file
// with two levels becomes the texture the row describes.
TEST(ExtendedDdsLoader, EveryDxgiFormatReadsAsItsTextureForm) {
    // How the expected texels follow from the stored ones. Same keeps the bytes, Bgra swaps the
    // first and third, and Bgrx also drops the fourth, which is why its rows store 4 bytes but
    // expect 3 components.
    enum Order { Same, Bgra, Bgrx };
    // Typeless formats are expected to read as their unsigned normalised neighbours, as 70 and 71
    // do. A zero internal format or texel type means the texture names none of its own. Block
    // formats repeat the same constant as format and internal format.
    const struct {
        uint32_t dxgi;
        int blockBytes;  // 0: uncompressed
        int storedBytes;
        int components, format, internalFormat, texelType;
        Order order;
    } cases[] = {
        {70, 8, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, Same},
        {71, 8, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, Same},
        {72, 8, 0, 4, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, Same},
        {73, 16, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, Same},
        {74, 16, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, Same},
        {75, 16, 0, 4, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, Same},
        {76, 16, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, Same},
        {77, 16, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, Same},
        {78, 16, 0, 4, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, Same},
        {79, 8, 0, 1, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, 0, Same},
        {80, 8, 0, 1, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, 0, Same},
        {81, 8, 0, 1, GL_COMPRESSED_SIGNED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1, 0, Same},
        {82, 16, 0, 2, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, Same},
        {83, 16, 0, 2, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RG_RGTC2, 0, Same},
        {84, 16, 0, 2, GL_COMPRESSED_SIGNED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2, 0, Same},
        {95, 16, 0, 3, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, Same},
        {96, 16, 0, 3, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, Same},
        {97, 16, 0, 4, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, Same},
        {98, 16, 0, 4, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, Same},
        {99, 16, 0, 4, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, Same},
        {27, 0, 4, 4, GL_RGBA, 0, 0, Same},
        {28, 0, 4, 4, GL_RGBA, 0, 0, Same},
        {29, 0, 4, 4, GL_RGBA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, Same},
        {87, 0, 4, 4, GL_RGBA, 0, 0, Bgra},
        {90, 0, 4, 4, GL_RGBA, 0, 0, Bgra},
        {91, 0, 4, 4, GL_RGBA, GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, Bgra},
        {88, 0, 4, 3, GL_RGB, 0, 0, Bgrx},
        {92, 0, 4, 3, GL_RGB, 0, 0, Bgrx},
        {93, 0, 4, 3, GL_RGB, GL_SRGB8, GL_UNSIGNED_BYTE, Bgrx},
        {60, 0, 1, 1, GL_RED, GL_R8, GL_UNSIGNED_BYTE, Same},
        {61, 0, 1, 1, GL_RED, GL_R8, GL_UNSIGNED_BYTE, Same},
        {63, 0, 1, 1, GL_RED, GL_R8_SNORM, GL_BYTE, Same},
        {48, 0, 2, 2, GL_RG, GL_RG8, GL_UNSIGNED_BYTE, Same},
        {49, 0, 2, 2, GL_RG, GL_RG8, GL_UNSIGNED_BYTE, Same},
        {51, 0, 2, 2, GL_RG, GL_RG8_SNORM, GL_BYTE, Same},
        {65, 0, 1, 1, GL_ALPHA, 0, 0, Same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dxgi);
        Dx10 d;
        d.format = c.dxgi;
        d.mips = 2;
        // The top level is 8 x 4, two blocks or 32 texels, and the second is 4 x 2, one block or 8
        // texels. With 16-byte blocks that is 32 + 16 bytes; with 4-byte texels, 128 + 32.
        const size_t top = c.blockBytes ? size_t(2 * c.blockBytes) : size_t(32 * c.storedBytes);
        const size_t second = c.blockBytes ? size_t(c.blockBytes) : size_t(8 * c.storedBytes);
        // Starting at 1 keeps every byte nonzero, as the longest data here is 160 bytes and does
        // not wrap. A texel left at zero would therefore show.
        const std::string data = counting(top + second, 1);
        int end = 0;
        std::unique_ptr<dusk::Texture> t = load(dx10Header(d) + data, &end);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        // The loader must consume both levels even when it keeps one, so the position ends just
        // after the data. For a format of 16-byte blocks that is 148 + 32 + 16 = 196.
        EXPECT_EQ(end, int(148 + top + second));
        EXPECT_EQ(t->getWidth(), 8);
        EXPECT_EQ(t->getHeight(), 4);
        EXPECT_EQ(t->getNumComponents(), c.components);
        EXPECT_EQ(t->getFormat(), c.format);
        EXPECT_EQ(t->getInternalFormat(), c.internalFormat);
        EXPECT_EQ(t->getTexelType(), c.texelType);
        EXPECT_EQ(t->isCompressed(), c.blockBytes != 0);
        if (c.blockBytes) {
            const auto& chain = static_cast<const dusk::CompressedTexture&>(*t);
            EXPECT_EQ(chain.getLevels(), 2);
            ASSERT_EQ(chain.getSize(), int(top + second)) << "the block is the chain, exactly";
            EXPECT_EQ(dataOf(*t, top + second), data);
            // Blocks are kept as stored, so the channel reordering below is for uncompressed rows.
            continue;
        }
        std::string want;
        // Just the 32 texels of the top level are rebuilt and compared. Stored bytes 1, 2, 3, 4
        // become 3, 2, 1, 4 for Bgra and 3, 2, 1 for Bgrx.
        for (size_t i = 0; i < 32; ++i) {
            const std::string px = data.substr(i * size_t(c.storedBytes), size_t(c.storedBytes));
            if (c.order == Same) want += px;
            if (c.order == Bgra) want += std::string{px[2], px[1], px[0], px[3]};
            if (c.order == Bgrx) want += std::string{px[2], px[1], px[0]};
        }
        EXPECT_EQ(dataOf(*t, want.size()), want);
    }
}

TEST(ExtendedDdsLoader, AddedFourCCsReadAsRgtc) {
    const struct {
        const char* fourCC;
        int format, components, blockBytes;
    } cases[] = {
        {"ATI1", GL_COMPRESSED_RED_RGTC1, 1, 8},        {"BC4U", GL_COMPRESSED_RED_RGTC1, 1, 8},
        {"BC4S", GL_COMPRESSED_SIGNED_RED_RGTC1, 1, 8}, {"ATI2", GL_COMPRESSED_RG_RGTC2, 2, 16},
        {"BC5U", GL_COMPRESSED_RG_RGTC2, 2, 16},        {"BC5S", GL_COMPRESSED_SIGNED_RG_RGTC2, 2, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourCC);
        // 8 x 8 with the full chain of four levels: 4 + 1 + 1 + 1 blocks.
        const std::string data = counting(size_t(7 * c.blockBytes), 3);
        std::unique_ptr<dusk::Texture> t = load(plainHeader(8, 8, 4, c.fourCC) + data);
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(t->getFormat(), c.format);
        EXPECT_EQ(t->getInternalFormat(), c.format);
        EXPECT_EQ(t->getNumComponents(), c.components);
        EXPECT_EQ(static_cast<const dusk::CompressedTexture&>(*t).getLevels(), 4);
        EXPECT_EQ(dataOf(*t, data.size()), data);
        // DdsLoader refuses them as before, and says who reads them.
        dusk::DdsLoader older;
        EXPECT_FALSE(dusk::test::loadBytes(older, plainHeader(8, 8, 4, c.fourCC) + data));
        EXPECT_EQ(dusk::lastFailureReason(), std::string("DDS: FourCC ") + c.fourCC +
                                                 " is not supported (read by the extended loaders: "
                                                 "registerExtendedLoaders())");
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Unsupported);
    }
}

// Files DdsLoader reads come out exactly as it gives them.
TEST(ExtendedDdsLoader, FilesDdsLoaderReadsReadTheSame) {
    const std::string dxt1 = plainHeader(8, 8, 1, "DXT1") + counting(32);
    std::string rgb = plainHeader(4, 2, 1, "    ");
    // Replaces the FourCC flag with the RGB one, then sets 24 bits a texel and the red, green and
    // blue masks. The 4 x 2 image then needs 4 * 2 * 3 = 24 bytes.
    setLe32(rgb, 80, 0x40);
    setLe32(rgb, 88, 24);
    setLe32(rgb, 92, 0xFF0000);
    setLe32(rgb, 96, 0xFF00);
    setLe32(rgb, 100, 0xFF);
    rgb += counting(24);
    // The third file is a header with no data, so the comparison also covers a refusal, where both
    // loaders must give the same reason.
    for (const std::string& file : {dxt1, rgb, plainHeader(8, 8, 1, "DXT1")}) {
        dusk::DdsLoader older;
        std::unique_ptr<dusk::Texture> a = dusk::test::loadBytes(older, file);
        // Copied before the second load, which may replace the last failure reason.
        const std::string olderReason = dusk::lastFailureReason();
        std::unique_ptr<dusk::Texture> b = load(file);
        ASSERT_EQ(bool(a), bool(b));
        if (!a) {
            EXPECT_EQ(dusk::lastFailureReason(), olderReason);
            continue;
        }
        EXPECT_EQ(a->getFormat(), b->getFormat());
        // A file that DdsLoader reads must not gain an internal format from the extended loader,
        // or it would be uploaded differently.
        EXPECT_EQ(b->getInternalFormat(), 0);
        EXPECT_EQ(a->isCompressed(), b->isCompressed());
        // A compressed texture is compared over its whole level chain, an uncompressed one over
        // width * height * components, since its size has to be worked out from its shape.
        const size_t n = a->isCompressed() ? size_t(static_cast<dusk::CompressedTexture&>(*a).getSize())
                                           : size_t(a->getWidth() * a->getHeight() * a->getNumComponents());
        EXPECT_EQ(dataOf(*a, n), dataOf(*b, n));
    }
}

TEST(ExtendedDdsLoader, ArraysAndVolumesKeepTheirFirstElementOrSlice) {
    // An array of three 8 x 4 RGBA textures: the first one, and all three must be there.
    Dx10 array;
    array.format = 28;
    array.arraySize = 3;
    // Each element takes 8 * 4 * 4 = 128 bytes, so the array needs 384. The different starts make
    // the three elements distinguishable.
    const std::string elements = counting(128, 0) + counting(128, 50) + counting(128, 100);
    std::unique_ptr<dusk::Texture> t = load(dx10Header(array) + elements);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(dataOf(*t, 128), elements.substr(0, 128));
    // One byte is missing from the third element, which would never be returned. The refusal shows
    // that the size check covers the whole array and not just the part that is kept.
    EXPECT_FALSE(load(dx10Header(array) + elements.substr(0, 383)));
    EXPECT_EQ(dusk::lastFailureReason(), "DDS: 383 bytes of pixel data where the header needs 384");

    // A BC4 volume 8 x 8 x 2 of two levels: level 0 has two slices, level 1 one.
    Dx10 volume;
    volume.format = 80;
    volume.width = volume.height = 8;
    volume.mips = 2;
    volume.dimension = 4;
    volume.depth = 2;
    // An 8 x 8 slice is four 8-byte blocks, 32 bytes, and level 1 is a single 4 x 4 block. The
    // file order is level 0 slice 0, level 0 slice 1, then level 1.
    const std::string slice0 = counting(32, 0), slice1 = counting(32, 90), level1 = counting(8, 200);
    t = load(dx10Header(volume) + slice0 + slice1 + level1);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    // The 32 bytes of slice0 and the 8 of level1 become one chain of 40. The loader has to step
    // over slice1, since copying the first 40 bytes of the file would put its start where level 1
    // belongs.
    EXPECT_EQ(static_cast<const dusk::CompressedTexture&>(*t).getSize(), 40);
    EXPECT_EQ(dataOf(*t, 40), slice0 + level1);

    // A 1D texture is an image one row high; dimension 0 and array size 0, as some writers leave them, are 2D.
    Dx10 line;
    line.format = 61;
    line.height = 1;
    line.dimension = 2;
    t = load(dx10Header(line) + counting(8));
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getHeight(), 1);
    Dx10 unknown;
    unknown.format = 61;
    unknown.dimension = 0;
    unknown.arraySize = 0;
    EXPECT_TRUE(load(dx10Header(unknown) + counting(32))) << dusk::lastFailureReason();
}

// Checks the three ways a cube map can be asked for: all faces of a DX10 cube, the single image
// that load gives, and a plain header that lists some faces. A texture without the cube flag is
// refused by readCubeFaces.
TEST(ExtendedDdsLoader, Dx10CubeMapsGiveAllSixFacesOfTheFirstCube) {
    Dx10 cube;
    cube.format = 98;
    cube.width = cube.height = 8;
    cube.mips = 2;
    cube.misc = 0x4;
    cube.arraySize = 2;  // two cubes: the first is read
    std::string faces;
    // A face holds four 16-byte blocks for 8 x 8 and one for 4 x 4, 80 bytes in all, with its
    // levels together. Two cubes make 12 faces; face i starts at i * 80 and its bytes count from
    // 10 * i.
    for (int i = 0; i < 12; ++i) faces += counting(5 * 16, 10 * i);
    std::unique_ptr<dusk::Texture> out[6];
    ASSERT_TRUE(readFaces(dx10Header(cube) + faces, out)) << dusk::lastFailureReason();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(out[i]) << i;
        EXPECT_EQ(out[i]->getFormat(), GL_COMPRESSED_RGBA_BPTC_UNORM);
        EXPECT_EQ(static_cast<const dusk::CompressedTexture&>(*out[i]).getLevels(), 2);
        EXPECT_EQ(dataOf(*out[i], 80), faces.substr(size_t(i) * 80, 80)) << i;
    }
    // Through load, a cube map is not refused but gives its first face, with both levels.
    std::unique_ptr<dusk::Texture> first = load(dx10Header(cube) + faces);
    ASSERT_TRUE(first);
    EXPECT_EQ(dataOf(*first, 80), faces.substr(0, 80));
    // The missing byte belongs to the last face of the second cube, which is not read, yet the
    // file is refused because the header declares it.
    EXPECT_FALSE(readFaces(dx10Header(cube) + faces.substr(0, faces.size() - 1), out));

    // A plain header's cube map of an added FourCC: the faces its caps name.
    std::string ati2 = plainHeader(4, 4, 1, "ATI2");
    // Adds the complex flag to the texture flag. The next word holds the cube-map flag and one
    // flag for each face present.
    setLe32(ati2, 108, 0x1008);
    setLe32(ati2, 112, 0x200 | 0x400 | 0x2000);  // +X and -Y
    ASSERT_TRUE(readFaces(ati2 + counting(16, 0) + counting(16, 77), out)) << dusk::lastFailureReason();
    // Slots follow the order +X, -X, +Y, -Y, +Z, -Z, so -Y is slot 3 although its data comes
    // second in the file. The other slots held faces from the first part of this test and must now
    // be null.
    EXPECT_TRUE(out[0] && out[3] && !out[1] && !out[2] && !out[4] && !out[5]);
    EXPECT_EQ(dataOf(*out[3], 16), counting(16, 77));

    // 8 x 4 texels are two 16-byte blocks, so the 32 bytes given are enough and the absent cube
    // flag is the reason for the refusal.
    Dx10 flat;
    flat.format = 98;
    EXPECT_FALSE(readFaces(dx10Header(flat) + counting(32), out));
    EXPECT_EQ(dusk::lastFailureReason(), "DDS: not a cube map (miscFlag 0x0)");
}

TEST(ExtendedDdsLoader, EverythingElseIsRefusedWithAReason) {
    auto with = [](uint32_t format, void (*change)(Dx10&)) {
        Dx10 d;
        d.format = format;
        if (change) change(d);
        return dx10Header(d) + counting(4096);
    };
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {with(10, nullptr), "DDS: DXGI format 10 (R16G16B16A16_FLOAT) is not supported"},
        {with(2, nullptr), "DDS: DXGI format 2 (R32G32B32A32_FLOAT) is not supported"},
        {with(94, nullptr), "DDS: DXGI format 94 (BC6H_TYPELESS) is not supported"},
        {with(31, nullptr), "DDS: DXGI format 31 (R8G8B8A8_SNORM) is not supported"},
        {with(114, nullptr), "DDS: DXGI format 114 (A8P8) is not supported"},
        {with(0, nullptr), "DDS: the DX10 header gives DXGI format 0 (UNKNOWN): the file does not name its pixels"},
        {with(190, nullptr), "DDS: DXGI format 190 (not one this loader knows) is not supported"},
        {with(28, [](Dx10& d) { d.dimension = 1; }), "DDS: a buffer resource (dimension 1) is not a texture"},
        {with(28, [](Dx10& d) { d.dimension = 7; }), "DDS: resource dimension 7 is not one of 1D, 2D or 3D"},
        {with(28, [](Dx10& d) { d.dimension = 2; }), "DDS: a 1D texture 4 texels high"},
        {with(28, [](Dx10& d) { d.depth = 3; }), "DDS: depth 3 for a texture that is not a volume"},
        {with(28, [](Dx10& d) { d.dimension = 4, d.arraySize = 2; }),
         "DDS: a volume cannot be an array (array size 2)"},
        {with(28, [](Dx10& d) { d.dimension = 4, d.misc = 4; }),
         "DDS: the cube-map flag on a texture that is not 2D (dimension 4)"},
        {with(28, [](Dx10& d) { d.misc = 4; }), "DDS: a cube map of 8 x 4 faces"},
        {with(28, [](Dx10& d) { d.width = 20000; }), "DDS: 20000x4 is over the 16384 texel limit"},
        {with(28, [](Dx10& d) { d.width = 0; }), "DDS: 0x4 is empty"},
        {dx10Header(Dx10{28}).substr(0, 140), "DDS: the file is 140 bytes, shorter than the 148 bytes of both headers"},
        {dx10Header(Dx10{28}) + counting(127), "DDS: 127 bytes of pixel data where the header needs 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        dusk::clearFailureReason();
        EXPECT_FALSE(load(c.file));
        EXPECT_EQ(dusk::lastFailureReason(), c.reason);
        std::unique_ptr<dusk::Texture> out[6];
        EXPECT_FALSE(readFaces(c.file, out));
    }
}

// Real files cut short anywhere before the end of the data their headers
// declare are refused by both entry points; a tail after it (some writers
// leave one) may go.
TEST(ExtendedDdsLoader, RealFilesCutShortAreRefused) {
    DUSK_REQUIRE_CORPUS();
    const struct {
        const char* name;
        size_t dataEnd;
        bool cube;
    } files[] = {
        {"magnum/dxt10-bc7-cube-mips.dds", 724, true},
        {"magnum/dxt10-rgba8unorm-array.dds", 448, false},
        {"magnum/dxt10-bc7-3d.dds", 340, false},
        {"magnum/dxt10-r8snorm-cube-array.dds", 196, true},
        {"magnum/bc5snorm.dds", 144, false},
        {"pillow/DXGI_FORMAT_BC7_UNORM_SRGB.dds", 516, false},
        {"pillow/ati1.dds", 2872, false},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::string whole;
        ASSERT_TRUE(dusk::test::readFile(dusk::test::corpusDir() + "/dds/" + f.name, whole));
        ASSERT_GE(whole.size(), f.dataEnd);
        for (size_t n = 0; n <= whole.size(); ++n) {
            const std::string cut = whole.substr(0, n);
            std::unique_ptr<dusk::Texture> out[6];
            ASSERT_EQ(bool(load(cut)), n >= f.dataEnd) << n;
            ASSERT_EQ(readFaces(cut, out), f.cube && n >= f.dataEnd) << n;
        }
    }
}

// A plain header of masked pixels (no FourCC): pixel flags, bit count and
// the red, green, blue and alpha masks.
std::string maskedHeader(uint32_t w, uint32_t h, uint32_t flags, uint32_t bits, const uint32_t (&masks)[4]) {
    std::string s = plainHeader(w, h, 1, "\0\0\0\0");
    setLe32(s, 80, flags);
    setLe32(s, 88, bits);
    for (int i = 0; i < 4; ++i) setLe32(s, 92 + 4 * i, masks[i]);
    return s;
}

// Which loader reads a masked file is decided by its flags and masks: the
// same RGBA4 masks without the alpha flag are DdsLoader's 16-bit RGB,
// widened; with it they are packed texels, kept as stored. Masks near the
// known ones are refused.
TEST(ExtendedDdsLoader, MaskedPixelsGoWhereTheirFlagsAndMasksSay) {
    const uint32_t rgba4[4] = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::string texels = counting(2 * 3 * 2, 0x31);
    // DdsLoader pads each row to 4 bytes here (no pitch given).
    std::unique_ptr<dusk::Texture> t = load(maskedHeader(3, 2, 0x40, 16, rgba4) + counting(16));
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getNumComponents(), 3);
    EXPECT_EQ(t->getInternalFormat(), 0);

    t = load(maskedHeader(3, 2, 0x41, 16, rgba4) + texels);
    ASSERT_TRUE(t) << dusk::lastFailureReason();
    EXPECT_EQ(t->getNumComponents(), 2);
    EXPECT_EQ(t->getInternalFormat(), GL_RGBA4);
    EXPECT_EQ(t->getTexelType(), GL_UNSIGNED_SHORT_4_4_4_4_REV);
    EXPECT_EQ(dataOf(*t, texels.size()), texels);

    // 10-10-10-2 without the alpha flag keeps no alpha.
    const uint32_t rgb10a2[4] = {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000};
    for (const uint32_t flags : {0x40u, 0x41u}) {
        t = load(maskedHeader(3, 2, flags, 32, rgb10a2) + counting(24));
        ASSERT_TRUE(t) << dusk::lastFailureReason();
        EXPECT_EQ(t->getInternalFormat(), flags & 1 ? GL_RGB10_A2 : GL_RGB10);
        EXPECT_EQ(t->getTexelType(), GL_UNSIGNED_INT_2_10_10_10_REV);
    }

    const struct {
        const char* what;
        uint32_t flags, bits, masks[4];
    } refused[] = {
        {"RGBA4 with a 5-bit red", 0x41, 16, {0x1F00, 0x00F0, 0x000F, 0xF000}},
        {"L8A8 with a 4-bit luminance", 0x20001, 16, {0x0F, 0, 0, 0xFF00}},
        {"L8A8 without the alpha mask", 0x20001, 16, {0xFF, 0, 0, 0}},
        {"3-3-2 with red and blue swapped", 0x40, 8, {0x03, 0x1C, 0xE0, 0}},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(load(maskedHeader(3, 2, c.flags, c.bits, c.masks) + counting(64))) << c.what;
        EXPECT_EQ(dusk::lastFailure().kind, dusk::FailureKind::Unsupported) << c.what;
    }
}

}  // namespace
