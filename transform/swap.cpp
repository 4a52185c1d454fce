// Byte order of 16-bit samples (rows are big-endian; this turns them
// little-endian and back).
#include "core/priv.h"
#include "transform/row_layout.h"

extern "C" void png_do_swap(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr || row_info->bit_depth != 16) return;
    size_t n = lumora::xform_pixel::sample_count(row_info);
    for (size_t i = 0; i < n; ++i) {
        unsigned char *p = row + 2 * i;
        unsigned char t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}
