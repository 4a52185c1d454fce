// Row combining: png_combine_row copies the decoded row into a caller's
// row, whole or under the pixel mask of an interlace pass.
//
// Under a mask, the bytes to take repeat with a short period: `depth` bytes
// for packed pixels (eight pixels), pass step x pixel size for byte-sized
// pixels.  The copy is a blend of the two rows under that byte pattern,
// eight bytes at a time; bytes outside the pattern keep their values.
#include "read/rows_internal.h"

namespace {

// Longest pattern: the least common multiple of a period (at most 8 x 8
// bytes) and the 8-byte word, never above 64 bytes for the pixel sizes
// that reach here.
constexpr size_t kMaxPattern = 64;

struct BytePattern {
    unsigned char bytes[kMaxPattern + 8];
    size_t length;  // a multiple of 8
};

constexpr size_t gcd(size_t a, size_t b) { return b == 0 ? a : gcd(b, a % b); }

// Repeats the first `period` bytes of p->bytes up to a whole number of
// 8-byte words.
void extend_pattern(BytePattern *p, size_t period) {
    p->length = period / gcd(period, 8) * 8;
    for (size_t i = period; i < p->length; ++i) p->bytes[i] = p->bytes[i - period];
}

// Packed pixels: one group of eight pixels is `depth` bytes; a pixel is
// taken when its bit (0x80 = first pixel of the group) is set in the mask.
void packed_pattern(BytePattern *p, int mask, unsigned depth, bool packswap) {
    const unsigned per_byte = 8 / depth;
    const unsigned pixel_bits = (1u << depth) - 1u;
    for (unsigned b = 0; b < depth; ++b) {
        unsigned m = 0;
        for (unsigned t = 0; t < per_byte; ++t) {
            if ((mask & (0x80 >> (b * per_byte + t))) == 0) continue;
            m |= pixel_bits << (packswap ? t * depth : 8 - depth - t * depth);
        }
        p->bytes[b] = static_cast<unsigned char>(m);
    }
    extend_pattern(p, depth);
}

// Byte-sized pixels: the display pattern of the pass, a run of the pass's
// display width at each of its columns.  Every run ends before the pass's
// next column, so the pattern repeats every column step.
void pass_pattern(BytePattern *p, unsigned pass, unsigned bytes_per_pixel) {
    const unsigned start = static_cast<unsigned>(png_pass_start[pass]);
    const unsigned step = static_cast<unsigned>(png_pass_inc[pass]);
    const unsigned run = static_cast<unsigned>(png_pass_width[pass]);
    for (unsigned x = 0; x < step; ++x) {
        unsigned char m = x >= start && x < start + run ? 0xff : 0x00;
        std::memset(p->bytes + x * bytes_per_pixel, m, bytes_per_pixel);
    }
    extend_pattern(p, static_cast<size_t>(step) * bytes_per_pixel);
}

// dst = dst where the pattern is 0, src where it is 1, over n bytes.
void blend(unsigned char *dst, const unsigned char *src, size_t n, const BytePattern &p) {
    size_t i = 0, k = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t d, s, m;
        std::memcpy(&d, dst + i, 8);
        std::memcpy(&s, src + i, 8);
        std::memcpy(&m, p.bytes + k, 8);
        d ^= (d ^ s) & m;
        std::memcpy(dst + i, &d, 8);
        k += 8;
        if (k == p.length) k = 0;
    }
    for (; i < n; ++i, ++k) {
        unsigned m = p.bytes[k];
        dst[i] = static_cast<unsigned char>((dst[i] & ~m) | (src[i] & m));
    }
}

void combine_packed(unsigned char *dst, const unsigned char *src, uint32_t width,
                    unsigned depth, int mask, bool packswap) {
    BytePattern p;
    packed_pattern(&p, mask, depth, packswap);
    const uint64_t bits = static_cast<uint64_t>(width) * depth;
    const size_t full = static_cast<size_t>(bits >> 3);
    blend(dst, src, full, p);
    // A last partial byte: only its pixels that are part of the row.
    const unsigned rest = static_cast<unsigned>(bits & 7u) / depth;
    if (rest == 0) return;
    unsigned present = 0;
    for (unsigned t = 0; t < rest; ++t)
        present |= ((1u << depth) - 1u) << (packswap ? t * depth : 8 - depth - t * depth);
    unsigned m = p.bytes[full % p.length] & present;
    dst[full] = static_cast<unsigned char>((dst[full] & ~m) | (src[full] & m));
}

