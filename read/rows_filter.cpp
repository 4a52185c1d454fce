// Row filter reconstruction: the dispatcher png_read_filter_row and the
// generic (scalar) loops, specialised per pixel size.
#include "read/rows_internal.h"

namespace lumora::rows {
namespace {

// Paeth predictor with the standard's tie order (left, above, upper left),
// written so that compilers emit conditional moves rather than branches.
inline unsigned paeth_predict(unsigned a, unsigned b, unsigned c) {
    // Here p is b - c and q is a - c, so pa, pb and pc are the distances of a, b and c from the
    // estimate a + b - c, found without forming it. With a = 10, b = 20, c = 12: p = 8 and q = -2
    // give pa = 8, pb = 2, pc = 6, and b is returned.
    int p = static_cast<int>(b) - static_cast<int>(c);
    int q = static_cast<int>(a) - static_cast<int>(c);
    int pa = p < 0 ? -p : p;
    int pb = q < 0 ? -q : q;
    int pc = p + q < 0 ? -(p + q) : p + q;
    unsigned bc = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bc;
}

// B is the pixel size in bytes; 0 selects the run-time size `bpp`.  With a
// fixed B the inner loops unroll and the left pixel stays in registers.
template <unsigned B>
void sub_t(unsigned char *row, size_t n, unsigned bpp) {
    const size_t step = B != 0 ? B : bpp;
    // The first pixel has no left neighbour and stays as it is. The loop must run forward, since
    // row[i - step] has to be reconstructed already.
    for (size_t i = step; i < n; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - step]);
}

template <>
void sub_t<1>(unsigned char *row, size_t n, unsigned) {
    // The seed below reads row[0], which an empty row does not have.
    if (n == 0) return;
    unsigned char a = row[0];
    for (size_t i = 1; i < n; ++i) row[i] = a = static_cast<unsigned char>(row[i] + a);
}

template <unsigned B>
void avg_t(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
    const size_t step = B != 0 ? B : bpp;
    // A row shorter than one pixel must not be read or written past n.
    size_t head = step < n ? step : n;
    for (size_t i = 0; i < head; ++i)
        row[i] = static_cast<unsigned char>(row[i] + (prev[i] >> 1));
    // The sum is formed in int, so its ninth bit survives the shift: above 200 and left 101 give
    // 301 >> 1 = 150. Only the final addition wraps to a byte.
    for (size_t i = step; i < n; ++i)
        row[i] = static_cast<unsigned char>(row[i] + ((prev[i] + row[i - step]) >> 1));
}

template <>
void avg_t<1>(unsigned char *row, const unsigned char *prev, size_t n, unsigned) {
    // Starting from a left value of 0 gives the first byte its rule without a separate head loop.
    unsigned a = 0;
    for (size_t i = 0; i < n; ++i) {
        // The mask matters because a is carried in a wider type; without it the next average would
        // take in bits above the byte.
        a = (row[i] + ((prev[i] + a) >> 1)) & 0xffu;
        row[i] = static_cast<unsigned char>(a);
    }
}

template <unsigned B>
void paeth_t(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
    const size_t step = B != 0 ? B : bpp;
    size_t head = step < n ? step : n;
    // With left and upper left both 0 the predictor always comes out as the byte above, so plain
    // addition is enough here.
    for (size_t i = 0; i < head; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
    for (size_t i = step; i < n; ++i)
        row[i] = static_cast<unsigned char>(
            row[i] + paeth_predict(row[i - step], prev[i], prev[i - step]));
}

template <>
void paeth_t<1>(unsigned char *row, const unsigned char *prev, size_t n, unsigned) {
    unsigned a = 0, c = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned b = prev[i];
        a = (row[i] + paeth_predict(a, b, c)) & 0xffu;
        row[i] = static_cast<unsigned char>(a);
        // This byte of the row above is the upper left neighbour of the next one.
        c = b;
    }
}

}  // namespace

void unfilter_sub(unsigned char *row, size_t n, unsigned bpp) {
#if LUMORA_ROWS_SSE2
    // The kernel returns false before touching the row when it has no code for this pixel size, so
    // the scalar loops never filter a row twice.
    if (unfilter_sub_sse2(row, n, bpp)) return;
#endif
    switch (bpp) {
    case 1: sub_t<1>(row, n, bpp); break;
    case 2: sub_t<2>(row, n, bpp); break;
    case 3: sub_t<3>(row, n, bpp); break;
    case 4: sub_t<4>(row, n, bpp); break;
    case 6: sub_t<6>(row, n, bpp); break;
    case 8: sub_t<8>(row, n, bpp); break;
    default: sub_t<0>(row, n, bpp); break;
    }
}

