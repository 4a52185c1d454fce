// png_do_rgb_to_gray: RGB(A) rows to gray(-alpha) with the context's weights
// (fixed point, 32768 = 1.0).  When the linear tables exist, colour pixels
// are weighted in linear light and brought back through the from-linear
// table.  The row shrinks, so it is rewritten from the start onward.
#include "core/priv.h"
#include "transform/color_math.h"

namespace {

using namespace lumora::xform_gamma;

struct Weights {
    uint32_t r, g, b;
    // Weighted sum in unsigned 32 bits.  The weights add up to 32768, so
    // the result never exceeds `max`; the clamp keeps table lookups in range
    // should the context's weights have been set to anything else.
    uint32_t gray(uint32_t red, uint32_t green, uint32_t blue, uint32_t max) const {
        uint32_t y = (r * red + g * green + b * blue) >> 15;
        return y > max ? max : y;
    }
};

// 8-bit rows; Alpha says whether an alpha sample follows the three colours.
template <bool Alpha>
bool convert8(unsigned char *row, uint32_t width, const Weights &w, const uint8_t *to_linear,
              const uint8_t *from_linear) {
    constexpr unsigned kIn = Alpha ? 4 : 3;
    bool nongray = false;
    const unsigned char *s = row;
    unsigned char *d = row;
    for (uint32_t i = 0; i < width; ++i, s += kIn) {
        unsigned r = s[0], g = s[1], b = s[2];
        unsigned out;
        if (to_linear != nullptr) {
            r = to_linear[r];
            g = to_linear[g];
            b = to_linear[b];
            const bool differ = r != g || g != b;
            nongray |= differ;
            // Gray RGB pixels keep their own value; with alpha every pixel
            // goes through the linear path.
            out = (!Alpha && !differ) ? s[2] : from_linear[w.gray(r, g, b, 255)];
        } else {
            const bool differ = r != g || g != b;
            nongray |= differ;
            out = (!Alpha && !differ) ? r : w.gray(r, g, b, 255);
        }
        *d++ = static_cast<unsigned char>(out);
        if (Alpha) *d++ = s[3];
    }
    return nongray;
}

template <bool Alpha>
bool convert16(unsigned char *row, uint32_t width, const Weights &w, uint16_t *const *to_linear,
               uint16_t *const *from_linear, int shift) {
    constexpr unsigned kIn = Alpha ? 8 : 6;
    bool nongray = false;
    const unsigned char *s = row;
    unsigned char *d = row;
    for (uint32_t i = 0; i < width; ++i, s += kIn) {
        const uint32_t r = load16(s), g = load16(s + 2), b = load16(s + 4);
        const bool differ = r != g || g != b;
        nongray |= differ;
        uint32_t out;
        if (to_linear == nullptr) {
            out = w.gray(r, g, b, 65535);
        } else if (!differ) {
            out = r;
        } else {
            const uint32_t y = w.gray(lookup16(to_linear, shift, r), lookup16(to_linear, shift, g),
                                      lookup16(to_linear, shift, b), 65535);
            out = lookup16(from_linear, shift, y);
        }
        store16(d, out);
        d += 2;
        if (Alpha) {
            d[0] = s[6];
            d[1] = s[7];
            d += 2;
        }
    }
    return nongray;
}

}  // namespace

extern "C" {

int png_do_rgb_to_gray(png_struct *ctx, png_row_info *row_info, unsigned char *row) {
    if (ctx == nullptr || row_info == nullptr || row == nullptr) return 0;
    const unsigned type = row_info->color_type;
    // Only true colour rows.  A palette row (colour bit set, one channel)
    // arrives here only when no expansion was requested; it is left as it
    // is, so that its description stays valid.
    if (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) return 0;
    const bool alpha = type == PNG_COLOR_TYPE_RGB_ALPHA;
    const unsigned depth = row_info->bit_depth;
    const Weights w{ctx->gray_weight_red, ctx->gray_weight_green, ctx->gray_weight_blue};
    const uint32_t width = row_info->width;
    bool nongray;
    if (depth == 8) {
        const bool linear = ctx->gamma_to_linear != nullptr && ctx->gamma_from_linear != nullptr;
        const uint8_t *to = linear ? ctx->gamma_to_linear : nullptr;
        const uint8_t *from = linear ? ctx->gamma_from_linear : nullptr;
        nongray = alpha ? convert8<true>(row, width, w, to, from)
                        : convert8<false>(row, width, w, to, from);
    } else if (depth == 16) {
        const bool linear = ctx->gamma_16_to_linear != nullptr &&
                            ctx->gamma_16_from_linear != nullptr && shift_usable(ctx->gamma_shift);
        uint16_t *const *to = linear ? ctx->gamma_16_to_linear : nullptr;
        uint16_t *const *from = linear ? ctx->gamma_16_from_linear : nullptr;
        nongray = alpha ? convert16<true>(row, width, w, to, from, ctx->gamma_shift)
                        : convert16<false>(row, width, w, to, from, ctx->gamma_shift);
    } else {
        return 0;
    }
    lumora::set_row_layout(row_info, type & ~PNG_COLOR_MASK_COLOR, alpha ? 2 : 1, depth);
    return nongray ? 1 : 0;
}

}  // extern "C"
