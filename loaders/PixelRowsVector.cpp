#include "loaders/internal/PixelRowsVector.h"

#include "loaders/internal/PixelRows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define DUSK_ROW_VECTORS 1
#include <immintrin.h>
#else
#define DUSK_ROW_VECTORS 0
#endif

namespace dusk {

namespace {

#if DUSK_ROW_VECTORS
bool askProcessor() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
bool askProcessorWide() {
    __builtin_cpu_init();
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}
#else
bool askProcessor() { return false; }
bool askProcessorWide() { return false; }
#endif

const bool kVectors = askProcessor();
const bool kWideVectors = askProcessorWide();

// The fewest pixels one vector step can take (16 bytes in and out): shorter
// stretches go through the scalar path.
constexpr size_t kShortestBgr = 6;
constexpr size_t kShortestBgra = 4;
// From this many pixels on, the vector paths go 16 pixels a round before the
// steps of 4: below it, a second loop's end would cost more than it saves.
constexpr size_t kLongRow = 64;

}  // namespace

bool pixelRowVectors() { return kVectors; }
bool pixelRowWideVectors() { return kWideVectors; }

#if DUSK_ROW_VECTORS

// Each step takes 16 bytes in and puts 16 out, of which the first 12 (four
// pixels) are done: the other 4 are overwritten by a later step or by the
// scalar end. Long rows go 16 pixels a round, all loads first. The last step
// starts 6 pixels before the end (over pixels done already, whose bytes it
// writes again alike) and the last 2 pixels are done one by one: a short
// stretch (such as a literal packet of a run-length file, where branches cost
// more than the bytes) takes one loop whose end is the only branch that
// depends on its length.
__attribute__((target("ssse3"))) void bgrToRgbVector(const uint8_t* src, uint8_t* dest, size_t count) {
    if (count < 6) {
        bgrToRgb(src, dest, count);
        return;
    }
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const uint8_t* const first = src;
    uint8_t* const out = dest;
    size_t x = 0;
    // The round's last load and store reach 4 bytes past its 16 pixels.
    if (count >= kLongRow) {
        for (; x + 18 <= count; x += 16, src += 48, dest += 48) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 24));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 36));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_shuffle_epi8(a, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 12), _mm_shuffle_epi8(b, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 24), _mm_shuffle_epi8(c, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 36), _mm_shuffle_epi8(d, order));
        }
    }
    for (; x + 6 < count; x += 4, src += 12, dest += 12) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_shuffle_epi8(a, order));
    }
    const size_t last = 3 * (count - 6);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), _mm_shuffle_epi8(a, order));
    bgrToRgb(first + last + 12, out + last + 12, 2);
}

// Four whole pixels a step; the last step ends at the last pixel, over
// pixels done already when the count is not a multiple of 4.
__attribute__((target("ssse3"))) void bgraToRgbaVector(const uint8_t* src, uint8_t* dest, size_t count) {
    if (count < 4) {
        bgraToRgba(src, dest, count);
        return;
    }
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const uint8_t* const first = src;
    uint8_t* const out = dest;
    size_t x = 0;
    if (count >= kLongRow) {
        for (; x + 16 <= count; x += 16, src += 64, dest += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_shuffle_epi8(a, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), _mm_shuffle_epi8(b, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 32), _mm_shuffle_epi8(c, order));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 48), _mm_shuffle_epi8(d, order));
        }
    }
    for (; x + 4 < count; x += 4, src += 16, dest += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_shuffle_epi8(a, order));
    }
    const size_t last = 4 * (count - 4);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last), _mm_shuffle_epi8(a, order));
}

// The packets of a photograph are short (runs of two pixels, literal packets
// of a few dozen, in turns), so each packet is written in blocks of a fixed
// size whatever its count: a run as two stores of four copies of its pixel, a
// literal packet as eight shuffled blocks of four pixels; only longer packets
// take a loop, whose last block ends at the packet's last pixel. The blocks
// past a short packet's end hold whatever followed it in the input: they lie
// within the room, and the packets after it overwrite them.
__attribute__((target("ssse3"))) size_t bgraPacketsToRgbaVector(const uint8_t** src, const uint8_t* end, uint8_t* dest,
                                                                size_t room) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i spread = _mm_setr_epi8(2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3);
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto store = [](uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    const uint8_t* p = *src;
    size_t x = 0;
    for (size_t count; (count = takenPacketCount(p, end, room - x)) != 0; x += count) {
        const unsigned header = p[0];
        // Each header is found from the one before it: asking for the input
        // ahead keeps that chain of loads from waiting on memory.
        _mm_prefetch(reinterpret_cast<const char*>(p) + 4 * kPacketInputBytes, _MM_HINT_T0);
        uint8_t* out = dest + 4 * x;
        if (header & 0x80) {
            int32_t pixel;
            std::memcpy(&pixel, p + 1, 4);
            const __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(pixel), spread);
            store(out, v);
            store(out + 16, v);
            if (count > 8) {
                for (size_t i = 8; i + 4 < count; i += 4) store(out + 4 * i, v);
                store(out + 4 * (count - 4), v);
            }
            p += 5;
        } else {
            const uint8_t* in = p + 1;
#pragma GCC unroll 8
            for (size_t i = 0; i < 8; ++i) store(out + 16 * i, _mm_shuffle_epi8(load(in + 16 * i), order));
            if (count > 32) {
                for (size_t i = 32; i + 4 < count; i += 4)
                    store(out + 4 * i, _mm_shuffle_epi8(load(in + 4 * i), order));
                store(out + 4 * (count - 4), _mm_shuffle_epi8(load(in + 4 * (count - 4)), order));
            }
            p += 1 + 4 * count;
        }
    }
    *src = p;
    return x;
}

