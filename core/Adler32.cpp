#include "core/internal/Adler32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DUSK_ADLER32_SSSE3 1
#endif

namespace dusk {

namespace {

constexpr uint32_t kBase = 65521;  // the largest prime below 2^16
// Bytes per reduction: the vector sums stay well inside 32 bits, since each
// 32-bit lane gathers at most a few hundred thousand times 255.
constexpr size_t kChunk = 5536;  // a multiple of 32

#ifdef DUSK_ADLER32_SSSE3

// Over a block of 32 bytes x0..x31, a = sum of the x, and b grows by
// 32 a (the a of the blocks before) plus sum (32 - i) xi. The byte sums come
// from psadbw, the weighted ones from pmaddubsw and pmaddwd; a's growth is
// gathered per block and multiplied by 32 once per chunk.
__attribute__((target("ssse3"))) uint32_t vectorAdler(uint32_t adler, const uint8_t* p, size_t length) {
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    const __m128i weightsHigh = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weightsLow = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    while (length >= 32) {
        size_t n = length < kChunk ? length & ~size_t(31) : kChunk;
        length -= n;
        b += a * n;
        __m128i sums = zero, sumsBefore = zero, weighted = zero;
        for (; n > 0; n -= 32, p += 32) {
            const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(x0, zero), _mm_sad_epu8(x1, zero)));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(x0, weightsHigh), ones));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(x1, weightsLow), ones));
        }
        alignas(16) uint32_t s[4], before[4], w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(before), sumsBefore);
        _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
        a += uint64_t(s[0]) + s[1] + s[2] + s[3];
        b += 32 * (uint64_t(before[0]) + before[1] + before[2] + before[3]) + uint64_t(w[0]) + w[1] + w[2] + w[3];
        a %= kBase;
        b %= kBase;
    }
    for (; length > 0; --length) {
        a += *p++;
        b += a;
    }
    return uint32_t((b % kBase) << 16 | (a % kBase));
}

bool haveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

#endif

}  // namespace

uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t length) {
#ifdef DUSK_ADLER32_SSSE3
    if (haveSsse3()) return vectorAdler(adler, data, length);
#endif
    while (length > 0) {
        uInt n = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
        adler = static_cast<uint32_t>(::adler32(adler, data, n));
        data += n;
        length -= n;
    }
    return adler;
}

}  // namespace dusk
