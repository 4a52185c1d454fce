// Red/blue order of RGB and RGB-with-alpha rows.
#include "core/priv.h"
#include "transform/row_layout.h"

namespace {

// Exchanges the first and third samples of every pixel of `stride` bytes;
// `sample` is the bytes per sample (1 or 2).
template <unsigned Stride, unsigned Sample>
void exchange_red_blue(unsigned char *row, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *p = row + static_cast<size_t>(i) * Stride;
        for (unsigned b = 0; b < Sample; ++b) {
            unsigned char t = p[b];
            p[b] = p[2 * Sample + b];
            p[2 * Sample + b] = t;
        }
    }
}

}  // namespace

extern "C" void png_do_bgr(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr) return;
    unsigned ct = row_info->color_type;
    if (ct != PNG_COLOR_TYPE_RGB && ct != PNG_COLOR_TYPE_RGB_ALPHA) return;
    // The stride follows the colour type; a description whose channel count
    // disagrees with it is not trusted with a stride at all.
    if (row_info->channels != lumora::xform_pixel::channels_of(ct)) return;
    bool alpha = ct == PNG_COLOR_TYPE_RGB_ALPHA;
    if (row_info->bit_depth == 8) {
        if (alpha)
            exchange_red_blue<4, 1>(row, row_info->width);
        else
            exchange_red_blue<3, 1>(row, row_info->width);
    } else if (row_info->bit_depth == 16) {
        if (alpha)
            exchange_red_blue<8, 2>(row, row_info->width);
        else
            exchange_red_blue<6, 2>(row, row_info->width);
    }
}
