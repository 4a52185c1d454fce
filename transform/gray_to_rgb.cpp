// png_do_gray_to_rgb: gray(-alpha) rows of 8 or 16 bits to RGB(A), each gray
// sample written three times.  The row triples in width, so it is rewritten
// from the last pixel backwards.
#include "core/priv.h"
#include "transform/color_math.h"
#include "transform/widen_lookup.h"

namespace {

using namespace lumora::xform_gamma;

// Records of four equal bytes (see widen_to_3).
constexpr struct Triples {
    Record4 entry[256];
    constexpr Triples() : entry{} {
        for (int g = 0; g < 256; ++g) {
            for (int k = 0; k < 4; ++k) entry[g][k] = static_cast<unsigned char>(g);
        }
    }
} kTriples;

void gray8(unsigned char *row, uint32_t width) { widen_to_3(row, width, kTriples.entry); }

void gray_alpha8(unsigned char *row, uint32_t width) { gray_alpha8_to_rgba(row, row, width); }

void gray16(unsigned char *row, uint32_t width) {
    for (uint32_t i = width; i-- > 0;) {
        const unsigned char hi = row[at(i, 2)], lo = row[at(i, 2) + 1];
        unsigned char *d = row + at(i, 6);
        d[5] = d[3] = d[1] = lo;
        d[4] = d[2] = d[0] = hi;
    }
}

void gray_alpha16(unsigned char *row, uint32_t width) {
    for (uint32_t i = width; i-- > 0;) {
        const unsigned char *s = row + at(i, 4);
        const unsigned char hi = s[0], lo = s[1], ahi = s[2], alo = s[3];
        unsigned char *d = row + at(i, 8);
        d[7] = alo;
        d[6] = ahi;
        d[5] = d[3] = d[1] = lo;
        d[4] = d[2] = d[0] = hi;
    }
}

}  // namespace

extern "C" {

void png_do_gray_to_rgb(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr) return;
    const unsigned depth = row_info->bit_depth;
    const uint32_t w = row_info->width;
    // Gray below 8 bits has no RGB form at its depth: such rows (and their
    // description) are left as they are; expanding them first gives RGB.
    if (depth != 8 && depth != 16) return;
    if (row_info->color_type == PNG_COLOR_TYPE_GRAY) {
        if (depth == 8) gray8(row, w); else gray16(row, w);
        lumora::set_row_layout(row_info, PNG_COLOR_TYPE_RGB, 3, depth);
    } else if (row_info->color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (depth == 8) gray_alpha8(row, w); else gray_alpha16(row, w);
        lumora::set_row_layout(row_info, PNG_COLOR_TYPE_RGB_ALPHA, 4, depth);
    }
}

}  // extern "C"
