// 16-bit samples cut to 8 bits by keeping the most significant byte (no
// rounding).
#include "core/priv.h"
#include "transform/row_layout.h"

extern "C" void png_do_chop(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr || row_info->bit_depth != 16) return;
    size_t n = lumora::xform_pixel::sample_count(row_info);
    // Forward: sample i lands at i, read from 2i, which is never behind it.
    for (size_t i = 0; i < n; ++i) row[i] = row[2 * i];
    lumora::xform_pixel::describe(row_info, 8, row_info->channels);
}
