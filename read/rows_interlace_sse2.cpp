// SSE2 pass expansion for pixels of 1, 2, 3, 4 and 8 bytes and the repeat
// counts 2, 4 and 8.  Groups of pixels are taken from the right end of the
// row: a group is loaded whole before any of its widened bytes are stored,
// and everything it stores lies at or after its own start, in bytes whose
// source pixels are either in the group or already done.  The few pixels
// left at the start of the row go through the per-pixel copy.
#include "read/rows_internal.h"

#if LUMORA_ROWS_SSE2

#include <emmintrin.h>

namespace lumora::rows {
namespace {

inline void store16(unsigned char *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Interleave units of W bytes of v with themselves (W = 16: v itself).
template <unsigned W>
inline __m128i dup_lo(__m128i v) {
    if constexpr (W == 1) return _mm_unpacklo_epi8(v, v);
    else if constexpr (W == 2) return _mm_unpacklo_epi16(v, v);
    else if constexpr (W == 4) return _mm_unpacklo_epi32(v, v);
    else if constexpr (W == 8) return _mm_unpacklo_epi64(v, v);
    else return v;
}
template <unsigned W>
inline __m128i dup_hi(__m128i v) {
    if constexpr (W == 1) return _mm_unpackhi_epi8(v, v);
    else if constexpr (W == 2) return _mm_unpackhi_epi16(v, v);
    else if constexpr (W == 4) return _mm_unpackhi_epi32(v, v);
    else if constexpr (W == 8) return _mm_unpackhi_epi64(v, v);
    else return v;
}

// Stores the 16 * K bytes of v's W-byte units, each repeated K times.
template <unsigned W, unsigned K>
inline void store_repeated(unsigned char *dst, __m128i v) {
    if constexpr (K == 1) {
        store16(dst, v);
    } else {
        constexpr unsigned NextW = W < 16 ? 2 * W : 16;
        store_repeated<NextW, K / 2>(dst, dup_lo<W>(v));
        store_repeated<NextW, K / 2>(dst + 8 * K, dup_hi<W>(v));
    }
}

template <unsigned B, unsigned K>
void expand_pow2(unsigned char *row, uint32_t width) {
    constexpr unsigned P = 16 / B;
    size_t j = width;
    for (; j >= P; j -= P) {
        const size_t first = j - P;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first * B));
        store_repeated<B, K>(row + first * B * K, v);
    }
    for (; j-- > 0;) {
        unsigned char pixel[B];
        std::memcpy(pixel, row + j * B, B);
        for (unsigned r = 0; r < K; ++r) std::memcpy(row + (j * K + r) * B, pixel, B);
    }
}

// 3-byte pixels: each pixel is spread across a register by shifted ORs,
// giving its repeating 3-byte pattern, and the pattern's first 3K bytes are
// stored.  A 16-byte load covers five pixels (its last byte is ignored; it
// lies inside the widened row).  Within a group the pixels are stored left
// to right with whole-register stores whose excess bytes the next pixel
// overwrites; only the group's last pixel is stored to the exact length,
// so nothing right of the group is touched.
template <unsigned K, bool Exact>
inline void store_pattern3(unsigned char *dst, __m128i t) {
    t = _mm_or_si128(t, _mm_slli_si128(t, 3));  // 6 bytes of pattern
    if constexpr (K == 2) {
        if constexpr (Exact) {
            unsigned long long six = static_cast<unsigned long long>(_mm_cvtsi128_si64(t));
            std::memcpy(dst, &six, 6);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), t);
        }
        return;
    }
    t = _mm_or_si128(t, _mm_slli_si128(t, 6));  // 12 bytes
    if constexpr (K == 4) {
        if constexpr (Exact) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), t);
            int hi = _mm_cvtsi128_si32(_mm_srli_si128(t, 8));
            std::memcpy(dst + 8, &hi, 4);
        } else {
            store16(dst, t);
        }
        return;
    }
    t = _mm_or_si128(t, _mm_slli_si128(t, 12));  // 16 bytes: pattern bytes 0..15
    store16(dst, t);
    // Pattern bytes 16..23 repeat bytes 1..8 (16 is 1 past a multiple of 3).
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 16), _mm_srli_si128(t, 1));
}

template <unsigned K, unsigned I>
inline void expand3_group(unsigned char *dst, __m128i v, __m128i low3) {
    if constexpr (I < 5) {
        store_pattern3<K, I == 4>(dst + I * 3 * K, _mm_and_si128(_mm_srli_si128(v, I * 3), low3));
        expand3_group<K, I + 1>(dst, v, low3);
    }
}

template <unsigned K>
void expand3(unsigned char *row, uint32_t width) {
    const __m128i low3 = _mm_set_epi32(0, 0, 0, 0x00ffffff);
    size_t j = width;
    for (; j >= 5; j -= 5) {
        const size_t first = j - 5;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + first * 3));
        expand3_group<K, 0>(row + first * 3 * K, v, low3);
    }
    for (; j-- > 0;) {
        unsigned char pixel[3];
        std::memcpy(pixel, row + j * 3, 3);
        for (unsigned r = 0; r < K; ++r) std::memcpy(row + (j * K + r) * 3, pixel, 3);
    }
}

template <unsigned B>
bool expand_size(unsigned char *row, uint32_t width, unsigned repeat) {
    switch (repeat) {
    case 2: if constexpr (B == 3) expand3<2>(row, width); else expand_pow2<B, 2>(row, width); return true;
    case 4: if constexpr (B == 3) expand3<4>(row, width); else expand_pow2<B, 4>(row, width); return true;
    case 8: if constexpr (B == 3) expand3<8>(row, width); else expand_pow2<B, 8>(row, width); return true;
    default: return false;
    }
}

}  // namespace

bool expand_pass_sse2(unsigned char *row, uint32_t width, unsigned bpp, unsigned repeat) {
    switch (bpp) {
    case 1: return expand_size<1>(row, width, repeat);
    case 2: return expand_size<2>(row, width, repeat);
    case 3: return expand_size<3>(row, width, repeat);
    case 4: return expand_size<4>(row, width, repeat);
    case 8: return expand_size<8>(row, width, repeat);
    default: return false;
    }
}

}  // namespace lumora::rows

#endif
