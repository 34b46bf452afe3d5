/*
 * Halves a decoded image on the CPU down to 1 x 1, so that the thread with the GL context only has
 * to send the levels. withLevels makes the chain and returns a wrapper that owns both the image
 * and its levels, or hands the image back unchanged. upload then sends the image as level 0 and
 * the chain below it, or passes the call to the wrapped image when the target, proxy or unpack
 * state does not suit.
 */
#include "texture/internal/PrebuiltMipmaps.h"

#include <new>
#include <utility>

#include "glext/GlHeaders.h"
#include "resources/Limits.h"

namespace dusk {

namespace {

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// One level from the one above it (w x h, n bytes a texel, rows packed), as
// GLU halves an image of unsigned bytes.
void halve(const uint8_t* in, int w, int h, int n, uint8_t* out) {
    const size_t row = size_t(w) * size_t(n);
    // Both sides above 1: each output byte averages a 2 x 2 box per component, and the added 2
    // rounds to nearest. Bytes 1, 2, 2, 2 give (7 + 2) / 4 = 2.
    if (w > 1 && h > 1) {
        const int halfW = w / 2, halfH = h / 2;
        for (int y = 0; y < halfH; ++y) {
            const uint8_t* a = in + size_t(2 * y) * row;
            const uint8_t* b = a + row;
            for (int x = 0; x < halfW; ++x, a += 2 * n, b += 2 * n)
                for (int k = 0; k < n; ++k)
                    *out++ = uint8_t((unsigned(a[k]) + a[k + n] + b[k] + b[k + n] + 2) / 4);
        }
        return;
    }
    // A single row or column: pairs along it, rounded down.
    const size_t step = w > 1 ? size_t(n) : row;
    const int count = (w > 1 ? w : h) / 2;
    for (int i = 0; i < count; ++i, in += 2 * step)
        for (int k = 0; k < n; ++k) *out++ = uint8_t((unsigned(in[k]) + in[k + step]) / 2);
}

}  // namespace

PrebuiltMipmaps::PrebuiltMipmaps(const Texture& image) {
    width = image.getWidth();
    height = image.getHeight();
    numComponents = image.getNumComponents();
    format = image.getFormat();
    levels = 1;
}

std::unique_ptr<Texture> PrebuiltMipmaps::withLevels(std::unique_ptr<Texture> image) {
    if (!image || image->isCompressed() || !image->getData()) return image;
    const int w = image->getWidth(), h = image->getHeight(), n = image->getNumComponents();
    // Two components are refused because Texture has no pixel format for them.
    if (!powerOfTwo(w) || !powerOfTwo(h) || w > kMaxImageSide || h > kMaxImageSide || (n != 1 && n != 3 && n != 4))
        return image;
    std::unique_ptr<PrebuiltMipmaps> result(new (std::nothrow) PrebuiltMipmaps(*image));
    if (!result) return image;
    std::vector<std::unique_ptr<uint8_t[]>> chain;
    const uint8_t* above = image->getData();
    // An 8 x 2 image yields 4 x 1, 2 x 1 and 1 x 1; a 1 x 1 image yields no lower levels.
    for (int lw = w, lh = h; lw > 1 || lh > 1;) {
        const int nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
        std::unique_ptr<uint8_t[]> level(new (std::nothrow) uint8_t[size_t(nw) * size_t(nh) * size_t(n)]);
        // The image has not been moved yet, so it can still be returned whole; the levels made so
        // far are freed with chain.
        if (!level) return image;
        halve(above, lw, lh, n, level.get());
        // Stays valid after the push_back: moving the owner does not move the array.
        above = level.get();
        chain.push_back(std::move(level));
        lw = nw;
        lh = nh;
    }
    result->base = std::move(image);
    result->lower = std::move(chain);
    return result;
}

bool PrebuiltMipmaps::upload(int target, bool mipmap) {
    if (!mipmap || target != GL_TEXTURE_2D) return base->upload(target, mipmap);
    const GLint internalFormat = numComponents == 1 ? GL_ALPHA : numComponents;
    // GLU keeps the size when the proxy of level 1 fits, and reads the rows
    // with the unpack state the builders leave.
    GLint rowLength = 0, skipRows = 0, skipPixels = 0, swapBytes = 0, proxyWidth = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_UNPACK_SWAP_BYTES, &swapBytes);
    glTexImage2D(GL_PROXY_TEXTURE_2D, 1, internalFormat, width > 1 ? width / 2 : 1, height > 1 ? height / 2 : 1, 0,
                 GLenum(format), GL_UNSIGNED_BYTE, nullptr);
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &proxyWidth);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Packed rows need alignment 1: a row of two RGB texels is 6 bytes, which alignment 4 would
    // step over as 8.
    if (proxyWidth == 0 || rowLength != 0 || skipRows != 0 || skipPixels != 0 || swapBytes != 0 || alignment != 1)
        return base->upload(target, mipmap);
    const GLenum t = GL_TEXTURE_2D;
    glTexImage2D(t, 0, internalFormat, width, height, 0, GLenum(format), GL_UNSIGNED_BYTE, base->getData());
    int w = width, h = height;
    for (size_t i = 0; i < lower.size(); ++i) {
        // Repeats the halving of withLevels, so that the sizes match the arrays; lower[i] is level
        // i + 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        glTexImage2D(t, GLint(i + 1), internalFormat, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, lower[i].get());
    }
    return true;
}

}  // namespace dusk
