// DdsLoader on the corpus of real DDS files: each either decodes to the picture
// that other decoders see (Pillow, ImageMagick, the driver's own S3TC decoder)
// or is rejected. DDS rows stay in file order, as the references give them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "glext/GlHeaders.h"
#include "loaders/DdsLoader.h"
#include "resources/DataBuffer.h"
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

// The faces readCubeFaces gives, or false.
bool readFaces(const std::string& name, std::unique_ptr<dusk::Texture> (&out)[6]) {
    dusk::DataBuffer buffer((ddsDir() + name).c_str());
    dusk::Texture* faces[6] = {};
    if (!buffer.isValid() || !dusk::DdsLoader().readCubeFaces(buffer, faces)) return false;
    for (int i = 0; i < 6; ++i) out[i].reset(faces[i]);
    return true;
}

// ---- what every file gives -------------------------------------------------

constexpr int kDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
constexpr int kDxt3 = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
constexpr int kDxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;

struct Outcome {
    int width = 0, height = 0, components = 0;
    int format = 0;  // a DXT format, or 0 for an uncompressed texture
    int levels = 0;  // of a compressed texture
    int faces = -1;  // faces readCubeFaces gives as bits (+X = 1), or -1 for false
};
const Outcome kNull{};

Outcome plain(int w, int h, int n, int faces = -1) { return {w, h, n, 0, 0, faces}; }
Outcome dxt(int w, int h, int format, int levels, int faces = -1) {
    return {w, h, format == kDxt1 ? 3 : 4, format, levels, faces};
}

