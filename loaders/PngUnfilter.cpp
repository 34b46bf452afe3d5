#include "loaders/internal/PngUnfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define DUSK_UNFILTER_VECTORS 1
#include <immintrin.h>
#else
#define DUSK_UNFILTER_VECTORS 0
#endif

namespace dusk {

namespace {

// `in` is a row's filtered bytes (after its filter type byte), `prior` the
// previous row as unfiltered, `out` the row. B is the bytes per pixel; the
// pixel to the left of the first one counts as zeros.

// ---- The scalar path -------------------------------------------------------

// The byte to the left (a) and the one above it (c) are carried in registers
// from pixel to pixel: through memory every byte would wait on the store of
// the one B bytes before it.

template <int B>
void subScalar(uint8_t* out, const uint8_t* in, size_t length) {
    uint8_t a[B] = {};
    for (size_t i = 0; i < length; i += B)
        for (int k = 0; k < B; ++k) out[i + k] = a[k] = uint8_t(in[i + k] + a[k]);
}

void upScalar(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(in[i] + prior[i]);
}

template <int B>
void averageScalar(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    unsigned a[B] = {};
    for (size_t i = 0; i < length; i += B)
        for (int k = 0; k < B; ++k) out[i + k] = uint8_t(a[k] = uint8_t(in[i + k] + ((a[k] + prior[i + k]) >> 1)));
}

inline int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);          // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);          // |p - b|
    const int pc = std::abs(a + b - 2 * c);  // |p - c|
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

template <int B>
void paethScalar(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    int a[B] = {}, c[B] = {};
    for (size_t i = 0; i < length; i += B)
        for (int k = 0; k < B; ++k) {
            const int b = prior[i + k];
            out[i + k] = uint8_t(a[k] = uint8_t(in[i + k] + paeth(a[k], b, c[k])));
            c[k] = b;
        }
}

template <int B>
void unfilterScalar(int type, uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    switch (type) {
        case 0: std::memcpy(out, in, length); break;
        case 1: subScalar<B>(out, in, length); break;
        case 2: upScalar(out, in, prior, length); break;
        case 3: averageScalar<B>(out, in, prior, length); break;
        default: paethScalar<B>(out, in, prior, length); break;
    }
}

// ---- The vector paths ------------------------------------------------------

#if DUSK_UNFILTER_VECTORS

// One pixel's B bytes in the low bytes of a register, the others zero, and
// back: exactly B bytes are read and written, so that the last pixel of a row
// reaches neither the next row nor past the end of a block.
template <int B>
inline __m128i loadPixel(const uint8_t* p) {
    if constexpr (B == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(int(v));
    } else if constexpr (B == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        uint64_t v = 0;
        std::memcpy(&v, p, B);
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
    }
}

template <int B>
inline void storePixel(uint8_t* p, __m128i pixel) {
    if constexpr (B == 4) {
        const uint32_t v = uint32_t(_mm_cvtsi128_si32(pixel));
        std::memcpy(p, &v, 4);
    } else if constexpr (B == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pixel);
    } else {
        uint64_t v;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&v), pixel);
        std::memcpy(p, &v, B);
    }
}

// A three-byte pixel read as four bytes (the fourth lane is the next
// pixel's, and lanes never mix), except for the row's last pixel, whose
// fourth byte lies past the row: the exact loads and stores above cost more
// than the arithmetic.
template <int B>
struct Pixels {
    static constexpr int kWide = B == 3 ? 4 : B == 6 ? 8 : B;
    // Where the wide loads and stores must stop: the last pixel's start when
    // they are wider than a pixel.
    static size_t wideEnd(size_t length) {
        if (kWide == B) return length;
        return length > size_t(B) ? length - B : 0;
    }
};

