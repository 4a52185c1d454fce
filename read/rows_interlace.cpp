// Pass expansion: png_do_read_interlace widens the row of an interlace pass
// to the pass width times the pass's column step, repeating each pixel.
#include "read/rows_internal.h"

namespace {

// Bit offset (from the least significant bit) of pixel x of a packed row.
inline unsigned packed_shift(uint64_t x, unsigned depth, bool packswap) {
    unsigned within = static_cast<unsigned>((x * depth) & 7u);
    return packswap ? within : 8u - depth - within;
}

// Packed pixels one at a time, right to left so that no source pixel is
// overwritten before it is read.  Bits of the last byte beyond the widened
// row keep their values.  Source pixels [first, width) are done.
void expand_packed_tail(unsigned char *row, uint64_t first, uint32_t width, unsigned depth,
                        unsigned repeat, bool packswap) {
    const unsigned pixel_mask = (1u << depth) - 1u;
    uint64_t dst = static_cast<uint64_t>(width) * repeat;
    for (uint64_t src = width; src-- > first;) {
        unsigned v = (row[(src * depth) >> 3] >> packed_shift(src, depth, packswap)) & pixel_mask;
        for (unsigned r = 0; r < repeat; ++r) {
            --dst;
            unsigned shift = packed_shift(dst, depth, packswap);
            unsigned char &byte = row[(dst * depth) >> 3];
            byte = static_cast<unsigned char>((byte & ~(pixel_mask << shift)) | (v << shift));
        }
    }
}

// Whole source bytes: a byte of 8 / depth pixels widens to exactly K bytes.
// Each pixel is replicated K times by one multiplication (its copies land
// in separate bit fields) and the fields are gathered in a 64-bit word,
// first pixel highest (or, with packswap, lowest) as the byte order needs.
template <unsigned K>
void expand_packed_bytes(unsigned char *row, size_t bytes, unsigned depth, bool packswap) {
    const unsigned per_byte = 8 / depth;
    const unsigned pixel_mask = (1u << depth) - 1u;
    uint64_t replicate = 0;
    for (unsigned r = 0; r < K; ++r) replicate |= uint64_t{1} << (r * depth);
    const unsigned field = K * depth;  // bits of one widened pixel
    for (size_t s = bytes; s-- > 0;) {
        const unsigned in = row[s];
        uint64_t acc = 0;
        if (packswap) {
            for (unsigned t = 0; t < per_byte; ++t)
                acc |= (((in >> (t * depth)) & pixel_mask) * replicate) << (t * field);
        } else {
            for (unsigned t = 0; t < per_byte; ++t)
                acc = (acc << field) | (((in >> (8 - depth - t * depth)) & pixel_mask) * replicate);
        }
        // Byte j of the widened group holds bits 8j.. (packswap) or the
        // j-th most significant byte of the K-byte value (otherwise).
        unsigned char out[8];
        for (unsigned j = 0; j < K; ++j)
            out[j] = static_cast<unsigned char>(packswap ? acc >> (8 * j) : acc >> (8 * (K - 1 - j)));
        std::memcpy(row + s * K, out, K);
    }
}

void expand_packed(unsigned char *row, uint32_t width, unsigned depth, unsigned repeat,
                   bool packswap) {
    const size_t full = static_cast<size_t>((static_cast<uint64_t>(width) * depth) >> 3);
    const uint64_t full_pixels = static_cast<uint64_t>(full) * (8 / depth);
    // The pixels of a last partial byte first: they are the rightmost.
    expand_packed_tail(row, full_pixels, width, depth, repeat, packswap);
    switch (repeat) {
    case 2: expand_packed_bytes<2>(row, full, depth, packswap); break;
    case 4: expand_packed_bytes<4>(row, full, depth, packswap); break;
    case 8: expand_packed_bytes<8>(row, full, depth, packswap); break;
    default: expand_packed_tail(row, 0, static_cast<uint32_t>(full_pixels), depth, repeat, packswap); break;
    }
}

// Byte-sized pixels of B bytes (0: the run-time size `bpp`).
template <unsigned B>
void expand_bytes_t(unsigned char *row, uint32_t width, unsigned bpp, unsigned repeat) {
    const size_t size = B != 0 ? B : bpp;
    unsigned char pixel[8 * 32];  // a pixel depth has at most 255 bits
    unsigned char *dst = row + static_cast<size_t>(width) * repeat * size;
    for (size_t src = width; src-- > 0;) {
        std::memcpy(pixel, row + src * size, size);
        for (unsigned r = 0; r < repeat; ++r) {
            dst -= size;
            std::memcpy(dst, pixel, size);
        }
    }
}

void expand_bytes(unsigned char *row, uint32_t width, unsigned bpp, unsigned repeat) {
    switch (bpp) {
    case 1: expand_bytes_t<1>(row, width, bpp, repeat); break;
    case 2: expand_bytes_t<2>(row, width, bpp, repeat); break;
    case 3: expand_bytes_t<3>(row, width, bpp, repeat); break;
    case 4: expand_bytes_t<4>(row, width, bpp, repeat); break;
    case 6: expand_bytes_t<6>(row, width, bpp, repeat); break;
    case 8: expand_bytes_t<8>(row, width, bpp, repeat); break;
    default: expand_bytes_t<0>(row, width, bpp, repeat); break;
    }
}

}  // namespace

