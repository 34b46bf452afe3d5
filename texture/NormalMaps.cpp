/*
 * Computes RGBA normal maps from brightness heights, reduces normal maps by summing their normals,
 * and uploads the results as OpenGL textures. The functions that take a path load and check the
 * image first and create the texture name last, so a failed load leaves no name behind. A height
 * image passes through heightsOf and fromHeights, and its map is uploaded between beginTexture and
 * endTexture. Those steps share the texture bound to GL_TEXTURE_2D, so their order matters.
 */
#include "texture/NormalMaps.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "texture/LoadImage.h"
#include "texture/internal/NewTexture.h"
#include "texture/Texture.h"

namespace dusk {

namespace {

// The height a byte stands for: b times 1/255 in single precision.
constexpr float kHeightUnit = 1.0f / 255.0f;
// A byte sum of four components back to a component sum: S / 127 - 4.
constexpr float kSumUnit = 1.0f / 127.0f;

// c must lie within -1..1, which keeps the result in 1..255. The cast truncates: 0.5 gives 191.5,
// stored as 191.
inline uint8_t encode(float c) { return static_cast<uint8_t>(static_cast<int>(c * 127.0f + 128.0f)); }

// One texel of a normal map from its height and those of its neighbours in
// the next column and the next row.
template <bool heightInAlpha>
inline void heightTexel(uint8_t* out, uint8_t b, uint8_t bx, uint8_t by, float scale) {
    // With heights 255 here, 0 in the next column and 255 in the next row at scale 1, dx is 1 and
    // dy is 0; the length is 1.414 and the colour comes out as 128, 38, 217.
    float h = static_cast<float>(b) * kHeightUnit;
    float hx = static_cast<float>(bx) * kHeightUnit;
    float hy = static_cast<float>(by) * kHeightUnit;
    float dx = (h - hx) * scale;
    float dy = (h - hy) * scale;
    // The 1 is the normal's component out of the surface. It keeps the length at 1 or more, so the
    // divisions never meet a zero; flat ground gives 128, 128, 255.
    float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    out[0] = encode(dy / length);
    out[1] = encode(-dx / length);
    out[2] = encode(1.0f / length);
    out[3] = heightInAlpha ? static_cast<uint8_t>(static_cast<int>(h * 255.0f)) : 255;
}

#if defined(__SSE2__)
// Four heights as floats: bytes p[0..3] times the height unit.
inline __m128 heightsAt(const uint8_t* p) {
    uint32_t bytes;
    std::memcpy(&bytes, p, 4);
    __m128i zero = _mm_setzero_si128();
    __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(kHeightUnit));
}

// Four texels at once, with the same single-precision operations, in the same
// order, as heightTexel: the bytes are identical.
template <bool heightInAlpha>
inline void heightTexels4(uint8_t* out, const uint8_t* row, const uint8_t* next, float scale) {
    const __m128 h = heightsAt(row);
    // Reads up to row[4], one byte past the four texels being made, so the caller must stop before
    // the last column.
    const __m128 hx = heightsAt(row + 1);
    const __m128 hy = heightsAt(next);
    const __m128 s = _mm_set1_ps(scale);
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(h, hx), s);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(h, hy), s);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), one));
    const __m128 negDx = _mm_xor_ps(dx, _mm_set1_ps(-0.0f));
    const __m128 k127 = _mm_set1_ps(127.0f), k128 = _mm_set1_ps(128.0f);
    const __m128i low = _mm_set1_epi32(0xFF);
    // Truncates like the scalar cast; the mask keeps each value to one byte so that the shifts
    // below cannot spill into a neighbouring component.
    auto encode4 = [&](__m128 c) {
        return _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k127), k128)), low);
    };
    __m128i r = encode4(_mm_div_ps(dy, length));
    __m128i g = encode4(_mm_div_ps(negDx, length));
    __m128i b = encode4(_mm_div_ps(one, length));
    __m128i a = heightInAlpha ? _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(h, _mm_set1_ps(255.0f))), low) : low;
    // Red goes in the lowest byte, because the little-endian store writes that byte first.
    __m128i rgba =
        _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgba);
}
#endif

