// SSE2 kernel of the trailing 8-bit filler: four RGB pixels or sixteen gray
// pixels per step.  Gives exactly the bytes of the plain loop (filler.cpp);
// every load stays inside the input row.
#include "transform/filler.h"

#if LUMORA_FILLER_SSE2

#include <emmintrin.h>

#include <cstddef>

namespace lumora::xform_pixel {

namespace {

// Pixels per block and input bytes per block.
constexpr uint32_t kRgbBlock = 4;   // 12 bytes in (16 loaded), 16 out
constexpr uint32_t kGrayBlock = 16; // 16 bytes in, 32 out

// Four RGB pixels (bytes 0..11 of v) spread to four words with the filler
// in each fourth byte: pixel k moves up by k bytes.
inline __m128i rgb_block(__m128i v, __m128i fill) {
    const __m128i m0 = _mm_setr_epi32(0x00ffffff, 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(0, 0x00ffffff, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0x00ffffff, 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00ffffff);
    __m128i out = _mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1));
    out = _mm_or_si128(out, _mm_and_si128(_mm_slli_si128(v, 2), m2));
    out = _mm_or_si128(out, _mm_and_si128(_mm_slli_si128(v, 3), m3));
    return _mm_or_si128(out, fill);
}

}  // namespace

uint32_t filler8_sse2_pixels(uint32_t width, unsigned channels) {
    if (channels == 3) {
        // Block i loads bytes 3i .. 3i + 15, inside the 3 width bytes while
        // i + 6 <= width (the block's own 4 pixels and 4 bytes beyond).
        if (width < 6) return 0;
        return ((width - 6) / kRgbBlock + 1) * kRgbBlock;
    }
    return width / kGrayBlock * kGrayBlock;
}

void add_trailing_filler8_sse2(const unsigned char *src, unsigned char *dst, uint32_t pixels,
                               unsigned channels, unsigned char filler) {
    if (channels == 3) {
        const __m128i fill = _mm_set1_epi32(static_cast<int>(uint32_t{filler} << 24));
        // Backwards: in place, block i writes bytes 4i onwards, and every
        // byte a lower block loads lies below 3i + 4 <= 4i.
        for (uint32_t i = pixels; i >= kRgbBlock; i -= kRgbBlock) {
            const uint32_t at = i - kRgbBlock;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + size_t{at} * 3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t{at} * 4), rgb_block(v, fill));
        }
        return;
    }
    const __m128i fill = _mm_set1_epi8(static_cast<char>(filler));
    for (uint32_t i = pixels; i >= kGrayBlock; i -= kGrayBlock) {
        const uint32_t at = i - kGrayBlock;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at));
        unsigned char *d = dst + size_t{at} * 2;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), _mm_unpackhi_epi8(v, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, fill));
    }
}

}  // namespace lumora::xform_pixel

#endif
