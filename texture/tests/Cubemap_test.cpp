// Cube maps on the real driver: every face read back with glGetTexImage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glext/Extensions.h"
#include "loaders/DdsLoader.h"
#include "resources/DataBuffer.h"
#include "support/ByteWriter.h"
#include "support/TestPaths.h"
#include "texture/Cubemap.h"
#include "texture/Texture.h"

using dusk::Vector3;

namespace {

using Rgb = std::vector<int>;

// Runs each test from a known OpenGL state: error flags drained, no cube map bound, cube mapping
// off, unpack alignment 4. The tests rely on this when they check which state a call has left
// behind or has not touched. A test that builds a map deletes its name itself, and TearDown undoes
// the other state and fails the test on a pending OpenGL error.
class CubemapTest : public testing::Test {
protected:
    void SetUp() override {
        dusk::loadExtensionEntryPoints();
        // glGetError may have more than one flag to report, so it is called until none is left;
        // otherwise an error from an earlier test would be blamed on this one in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glDisable(GL_TEXTURE_CUBE_MAP);
        // 4 is OpenGL's initial value. The cube map builders leave 1, so a 4 read back later shows
        // that a call returned before it changed anything.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    void TearDown() override {
        // The file and DDS builders leave cube mapping enabled, which would leak into whatever
        // next uses the same context.
        glDisable(GL_TEXTURE_CUBE_MAP);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

// The six face targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so face 3 is
// -Y, and an odd face is a negative axis.
GLenum faceTarget(int face) { return GL_TEXTURE_CUBE_MAP_POSITIVE_X + face; }

GLint integer(GLenum pname) {
    // A failed query leaves the variable alone, so -1 shows up in the comparison instead of a
    // random value.
    GLint value = -1;
    glGetIntegerv(pname, &value);
    return value;
}

// Asks about the cube map now bound. A level that was never given an image reports a width of 0,
// which is how the tests tell a missing face or a missing mip level.
GLint levelParameter(int face, int level, GLenum pname) {
    GLint value = -1;
    glGetTexLevelParameteriv(faceTarget(face), level, pname, &value);
    return value;
}

GLint cubeParameter(GLenum pname) {
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, pname, &value);
    return value;
}

// Level of one face of the bound cube map, as bytes of the given format.
std::vector<uint8_t> readFace(int face, int level, GLenum format, int components) {
    // The size comes from the driver, not from the caller, so a level that was scaled on upload is
    // still read whole.
    int w = levelParameter(face, level, GL_TEXTURE_WIDTH), h = levelParameter(face, level, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * components);
    // Rows must come back without padding to fit the vector. With an alignment of 4, a 5-texel RGB
    // row of 15 bytes would be padded to 16, and five rows would run past the 75 bytes allotted.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(faceTarget(face), level, format, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return pixels;
}

// Expects tightly packed RGB of a square face, as readFace gives it: for size 5, texel (2, 1)
// starts at byte (1 * 5 + 2) * 3 = 21.
Rgb texel(const std::vector<uint8_t>& rgb, int size, int s, int t) {
    const uint8_t* p = &rgb[(static_cast<size_t>(t) * size + s) * 3];
    return {p[0], p[1], p[2]};
}

// The cube-map lookup rule of OpenGL: the face a direction selects and the
// (s, t) it lands on, in [0, 1].
void selectFace(const Vector3& d, int& face, float& s, float& t) {
    // The axis of largest magnitude picks the face, and its sign picks which of the two; a tie
    // goes to x before y before z. The other two components, signed by the face's orientation,
    // become sc and tc. The direction must not be zero, since ma divides below.
    float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? 0 : 1;
        sc = d.x > 0 ? -d.z : d.z;
        tc = -d.y;
        ma = ax;
    } else if (ay >= az) {
        face = d.y > 0 ? 2 : 3;
        sc = d.x;
        tc = d.y > 0 ? d.z : -d.z;
        ma = ay;
    } else {
        face = d.z > 0 ? 4 : 5;
        sc = d.z > 0 ? d.x : -d.x;
        tc = -d.y;
        ma = az;
    }
    // sc / ma lies in [-1, 1] and is moved to [0, 1]. The direction (1, 0.5, -0.5) selects face 0
    // with sc = 0.5 and tc = -0.5, so it lands on (0.75, 0.25), the centre of texel (1, 0) of a
    // face of size 2.
    s = (sc / ma + 1.0f) / 2.0f;
    t = (tc / ma + 1.0f) / 2.0f;
}

// A TGA file of w x h texels of one colour (uncompressed, 24-bit).
std::string tgaOf(int w, int h, Rgb colour) {
    // The 18-byte header is left at zero but for the fields set here: no identifier and no colour
    // map.
    std::string file(18, '\0');
    file[2] = 2;
    // Width and height are 16-bit fields of which only the low byte is written, so w and h must
    // stay below 256.
    file[12] = static_cast<char>(w);
    file[14] = static_cast<char>(h);
    file[16] = 24;
    for (int i = 0; i < w * h; ++i) {
        // TGA stores its pixels as blue, green, red.
        file += static_cast<char>(colour[2]);
        file += static_cast<char>(colour[1]);
        file += static_cast<char>(colour[0]);
    }
    return file;
}

using dusk::test::setLe32;

// An uncompressed 32-bit DDS file of size x size texels; a cube map holding
// the faces whose bits are set in faceBits (bit f for face f), or a plain 2D
// image when faceBits is 0. Face f (in file order) has the colour (40f, 255 - 40f, 7, 255).
std::string ddsOf(int size, unsigned faceBits) {
    // Four bytes of magic and a header of 124 bytes; the pixels are appended after them.
    std::string file(128, '\0');
    file.replace(0, 4, "DDS ");
    setLe32(file, 4, 124);
    // The fields declared valid: caps, height, width, pixel format and pitch.
    setLe32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x8);
    setLe32(file, 12, size);
    setLe32(file, 16, size);
    setLe32(file, 20, size * 4);
    setLe32(file, 76, 32);
    // Uncompressed RGB with alpha. The masks below put red in the lowest byte, so each texel lies
    // in the file as R, G, B, A.
    setLe32(file, 80, 0x40 | 0x1);
    setLe32(file, 88, 32);
    setLe32(file, 92, 0x000000FF);
    setLe32(file, 96, 0x0000FF00);
    setLe32(file, 100, 0x00FF0000);
    setLe32(file, 104, 0xFF000000);
    setLe32(file, 108, 0x1000 | (faceBits ? 0x8 : 0));
    // 0x200 marks a cube map, and the face flags start at 0x400 for +X, hence the shift by 10: all
    // six faces, 0x3F, become 0xFC00.
    setLe32(file, 112, faceBits ? 0x200 | (faceBits << 10) : 0);
    // A plain image counts as one face; for a cube map the set bits are counted, so 0x3B gives
    // five.
    int faces = faceBits ? 0 : 1;
    for (int f = 0; f < 6; ++f) faces += (faceBits >> f) & 1;
    // Absent faces are skipped without leaving a gap, so the faces present follow one another in
    // the file. A plain image takes the colour of face 0 and stops after it.
    for (int f = 0, stored = 0; f < 6 && stored < faces; ++f) {
        if (faceBits && !((faceBits >> f) & 1)) continue;
        for (int i = 0; i < size * size; ++i) {
            file += static_cast<char>(40 * f);
            file += static_cast<char>(255 - 40 * f);
            file += static_cast<char>(7);
            file += static_cast<char>(255);
        }
        ++stored;
    }
    return file;
}