const std::map<std::string, Outcome>& expectedOutcomes() {
    static const std::map<std::string, Outcome> table = {
        // Formats outside DXT1/3/5, DX10 headers and wrong magic.
        {"magnum/bc4snorm.dds", kNull},
        {"magnum/bc4unorm.dds", kNull},
        {"magnum/bc5snorm.dds", kNull},
        {"magnum/bc5unorm.dds", kNull},
        {"magnum/dxt4.dds", kNull},
        {"magnum/fourcc-114.dds", kNull},
        {"magnum/fourcc-117.dds", kNull},
        {"magnum/wrong-signature.dds", kNull},
        {"magnum/dxt10-array-size-set-for-3d.dds", kNull},
        {"magnum/dxt10-astc8x5unorm.dds", kNull},
        {"magnum/dxt10-ayuv.dds", kNull},
        {"magnum/dxt10-bc7-3d.dds", kNull},
        {"magnum/dxt10-bc7-cube-mips.dds", kNull},
        {"magnum/dxt10-bc7.dds", kNull},
        {"magnum/dxt10-bgra8unorm-3d.dds", kNull},
        {"magnum/dxt10-cube-flag-set-for-1d.dds", kNull},
        {"magnum/dxt10-cube-flag-set-for-3d.dds", kNull},
        {"magnum/dxt10-depth-set-for-non-3d.dds", kNull},
        {"magnum/dxt10-depth24unorm-stencil8ui.dds", kNull},
        {"magnum/dxt10-depth32f-stencil8ui.dds", kNull},
        {"magnum/dxt10-format136.dds", kNull},
        {"magnum/dxt10-format189.dds", kNull},
        {"magnum/dxt10-height-set-for-1d.dds", kNull},
        {"magnum/dxt10-invalid-resource-dimension.dds", kNull},
        {"magnum/dxt10-r16f-cube.dds", kNull},
        {"magnum/dxt10-r32i-mips.dds", kNull},
        {"magnum/dxt10-r8snorm-cube-array.dds", kNull},
        {"magnum/dxt10-r8unorm-3d-zero-fields-zero-depth-zero-mips.dds", kNull},
        {"magnum/dxt10-rg16f-1d-array-mips.dds", kNull},
        {"magnum/dxt10-rg16f-1d.dds", kNull},
        {"magnum/dxt10-rg32f.dds", kNull},
        {"magnum/dxt10-rg8unorm.dds", kNull},
        {"magnum/dxt10-rgb32i.dds", kNull},
        {"magnum/dxt10-rgba16snorm.dds", kNull},
        {"magnum/dxt10-rgba32ui.dds", kNull},
        {"magnum/dxt10-rgba8srgb.dds", kNull},
        {"magnum/dxt10-rgba8unorm-3d.dds", kNull},
        {"magnum/dxt10-rgba8unorm-array.dds", kNull},
        {"magnum/dxt10-rgba8unorm.dds", kNull},
        {"pillow/DXGI_FORMAT_BC7_UNORM_SRGB.dds", kNull},
        {"pillow/DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", kNull},
        {"pillow/ati1.dds", kNull},
        {"pillow/ati2.dds", kNull},
        {"pillow/bc1.dds", kNull},
        {"pillow/bc4u.dds", kNull},
        {"pillow/bc5s.dds", kNull},
        {"pillow/bc7-argb-8bpp_MipMaps-1.dds", kNull},
        {"pillow/unknown_fourcc.dds", kNull},
        {"pillow/unimplemented_pixel_format.dds", kNull},
        // Pixel forms not decoded: 64-bit, 8-bit without a full mask, 16-bit
        // with alpha, no bit count, palette indices, a bit count over other data.
        {"magnum/unknown-format-rgb.dds", kNull},
        {"magnum/unknown-format-rgba.dds", kNull},
        {"magnum/unknown-format.dds", kNull},
        {"pillow/uncompressed_l.dds", kNull},
        {"pillow/uncompressed_la.dds", kNull},
        {"pillow/unimplemented_pfflags.dds", kNull},
        {"pillow/palette.dds", kNull},
        {"pillow/unsupported_bitcount.dds", kNull},
        // Data shorter than the header declares (the pitch field of the 8-bit
        // files is 9 for rows of 1 or 3 bytes), inconsistent flags, fuzzed headers.
        {"magnum/r8unorm.dds", kNull},
        {"magnum/depth-set-for-non-3d.dds", kNull},
        {"magnum/cube-flag-set-for-3d.dds", kNull},
        {"magnum/r8unorm-3d-zero-fields-zero-depth-zero-mips.dds", kNull},
        {"pillow/timeout-041dd17dfde800360a47a172269df127af138c6b.dds", kNull},
        {"pillow/timeout-52d106579505547091ef69b58341351a37c23e31.dds", kNull},
        {"pillow/timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds", kNull},
        {"pillow/timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds", kNull},
        // Uncompressed images.
        {"magnum/bgr8unorm-mips.dds", plain(3, 2, 3)},
        {"magnum/bgr8unorm.dds", plain(3, 2, 3)},
        {"magnum/bgra8unorm-3d.dds", plain(3, 2, 4)},
        {"magnum/bgrx8unorm.dds", plain(3, 2, 3)},
        {"magnum/rgb8unorm-yup.dds", plain(3, 2, 3)},
        {"magnum/rgb8unorm.dds", plain(3, 2, 3)},
        {"magnum/rgba8unorm-3d-yup-zbackward.dds", plain(3, 2, 4)},
        {"magnum/rgba8unorm-3d.dds", plain(3, 2, 4)},
        {"magnum/rgbx8unorm.dds", plain(3, 2, 3)},
        {"magnum/rgba8unorm-cube.dds", plain(5, 5, 4, 0x3F)},
        {"magnum/rgba8unorm-cube-incomplete.dds", plain(5, 5, 4, 0x1F)},
        {"pillow/bgr15.dds", plain(128, 128, 3)},
        {"pillow/hopper.dds", plain(128, 128, 3)},
        {"pillow/mode-rgb.dds", plain(128, 128, 3)},
        {"pillow/mode-rgba.dds", plain(128, 128, 4)},
        {"pillow/zero_mask_totals.dds", plain(1, 1, 3)},
        {"tacentview/A8_A_Legacy.dds", plain(1280, 720, 1)},
        {"tacentview/Legacy_R5G6B5.dds", plain(256, 128, 3)},
        {"tacentview/Legacy_R8G8B8.dds", plain(256, 128, 3)},
        // Compressed images.
        {"magnum/dxt1-3d.dds", dxt(5, 5, kDxt1, 1)},
        {"magnum/dxt1.dds", dxt(3, 2, kDxt1, 1)},
        {"magnum/dxt3-incomplete-blocks.dds", dxt(63, 27, kDxt3, 1)},
        {"magnum/dxt3.dds", dxt(64, 32, kDxt3, 1)},
        {"magnum/dxt5.dds", dxt(3, 2, kDxt5, 1)},
        {"magnum/dxt1-cube-mips.dds", dxt(5, 5, kDxt1, 3, 0x3F)},
        {"magnum/rgba8unorm-cube-mips.dds", dxt(27, 27, kDxt1, 3, 0x3F)},
        {"pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", dxt(256, 256, kDxt1, 1)},
        {"pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", dxt(256, 256, kDxt3, 0)},
        {"pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", dxt(256, 256, kDxt5, 1)},
        {"pillow/dxt5-colorblock-alpha-issue-4142.dds", dxt(4, 4, kDxt5, 0)},
        {"tacentview/BC1DXT1_RGB_Modern_317x177.dds", dxt(317, 177, kDxt1, 1)},
        {"tacentview/CubemapLayoutGuide.dds", dxt(512, 512, kDxt1, 0, 0x3F)},
        {"tacentview/Cubemap_DDS_BC1_M.dds", dxt(512, 512, kDxt1, 10, 0x3F)},
        {"tacentview/Legacy_DXT1.dds", dxt(256, 128, kDxt1, 9)},
        {"tacentview/Legacy_DXT1BA.dds", dxt(256, 128, kDxt1, 9)},
        {"tacentview/Legacy_DXT3.dds", dxt(256, 128, kDxt3, 9)},
        {"tacentview/Legacy_TestDXT5.dds", dxt(256, 128, kDxt5, 9)},
    };
    return table;
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> names;
    for (const char* folder : {"magnum", "pillow", "tacentview"}) {
        DIR* dir = opendir((ddsDir() + folder).c_str());
        if (!dir) continue;
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dds") == 0) names.push_back(std::string(folder) + "/" + n);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DdsCorpus, EveryFileDecodesOrIsRejected) {
    DUSK_REQUIRE_CORPUS();
    const std::vector<std::string> files = corpusFiles();
    ASSERT_EQ(files.size(), expectedOutcomes().size()) << "every corpus file needs its expected outcome";
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        auto it = expectedOutcomes().find(name);
        ASSERT_NE(it, expectedOutcomes().end());
        const Outcome& want = it->second;
        std::unique_ptr<dusk::Texture> tex = loadFile(name);
        if (want.width == 0) {
            EXPECT_FALSE(tex);
        } else {
            ASSERT_TRUE(tex);
            EXPECT_EQ(tex->getWidth(), want.width);
            EXPECT_EQ(tex->getHeight(), want.height);
            EXPECT_EQ(tex->getNumComponents(), want.components);
            EXPECT_EQ(tex->isCompressed(), want.format != 0);
            if (want.format) {
                const auto& c = static_cast<const dusk::CompressedTexture&>(*tex);
                EXPECT_EQ(c.getFormat(), want.format);
                EXPECT_EQ(c.getLevels(), want.levels);
            }
        }
        std::unique_ptr<dusk::Texture> faces[6];
        const bool cube = readFaces(name, faces);
        EXPECT_EQ(cube, want.faces >= 0);
        for (int i = 0; cube && i < 6; ++i)
            EXPECT_EQ(faces[i] != nullptr, ((want.faces >> i) & 1) != 0) << "face " << i;
    }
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

// ---- reference pictures ----------------------------------------------------

// Pixels of a reference decoder as RGBA rows, top row first.
struct Picture {
    int width = 0, height = 0;
    Bytes rgba;
};

const char* kPillowScript =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.load()\n"
    "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\n"
    "print(im.size[0], im.size[1])\n";

bool runReference(const std::string& command, const std::string& out, Picture& pic) {
    std::string printed;
    if (dusk::test::runCommand(command, &printed) != 0) return false;
    pic.rgba = readBytes(out);
    return !pic.rgba.empty();
}

Picture pillowPicture(const std::string& name) {
    static int counter = 0;
    const std::string script = dusk::test::scratchDir() + "/decode.py";
    static bool written = dusk::test::writeFile(script, kPillowScript);
    EXPECT_TRUE(written);
    const std::string out = dusk::test::scratchDir() + "/pillow" + std::to_string(counter++) + ".rgba";
    Picture pic;
    std::string printed;
    const int status = dusk::test::runCommand("/usr/bin/python3 '" + script + "' '" + ddsDir() + name + "' '" + out + "'",
                                              &printed);
    EXPECT_EQ(status, 0) << "Pillow could not decode " << name;
    if (sscanf(printed.c_str(), "%d %d", &pic.width, &pic.height) != 2) return {};
    pic.rgba = readBytes(out);
    return pic;
}

Picture magickPicture(const std::string& name, int width, int height) {
    static int counter = 0;
    const std::string out = dusk::test::scratchDir() + "/magick" + std::to_string(counter++) + ".rgba";
    Picture pic;
    pic.width = width;
    pic.height = height;
    EXPECT_TRUE(runReference("convert '" + ddsDir() + name + "' -depth 8 'rgba:" + out + "'", out, pic))
        << "ImageMagick could not decode " << name;
    return pic;
}

// The texture's pixels as RGBA (three components get alpha 255).
Bytes asRgba(const dusk::Texture& t) {
    const int n = t.getNumComponents();
    const size_t count = size_t(t.getWidth()) * t.getHeight();
    Bytes out(count * 4, 255);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < n && c < 4; ++c) out[i * 4 + c] = t.getData()[i * n + c];
    return out;
}

