// Small helpers the pixel-format row steps share: sample counts in size_t
// (a width times four channels can exceed 32 bits) and 16-bit big-endian
// sample access.
#ifndef LUMORA_TRANSFORM_ROW_LAYOUT_H
#define LUMORA_TRANSFORM_ROW_LAYOUT_H

#include "core/priv.h"

#include <cstddef>
#include <cstdint>

namespace lumora::xform_pixel {

// Samples in the row: width x channels.
inline size_t sample_count(const png_row_info *ri) {
    return static_cast<size_t>(ri->width) * ri->channels;
}

// Bytes in the row at 8 or more bits per pixel, computed from the width.
inline size_t pixel_bytes(const png_row_info *ri) {
    return static_cast<size_t>(ri->width) * (ri->pixel_depth >> 3);
}

using lumora::load16;
using lumora::store16;

// Rewrites the description after a step changed depth or channels.
inline void describe(png_row_info *ri, unsigned bit_depth, unsigned channels) {
    lumora::set_row_layout(ri, ri->color_type, channels, bit_depth);
}

// Channel count a colour type implies (0 for an unknown type).
inline unsigned channels_of(unsigned color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 0;
    }
}

}  // namespace lumora::xform_pixel

#endif
