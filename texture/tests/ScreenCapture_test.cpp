// Screen capture of real GLUT windows, read back by the library's own TGA
// loader and by a small TGA reader of the test's own.
#include <GL/glut.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "glext/EntryPoints.h"
#include "glext/Extensions.h"
#include "loaders/TgaLoader.h"
#include "resources/DataBuffer.h"
#include "support/GlTest.h"
#include "support/TestPaths.h"
#include "texture/ScreenCapture.h"
#include "texture/Texture.h"

namespace {

// A window of its own for one test, current while it lives; the test window
// is current again afterwards.
class ScopedWindow {
public:
    ScopedWindow(int width, int height) {
        glutInitWindowSize(width, height);
        id = glutCreateWindow("duskline capture");
    }
    ~ScopedWindow() {
        glutDestroyWindow(id);
        glutSetWindow(dusk::test::testWindow());
    }

private:
    int id;
};

// Pixel (x, y) of the test picture, y counted from the bottom row.
void patternPixel(int x, int y, unsigned char* rgb) {
    rgb[0] = static_cast<unsigned char>(x & 0xFF);
    rgb[1] = static_cast<unsigned char>((y * 3) & 0xFF);
    rgb[2] = static_cast<unsigned char>((x * 7 + y * 5) & 0xFF);
}

// Bottom row first, RGB.
std::string pattern(int width, int height) {
    std::string bytes(static_cast<size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            patternPixel(x, y, reinterpret_cast<unsigned char*>(&bytes[(static_cast<size_t>(y) * width + x) * 3]));
    return bytes;
}

// The pictures are drawn straight into the front buffer, the one the capture
// reads: a buffer swap need not refresh the driver's copy of it (llvmpipe on
// Xvfb keeps its front buffer apart from what a swap shows).

// Shows the picture (RGB, bottom row first) in the current window.
void show(int width, int height, const std::string& rgb) {
    glDrawBuffer(GL_FRONT);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2f(-1.0f, -1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glFinish();
    glDrawBuffer(GL_BACK);
}

// Shows one colour in the current window.
void showColor(float r, float g, float b) {
    glDrawBuffer(GL_FRONT);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    glDrawBuffer(GL_BACK);
}

std::string header(int width, int height) {
    std::string h(18, '\0');
    h[2] = 2;
    h[12] = static_cast<char>(width & 0xFF);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xFF);
    h[15] = static_cast<char>(height >> 8);
    h[16] = 24;
    return h;
}

// RGB bottom row first, as TGA pixel bytes (BGR).
std::string asBgr(std::string rgb) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

// A texture's pixels as bytes, in its row order (row 0 at the bottom).
std::string textureBytes(const dusk::Texture& t) {
    return std::string(reinterpret_cast<const char*>(t.getData()),
                       static_cast<size_t>(t.getWidth()) * t.getHeight() * t.getNumComponents());
}

// Reads an uncompressed true-colour TGA of 24 or 32 bits by its header: the
// image ID skipped, the rows and columns put in order as the descriptor's
// origin bits say (bit 5: top row first; bit 4: right column first). Gives
// RGB, top row first, or false when the file is anything else.
bool readTrueColourTga(const std::string& file, int& width, int& height, std::string& rgbTopFirst) {
    if (file.size() < 18) return false;
    const auto byte = [&file](size_t i) { return static_cast<unsigned char>(file[i]); };
    if (byte(1) != 0 || byte(2) != 2) return false;  // no colour map, uncompressed true colour
    width = byte(12) | byte(13) << 8;
    height = byte(14) | byte(15) << 8;
    const int depth = byte(16);
    if (depth != 24 && depth != 32) return false;
    const size_t step = static_cast<size_t>(depth / 8);
    const bool topFirst = (byte(17) & 0x20) != 0;
    const bool rightFirst = (byte(17) & 0x10) != 0;
    const size_t start = 18 + byte(0);
    if (file.size() < start + step * width * height) return false;
    rgbTopFirst.assign(static_cast<size_t>(width) * height * 3, '\0');
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const int y = topFirst ? row : height - 1 - row;
            const int x = rightFirst ? width - 1 - column : column;
            const char* bgr = &file[start + (static_cast<size_t>(row) * width + column) * step];
            char* out = &rgbTopFirst[(static_cast<size_t>(y) * width + x) * 3];
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    return true;
}

std::string capturePath(const char* name) { return dusk::test::scratchDir() + "/" + name; }

GLint integer(GLenum pname) {
    GLint value = -1;
    glGetIntegerv(pname, &value);
    return value;
}

class ScreenCapture : public testing::Test {
protected:
    void SetUp() override { glutSetWindow(dusk::test::testWindow()); }
};

}  // namespace

TEST_F(ScreenCapture, WindowOfOneColourGivesHeaderAndBgrPixels) {
    struct Case {
        int width, height;
        float r, g, b;
        unsigned char bgr[3];
    } cases[] = {
        {512, 512, 1.0f, 0.0f, 0.0f, {0x00, 0x00, 0xFF}},
        {256, 128, 0.0f, 0.0f, 1.0f, {0xFF, 0x00, 0x00}},
        {64, 300, 1.0f, 1.0f, 0.0f, {0x00, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ScopedWindow window(c.width, c.height);
#ifdef _WIN32
        // A window with a title bar is at least about 110 pixels wide there.
        if (c.width < ::GetSystemMetrics(SM_CXMIN)) continue;
#endif
        ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), c.width);
        glViewport(0, 0, c.width, c.height);
        showColor(c.r, c.g, c.b);
        std::string path = capturePath("colour.tga");
        ASSERT_TRUE(dusk::saveWindowAsTga(path.c_str()));
        std::string file;
        ASSERT_TRUE(dusk::test::readFile(path, file));
        ASSERT_EQ(file.size(), 18u + static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_EQ(file.substr(0, 18), header(c.width, c.height));
        std::string pixel(reinterpret_cast<const char*>(c.bgr), 3);
        size_t wrong = 0;
        for (size_t i = 18; i < file.size(); i += 3) wrong += file.compare(i, 3, pixel) != 0;
        EXPECT_EQ(wrong, 0u);
    }
    // The case in numbers: 512 x 512 is 786,450 bytes with 00 02 00 02 as the size.
    EXPECT_EQ(header(512, 512).substr(12, 4), std::string("\x00\x02\x00\x02", 4));
}

TEST_F(ScreenCapture, OddWidthIsCapturedWithoutRowPaddingAndDecodesBack) {
    const int w = 301, h = 67;
    ScopedWindow window(w, h);
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), w);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), h);
    const std::string picture = pattern(w, h);
    show(w, h, picture);

    // A caller's pack state that would pad or offset rows, or send them to a
    // buffer object; it must come back.
    dusk::loadExtensionEntryPoints();
    GLuint packBuffer = 0;
    dusk::glGenBuffersARB(1, &packBuffer);
    dusk::glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, packBuffer);
    dusk::glBufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, 64, nullptr, GL_STREAM_READ_ARB);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 400);
    glPixelStorei(GL_PACK_SKIP_ROWS, 2);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
    std::string path = capturePath("odd.tga");
    ASSERT_TRUE(dusk::saveWindowAsTga(path.c_str()));
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 8);
    EXPECT_EQ(integer(GL_PACK_ROW_LENGTH), 400);
    EXPECT_EQ(integer(GL_PACK_SKIP_ROWS), 2);
    EXPECT_EQ(integer(GL_PACK_SKIP_PIXELS), 3);
    EXPECT_EQ(static_cast<GLuint>(integer(GL_PIXEL_PACK_BUFFER_BINDING_ARB)), packBuffer);
    dusk::glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    dusk::glDeleteBuffersARB(1, &packBuffer);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);

    std::string file;
    ASSERT_TRUE(dusk::test::readFile(path, file));
    ASSERT_EQ(file.size(), 18u + 903u * h);
    EXPECT_EQ(file.substr(0, 18), header(w, h));
    EXPECT_TRUE(file.substr(18) == asBgr(picture)) << "pixels differ from the picture shown";

    // The library's own loader: row 0 is the bottom row.
    dusk::DataBuffer buffer(path.c_str());
    ASSERT_TRUE(buffer.isValid());
    dusk::TgaLoader loader;
    std::unique_ptr<dusk::Texture> texture(loader.load(buffer));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), w);
    EXPECT_EQ(texture->getHeight(), h);
    ASSERT_EQ(texture->getNumComponents(), 3);
    EXPECT_TRUE(textureBytes(*texture) == picture);

    // Read by its header alone: the origin bit puts the bottom row first in
    // the file, so shown upright the rows come in the picture's reverse order.
    int readWidth = 0, readHeight = 0;
    std::string upright;
    ASSERT_TRUE(readTrueColourTga(file, readWidth, readHeight, upright));
    EXPECT_EQ(readWidth, w);
    EXPECT_EQ(readHeight, h);
    std::string topFirst;
    for (int y = h - 1; y >= 0; --y) topFirst += picture.substr(static_cast<size_t>(y) * w * 3, w * 3);
    EXPECT_TRUE(upright == topFirst);
}

