// AVX2 forms of the encoding filters with their scores, 32 bytes at a
// time, compiled for AVX2 function by function and called only where the
// processor has it (row_filters.cpp asks once).  The same scheme as the
// SSE2 kernels: every output byte depends only on the raw and the previous
// row, so the left neighbours are a second unaligned load bpp bytes back;
// the Paeth predictor widens to 16 bits within each 128-bit lane, and the
// pack after it restores the lanes' byte order.  The bytes and sums are
// exactly those of the plain loops.
#include "write/row_filters.h"

#if LUMORA_WRITE_AVX2

#include <immintrin.h>

#define LUMORA_AVX2 __attribute__((target("avx2")))

namespace lumora::write {
namespace {

LUMORA_AVX2 inline __m256i load(const unsigned char *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// |v| of each byte read as a signed number, summed into four 64-bit lanes.
LUMORA_AVX2 inline __m256i magnitudes(__m256i v) {
    const __m256i neg = _mm256_sub_epi8(_mm256_setzero_si256(), v);
    return _mm256_sad_epu8(_mm256_min_epu8(v, neg), _mm256_setzero_si256());
}

// The Paeth predictor of 16 bytes in 16-bit lanes.
LUMORA_AVX2 inline __m256i paeth16(__m256i a, __m256i b, __m256i c) {
    const __m256i p = _mm256_sub_epi16(b, c);  // pa = |b - c|
    const __m256i q = _mm256_sub_epi16(a, c);  // pb = |a - c|
    const __m256i pa = _mm256_abs_epi16(p), pb = _mm256_abs_epi16(q);
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(p, q));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

template <int Type>
LUMORA_AVX2 inline __m256i predict(const unsigned char *row, const unsigned char *prev, size_t i,
                                   size_t bpp) {
    if (Type == 1) return load(row + i - bpp);
    if (Type == 2) return load(prev + i);
    const __m256i a = load(row + i - bpp), b = load(prev + i);
    if (Type == 3) {
        // floor((a + b) / 2): the rounding-up average less the dropped bit.
        const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
        return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
    }
    const __m256i c = load(prev + i - bpp);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = paeth16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                               _mm256_unpacklo_epi8(c, zero));
    const __m256i hi = paeth16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                               _mm256_unpackhi_epi8(c, zero));
    return _mm256_packus_epi16(lo, hi);
}

template <int Type>
LUMORA_AVX2 size_t span(const unsigned char *row, const unsigned char *prev, unsigned char *out,
                        size_t from, size_t to, size_t bpp, uint64_t *sum) {
    __m256i acc = _mm256_setzero_si256();
    size_t i = from;
    for (; i + 32 <= to; i += 32) {
        const __m256i v = _mm256_sub_epi8(load(row + i), predict<Type>(row, prev, i, bpp));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
        acc = _mm256_add_epi64(acc, magnitudes(v));
    }
    const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    *sum += uint64_t(_mm_cvtsi128_si64(two)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(two, two)));
    return i;
}

}  // namespace

LUMORA_AVX2 size_t filter_span_avx2(int type, const unsigned char *row, const unsigned char *prev,
                                    unsigned char *out, size_t from, size_t to, size_t bpp,
                                    uint64_t *sum) {
    switch (type) {
    case 1: return span<1>(row, prev, out, from, to, bpp, sum);
    case 2: return span<2>(row, prev, out, from, to, bpp, sum);
    case 3: return span<3>(row, prev, out, from, to, bpp, sum);
    default: return span<4>(row, prev, out, from, to, bpp, sum);
    }
}

bool have_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

}  // namespace lumora::write

#endif