// Writing to a name again replaces the file, which lets a loop over cases use one name. The check
// is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::string writeScratch(const std::string& name, const std::string& bytes) {
    std::string path = dusk::test::scratchDir() + "/" + name;
    EXPECT_TRUE(dusk::test::writeFile(path, bytes));
    return path;
}

}  // namespace

// Takes each texel's direction back through selectFace and expects the same face and the texel's
// centre. It is pure arithmetic, so it does without the fixture.
TEST(CubemapTexelDirection, IsTheInverseOfTheDriversFaceSelection) {
    for (int size : {1, 2, 3, 16}) {
        for (int face = 0; face < 6; ++face) {
            for (int t = 0; t < size; ++t) {
                for (int s = 0; s < size; ++s) {
                    // A start value far from unit length makes the length check fail if the
                    // function leaves its output alone.
                    Vector3 d(9, 9, 9);
                    Vector3& result = dusk::cubemapTexelDirection(face, size, s, t, d);
                    EXPECT_EQ(&result, &d);
                    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
                    int hitFace;
                    float hs, ht;
                    selectFace(d, hitFace, hs, ht);
                    // Ends the test on a wrong face, because s and t would then belong to another
                    // face and mean nothing.
                    ASSERT_EQ(hitFace, face) << "size " << size << " s " << s << " t " << t;
                    EXPECT_NEAR(hs * size, s + 0.5f, 1e-4f);
                    EXPECT_NEAR(ht * size, t + 0.5f, 1e-4f);
                }
            }
        }
    }
}

