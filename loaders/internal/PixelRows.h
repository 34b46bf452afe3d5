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

// count pixels of 3 bytes: blue, green, red in; 4 bytes out: red, green,
// blue, 255.
inline void bgrToRgba(const uint8_t* src, uint8_t* dest, size_t count) {
    size_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A word read for every pixel but the last, whose fourth byte may lie
    // past the source.
    for (; x + 1 < count; ++x, src += 3, dest += 4) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        v = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
        std::memcpy(dest, &v, 4);
    }
#endif
    for (; x < count; ++x, src += 3, dest += 4) {
        dest[0] = src[2];
        dest[1] = src[1];
        dest[2] = src[0];
        dest[3] = 0xFF;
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

// Run-length packets of 4-byte pixels, each a header byte (bit 7 set: one
// pixel repeated; bits 0-6: the pixel count less one) followed by its pixel
// or its count of pixels, blue, green, red, alpha in, expanded into one row as
// red, green, blue, alpha. Whole packets are taken, in order, while the input
// holds kPacketInputBytes from the next header on, the row has at least
// kPacketRowRoom pixels of room left and the next packet fits in that room;
// a packet that does not is left for the caller, as is the rest of the input.
// Returns the pixels written from dest on; *src moves past the packets taken.
// (kPacketInputBytes is the largest packet; the room lets a vector path write
// whole blocks past the end of a short packet, which the packets after it
// then overwrite.)
constexpr size_t kPacketInputBytes = 1 + 128 * 4;
constexpr size_t kPacketRowRoom = 32;

// The pixel count of the packet whose header is at p when it is to be taken
// under that rule, with left pixels of room; 0 when it is not.
inline size_t takenPacketCount(const uint8_t* p, const uint8_t* end, size_t left) {
    if (size_t(end - p) < kPacketInputBytes || left < kPacketRowRoom) return 0;
    const size_t count = (p[0] & 0x7F) + 1;
    return count <= left ? count : 0;
}

inline size_t bgraPacketsToRgba(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room) {
    const uint8_t* p = *src;
    size_t x = 0;
    for (size_t count; (count = takenPacketCount(p, end, room - x)) != 0; x += count) {
        const unsigned header = p[0];
        uint8_t* out = dest + 4 * x;
        if (header & 0x80) {
            uint8_t texel[4];
            bgraToRgba(p + 1, texel, 1);
            for (size_t i = 0; i < count; ++i, out += 4) std::memcpy(out, texel, 4);
            p += 5;
        } else {
            bgraToRgba(p + 1, out, count);
            p += 1 + 4 * count;
        }
    }
    *src = p;
    return x;
}

}  // namespace dusk
