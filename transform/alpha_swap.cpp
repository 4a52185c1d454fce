// Alpha position: the reader moves alpha from last to first (ARGB, AG), the
// writer moves the application's alpha-first pixels back to alpha last.
#include "core/priv.h"
#include "transform/row_layout.h"

#include <cstring>

namespace {

// Rotates every pixel of `stride` bytes by `sample` bytes: to the right
// (last sample first) when `alpha_first` is true, else to the left.
template <unsigned Stride, unsigned Sample>
void rotate_pixels(unsigned char *row, uint32_t width, bool alpha_first) {
    unsigned char tmp[Sample];
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *p = row + static_cast<size_t>(i) * Stride;
        if (alpha_first) {
            std::memcpy(tmp, p + Stride - Sample, Sample);
            std::memmove(p + Sample, p, Stride - Sample);
            std::memcpy(p, tmp, Sample);
        } else {
            std::memcpy(tmp, p, Sample);
            std::memmove(p, p + Sample, Stride - Sample);
            std::memcpy(p + Stride - Sample, tmp, Sample);
        }
    }
}

void swap_alpha(png_row_info *ri, unsigned char *row, bool alpha_first) {
    if (ri == nullptr || row == nullptr) return;
    unsigned ct = ri->color_type;
    if (ct != PNG_COLOR_TYPE_RGB_ALPHA && ct != PNG_COLOR_TYPE_GRAY_ALPHA) return;
    if (ri->channels != lumora::xform_pixel::channels_of(ct)) return;
    uint32_t w = ri->width;
    bool rgba = ct == PNG_COLOR_TYPE_RGB_ALPHA;
    if (ri->bit_depth == 8) {
        if (rgba)
            rotate_pixels<4, 1>(row, w, alpha_first);
        else
            rotate_pixels<2, 1>(row, w, alpha_first);
    } else if (ri->bit_depth == 16) {
        if (rgba)
            rotate_pixels<8, 2>(row, w, alpha_first);
        else
            rotate_pixels<4, 2>(row, w, alpha_first);
    }
}

}  // namespace

extern "C" {

void png_do_read_swap_alpha(png_row_info *row_info, unsigned char *row) {
    swap_alpha(row_info, row, true);
}

void png_do_write_swap_alpha(png_row_info *row_info, unsigned char *row) {
    swap_alpha(row_info, row, false);
}

}  // extern "C"