void unfilter_avg(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
#if LUMORA_ROWS_SSE2
    // Sizes 1 and 2 have no Average kernel and always go on to the scalar loops; the same holds
    // for Paeth.
    if (unfilter_avg_sse2(row, prev, n, bpp)) return;
#endif
    switch (bpp) {
    case 1: avg_t<1>(row, prev, n, bpp); break;
    case 2: avg_t<2>(row, prev, n, bpp); break;
    case 3: avg_t<3>(row, prev, n, bpp); break;
    case 4: avg_t<4>(row, prev, n, bpp); break;
    case 6: avg_t<6>(row, prev, n, bpp); break;
    case 8: avg_t<8>(row, prev, n, bpp); break;
    default: avg_t<0>(row, prev, n, bpp); break;
    }
}

void unfilter_paeth(unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp) {
#if LUMORA_ROWS_SSE2
    if (unfilter_paeth_sse2(row, prev, n, bpp)) return;
#endif
    switch (bpp) {
    case 1: paeth_t<1>(row, prev, n, bpp); break;
    case 2: paeth_t<2>(row, prev, n, bpp); break;
    case 3: paeth_t<3>(row, prev, n, bpp); break;
    case 4: paeth_t<4>(row, prev, n, bpp); break;
    case 6: paeth_t<6>(row, prev, n, bpp); break;
    case 8: paeth_t<8>(row, prev, n, bpp); break;
    default: paeth_t<0>(row, prev, n, bpp); break;
    }
}

}  // namespace lumora::rows

namespace {

// Up has no dependency within the row, so bytes could be done in any order or grouping.
void unfilter_up_generic(unsigned char *row, const unsigned char *prev, size_t n) {
    for (size_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
}

}  // namespace

namespace lumora::rows {

// The accelerated Up runs only when the context enables it and the row is
// at least as deep and as long as the context's thresholds ask.
bool fast_up_selected(const png_struct *ctx, const png_row_info *row_info) {
    // Both thresholds are inclusive. With 9 and 128, as set on successful detection, an 8-bit row
    // stays scalar whatever its length, while a 24-bit row qualifies from 128 bytes.
    return LUMORA_ROWS_SSE2 && ctx != nullptr && (ctx->asm_flags & PNG_ASM_MMX_UP) != 0 &&
           row_info->pixel_depth >= ctx->mmx_bitdepth_threshold &&
           row_info->rowbytes >= ctx->mmx_rowbytes_threshold;
}

}  // namespace lumora::rows

// Works in place, and prev_row must already hold reconstructed bytes. Only Up consults the
// context's flags and thresholds; the other filters use their SSE2 kernels whenever these are
// built and fit the pixel size.
extern "C" void png_read_filter_row(png_struct *ctx, png_row_info *row_info, unsigned char *row,
                                    const unsigned char *prev_row, int filter) {
    using namespace lumora::rows;
    check_first_use(ctx);
    // Rounds up, so packed depths 1, 2 and 4 give 1 and their filters work on whole neighbouring
    // bytes; depth 24 gives 3.
    const unsigned bpp = (row_info->pixel_depth + 7u) >> 3;
    const size_t n = row_info->rowbytes;
    switch (filter) {
    case 0: break;
    case 1: unfilter_sub(row, n, bpp); break;
    case 2:
#if LUMORA_ROWS_SSE2
        // The choice affects speed only, as both paths add the same bytes modulo 256.
        if (fast_up_selected(ctx, row_info)) {
            unfilter_up_sse2(row, prev_row, n);
            break;
        }
#endif
        unfilter_up_generic(row, prev_row, n);
        break;
    case 3: unfilter_avg(row, prev_row, n, bpp); break;
    case 4: unfilter_paeth(row, prev_row, n, bpp); break;
    default:
        png_warning(ctx, "Ignoring bad row-filter type");
        // An empty row has no first byte to clear.
        if (n != 0) row[0] = 0;
        break;
    }
}
