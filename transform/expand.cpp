// png_do_expand: widens gray rows below 8 bits to 8 bits and, given the
// single transparent colour of a tRNS chunk, adds an alpha channel that is 0
// exactly where a pixel equals that colour.  Widening steps run from the last
// pixel backwards so no source byte is overwritten before it is read.
#include "core/priv.h"
#include "transform/color_math.h"

namespace {

using namespace lumora::xform_gamma;

// Gray 8 -> gray-alpha 8.  `key` may exceed 255, and then matches nothing.
void add_alpha_gray8(unsigned char *row, uint32_t width, uint32_t key) {
    for (uint32_t i = width; i-- > 0;) {
        const unsigned v = row[i];
        row[at(i, 2) + 1] = v == key ? 0 : 255;
        row[at(i, 2)] = static_cast<unsigned char>(v);
    }
}

void add_alpha_gray16(unsigned char *row, uint32_t width, uint32_t key) {
    for (uint32_t i = width; i-- > 0;) {
        const uint32_t v = load16(row + at(i, 2));
        unsigned char *d = row + at(i, 4);
        store16(d + 2, v == key ? 0 : 0xffff);
        store16(d, v);
    }
}

void add_alpha_rgb8(unsigned char *row, uint32_t width, const png_color_value &key) {
    for (uint32_t i = width; i-- > 0;) {
        const unsigned char *s = row + at(i, 3);
        const unsigned r = s[0], g = s[1], b = s[2];
        unsigned char *d = row + at(i, 4);
        d[3] = (r == key.red && g == key.green && b == key.blue) ? 0 : 255;
        d[2] = static_cast<unsigned char>(b);
        d[1] = static_cast<unsigned char>(g);
        d[0] = static_cast<unsigned char>(r);
    }
}

void add_alpha_rgb16(unsigned char *row, uint32_t width, const png_color_value &key) {
    for (uint32_t i = width; i-- > 0;) {
        const unsigned char *s = row + at(i, 6);
        const uint32_t r = load16(s), g = load16(s + 2), b = load16(s + 4);
        unsigned char *d = row + at(i, 8);
        store16(d + 6, (r == key.red && g == key.green && b == key.blue) ? 0 : 0xffff);
        store16(d + 4, b);
        store16(d + 2, g);
        store16(d, r);
    }
}

void expand_gray(png_row_info *ri, unsigned char *row, const png_color_value *trans) {
    unsigned depth = ri->bit_depth;
    uint32_t key = trans != nullptr ? trans->gray : 0;
    if (depth < 8) {
        if (depth != 1 && depth != 2 && depth != 4) return;
        const unsigned scale = 255u / ((1u << depth) - 1);
        unpack_to_bytes(row, ri->width, depth, scale);
        // The transparent gray is scaled the same way, in 16 bits.
        key = static_cast<uint16_t>(key * scale);
        depth = 8;
        lumora::set_row_layout(ri, PNG_COLOR_TYPE_GRAY, 1, 8);
    }
    if (trans == nullptr) return;
    if (depth == 8) {
        add_alpha_gray8(row, ri->width, key);
    } else if (depth == 16) {
        add_alpha_gray16(row, ri->width, key);
    } else {
        return;
    }
    lumora::set_row_layout(ri, PNG_COLOR_TYPE_GRAY_ALPHA, 2, depth);
}

void expand_rgb(png_row_info *ri, unsigned char *row, const png_color_value *trans) {
    if (trans == nullptr) return;
    if (ri->bit_depth == 8) {
        add_alpha_rgb8(row, ri->width, *trans);
    } else if (ri->bit_depth == 16) {
        add_alpha_rgb16(row, ri->width, *trans);
    } else {
        return;
    }
    lumora::set_row_layout(ri, PNG_COLOR_TYPE_RGB_ALPHA, 4, ri->bit_depth);
}

}  // namespace

extern "C" {

void png_do_expand(png_row_info *row_info, unsigned char *row, const png_color_value *trans_color) {
    if (row_info == nullptr || row == nullptr) return;
    if (row_info->color_type == PNG_COLOR_TYPE_GRAY) {
        expand_gray(row_info, row, trans_color);
    } else if (row_info->color_type == PNG_COLOR_TYPE_RGB) {
        expand_rgb(row_info, row, trans_color);
    }
    // Rows with alpha already, and palette rows, are left as they are.
}

}  // extern "C"
