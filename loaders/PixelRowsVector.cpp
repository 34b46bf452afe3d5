#include "loaders/internal/PixelRowsVector.h"

#include "loaders/internal/PixelRows.h"

#if defined(__x86_64__) || defined(__i386__)
#define DUSK_ROW_VECTORS 1
#include <tmmintrin.h>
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
#else
bool askProcessor() { return false; }
#endif

const bool kVectors = askProcessor();

// The fewest pixels one vector step can take (16 bytes in and out): shorter
// stretches go through the scalar path.
constexpr size_t kShortestBgr = 6;
constexpr size_t kShortestBgra = 4;
// From this many pixels on, the vector paths go 16 pixels a round before the
// steps of 4: below it, a second loop's end would cost more than it saves.
constexpr size_t kLongRow = 64;

}  // namespace

bool pixelRowVectors() { return kVectors; }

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

#else

void bgrToRgbVector(const uint8_t* src, uint8_t* dest, size_t count) { bgrToRgb(src, dest, count); }
void bgraToRgbaVector(const uint8_t* src, uint8_t* dest, size_t count) { bgraToRgba(src, dest, count); }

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

}  // namespace dusk