TEST_F(CubemapTest, SizeOneHoldsTheAxisOfEachFace) {
    GLuint name = dusk::normalizationCubemap(1, false);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP)), name);
    // Unlike the file and DDS builders, this one leaves cube mapping off.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // A component v is stored as int(v * 127 + 128): 1 becomes 255, 0 becomes 128 and -1 becomes
    // 1, not 0.
    const Rgb expected[6] = {{255, 128, 128}, {1, 128, 128},   {128, 255, 128},
                             {128, 1, 128},   {128, 128, 255}, {128, 128, 1}};
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(levelParameter(face, 0, GL_TEXTURE_WIDTH), 1);
        EXPECT_EQ(levelParameter(face, 1, GL_TEXTURE_WIDTH), 0) << "no mip levels";
        EXPECT_EQ(texel(readFace(face, 0, GL_RGB, 3), 1, 0, 0), expected[face]) << "face " << face;
    }
    glDeleteTextures(1, &name);
}

TEST_F(CubemapTest, EveryTexelHoldsItsDirection) {
    // Size 2 in numbers, then an odd size whose rows are not 4-byte aligned.
    GLuint name = dusk::normalizationCubemap(2, false);
    ASSERT_NE(name, 0u);
    // The centre of this texel is the direction (1, 0.5, 0.5), or about (0.816, 0.408, 0.408) at
    // unit length; 0.816 * 127 + 128 is 231.7, cut to 231, and 0.408 gives 179.
    EXPECT_EQ(texel(readFace(0, 0, GL_RGB, 3), 2, 0, 0), (Rgb{231, 179, 179}));
    EXPECT_EQ(texel(readFace(0, 0, GL_RGB, 3), 2, 1, 0), (Rgb{231, 179, 76}));
    // On -X, s grows towards +z, the reverse of +X, so the first texel has a negative z: 76 where
    // +X has 179.
    EXPECT_EQ(texel(readFace(1, 0, GL_RGB, 3), 2, 0, 0), (Rgb{24, 179, 76}));
    glDeleteTextures(1, &name);

    const int size = 5;
    name = dusk::normalizationCubemap(size, false);
    ASSERT_NE(name, 0u);
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> pixels = readFace(face, 0, GL_RGB, 3);
        ASSERT_EQ(pixels.size(), 75u);
        for (int t = 0; t < size; ++t) {
            for (int s = 0; s < size; ++s) {
                Vector3 d;
                dusk::cubemapTexelDirection(face, size, s, t, d);
                // The conversion cuts the fraction off and does not round; the sums run from 1 to
                // 255, so they fit a byte.
                Rgb want = {int(d.x * 127.0f + 128.0f), int(d.y * 127.0f + 128.0f), int(d.z * 127.0f + 128.0f)};
                ASSERT_EQ(texel(pixels, size, s, t), want) << "face " << face << " s " << s << " t " << t;
            }
        }
    }
    glDeleteTextures(1, &name);
}

TEST_F(CubemapTest, MipmappedMapHasAFullChainOnEveryFace) {
    GLuint name = dusk::normalizationCubemap(8, true);
    ASSERT_NE(name, 0u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cubeParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    for (int face = 0; face < 6; ++face) {
        // Widths of 8, 4, 2 and 1 for levels 0 to 3.
        for (int level = 0, size = 8; level < 4; ++level, size /= 2) {
            EXPECT_EQ(levelParameter(face, level, GL_TEXTURE_WIDTH), size) << "face " << face << " level " << level;
        }
        // The last level averages the face: close to the face's axis.
        Rgb axis = texel(readFace(face, 3, GL_RGB, 3), 1, 0, 0);
        // Each axis owns two faces, so face / 2 is the component that dominates. On an odd face
        // that component is near 0, and 255 minus it is compared. Averaging pulls it in from the
        // extreme, hence a threshold of 200 and not an exact value.
        int major = face / 2;
        EXPECT_GT(face % 2 ? 255 - axis[major] : axis[major], 200) << "face " << face;
    }
    glDeleteTextures(1, &name);
}

// A size of zero or less must give the name 0 and leave the state from SetUp as it was.
TEST_F(CubemapTest, SizeBelowOneMakesNothing) {
    for (int size : {0, -3}) {
        EXPECT_EQ(dusk::normalizationCubemap(size, false), 0u);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4) << "no OpenGL call";
    }
}