// A whole pixel at a time, the left pixel kept in a register.
template <int B>
void subVector(uint8_t* out, const uint8_t* in, size_t length) {
    constexpr int W = Pixels<B>::kWide;
    __m128i a = _mm_setzero_si128();
    size_t i = 0;
    for (const size_t end = Pixels<B>::wideEnd(length); i < end; i += B) {
        a = _mm_add_epi8(loadPixel<W>(in + i), a);
        storePixel<W>(out + i, a);
    }
    for (; i < length; i += B) {
        a = _mm_add_epi8(loadPixel<B>(in + i), a);
        storePixel<B>(out + i, a);
    }
}

void upVector(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
    }
    upScalar(out + i, in + i, prior + i, length - i);
}

// The floor of (a + b) / 2 is pavgb's rounded-up mean less the low bit of
// a ^ b.
inline __m128i averageStep(__m128i left, __m128i above, __m128i x) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
    return _mm_add_epi8(x, mean);
}

template <int B>
void averageVector(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    constexpr int W = Pixels<B>::kWide;
    __m128i a = _mm_setzero_si128();
    size_t i = 0;
    for (const size_t end = Pixels<B>::wideEnd(length); i < end; i += B) {
        a = averageStep(a, loadPixel<W>(prior + i), loadPixel<W>(in + i));
        storePixel<W>(out + i, a);
    }
    for (; i < length; i += B) {
        a = averageStep(a, loadPixel<B>(prior + i), loadPixel<B>(in + i));
        storePixel<B>(out + i, a);
    }
}

inline __m128i absSse2(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// What a Paeth step needs of a pixel before its left neighbour is known, in
// 16-bit lanes: x plus each of b (above) and c (above left) reduced to a
// byte, b - c and pa = |b - c|. Only a - c, pb = |a - c|, pc = |a + b - 2c|,
// x + a and the choice then wait on the left pixel.
struct PaethAbove {
    __m128i b, c, bc, pa, xb, xc, x;
};

inline PaethAbove paethAbove(__m128i x, __m128i b, __m128i c) {
    const __m128i low = _mm_set1_epi16(0xff);
    const __m128i bc = _mm_sub_epi16(b, c);
    return {b, c, bc, absSse2(bc), _mm_and_si128(_mm_add_epi16(x, b), low), _mm_and_si128(_mm_add_epi16(x, c), low), x};
}

// The unfiltered pixel: x + a where pa is the least, else x + b where pb is
// no more than pc, else x + c (as the scalar paeth()).
inline __m128i paethChoose(const PaethAbove& p, __m128i a, __m128i pb, __m128i pc) {
    const __m128i xa = _mm_and_si128(_mm_add_epi16(p.x, a), _mm_set1_epi16(0xff));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i notA = _mm_cmpgt_epi16(p.pa, _mm_min_epi16(pb, pc));
    const __m128i bOrC = _mm_or_si128(_mm_andnot_si128(useC, p.xb), _mm_and_si128(useC, p.xc));
    return _mm_or_si128(_mm_andnot_si128(notA, xa), _mm_and_si128(notA, bOrC));
}

inline __m128i paethStepSse2(const PaethAbove& p, __m128i a) {
    const __m128i ac = _mm_sub_epi16(a, p.c);
    return paethChoose(p, a, absSse2(ac), absSse2(_mm_add_epi16(p.bc, ac)));
}

// SSSE3 has the absolute value in one instruction in place of two, twice on
// the chain from one pixel to the next.
__attribute__((target("ssse3"))) inline __m128i paethStepSsse3(const PaethAbove& p, __m128i a) {
    const __m128i ac = _mm_sub_epi16(a, p.c);
    return paethChoose(p, a, _mm_abs_epi16(ac), _mm_abs_epi16(_mm_add_epi16(p.bc, ac)));
}

// One pixel a step, its channels in 16-bit lanes; the left pixel (a) is the
// only thing carried from step to step.
template <int W>
inline PaethAbove paethPixel(const uint8_t* in, const uint8_t* prior, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    return paethAbove(_mm_unpacklo_epi8(loadPixel<W>(in), zero), _mm_unpacklo_epi8(loadPixel<W>(prior), zero), c);
}

template <int B>
void paethSse2(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    constexpr int W = Pixels<B>::kWide;
    __m128i a = _mm_setzero_si128(), c = a;
    size_t i = 0;
    for (const size_t end = Pixels<B>::wideEnd(length); i < end; i += B) {
        const PaethAbove p = paethPixel<W>(in + i, prior + i, c);
        c = p.b;
        a = paethStepSse2(p, a);
        storePixel<W>(out + i, _mm_packus_epi16(a, a));
    }
    for (; i < length; i += B) {
        const PaethAbove p = paethPixel<B>(in + i, prior + i, c);
        c = p.b;
        a = paethStepSse2(p, a);
        storePixel<B>(out + i, _mm_packus_epi16(a, a));
    }
}

template <int B>
__attribute__((target("ssse3"))) void paethSsse3(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    constexpr int W = Pixels<B>::kWide;
    __m128i a = _mm_setzero_si128(), c = a;
    size_t i = 0;
    for (const size_t end = Pixels<B>::wideEnd(length); i < end; i += B) {
        const PaethAbove p = paethPixel<W>(in + i, prior + i, c);
        c = p.b;
        a = paethStepSsse3(p, a);
        storePixel<W>(out + i, _mm_packus_epi16(a, a));
    }
    for (; i < length; i += B) {
        const PaethAbove p = paethPixel<B>(in + i, prior + i, c);
        c = p.b;
        a = paethStepSsse3(p, a);
        storePixel<B>(out + i, _mm_packus_epi16(a, a));
    }
}

template <int B>
void unfilterVector(bool ssse3, int type, uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
    switch (type) {
        case 0: std::memcpy(out, in, length); break;
        case 1: subVector<B>(out, in, length); break;
        case 2: upVector(out, in, prior, length); break;
        case 3: averageVector<B>(out, in, prior, length); break;
        default:
            if (ssse3)
                paethSsse3<B>(out, in, prior, length);
            else
                paethSse2<B>(out, in, prior, length);
            break;
    }
}

UnfilterPath askProcessor() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) return UnfilterPath::Ssse3;
    if (__builtin_cpu_supports("sse2")) return UnfilterPath::Sse2;
    return UnfilterPath::Scalar;
}