void combine_bytes(unsigned char *dst, const unsigned char *src, uint32_t width,
                   unsigned bytes_per_pixel, unsigned pass) {
    BytePattern p;
    pass_pattern(&p, pass, bytes_per_pixel);
    blend(dst, src, static_cast<size_t>(width) * bytes_per_pixel, p);
}

}  // namespace

namespace lumora::rows {
namespace {

template <unsigned Bpp>
void scatter(unsigned char *dst, const unsigned char *src, uint32_t count, size_t first,
             size_t step) {
    unsigned char *out = dst + first * Bpp;
    for (uint32_t k = 0; k < count; ++k, out += step * Bpp, src += Bpp) std::memcpy(out, src, Bpp);
}

}  // namespace

bool scatter_pass_row(png_struct *ctx, unsigned char *row) {
    check_first_use(ctx);  // it stands in for png_combine_row
    const png_row_info *ri = &ctx->row_info;
    if (ctx->pass >= 6 || ri->pixel_depth < 8 || (ri->pixel_depth & 7) != 0) return false;
    const unsigned char *src = ctx->row_buffer + 1;
    const size_t first = static_cast<size_t>(png_pass_start[ctx->pass]);
    const size_t step = static_cast<size_t>(png_pass_inc[ctx->pass]);
    const uint32_t n = ri->width;
    switch (ri->pixel_depth / 8) {
        case 1: scatter<1>(row, src, n, first, step); return true;
        case 2: scatter<2>(row, src, n, first, step); return true;
        case 3: scatter<3>(row, src, n, first, step); return true;
        case 4: scatter<4>(row, src, n, first, step); return true;
        case 6: scatter<6>(row, src, n, first, step); return true;
        case 8: scatter<8>(row, src, n, first, step); return true;
        default: {
            const size_t bpp = ri->pixel_depth / 8;
            for (uint32_t k = 0; k < n; ++k) {
                std::memcpy(row + (first + k * step) * bpp, src + size_t{k} * bpp, bpp);
            }
            return true;
        }
    }
}

void combine_widened_row(png_struct *ctx, unsigned char *row, int mask) {
    if (ctx == nullptr || row == nullptr) return;
    const unsigned depth = ctx->row_info.pixel_depth;
    const unsigned padding =
        padding_bits(ctx->width, depth, (ctx->transformations & PNG_XFORM_PACKSWAP) != 0);
    if (padding == 0) {
        png_combine_row(ctx, row, mask);
        return;
    }
    const uint32_t last = row_bytes32(ctx->width, depth) - 1;
    const unsigned kept = row[last] & padding;
    png_combine_row(ctx, row, mask);
    row[last] = static_cast<unsigned char>((row[last] & ~padding) | kept);
}

void combine_display_row(png_struct *ctx, unsigned char *row) {
    const int mask = png_pass_dsp_mask[ctx->pass];
    if (ctx->pass < 6) {
        combine_widened_row(ctx, row, mask);
    } else {
        png_combine_row(ctx, row, mask);
    }
}

}  // namespace lumora::rows

extern "C" void png_combine_row(png_struct *ctx, unsigned char *row, int mask) {
    lumora::rows::check_first_use(ctx);
    if (ctx == nullptr || row == nullptr || ctx->row_buffer == nullptr) return;
    const png_row_info *ri = &ctx->row_info;
    const unsigned char *src = ctx->row_buffer + 1;
    if (mask == 0xff) {
        // The current row's own length: for a pass row that was not widened
        // this is shorter than the image width, and the bytes past it in the
        // row buffer are not part of this row.  A widened pass row can be
        // longer than the image (whole groups of columns), and the caller's
        // row ends with the image.
        const uint32_t image_bytes = lumora::row_bytes32(ctx->width, ri->pixel_depth);
        std::memcpy(row, src, ri->rowbytes < image_bytes ? ri->rowbytes : image_bytes);
        return;
    }
    const unsigned depth = ri->pixel_depth;
    switch (depth) {
    case 1:
    case 2:
    case 4:
        combine_packed(row, src, ctx->width, depth, mask,
                       (ctx->transformations & PNG_XFORM_PACKSWAP) != 0);
        break;
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64:
        if (ctx->pass > 6) return;
        combine_bytes(row, src, ctx->width, depth / 8, ctx->pass);
        break;
    default:
        png_warning(ctx, "Invalid row_info.pixel_depth in pnggccrd");
        break;
    }
}