// The same with 64-byte blocks and masked stores, which write only the
// pixels a mask names: a literal packet is written as four blocks of sixteen
// pixels whose masks (past the first two blocks), made from its count without
// a branch, end at its last pixel, so that the packets of up to 64 pixels (nearly nine in ten of a
// photograph's) take one path whatever their length, where a loop's end would
// be guessed wrong at every other packet; only longer ones take four blocks
// more. Runs, nearly all of a few pixels and met in turns with the literal
// packets, are written as above.
#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw,bmi2"))) size_t bgraPacketsToRgbaWide(const uint8_t** src, const uint8_t* end,
                                                                              uint8_t* dest, size_t room) {
    const __m128i spread = _mm_setr_epi8(2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3);
    alignas(64) static const uint8_t kOrder[64] = {
        2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
        2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
    const __m512i order = _mm512_load_si512(kOrder);
    auto store = [](uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    const uint8_t* p = *src;
    size_t x = 0;
    for (size_t count; (count = takenPacketCount(p, end, room - x)) != 0; x += count) {
        const unsigned header = p[0];
        _mm_prefetch(reinterpret_cast<const char*>(p) + 4 * kPacketInputBytes, _MM_HINT_T0);
        uint8_t* out = dest + 4 * x;
        if (header & 0x80) {
            int32_t pixel;
            std::memcpy(&pixel, p + 1, 4);
            const __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(pixel), spread);
            store(out, v);
            store(out + 16, v);
            if (count > 8) {
                for (size_t i = 8; i + 4 < count; i += 4) store(out + 4 * i, v);
                store(out + 4 * (count - 4), v);
            }
            p += 5;
            continue;
        }
        // The input holds kPacketInputBytes from the header on, so that each
        // load lies within it whatever the count. The first 32 pixels lie in
        // the room and are stored whole (a plain store costs less than a
        // masked one); the masks take over from there.
        const uint8_t* in = p + 1;
        const uint64_t first = _bzhi_u64(~uint64_t(0), unsigned(count));  // count <= 128: the low 64 pixels
        _mm512_storeu_si512(out, _mm512_shuffle_epi8(_mm512_loadu_si512(in), order));
        _mm512_storeu_si512(out + 64, _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64), order));
#pragma GCC unroll 4
        for (unsigned k = 2; k < 4; ++k) {
            const __mmask16 m = __mmask16(first >> (16 * k));
            _mm512_mask_storeu_epi32(out + 64 * k, m, _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64 * k), order));
        }
        if (count > 64) {
            const uint64_t second = _bzhi_u64(~uint64_t(0), unsigned(count - 64));
#pragma GCC unroll 4
            for (unsigned k = 0; k < 4; ++k) {
                const __mmask16 m = __mmask16(second >> (16 * k));
                _mm512_mask_storeu_epi32(out + 256 + 64 * k, m,
                                         _mm512_shuffle_epi8(_mm512_loadu_si512(in + 256 + 64 * k), order));
            }
        }
        p += 1 + 4 * count;
    }
    *src = p;
    return x;
}
#else
size_t bgraPacketsToRgbaWide(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room) {
    return bgraPacketsToRgbaVector(src, end, dest, room);
}
#endif

#else

void bgrToRgbVector(const uint8_t* src, uint8_t* dest, size_t count) { bgrToRgb(src, dest, count); }
void bgraToRgbaVector(const uint8_t* src, uint8_t* dest, size_t count) { bgraToRgba(src, dest, count); }
size_t bgraPacketsToRgbaVector(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room) {
    return bgraPacketsToRgba(src, end, dest, room);
}
size_t bgraPacketsToRgbaWide(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room) {
    return bgraPacketsToRgba(src, end, dest, room);
}

#endif

void convertBgrRow(const uint8_t* src, uint8_t* dest, size_t count) {
    if (kVectors && count >= kShortestBgr)
        bgrToRgbVector(src, dest, count);
    else
        bgrToRgb(src, dest, count);
}

void convertBgraRow(const uint8_t* src, uint8_t* dest, size_t count) {
    if (kVectors && count >= kShortestBgra)
        bgraToRgbaVector(src, dest, count);
    else
        bgraToRgba(src, dest, count);
}

size_t expandBgraPackets(const uint8_t** src, const uint8_t* end, uint8_t* dest, size_t room) {
    if (kWideVectors) return bgraPacketsToRgbaWide(src, end, dest, room);
    return kVectors ? bgraPacketsToRgbaVector(src, end, dest, room) : bgraPacketsToRgba(src, end, dest, room);
}

}  // namespace dusk