TEST_F(CubemapTest, SixFilesBecomeTheSixFaces) {
    // A colour for each face, so that swapped faces or swapped red and blue show up.
    const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::string paths[6];
    const char* names[6];
    for (int f = 0; f < 6; ++f) {
        paths[f] = writeScratch("face" + std::to_string(f) + ".tga", tgaOf(3, 3, colours[f]));
        // The pointers borrow from paths, which must therefore stay unchanged until the last call
        // that uses names.
        names[f] = paths[f].c_str();
    }
    for (bool mipmap : {false, true}) {
        SCOPED_TRACE(mipmap ? "mipmap" : "no mipmap");
        GLuint name = dusk::cubemapFromFiles(mipmap, names);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP)), name);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_MIN_FILTER), mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        for (int f = 0; f < 6; ++f) {
            // GLU scales the 3 x 3 images to 4 x 4 for their mip chain.
            const int size = mipmap ? 4 : 3;
            std::vector<uint8_t> pixels = readFace(f, 0, GL_RGB, 3);
            // Guards the corner lookups below against a face of another size.
            ASSERT_EQ(pixels.size(), size * size * 3u);
            EXPECT_EQ(texel(pixels, size, 0, 0), colours[f]) << "face " << f;
            EXPECT_EQ(texel(pixels, size, size - 1, size - 1), colours[f]) << "face " << f;
            // GLU makes the chain of each face (scaled to a power of two).
            EXPECT_EQ(levelParameter(f, 1, GL_TEXTURE_WIDTH) > 0, mipmap) << "face " << f;
        }
        glDeleteTextures(1, &name);
    }
}

// The build must stop at the first file that fails, report that file and leave nothing bound or
// enabled.
TEST_F(CubemapTest, MissingFaceFileEndsTheBuildAtOnce) {
    std::string paths[6];
    const char* names[6];
    for (int f = 0; f < 6; ++f) {
        paths[f] = f == 3 || f == 4 ? dusk::test::scratchDir() + "/missing" + std::to_string(f) + ".tga"
                                    : writeScratch("ok" + std::to_string(f) + ".tga", tgaOf(2, 2, {9, 9, 9}));
        names[f] = paths[f].c_str();
    }
    // The name of the file that failed appears only in the message on stderr, so that is captured
    // to see which files were tried.
    testing::internal::CaptureStderr();
    GLuint name = dusk::cubemapFromFiles(false, names);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, 0u);
    // The fourth file stops it: the fifth, missing too, is never tried.
    EXPECT_NE(messages.find("missing3.tga"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("missing4.tga"), std::string::npos) << messages;
    // The half-built cube map was released.
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
}