// The output pointer runs on across rows, so each row must write exactly width texels: groups of
// four, then singles, then the last column. The map is owned here until release hands it to the
// caller.
template <bool heightInAlpha>
Texture* fromHeights(const uint8_t* heights, int width, int height, float scale) {
    if (!heights || width < 1 || height < 1) return nullptr;
    std::unique_ptr<Texture> map(new (std::nothrow) Texture(width, height, 4));
    if (!map || !map->getData()) return nullptr;
    const size_t w = static_cast<size_t>(width);
    uint8_t* out = map->getData();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = heights + static_cast<size_t>(y) * w;
        // The last row takes its slope toward row 0. With a height of 1 that is the row itself, so
        // dy is 0.
        const uint8_t* next = heights + static_cast<size_t>(y + 1 < height ? y + 1 : 0) * w;
        // The last column compares with the first: it is done apart so that
        // the main loop has no wrap-around test.
        size_t x = 0;
#if defined(__SSE2__)
        // The strict test keeps row[x + 4] inside the row. At width 8 one group covers columns 0
        // to 3, the next loop does 4 to 6, and column 7 is left for the wrap.
        for (; x + 4 < w; x += 4, out += 16) heightTexels4<heightInAlpha>(out, row + x, next + x, scale);
#endif
        for (; x + 1 < w; ++x, out += 4) heightTexel<heightInAlpha>(out, row[x], row[x + 1], next[x], scale);
        heightTexel<heightInAlpha>(out, row[w - 1], row[0], next[w - 1], scale);
        out += 4;
    }
    return map.release();
}

// A new four-component copy of a three-component image, alpha 255.
Texture* withAlpha(const Texture& image) {
    std::unique_ptr<Texture> copy(new (std::nothrow) Texture(image.getWidth(), image.getHeight(), 4));
    if (!copy || !copy->getData()) return nullptr;
    size_t texels = static_cast<size_t>(image.getWidth()) * image.getHeight();
    const uint8_t* in = image.getData();
    uint8_t* out = copy->getData();
    for (size_t i = 0; i < texels; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
    return copy.release();
}

// The height array of a one-, three- or four-component image: the byte
// itself, or (red + green + blue) / 3. Null for other images or short memory.
std::unique_ptr<uint8_t[]> heightsOf(const Texture& image) {
    int n = image.getNumComponents();
    if ((n != 1 && n != 3 && n != 4) || !image.getData()) return nullptr;
    size_t texels = static_cast<size_t>(image.getWidth()) * image.getHeight();
    std::unique_ptr<uint8_t[]> heights(new (std::nothrow) uint8_t[texels > 0 ? texels : 1]);
    if (!heights) return nullptr;
    const uint8_t* in = image.getData();
    if (n == 1) {
        std::memcpy(heights.get(), in, texels);
    } else {
        // The sum is an int, so it cannot overflow a byte, and the division truncates: 200, 100
        // and 51 give 117. Stepping by n passes over a fourth component.
        for (size_t i = 0; i < texels; ++i, in += n) heights[i] = static_cast<uint8_t>((in[0] + in[1] + in[2]) / 3);
    }
    return heights;
}

// Loads a height-map image and makes its normal map; null on any failure.
template <bool heightInAlpha>
Texture* normalMapOfHeightMap(const char* path, float scale) {
    std::unique_ptr<Texture> image(loadImage(path));
    if (!image || image->isCompressed()) return nullptr;
    std::unique_ptr<uint8_t[]> heights = heightsOf(*image);
    if (!heights) return nullptr;
    int width = image->getWidth(), height = image->getHeight();
    // The heights are a copy, so the image can go before the map is allocated; its size had to be
    // read first.
    image.reset();
    return fromHeights<heightInAlpha>(heights.get(), width, height, scale);
}

GLuint beginTexture() { return newTexture(GL_TEXTURE_2D, GL_REPEAT); }

void endTexture(bool mipmap) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // OpenGL's default minifying filter samples mip levels, so a texture with level 0 alone needs
    // GL_LINEAR to be complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
}

}  // namespace

Texture* normalMapFromHeights(const uint8_t* heights, int width, int height, float scale) {
    return fromHeights<false>(heights, width, height, scale);
}

Texture* normalHeightMapFromHeights(const uint8_t* heights, int width, int height, float scale) {
    return fromHeights<true>(heights, width, height, scale);
}

