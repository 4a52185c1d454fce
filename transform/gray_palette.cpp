// Evenly spaced gray palettes for gray images shown through a palette.
#include "core/priv.h"

// Fills 2^bit_depth entries from black to white, so the array must hold that many. The last is
// always 255, as 15 * 17 at depth 4. Other depths leave the palette untouched.
extern "C" void png_build_grayscale_palette(int bit_depth, png_palette_color *palette) {
    if (palette == nullptr) return;
    int count, step;
    switch (bit_depth) {
        case 1: count = 2; step = 255; break;
        case 2: count = 4; step = 85; break;
        case 4: count = 16; step = 17; break;
        case 8: count = 256; step = 1; break;
        default: return;
    }
    for (int i = 0; i < count; ++i) {
        uint8_t v = static_cast<uint8_t>(i * step);
        palette[i].red = palette[i].green = palette[i].blue = v;
    }
}
