// Alpha inversion (transparency instead of opacity).  Both directions work
// on rows whose alpha is the last sample: the reader inverts before it
// moves alpha first, the writer after it moved alpha last.
#include "core/priv.h"
#include "transform/row_layout.h"

namespace {

// Inverts the last `sample_bytes` bytes of every pixel of `stride` bytes.
void invert_last_sample(unsigned char *row, uint32_t width, unsigned stride,
                        unsigned sample_bytes) {
    for (uint32_t i = 0; i < width; ++i) {
        unsigned char *p = row + static_cast<size_t>(i) * stride + (stride - sample_bytes);
        for (unsigned b = 0; b < sample_bytes; ++b) p[b] = static_cast<unsigned char>(~p[b]);
    }
}

void invert_alpha(png_row_info *ri, unsigned char *row) {
    if (ri == nullptr || row == nullptr) return;
    unsigned ct = ri->color_type;
    if (ct != PNG_COLOR_TYPE_RGB_ALPHA && ct != PNG_COLOR_TYPE_GRAY_ALPHA) return;
    unsigned ch = lumora::xform_pixel::channels_of(ct);
    if (ri->channels != ch) return;
    if (ri->bit_depth == 8)
        invert_last_sample(row, ri->width, ch, 1);
    else if (ri->bit_depth == 16)
        invert_last_sample(row, ri->width, 2 * ch, 2);
}

}  // namespace

extern "C" {

void png_do_read_invert_alpha(png_row_info *row_info, unsigned char *row) {
    invert_alpha(row_info, row);
}

void png_do_write_invert_alpha(png_row_info *row_info, unsigned char *row) {
    invert_alpha(row_info, row);
}

}  // extern "C"