// A width of 5 can be reduced to 2, leaving column 4 out, or to 3, where column 4 pairs with
// column 0. At width 1 both columns are column 0, so the sum still holds four normals.
Texture* downsampleNormalMap(const Texture* source, int newWidth, int newHeight) {
    if (!source || !source->getData() || source->getNumComponents() != 4 || newWidth < 1 || newHeight < 1)
        return nullptr;
    const int w = source->getWidth(), h = source->getHeight();
    // Column 2X and row 2Y of the last texel must lie inside the source.
    if (2 * (static_cast<int64_t>(newWidth) - 1) >= w || 2 * (static_cast<int64_t>(newHeight) - 1) >= h) return nullptr;
    std::unique_ptr<Texture> reduced(new (std::nothrow) Texture(newWidth, newHeight, 4));
    if (!reduced || !reduced->getData()) return nullptr;

    const uint8_t* in = source->getData();
    const size_t stride = static_cast<size_t>(w) * 4;
    uint8_t* out = reduced->getData();
    for (int y = 0; y < newHeight; ++y) {
        const uint8_t* row0 = in + static_cast<size_t>(2 * y) * stride;
        const uint8_t* row1 = in + static_cast<size_t>((2 * y + 1) % h) * stride;
        for (int x = 0; x < newWidth; ++x, out += 4) {
            const size_t c0 = static_cast<size_t>(2 * x) * 4;
            const size_t c1 = static_cast<size_t>((2 * x + 1) % w) * 4;
            float v[3];
            for (int c = 0; c < 3; ++c) {
                int sum = row0[c0 + c] + row0[c1 + c] + row1[c0 + c] + row1[c1 + c];
                // Turns four added bytes back into a sum of four components, roughly -4..4: 508
                // gives 0 and 1016 gives 4.
                v[c] = static_cast<float>(sum) * kSumUnit - 4.0f;
            }
            float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Opposed normals can cancel to almost nothing, where dividing would fail or magnify
            // rounding noise. A normal straight out of the surface is used instead, and alpha
            // becomes 0.
            if (length < 0.0001f) {
                v[0] = 0.0f;
                v[1] = 0.0f;
                v[2] = 1.0f;
            } else {
                v[0] /= length;
                v[1] /= length;
                v[2] /= length;
            }
            out[0] = encode(v[0]);
            out[1] = encode(v[1]);
            out[2] = encode(v[2]);
            // 0..4 onto 0..255: how far the four normals agree.
            float alpha = length * 63.75f;
            // Four texels of 128, 128, 255 have a length of about 4.03 and an alpha of 257, which
            // would wrap to 1 as a byte without this limit.
            out[3] = alpha >= 255.0f ? 255 : static_cast<uint8_t>(static_cast<int>(alpha));
        }
    }
    return reduced.release();
}

void uploadNormalMap(GLenum target, bool mipmap, const Texture* texture) {
    if (!texture || !texture->getData()) return;
    int w = texture->getWidth(), h = texture->getHeight();
    glTexImage2D(target, 0, GL_RGBA8, w, h, 0, texture->getFormat(), GL_UNSIGNED_BYTE, texture->getData());
    if (!mipmap) return;
    // At most two levels are held: the current one and the next.
    std::unique_ptr<Texture> owned;
    const Texture* current = texture;
    // A side that reaches 1 stays there while the other goes on halving: 5 x 3 gives 2 x 1, then 1
    // x 1.
    for (int level = 1; w > 1 || h > 1; ++level) {
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
        std::unique_ptr<Texture> next(downsampleNormalMap(current, w, h));
        if (!next) break;
        glTexImage2D(target, level, GL_RGBA8, w, h, 0, next->getFormat(), GL_UNSIGNED_BYTE, next->getData());
        // Frees the previous level only now that next has been made from it; glTexImage2D has
        // already copied the pixels of both.
        owned = std::move(next);
        current = owned.get();
    }
}

GLuint normalMapFromFile(bool mipmap, const char* path) {
    std::unique_ptr<Texture> image(loadImage(path));
    if (!image || image->isCompressed() || !image->getData()) return 0;
    if (mipmap) {
        // The reduction reads four bytes per texel.
        if (image->getNumComponents() == 3) {
            // withAlpha runs before reset deletes the old image, so it can still read it. A null
            // result means memory ran short.
            image.reset(withAlpha(*image));
            if (!image) return 0;
        } else if (image->getNumComponents() != 4) {
            return 0;
        }
    }
    GLuint name = beginTexture();
    uploadNormalMap(GL_TEXTURE_2D, mipmap, image.get());
    endTexture(mipmap);
    return name;
}

GLuint normalMapFromHeightMap(bool mipmap, const char* path, float scale) {
    std::unique_ptr<Texture> map(normalMapOfHeightMap<false>(path, scale));
    if (!map) return 0;
    GLuint name = beginTexture();
    uploadNormalMap(GL_TEXTURE_2D, mipmap, map.get());
    endTexture(mipmap);
    return name;
}

GLuint normalHeightMapFromHeightMap(bool mipmap, const char* path, float scale) {
    std::unique_ptr<Texture> map(normalMapOfHeightMap<true>(path, scale));
    if (!map) return 0;
    GLuint name = beginTexture();
    // Set before the upload, since the driver builds the levels when level 0 is specified.
    // downsampleNormalMap would not do here: it writes the length of the sum into alpha, which
    // would lose the heights.
    if (mipmap) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, map->getWidth(), map->getHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 map->getData());
    endTexture(mipmap);
    return name;
}

}  // namespace dusk
