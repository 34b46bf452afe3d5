#include "texture/ScreenCapture.h"

#ifndef DUSK_WINDOW_SYSTEM_EGL
#include <GL/glut.h>
#endif
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>

#include <string>

#include "core/internal/WideNames.h"
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "glext/EntryPoints.h"

namespace dusk {

namespace {

constexpr int kHeaderSize = 18;

#ifdef _WIN32
// The path is UTF-8: opened through the wide API, in binary mode.
int openForWriting(const char* path) {
    std::wstring wide;
    if (!wideName(path, &wide) || wide.empty()) return -1;
    return ::_wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int writeSome(int fd, const uint8_t* bytes, size_t count) {
    return ::_write(fd, bytes, count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count));
}
int closeFile(int fd) { return ::_close(fd); }
#else
int openForWriting(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }
ssize_t writeSome(int fd, const uint8_t* bytes, size_t count) { return ::write(fd, bytes, count); }
int closeFile(int fd) { return ::close(fd); }
#endif

// Writes all of bytes to fd, going on after short writes; false on an error.
bool writeAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const auto n = writeSome(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// glReadPixels into pixels, rows tightly packed, leaving the caller's
// pixel-pack state as it found it. A pixel-pack buffer the caller has bound
// would take the pixels instead of client memory: it is set aside meanwhile.
void readFrontBuffer(int width, int height, uint8_t* pixels) {
    GLint packBuffer = 0;
    if (glBindBufferARB) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING_ARB, &packBuffer);
        if (packBuffer) glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    }
    GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    if (packBuffer) glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, static_cast<GLuint>(packBuffer));
}

}  // namespace

bool saveWindowAsTga(const char* path) {
#ifdef DUSK_WINDOW_SYSTEM_EGL
    // No GLUT window in this build: the size is the viewport's (a headless
    // context's pbuffer, unless the program set another).
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int width = viewport[2];
    int height = viewport[3];
#else
    int width = glutGet(GLUT_WINDOW_WIDTH);
    int height = glutGet(GLUT_WINDOW_HEIGHT);
#endif
    // The header holds each side in 16 bits.
    if (!path || width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return false;

    size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Zeroed, so that a read the driver refuses never puts stale memory in the file.
    uint8_t* pixels = new (std::nothrow) uint8_t[pixelBytes > 0 ? pixelBytes : 1]();
    if (!pixels) return false;
    if (pixelBytes > 0) readFrontBuffer(width, height, pixels);

    uint8_t header[kHeaderSize] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = static_cast<uint8_t>(width & 0xFF);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height & 0xFF);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = 24;
    header[17] = 0;  // no alpha bits, origin at the lower left

    int fd = openForWriting(path);
    if (fd < 0) {
        delete[] pixels;
        return false;
    }
    for (size_t i = 0; i < pixelBytes; i += 3) {
        uint8_t red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }
    bool ok = writeAll(fd, header, kHeaderSize) && writeAll(fd, pixels, pixelBytes);
    if (closeFile(fd) != 0) ok = false;
    delete[] pixels;
    return ok;
}

}  // namespace dusk