#else

UnfilterPath askProcessor() { return UnfilterPath::Scalar; }

#endif

template <int B>
void unfilterWith(UnfilterPath path, int type, uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t length) {
#if DUSK_UNFILTER_VECTORS
    if (path != UnfilterPath::Scalar) {
        unfilterVector<B>(path == UnfilterPath::Ssse3, type, out, in, prior, length);
        return;
    }
#else
    (void)path;
#endif
    unfilterScalar<B>(type, out, in, prior, length);
}

}  // namespace

UnfilterPath unfilterPath() {
    static const UnfilterPath path = askProcessor();
    return path;
}

bool unfilterRowWith(UnfilterPath path, uint8_t* out, const uint8_t* filtered, const uint8_t* prior, size_t length,
                     int bytesPerPixel) {
    const int type = filtered[0];
    if (type > 4) return false;
    const uint8_t* in = filtered + 1;
    switch (bytesPerPixel) {
        case 1: unfilterWith<1>(path, type, out, in, prior, length); return true;
        case 2: unfilterWith<2>(path, type, out, in, prior, length); return true;
        case 3: unfilterWith<3>(path, type, out, in, prior, length); return true;
        case 4: unfilterWith<4>(path, type, out, in, prior, length); return true;
        case 6: unfilterWith<6>(path, type, out, in, prior, length); return true;
        case 8: unfilterWith<8>(path, type, out, in, prior, length); return true;
        default: return false;
    }
}

bool unfilterRow(uint8_t* out, const uint8_t* filtered, const uint8_t* prior, size_t length, int bytesPerPixel) {
    return unfilterRowWith(unfilterPath(), out, filtered, prior, length, bytesPerPixel);
}

}  // namespace dusk
