// The caller's pixels, in any format, as a Raster at the PNG layout they
// map to, for the reducer.
#include "image/formats.h"
#include "image/metadata.h"
#include "image/raster.h"

#include <cstring>

namespace lumora {
namespace image {

namespace {

// Turns the caller's pixels into a Raster with unpacked samples in PNG channel order.
// raster_from_pixels settles the layout first, since the allocation and convert_row's channel
// count both depend on it, then converts row by row and finally takes over the metadata's layout
// values. Native input keeps its own colour type and depth; other formats get theirs from
// converted_layout.
uint16_t host16(const unsigned char *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// One row of `in` into the raster's row (unpacked, file channel order,
// 16-bit big-endian).
void convert_row(const lumora_pixels &in, const unsigned char *src, unsigned char *dst,
                 const Raster &r) {
    const uint32_t w = in.width;
    const int ch = raster_channels(r);
    if (in.format == LUMORA_FORMAT_NATIVE) {
        if (in.bit_depth >= 8 || in.unpacked) {
            std::memcpy(dst, src, raster_row_size(r));
            return;
        }
        const int d = in.bit_depth;
        const unsigned mask = (1u << d) - 1;
        const size_t n = (size_t)w * ch;
        for (size_t i = 0; i < n; ++i) {
            // Samples are packed from the high bits down. At depth 2, sample 5 starts at bit 10:
            // byte 1, shifted right by 8 - 2 - 2 = 4.
            const size_t bit = i * d;
            dst[i] = (unsigned char)((src[bit / 8] >> (8 - d - bit % 8)) & mask);
        }
        return;
    }
    FormatLayout l;
    converted_layout(in.format, &l);
    for (uint32_t x = 0; x < w; ++x) {
        if (l.sample_bytes == 2) {
            for (int c = 0; c < ch; ++c) {
                // Read in host order and written high byte first, so 0x1234 is stored as 0x12,
                // 0x34 on any machine.
                const uint16_t v = host16(src + (size_t(x) * ch + c) * 2);
                dst[(size_t(x) * ch + c) * 2] = (unsigned char)(v >> 8);
                dst[(size_t(x) * ch + c) * 2 + 1] = (unsigned char)(v & 0xff);
            }
            continue;
        }
        const unsigned char *s = src + size_t(x) * ch;
        unsigned char *o = dst + size_t(x) * ch;
        switch (in.format) {
            case LUMORA_FORMAT_BGR8:
            case LUMORA_FORMAT_BGRA8:
                o[0] = s[2], o[1] = s[1], o[2] = s[0];
                if (ch == 4) o[3] = s[3];
                break;
            case LUMORA_FORMAT_ARGB8: o[0] = s[1], o[1] = s[2], o[2] = s[3], o[3] = s[0]; break;
            case LUMORA_FORMAT_RGBA8_PREMULTIPLIED: {
                const unsigned a = s[3];
                for (int c = 0; c < 3; ++c) {
                    // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives
                    // (16320 + 64) / 128 = 128. Alpha 0 yields black and avoids dividing by zero.
                    // A colour above its alpha, such as 200 at alpha 100, comes to 510 and is
                    // clamped to 255 below.
                    unsigned v = a == 0 ? 0 : a == 255 ? s[c] : (s[c] * 255u + a / 2) / a;
                    o[c] = (unsigned char)(v > 255 ? 255 : v);
                }
                o[3] = s[3];
                break;
            }
            default: std::memcpy(o, s, ch); break;
        }
    }
}

}  // namespace

lumora_status raster_from_pixels(Call &call, const lumora_pixels &in, const lumora_metadata *m,
                                 Raster &r) {
    // Clears the flags, counts and pixel pointer, so an early return leaves no stale values
    // behind.
    std::memset(&r, 0, sizeof r);
    r.width = in.width;
    r.height = in.height;
    if (in.format == LUMORA_FORMAT_NATIVE) {
        r.color_type = in.color_type;
        r.bit_depth = in.bit_depth;
    } else {
        FormatLayout l;
        converted_layout(in.format, &l);
        r.color_type = l.color_type;
        r.bit_depth = l.sample_bytes * 8;
    }
    uint64_t row = 0, total = 0;
    if (!row_bytes(r.width, raster_channels(r), r.bit_depth, true, &row) ||
        !mul_u64(row, r.height, &total) || total > SIZE_MAX / 2)
        return fail(call, LUMORA_LIMIT, "the image is too large to hold for reducing");
    r.pixels = static_cast<unsigned char *>(call_alloc(call, (size_t)total));
    if (r.pixels == nullptr)
        return fail(call, LUMORA_NO_MEMORY, "out of memory for the image to reduce");
    const unsigned char *src = static_cast<const unsigned char *>(in.data);
    // Source rows are `stride` bytes apart and may be padded, while the Raster's rows follow each
    // other without gaps.
    for (uint32_t y = 0; y < r.height; ++y)
        convert_row(in, src + (size_t)y * in.stride, r.pixels + (size_t)y * row, r);
    layout_values_from(m, r);
    // A converted format's samples are not the file's: a tRNS colour, bKGD
    // and sBIT given in the file's sample values do not apply to them.
    if (in.format != LUMORA_FORMAT_NATIVE) r.has_trans = r.has_background = r.has_sbit = false;
    return LUMORA_OK;
}

}  // namespace image
}  // namespace lumora
