#include "core/internal/Crc32.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DUSK_CRC32_CLMUL 1
#endif

namespace dusk {

namespace {

#ifdef DUSK_CRC32_CLMUL

// Folding: a 128-bit lane of the message, seen as a polynomial over GF(2),
// may be replaced by its product with x^D modulo the CRC polynomial P when it
// moves D bits further on, without changing the CRC. In the bit-reflected
// order of this CRC the constants are (x^(D+32) mod P) and (x^(D-32) mod P),
// reflected and shifted left by one, for the lane's two 64-bit halves.
constexpr uint64_t kFold512Low = 0x154442bd4;   // x^544
constexpr uint64_t kFold512High = 0x1c6e41596;  // x^480
constexpr uint64_t kFold128Low = 0x1751997d0;   // x^160
constexpr uint64_t kFold128High = 0x0ccaa009e;  // x^96

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// length is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse2"))) uint32_t foldedCrc(uint32_t crc, const uint8_t* p, size_t length) {
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    // The register's starting value enters as the first four message bytes.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, by512, load(p));
        x2 = fold(x2, by512, load(p + 16));
        x3 = fold(x3, by512, load(p + 32));
        x4 = fold(x4, by512, load(p + 48));
    }
    x1 = fold(x1, by128, x2);
    x1 = fold(x1, by128, x3);
    x1 = fold(x1, by128, x4);
    for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, by128, load(p));
    // What is left has the message's CRC as the last 16 bytes of a message
    // would, taken from a register of zero.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x1);
    return static_cast<uint32_t>(::crc32(0xFFFFFFFFul, rest, 16));
}

bool haveClmul() {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return have;
}

#endif

}  // namespace

uint32_t crc32Update(uint32_t crc, const uint8_t* data, size_t length) {
#ifdef DUSK_CRC32_CLMUL
    if (length >= 64 && haveClmul()) {
        size_t bulk = length & ~size_t(15);
        crc = foldedCrc(crc, data, bulk);
        data += bulk;
        length -= bulk;
    }
#endif
    while (length > 0) {
        uInt n = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
        crc = static_cast<uint32_t>(::crc32(crc, data, n));
        data += n;
        length -= n;
    }
    return crc;
}

}  // namespace dusk
