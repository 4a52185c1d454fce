// Composing animation frames onto a canvas, exactly as the format defines
// it: SOURCE and OVER blends (unassociated alpha, rounded to the nearest
// sample), NONE, BACKGROUND and PREVIOUS disposal, on 8- or 16-bit samples
// with the alpha channel at any position.
#ifndef LUMORA_IMAGE_COMPOSE_H
#define LUMORA_IMAGE_COMPOSE_H

#include <cstddef>
#include <cstdint>

namespace lumora {
namespace image {

// The layout of the canvas and the frames' rows.
struct Canvas {
    unsigned char *pixels;
    uint32_t width, height;
    size_t stride;
    int channels, alpha;  // samples per pixel, the alpha sample's index
    int sample_bytes;     // 1, or 2 (host byte order)
};

// A rectangle of `width` x `height` pixels at (x, y) of the canvas.
struct Region {
    uint32_t x, y, width, height;
};

// Draws the frame's rows (`rows`, `stride` bytes apart, the canvas's
// layout) into the region with the blend op.
void draw_frame(const Canvas &c, const Region &r, const unsigned char *rows, size_t stride,
                int blend_op);
// Clears the region to transparent black.
void clear_region(const Canvas &c, const Region &r);
// Copies the region out of the canvas into `save` (rows of the region's
// width), or back.
void save_region(const Canvas &c, const Region &r, unsigned char *save);
void restore_region(const Canvas &c, const Region &r, const unsigned char *save);

}  // namespace image
}  // namespace lumora

#endif
