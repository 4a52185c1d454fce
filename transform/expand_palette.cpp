// png_do_expand_palette: palette rows to 8-bit RGB or RGB with alpha.
//
// The row widens (up to four bytes per index), so it is rewritten from the
// last pixel backwards: pixel i's output lies at or after its own index byte
// and after every index not yet read.
#include "core/priv.h"
#include "transform/color_math.h"
#include "transform/widen_lookup.h"

namespace {

using namespace lumora::xform_gamma;

void expand_rgba(unsigned char *row, uint32_t width, const png_palette_color *palette,
                 const uint8_t *trans_alpha, int num_trans) {
    Record4 entry[256];
    const int opaque_from = num_trans < 0 ? 0 : (num_trans > 256 ? 256 : num_trans);
    for (int i = 0; i < 256; ++i) {
        entry[i][0] = palette[i].red;
        entry[i][1] = palette[i].green;
        entry[i][2] = palette[i].blue;
        entry[i][3] = i < opaque_from ? trans_alpha[i] : 255;
    }
    widen_to_4(row, width, entry);
}

void expand_rgb(unsigned char *row, uint32_t width, const png_palette_color *palette) {
    // Records end with the pixel's three bytes (see widen_to_3).
    Record4 entry[256];
    for (int i = 0; i < 256; ++i) {
        entry[i][0] = 0;
        entry[i][1] = palette[i].red;
        entry[i][2] = palette[i].green;
        entry[i][3] = palette[i].blue;
    }
    widen_to_3(row, width, entry);
}

}  // namespace

extern "C" {

void png_do_expand_palette(png_row_info *row_info, unsigned char *row,
                           const png_palette_color *palette, const uint8_t *trans_alpha,
                           int num_trans) {
    if (row_info == nullptr || row == nullptr || palette == nullptr) return;
    if (row_info->color_type != PNG_COLOR_TYPE_PALETTE) return;
    const unsigned depth = row_info->bit_depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
    const uint32_t w = row_info->width;
    if (depth < 8) {
        unpack_to_bytes(row, w, depth, 1);
        set_layout(row_info, PNG_COLOR_TYPE_PALETTE, 1, 8);
    }
    if (trans_alpha != nullptr) {
        expand_rgba(row, w, palette, trans_alpha, num_trans);
        set_layout(row_info, PNG_COLOR_TYPE_RGB_ALPHA, 4, 8);
    } else {
        expand_rgb(row, w, palette);
        set_layout(row_info, PNG_COLOR_TYPE_RGB, 3, 8);
    }
}

}  // extern "C"
