#pragma once
// Row conversions the loaders share: file pixels in blue, green, red (alpha)
// order to texels in red, green, blue (alpha) order, many at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dusk {

// count pixels of 3 bytes: blue, green, red in, red, green, blue out.
inline void bgrToRgb(const uint8_t* src, uint8_t* dest, size_t count) {
    size_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four pixels at a time: three 32-bit words in, three out.
    for (; x + 4 <= count; x += 4, src += 12, dest += 12) {
        uint32_t w0, w1, w2;
        std::memcpy(&w0, src, 4);      // b0 g0 r0 b1
        std::memcpy(&w1, src + 4, 4);  // g1 r1 b2 g2
        std::memcpy(&w2, src + 8, 4);  // r2 b3 g3 r3
        const uint32_t o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | ((w1 >> 8) << 24);
        const uint32_t o1 = (w1 & 0xFF) | ((w0 >> 24) << 8) | ((w2 & 0xFF) << 16) | (w1 & 0xFF000000);
        const uint32_t o2 = ((w1 >> 16) & 0xFF) | ((w2 >> 24) << 8) | (w2 & 0xFF0000) | (((w2 >> 8) & 0xFF) << 24);
        std::memcpy(dest, &o0, 4);
        std::memcpy(dest + 4, &o1, 4);
        std::memcpy(dest + 8, &o2, 4);
    }
#endif
    for (; x < count; ++x, src += 3, dest += 3) {
        dest[0] = src[2];
        dest[1] = src[1];
        dest[2] = src[0];
    }
}

// count pixels of 4 bytes: blue, green, red, alpha in, red, green, blue,
// alpha out.
inline void bgraToRgba(const uint8_t* src, uint8_t* dest, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (size_t x = 0; x < count; ++x, src += 4, dest += 4) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(dest, &v, 4);
    }
#else
    for (size_t x = 0; x < count; ++x, src += 4, dest += 4) {
        const uint8_t b = src[0], g = src[1], r = src[2], a = src[3];
        dest[0] = r;
        dest[1] = g;
        dest[2] = b;
        dest[3] = a;
    }
#endif
}

}  // namespace dusk