// Largest difference of any channel (alpha only when `withAlpha`); sizes must match.
int maxDifference(const Bytes& a, const Bytes& b, bool withAlpha) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!withAlpha && i % 4 == 3) continue;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

TEST(DdsCorpus, UncompressedImagesMatchPillow) {
    DUSK_REQUIRE_CORPUS();
    for (const char* name :
         {"magnum/bgr8unorm-mips.dds", "magnum/bgr8unorm.dds", "magnum/bgra8unorm-3d.dds",
          "magnum/rgb8unorm-yup.dds", "magnum/rgb8unorm.dds", "magnum/rgba8unorm-3d-yup-zbackward.dds",
          "magnum/rgba8unorm-3d.dds", "magnum/rgba8unorm-cube.dds",
          "magnum/rgba8unorm-cube-incomplete.dds", "pillow/hopper.dds", "pillow/mode-rgb.dds", "pillow/mode-rgba.dds",
          "tacentview/Legacy_R8G8B8.dds"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<dusk::Texture> tex = loadFile(name);
        ASSERT_TRUE(tex);
        Picture ref = pillowPicture(name);
        ASSERT_EQ(ref.width, tex->getWidth());
        ASSERT_EQ(ref.height, tex->getHeight());
        EXPECT_EQ(maxDifference(asRgba(*tex), ref.rgba, true), 0);
    }
}

// 32-bit pixels without alpha: Pillow reads them as 24-bit ones, ImageMagick
// reads the red-first file as blue-first. The blue-first file against
// ImageMagick, and each red-first file against its blue-first twin, which
// stores the same picture.
TEST(DdsCorpus, ChannelOrdersGiveOnePicture) {
    DUSK_REQUIRE_CORPUS();
    std::unique_ptr<dusk::Texture> bgrx = loadFile("magnum/bgrx8unorm.dds");
    ASSERT_TRUE(bgrx);
    EXPECT_EQ(maxDifference(asRgba(*bgrx), magickPicture("magnum/bgrx8unorm.dds", 3, 2).rgba, true), 0);
    const struct {
        const char* redFirst;
        const char* blueFirst;
    } twins[] = {{"magnum/rgbx8unorm.dds", "magnum/bgrx8unorm.dds"},
                 {"magnum/rgb8unorm.dds", "magnum/bgr8unorm.dds"},
                 {"magnum/rgba8unorm-3d.dds", "magnum/bgra8unorm-3d.dds"}};
    for (const auto& t : twins) {
        SCOPED_TRACE(t.redFirst);
        std::unique_ptr<dusk::Texture> a = loadFile(t.redFirst), b = loadFile(t.blueFirst);
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        EXPECT_EQ(asRgba(*a), asRgba(*b));
    }
}

TEST(DdsCorpus, SixteenBitImagesWidenEveryChannel) {
    DUSK_REQUIRE_CORPUS();
    // R5G6B5 against ImageMagick, which widens by repeating the top bits: the
    // two roundings differ by at most 1.
    std::unique_ptr<dusk::Texture> tex = loadFile("tacentview/Legacy_R5G6B5.dds");
    ASSERT_TRUE(tex);
    Picture ref = magickPicture("tacentview/Legacy_R5G6B5.dds", 256, 128);
    EXPECT_LE(maxDifference(asRgba(*tex), ref.rgba, true), 1);

    // X1R5G5B5, which neither reference reads: its pixels widened from the file
    // by repeating the top bits, the unused top bit ignored.
    tex = loadFile("pillow/bgr15.dds");
    ASSERT_TRUE(tex);
    const Bytes file = readBytes(ddsDir() + "pillow/bgr15.dds");
    ASSERT_EQ(file.size(), size_t(128 + 128 * 128 * 2));
    Bytes widened;
    for (size_t i = 128; i < file.size(); i += 2) {
        const unsigned v = file[i] | file[i + 1] << 8;
        for (unsigned shift : {10u, 5u, 0u}) {
            const unsigned five = (v >> shift) & 31;
            widened.push_back(uint8_t(five << 3 | five >> 2));
        }
        widened.push_back(255);
    }
    EXPECT_LE(maxDifference(asRgba(*tex), widened, true), 1);
    EXPECT_GT(std::set<uint8_t>(tex->getData(), tex->getData() + 128 * 128 * 3).size(), 16u);
}

TEST(DdsCorpus, EightBitAndMasklessImagesKeepTheirBytes) {
    DUSK_REQUIRE_CORPUS();
    // Alpha only, rows of exactly 1280 bytes: the texture is the file's top level.
    std::unique_ptr<dusk::Texture> tex = loadFile("tacentview/A8_A_Legacy.dds");
    ASSERT_TRUE(tex);
    Bytes file = readBytes(ddsDir() + "tacentview/A8_A_Legacy.dds");
    ASSERT_GE(file.size(), size_t(128 + 1280 * 720));
    EXPECT_EQ(0, std::memcmp(tex->getData(), file.data() + 128, 1280 * 720));

    // A 24-bit pixel without masks is blue, green, red.
    tex = loadFile("pillow/zero_mask_totals.dds");
    ASSERT_TRUE(tex);
    file = readBytes(ddsDir() + "pillow/zero_mask_totals.dds");
    ASSERT_EQ(file.size(), size_t(131));
    EXPECT_EQ(Bytes(tex->getData(), tex->getData() + 3), Bytes({file[130], file[129], file[128]}));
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

// Every compressed file uploads each level it declares at its size, and its
// top level decodes (in the driver) to Pillow's picture.
TEST_F(DdsCorpusGl, CompressedFilesUploadTheirLevelsAndMatchPillow) {
    for (const auto& [file, want] : expectedOutcomes()) {
        if (want.format == 0) continue;
        SCOPED_TRACE(file);
        glDeleteTextures(1, &name);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        std::unique_ptr<dusk::Texture> tex = loadFile(file);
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
        Picture ref = pillowPicture(file);
        ASSERT_EQ(ref.width, want.width);
        ASSERT_EQ(ref.height, want.height);
        // Without the alpha flag DXT1 is opaque to the driver; Pillow keeps its
        // punch-through alpha, so only colours are compared there.
        EXPECT_LE(maxDifference(decoded, ref.rgba, want.format != kDxt1), 1);
    }
}

// Each face of a cube map is the file's bytes at its place: faces back to back,
// each a chain computed from the size and levels.
TEST(DdsCorpus, CubeFacesAreTheFileSlicesInOrder) {
    DUSK_REQUIRE_CORPUS();
    for (const auto& [file, want] : expectedOutcomes()) {
        if (want.faces < 0) continue;
        SCOPED_TRACE(file);
        std::unique_ptr<dusk::Texture> faces[6];
        ASSERT_TRUE(readFaces(file, faces));
        const Bytes bytes = readBytes(ddsDir() + file);
        size_t offset = 128;
        for (int i = 0; i < 6; ++i) {
            if (!faces[i]) continue;
            SCOPED_TRACE(i);
            size_t faceBytes = 0;
            if (want.format) {
                const auto& c = static_cast<const dusk::CompressedTexture&>(*faces[i]);
                EXPECT_EQ(c.getLevels(), std::max(1, want.levels));
                int w = want.width, h = want.height;
                for (int level = 0; level < std::max(1, want.levels); ++level) {
                    faceBytes += size_t(dusk::CompressedTexture::levelSize(want.format, w, h));
                    w = std::max(1, w / 2);
                    h = std::max(1, h / 2);
                }
                ASSERT_EQ(size_t(c.getSize()), faceBytes);
            } else {
                // These uncompressed faces store red, green, blue, alpha, one level.
                faceBytes = size_t(want.width) * want.height * 4;
            }
            ASSERT_LE(offset + faceBytes, bytes.size());
            EXPECT_EQ(0, std::memcmp(faces[i]->getData(), bytes.data() + offset, faceBytes));
            offset += faceBytes;
        }
        EXPECT_EQ(offset, bytes.size());
    }
}

}  // namespace