namespace lumora::rows {

// Pass expansion is accelerated by the flag alone (no threshold), for the
// pixel sizes and repeat counts that have a kernel.
bool fast_expand_selected(const png_struct *ctx, unsigned bytes_per_pixel, unsigned repeat) {
    const bool size_ok = bytes_per_pixel == 1 || bytes_per_pixel == 2 || bytes_per_pixel == 3 ||
                         bytes_per_pixel == 4 || bytes_per_pixel == 8;
    const bool repeat_ok = repeat == 2 || repeat == 4 || repeat == 8;
    return LUMORA_ROWS_SSE2 && ctx != nullptr && (ctx->asm_flags & PNG_ASM_MMX_EXPAND_PASS) != 0 &&
           size_ok && repeat_ok;
}

}  // namespace lumora::rows

extern "C" void png_do_read_interlace(png_struct *ctx) {
    lumora::rows::check_first_use(ctx);
    if (ctx == nullptr || ctx->row_buffer == nullptr || ctx->pass > 6) return;
    png_row_info *ri = &ctx->row_info;
    unsigned char *row = ctx->row_buffer + 1;
    const unsigned depth = ri->pixel_depth;
    const unsigned repeat = static_cast<unsigned>(png_pass_inc[ctx->pass]);
    const uint32_t width = ri->width;
    uint64_t wide = static_cast<uint64_t>(width) * repeat;
    uint32_t wide32 = 0;
    // A pass row never widens past the image width plus a partial group; a
    // description that claims more is left alone rather than overrun.
    if (!lumora::to_u32(wide, &wide32) || lumora::row_bytes64(wide, depth) > 0xFFFFFFFFu) return;

    if (depth == 1 || depth == 2 || depth == 4) {
        expand_packed(row, width, depth, repeat,
                      (ctx->transformations & PNG_XFORM_PACKSWAP) != 0);
    } else if (depth >= 8 && depth % 8 == 0) {
        const unsigned bpp = depth / 8;
#if LUMORA_ROWS_SSE2
        if (lumora::rows::fast_expand_selected(ctx, bpp, repeat))
            lumora::rows::expand_pass_sse2(row, width, bpp, repeat);
        else
#endif
            expand_bytes(row, width, bpp, repeat);
    } else {
        return;  // no such pixel layout: nothing to widen
    }
    ri->width = wide32;
    ri->rowbytes = lumora::row_bytes32(wide32, depth);
}
