// Gray inversion (black and white exchanged) on gray and gray-with-alpha
// rows; alpha is left alone.
#include "core/priv.h"

extern "C" void png_do_invert(png_row_info *row_info, unsigned char *row) {
    if (row_info == nullptr || row == nullptr) return;
    if (row_info->color_type == PNG_COLOR_TYPE_GRAY) {
        // Every byte, padding bits of a packed row's last byte included.
        for (uint32_t i = 0; i < row_info->rowbytes; ++i) row[i] = static_cast<unsigned char>(~row[i]);
        return;
    }
    if (row_info->color_type != PNG_COLOR_TYPE_GRAY_ALPHA || row_info->channels != 2) return;
    uint32_t w = row_info->width;
    if (row_info->bit_depth == 8) {
        for (uint32_t i = 0; i < w; ++i) {
            unsigned char *p = row + 2 * static_cast<size_t>(i);
            p[0] = static_cast<unsigned char>(~p[0]);
        }
    } else if (row_info->bit_depth == 16) {
        for (uint32_t i = 0; i < w; ++i) {
            unsigned char *p = row + 4 * static_cast<size_t>(i);
            p[0] = static_cast<unsigned char>(~p[0]);
            p[1] = static_cast<unsigned char>(~p[1]);
        }
    }
}