TEST_F(CubemapTest, DdsCubeMapUploadsTheFacesItHolds) {
    struct Case {
        const char* name;
        // Bit f stands for face f: 0x03 sets faces 0 and 1, and 0x3B is 111011 in binary, which
        // lacks bit 2, +Y.
        unsigned faceBits;
    } cases[] = {{"all", 0x3F}, {"+X and -X", 0x03}, {"all but +Y", 0x3B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeScratch("cube.dds", ddsOf(4, c.faceBits));
        GLuint name = dusk::cubemapFromDds(false, path.c_str());
        ASSERT_NE(name, 0u);
        EXPECT_EQ(static_cast<GLuint>(integer(GL_TEXTURE_BINDING_CUBE_MAP)), name);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(cubeParameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(cubeParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        for (int f = 0; f < 6; ++f) {
            bool present = (c.faceBits >> f) & 1;
            ASSERT_EQ(levelParameter(f, 0, GL_TEXTURE_WIDTH), present ? 4 : 0) << "face " << f;
            if (!present) continue;
            std::vector<uint8_t> rgba = readFace(f, 0, GL_RGBA, 4);
            // The colour depends on the face, so faces packed together in an incomplete file must
            // still reach their own targets: in the case without +Y, the third image stored
            // belongs to face 3.
            EXPECT_EQ((Rgb{rgba[0], rgba[1], rgba[2], rgba[3]}), (Rgb{40 * f, 255 - 40 * f, 7, 255})) << "face " << f;
            EXPECT_EQ(levelParameter(f, 1, GL_TEXTURE_WIDTH), 0) << "only the top level";
        }
        glDeleteTextures(1, &name);
    }
}

TEST_F(CubemapTest, DdsCubeMapWithMipmapsLetsTheDriverMakeTheLevels) {
    std::string path = writeScratch("cube-mip.dds", ddsOf(4, 0x3F));
    GLuint name = dusk::cubemapFromDds(true, path.c_str());
    ASSERT_NE(name, 0u);
    // With this parameter set, the driver derives the lower levels itself whenever the top level
    // is uploaded.
    EXPECT_EQ(cubeParameter(GL_GENERATE_MIPMAP), GL_TRUE);
    EXPECT_EQ(cubeParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    for (int f = 0; f < 6; ++f) {
        // The chain of a 4-texel face is 4, 2, 1, so level 2 is the last one.
        EXPECT_EQ(levelParameter(f, 2, GL_TEXTURE_WIDTH), 1) << "face " << f;
        std::vector<uint8_t> rgba = readFace(f, 2, GL_RGBA, 4);
        // Averaging a face of one colour gives that colour again, so the exact value can be
        // expected.
        EXPECT_EQ((Rgb{rgba[0], rgba[1], rgba[2]}), (Rgb{40 * f, 255 - 40 * f, 7})) << "face " << f;
    }
    glDeleteTextures(1, &name);
}

// Reads each file twice, once through DdsLoader into plain textures and once through
// cubemapFromDds, and compares what the driver holds with the loader's faces.
TEST_F(CubemapTest, RealDdsCubeMapsMatchTheirDecodedFaces) {
    DUSK_REQUIRE_CORPUS();
    const std::string dir = dusk::test::corpusDir() + "/dds/magnum/";
    for (const char* file : {"rgba8unorm-cube.dds", "rgba8unorm-cube-incomplete.dds", "dxt1-cube-mips.dds"}) {
        SCOPED_TRACE(file);
        std::string path = dir + file;
        dusk::DataBuffer buffer(path.c_str());
        ASSERT_TRUE(buffer.isValid());
        // An entry still null after the read means that the file lacks that face.
        dusk::Texture* faces[6] = {};
        dusk::DdsLoader loader;
        ASSERT_TRUE(loader.readCubeFaces(buffer, faces));

        GLuint name = dusk::cubemapFromDds(false, path.c_str());
        ASSERT_NE(name, 0u);
        for (int f = 0; f < 6; ++f) {
            // Takes over the texture, so it is freed at the end of each turn, including the early
            // continue.
            std::unique_ptr<dusk::Texture> face(faces[f]);
            if (!face) {
                EXPECT_EQ(levelParameter(f, 0, GL_TEXTURE_WIDTH), 0) << "face " << f;
                continue;
            }
            EXPECT_EQ(levelParameter(f, 0, GL_TEXTURE_WIDTH), face->getWidth()) << "face " << f;
            EXPECT_EQ(levelParameter(f, 1, GL_TEXTURE_WIDTH), 0) << "only the top level, face " << f;
            if (face->isCompressed()) {
                EXPECT_EQ(levelParameter(f, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
                // For compressed faces the format and the size in bytes are compared, not the
                // blocks themselves.
                EXPECT_EQ(levelParameter(f, 0, GL_TEXTURE_INTERNAL_FORMAT), face->getFormat());
                EXPECT_EQ(levelParameter(f, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
                          dusk::CompressedTexture::levelSize(face->getFormat(), face->getWidth(), face->getHeight()));
            } else {
                ASSERT_EQ(face->getNumComponents(), 4);
                std::vector<uint8_t> rgba = readFace(f, 0, GL_RGBA, 4);
                size_t n = static_cast<size_t>(face->getWidth()) * face->getHeight() * 4;
                // Must hold before the comparison, which reads as many bytes from the face as rgba
                // has.
                ASSERT_EQ(rgba.size(), n);
                EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), face->getData())) << "face " << f;
            }
        }
        glDeleteTextures(1, &name);
    }
}

TEST_F(CubemapTest, DdsThatIsNotACubeMapGivesZero) {
    std::string plain = writeScratch("plain.dds", ddsOf(4, 0));
    // Three ways to fail: a valid DDS file without the cube map flag, a file that does not exist,
    // and a file cut at 100 bytes, inside its 128-byte header.
    const std::string paths[] = {plain, dusk::test::scratchDir() + "/absent.dds",
                                 writeScratch("short.dds", ddsOf(4, 0x3F).substr(0, 100))};
    for (const std::string& path : paths) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(dusk::cubemapFromDds(true, path.c_str()), 0u) << path;
        // Failure is told by the return value alone, whereas cubemapFromFiles also names the file
        // on stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "silent";
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
    }
    EXPECT_EQ(dusk::cubemapFromDds(true, nullptr), 0u);
}
