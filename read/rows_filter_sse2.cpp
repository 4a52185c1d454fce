// SSE2 reconstruction of the Up, Sub, Average and Paeth filters.  Every
// kernel reads and writes only the n bytes of the row (16-byte loads run
// only while 16 bytes remain) and gives exactly the bytes of the scalar
// definitions; the few bytes past the last full block go through the same
// per-pixel step or a byte loop.
#include "read/rows_internal.h"

#if LUMORA_ROWS_SSE2

#include <emmintrin.h>

#include <utility>

namespace lumora::rows {
namespace {

inline __m128i load16(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store16(unsigned char *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Exactly B bytes (B <= 8) to and from the low lanes of a register.
template <unsigned B>
inline __m128i load_px(const unsigned char *p) {
    if constexpr (B == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    } else if constexpr (B == 4) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    } else {
        unsigned long long v = 0;
        std::memcpy(&v, p, B);
        return _mm_cvtsi64_si128(static_cast<long long>(v));
    }
}
template <unsigned B>
inline void store_px(unsigned char *p, __m128i v) {
    if constexpr (B == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    } else if constexpr (B == 4) {
        int x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    } else {
        unsigned long long x = static_cast<unsigned long long>(_mm_cvtsi128_si64(v));
        std::memcpy(p, &x, B);
    }
}

// The low `L` bytes of v, for the 12-byte blocks of 3- and 6-byte pixels.
template <unsigned L>
inline void store_block(unsigned char *p, __m128i v) {
    if constexpr (L == 16) {
        store16(p, v);
    } else {
        static_assert(L == 12, "blocks are 12 or 16 bytes");
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        int hi = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        std::memcpy(p + 8, &hi, 4);
    }
}

// A block holds whole pixels: 16 bytes when the size divides 16, else 12.
template <unsigned B>
constexpr unsigned kBlock = 16 % B == 0 ? 16 : 12;

// ---- Sub -----------------------------------------------------------------
// Sub is a running sum per byte position of a pixel, so a block is done by
// a prefix sum within the register (shifts by B, 2B, 4B ...), plus the
// broadcast last pixel of the previous block.  That carry advances by one
// add per block, computed from the input alone.

template <unsigned B, unsigned S>
inline __m128i prefix_sum(__m128i x) {
    if constexpr (S >= kBlock<B>) {
        return x;
    } else {
        return prefix_sum<B, 2 * S>(_mm_add_epi8(x, _mm_slli_si128(x, S)));
    }
}

template <unsigned B, unsigned S>
inline __m128i spread(__m128i x) {
    if constexpr (S >= kBlock<B>) {
        return x;
    } else {
        return spread<B, 2 * S>(_mm_or_si128(x, _mm_slli_si128(x, S)));
    }
}

// The block's last pixel copied into every pixel slot of a block.
template <unsigned B>
inline __m128i broadcast_last(__m128i s) {
    constexpr unsigned L = kBlock<B>;
    __m128i t = _mm_srli_si128(s, L - B);
    if constexpr (L != 16) {
        const __m128i low = _mm_set_epi64x(0, (1ll << (8 * B)) - 1);
        t = _mm_and_si128(t, low);
    }
    return spread<B, B>(t);
}

template <unsigned B>
void sub_kernel(unsigned char *row, size_t n) {
    constexpr unsigned L = kBlock<B>;
    __m128i carry = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += L) {
        __m128i s = prefix_sum<B, B>(load16(row + i));
        store_block<L>(row + i, _mm_add_epi8(s, carry));
        carry = _mm_add_epi8(carry, broadcast_last<B>(s));
    }
    for (size_t j = i < B ? B : i; j < n; ++j)
        row[j] = static_cast<unsigned char>(row[j] + row[j - B]);
}

// ---- Average -------------------------------------------------------------
// floor((a + b) / 2) equals ~pavgb(~a, ~b).  Carrying the complement A = ~a
// of the left pixel, each pixel costs one pavgb and one subtract on the
// dependency chain: A' = pavgb(A, ~b) - x, and the stored byte is ~A'.

template <unsigned B>
inline __m128i avg_step(__m128i A, __m128i nb, __m128i x) {
    return _mm_sub_epi8(_mm_avg_epu8(A, nb), x);
}

// Low B bytes set, for gathering the pixels of a 12-byte block.
template <unsigned B>
inline __m128i low_bytes() {
    constexpr unsigned long long bits = B >= 8 ? ~0ull : (1ull << (8 * (B % 8))) - 1;
    return _mm_set_epi64x(0, static_cast<long long>(bits));
}

// Writes pixel K of a block: directly when the pixel is 4 or 8 bytes, else
// into `out`, which is stored whole (12 bytes) once the block is done.
template <unsigned B, size_t K>
inline void put_pixel(unsigned char *row, __m128i &out, __m128i px_low) {
    if constexpr (kBlock<B> == 16) {
        store_px<B>(row + K * B, px_low);
    } else {
        out = _mm_or_si128(out, _mm_slli_si128(px_low, K * B));
    }
}

template <unsigned B, size_t... K>
inline __m128i avg_block(unsigned char *row, __m128i A, __m128i x, __m128i nb,
                         std::index_sequence<K...>) {
    const __m128i low = kBlock<B> == 16 ? _mm_set1_epi8(-1) : low_bytes<B>();
    __m128i out = _mm_setzero_si128();
    ((A = avg_step<B>(A, _mm_srli_si128(nb, K * B), _mm_srli_si128(x, K * B)),
      put_pixel<B, K>(row, out, _mm_andnot_si128(A, low))),
     ...);
    if constexpr (kBlock<B> != 16) store_block<kBlock<B>>(row, out);
    return A;
}

template <unsigned B>
void avg_kernel(unsigned char *row, const unsigned char *prev, size_t n) {
    constexpr unsigned L = kBlock<B>;
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i A = ones;  // complement of the (absent) pixel left of the row
    size_t i = 0;
    for (; i + 16 <= n; i += L) {
        __m128i x = load16(row + i);
        __m128i nb = _mm_xor_si128(load16(prev + i), ones);
        A = avg_block<B>(row + i, A, x, nb, std::make_index_sequence<L / B>{});
    }
    for (; i + B <= n; i += B) {
        A = avg_step<B>(A, _mm_xor_si128(load_px<B>(prev + i), ones), load_px<B>(row + i));
        store_px<B>(row + i, _mm_xor_si128(A, ones));
    }
    for (; i < n; ++i) {
        unsigned left = i >= B ? row[i - B] : 0;
        row[i] = static_cast<unsigned char>(row[i] + ((prev[i] + left) >> 1));
    }
}

// ---- Paeth ---------------------------------------------------------------
// One pixel at a time in 16-bit lanes, branch-free: the predictor is chosen
// with compare masks in the standard's tie order.  The pixel's data (above
// and upper-left bytes, the filtered bytes) gives most of the work before
// the left pixel is known; what depends on the left pixel is kept short,
// since that chain runs once per pixel and sets the speed.

struct PaethState {
    __m128i a;  // reconstructed left pixel, 16-bit lanes
    __m128i c;  // upper-left pixel (the previous pixel's b)
};

inline void paeth_step(PaethState &s, __m128i b, __m128i x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = s.a, c = s.c;
    // Free of a: pa = |b - c|, r = b - 2c (so that pc = |a + r|), and the
    // two candidate results x + b and x + c.  Bytes add without carries
    // into the high halves of the lanes, which stay zero.
    const __m128i p = _mm_sub_epi16(b, c);
    const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(c, b));
    const __m128i r = _mm_sub_epi16(p, c);
    const __m128i nr = _mm_sub_epi16(zero, r);
    const __m128i xb = _mm_add_epi8(x, b);
    const __m128i bc = _mm_xor_si128(xb, _mm_add_epi8(x, c));
    // pb = |a - c| and pc = |a + r|, each as the larger of a value and its
    // negation, both formed from a in one step.
    const __m128i pb = _mm_max_epi16(_mm_sub_epi16(a, c), _mm_sub_epi16(c, a));
    const __m128i pc = _mm_max_epi16(_mm_add_epi16(a, r), _mm_sub_epi16(nr, a));
    const __m128i xa = _mm_add_epi8(x, a);
    // c beats b only when strictly closer; a loses only to a strictly closer one.
    const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    // xa ^ d is x + b or x + c; masked by not_a it replaces x + a.
    const __m128i d = _mm_xor_si128(_mm_xor_si128(xa, xb), _mm_and_si128(bc, take_c));
    s.a = _mm_xor_si128(xa, _mm_and_si128(d, not_a));
    s.c = b;
}

template <unsigned B, size_t... K>
inline void paeth_block(unsigned char *row, PaethState &s, __m128i x, __m128i b,
                        std::index_sequence<K...>) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = kBlock<B> == 16 ? _mm_set1_epi8(-1) : low_bytes<B>();
    __m128i out = _mm_setzero_si128();
    ((paeth_step(s, _mm_unpacklo_epi8(_mm_srli_si128(b, K * B), zero),
                 _mm_unpacklo_epi8(_mm_srli_si128(x, K * B), zero)),
      put_pixel<B, K>(row, out, _mm_and_si128(_mm_packus_epi16(s.a, s.a), low))),
     ...);
    if constexpr (kBlock<B> != 16) store_block<kBlock<B>>(row, out);
}