TEST_F(ScreenCapture, ExistingLongerFileIsReplacedWhole) {
    const int size = dusk::test::kWindowSize;
    glViewport(0, 0, size, size);
    showColor(0.0f, 1.0f, 0.0f);
    std::string path = capturePath("replaced.tga");
    ASSERT_TRUE(dusk::test::writeFile(path, std::string(2 * 1024 * 1024, '\xAA')));
    ASSERT_TRUE(dusk::saveWindowAsTga(path.c_str()));
    std::string file;
    ASSERT_TRUE(dusk::test::readFile(path, file));
    EXPECT_EQ(file.size(), 18u + static_cast<size_t>(size) * size * 3);
    EXPECT_EQ(file.substr(0, 18), header(size, size));
    EXPECT_EQ(file.substr(file.size() - 3), std::string("\x00\xFF\x00", 3));
}

TEST_F(ScreenCapture, NewFileIsReadableByAllAndWritableByItsOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no owner, group and other permission bits";
#else
    std::string path = capturePath("mode.tga");
    std::remove(path.c_str());
    mode_t previous = umask(022);
    bool saved = dusk::saveWindowAsTga(path.c_str());
    umask(previous);
    ASSERT_TRUE(saved);
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif
}

TEST_F(ScreenCapture, UnwritablePathGivesFalse) {
    const std::string paths[] = {
        dusk::test::scratchDir() + "/no-such-folder/capture.tga",
        dusk::test::scratchDir(),  // a folder
        "",
    };
    for (const std::string& path : paths) EXPECT_FALSE(dusk::saveWindowAsTga(path.c_str())) << path;
    EXPECT_FALSE(dusk::saveWindowAsTga(nullptr));
    if (FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_FALSE(dusk::saveWindowAsTga("/dev/full")) << "a failed write is a failure";
    }
}
