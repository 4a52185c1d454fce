// SSE2 forms of the encoding filters with their scores, 16 bytes at a
// time.  Every output byte depends only on the raw row and the previous
// row, so a block needs no carry from the one before: the left neighbours
// are a second unaligned load bpp bytes back.  The bytes and sums are
// exactly those of the plain loops in row_filters.cpp.
#include "write/row_filters.h"

#if LUMORA_WRITE_SSE2

#include <emmintrin.h>

namespace lumora::write {
namespace {

inline __m128i load(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// |v| of each byte read as a signed number, summed into two 64-bit lanes.
inline __m128i magnitudes(__m128i v) {
    const __m128i neg = _mm_sub_epi8(_mm_setzero_si128(), v);
    return _mm_sad_epu8(_mm_min_epu8(v, neg), _mm_setzero_si128());
}

// |x| of 16-bit lanes.
inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// The Paeth predictor of 8 pixels' bytes in 16-bit lanes.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i p = _mm_sub_epi16(b, c);  // pa = |b - c|
    const __m128i q = _mm_sub_epi16(a, c);  // pb = |a - c|
    const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(not_b, c), _mm_andnot_si128(not_b, b));
    return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

template <int Type>
inline __m128i predict(const unsigned char *row, const unsigned char *prev, size_t i, size_t bpp) {
    if (Type == 1) return load(row + i - bpp);
    if (Type == 2) return load(prev + i);
    const __m128i a = load(row + i - bpp), b = load(prev + i);
    if (Type == 3) {
        // floor((a + b) / 2): the rounding-up average less the dropped bit.
        const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
        return _mm_sub_epi8(_mm_avg_epu8(a, b), odd);
    }
    const __m128i c = load(prev + i - bpp);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                               _mm_unpacklo_epi8(c, zero));
    const __m128i hi = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                               _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(lo, hi);
}

template <int Type>
size_t span(const unsigned char *row, const unsigned char *prev, unsigned char *out, size_t from,
            size_t to, size_t bpp, uint64_t *sum) {
    __m128i acc = _mm_setzero_si128();
    size_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m128i v = _mm_sub_epi8(load(row + i), predict<Type>(row, prev, i, bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        acc = _mm_add_epi64(acc, magnitudes(v));
    }
    *sum += uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    return i;
}

}  // namespace

size_t filter_span_sse2(int type, const unsigned char *row, const unsigned char *prev,
                        unsigned char *out, size_t from, size_t to, size_t bpp, uint64_t *sum) {
    switch (type) {
    case 1: return span<1>(row, prev, out, from, to, bpp, sum);
    case 2: return span<2>(row, prev, out, from, to, bpp, sum);
    case 3: return span<3>(row, prev, out, from, to, bpp, sum);
    default: return span<4>(row, prev, out, from, to, bpp, sum);
    }
}

}  // namespace lumora::write

#endif