template <unsigned B>
void paeth_kernel(unsigned char *row, const unsigned char *prev, size_t n) {
    constexpr unsigned L = kBlock<B>;
    const __m128i zero = _mm_setzero_si128();
    // With a = c = 0 the predictor is b, which is the rule for the first pixel.
    PaethState s{zero, zero};
    size_t i = 0;
    for (; i + 16 <= n; i += L)
        paeth_block<B>(row + i, s, load16(row + i), load16(prev + i),
                       std::make_index_sequence<L / B>{});
    for (; i + B <= n; i += B) {
        paeth_step(s, _mm_unpacklo_epi8(load_px<B>(prev + i), zero),
                   _mm_unpacklo_epi8(load_px<B>(row + i), zero));
        store_px<B>(row + i, _mm_packus_epi16(s.a, s.a));
    }
    for (; i < n; ++i) {
        // A partial last pixel: only a row length that is not a whole number
        // of pixels gets here.
        int a = i >= B ? row[i - B] : 0, b = prev[i], c = i >= B ? prev[i - B] : 0;
        int p = b - c, q = a - c;
        int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
        int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<unsigned char>(row[i] + pred);
    }
}

}  // namespace

void unfilter_up_sse2(unsigned char *row, const unsigned char *prev, size_t n) {
    // Bytes up to a 16-byte boundary of the row first: aligned stores are
    // much cheaper than stores that straddle cache lines.
    size_t head = (16u - (reinterpret_cast<uintptr_t>(row) & 15u)) & 15u;
    if (head > n) head = n;
    size_t i = 0;
    for (; i < head; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
    auto at = [row](size_t k) { return reinterpret_cast<__m128i *>(row + k); };
    for (; i + 64 <= n; i += 64) {
        __m128i r0 = _mm_add_epi8(_mm_load_si128(at(i)), load16(prev + i));
        __m128i r1 = _mm_add_epi8(_mm_load_si128(at(i + 16)), load16(prev + i + 16));
        __m128i r2 = _mm_add_epi8(_mm_load_si128(at(i + 32)), load16(prev + i + 32));
        __m128i r3 = _mm_add_epi8(_mm_load_si128(at(i + 48)), load16(prev + i + 48));
        _mm_store_si128(at(i), r0);
        _mm_store_si128(at(i + 16), r1);
        _mm_store_si128(at(i + 32), r2);
        _mm_store_si128(at(i + 48), r3);
    }
    for (; i + 16 <= n; i += 16)
        _mm_store_si128(at(i), _mm_add_epi8(_mm_load_si128(at(i)), load16(prev + i)));
    for (; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
}

bool unfilter_sub_sse2(unsigned char *row, size_t n, unsigned bpp) {
    switch (bpp) {
    case 1: sub_kernel<1>(row, n); return true;
    case 2: sub_kernel<2>(row, n); return true;
    case 3: sub_kernel<3>(row, n); return true;
    case 4: sub_kernel<4>(row, n); return true;
    case 6: sub_kernel<6>(row, n); return true;
    case 8: sub_kernel<8>(row, n); return true;
    default: return false;
    }
}

bool unfilter_avg_sse2(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
    switch (bpp) {
    case 3: avg_kernel<3>(row, prev, n); return true;
    case 4: avg_kernel<4>(row, prev, n); return true;
    case 6: avg_kernel<6>(row, prev, n); return true;
    case 8: avg_kernel<8>(row, prev, n); return true;
    default: return false;
    }
}

bool unfilter_paeth_sse2(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
    switch (bpp) {
    case 3: paeth_kernel<3>(row, prev, n); return true;
    case 4: paeth_kernel<4>(row, prev, n); return true;
    case 6: paeth_kernel<6>(row, prev, n); return true;
    case 8: paeth_kernel<8>(row, prev, n); return true;
    default: return false;
    }
}

}  // namespace lumora::rows

#endif
