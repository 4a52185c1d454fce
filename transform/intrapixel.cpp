// Intrapixel differencing of filter method 64: the writer stores red and
// blue as differences from green, the reader adds green back.
#include "core/priv.h"
#include "transform/row_layout.h"

namespace {

using lumora::xform_pixel::load16;
using lumora::xform_pixel::store16;

// sign +1 adds green (reading), -1 subtracts it (writing); arithmetic is
// modulo the sample range.
void intrapixel(png_row_info *ri, unsigned char *row, int sign) {
    if (ri == nullptr || row == nullptr) return;
    unsigned ct = ri->color_type;
    if (ct != PNG_COLOR_TYPE_RGB && ct != PNG_COLOR_TYPE_RGB_ALPHA) return;
    unsigned ch = lumora::xform_pixel::channels_of(ct);
    if (ri->channels != ch) return;
    uint32_t w = ri->width;
    if (ri->bit_depth == 8) {
        for (uint32_t i = 0; i < w; ++i) {
            unsigned char *p = row + static_cast<size_t>(i) * ch;
            unsigned g = p[1];
            p[0] = static_cast<unsigned char>(p[0] + sign * static_cast<int>(g));
            p[2] = static_cast<unsigned char>(p[2] + sign * static_cast<int>(g));
        }
    } else if (ri->bit_depth == 16) {
        for (uint32_t i = 0; i < w; ++i) {
            unsigned char *p = row + static_cast<size_t>(i) * 2 * ch;
            unsigned g = load16(p + 2);
            store16(p, (load16(p) + static_cast<unsigned>(sign * static_cast<int>(g))) & 0xffffu);
            store16(p + 4, (load16(p + 4) + static_cast<unsigned>(sign * static_cast<int>(g))) & 0xffffu);
        }
    }
}

}  // namespace

extern "C" {

void png_do_read_intrapixel(png_row_info *row_info, unsigned char *row) {
    intrapixel(row_info, row, +1);
}

void png_do_write_intrapixel(png_row_info *row_info, unsigned char *row) {
    intrapixel(row_info, row, -1);
}

}  // extern "C"
