// Row combining: png_combine_row copies the decoded row into a caller's
// row, whole or under the pixel mask of an interlace pass.
#include "read/rows_internal.h"

namespace {

// Byte masks of one group of eight packed pixels (`depth` bytes long): the
// bits of the pixels whose mask bit is set (0x80 = first pixel).
void packed_byte_masks(int mask, unsigned depth, bool packswap, unsigned char out[4]) {
    const unsigned per_byte = 8 / depth;
    const unsigned pixel_bits = (1u << depth) - 1u;
    for (unsigned b = 0; b < depth; ++b) {
        unsigned m = 0;
        for (unsigned t = 0; t < per_byte; ++t) {
            if ((mask & (0x80 >> (b * per_byte + t))) == 0) continue;
            unsigned shift = packswap ? t * depth : 8 - depth - t * depth;
            m |= pixel_bits << shift;
        }
        out[b] = static_cast<unsigned char>(m);
    }
}

void combine_packed(unsigned char *dst, const unsigned char *src, uint32_t width,
                    unsigned depth, int mask, bool packswap) {
    unsigned char masks[4];
    packed_byte_masks(mask, depth, packswap, masks);
    const uint64_t bits = static_cast<uint64_t>(width) * depth;
    const size_t full = static_cast<size_t>(bits >> 3);
    for (size_t i = 0; i < full; ++i) {
        unsigned m = masks[i % depth];
        dst[i] = static_cast<unsigned char>((dst[i] & ~m) | (src[i] & m));
    }
    const unsigned rest = static_cast<unsigned>(bits & 7u) / depth;  // pixels in a last partial byte
    if (rest == 0) return;
    unsigned present = 0;
    for (unsigned t = 0; t < rest; ++t) {
        unsigned shift = packswap ? t * depth : 8 - depth - t * depth;
        present |= ((1u << depth) - 1u) << shift;
    }
    unsigned m = masks[full % depth] & present;
    dst[full] = static_cast<unsigned char>((dst[full] & ~m) | (src[full] & m));
}

// Byte-sized pixels: the display pattern of the pass, in runs of the pass's
// display width every column step, cut at the end of the row.
void combine_bytes(unsigned char *dst, const unsigned char *src, uint32_t width,
                   unsigned bytes_per_pixel, unsigned pass) {
    const size_t start = static_cast<size_t>(png_pass_start[pass]);
    const size_t step = static_cast<size_t>(png_pass_inc[pass]);
    const size_t run = static_cast<size_t>(png_pass_width[pass]);
    for (size_t x = start; x < width; x += step) {
        size_t count = width - x < run ? width - x : run;
        std::memcpy(dst + x * bytes_per_pixel, src + x * bytes_per_pixel, count * bytes_per_pixel);
    }
}

}  // namespace

extern "C" void png_combine_row(png_struct *ctx, unsigned char *row, int mask) {
    lumora::rows::check_first_use(ctx);
    if (ctx == nullptr || row == nullptr || ctx->row_buffer == nullptr) return;
    const png_row_info *ri = &ctx->row_info;
    const unsigned char *src = ctx->row_buffer + 1;
    if (mask == 0xff) {
        // The current row's own length: for a pass row that was not widened
        // this is shorter than the image width, and the bytes past it in the
        // row buffer are not part of this row.
        std::memcpy(row, src, ri->rowbytes);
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
