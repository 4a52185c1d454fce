// Choosing how each canvas of an animation is stored: the region that
// holds the change, the blend, and the dispose op of the frame before it,
// so that the frames compose back to exactly the canvases given and their
// data compresses small.
#ifndef LUMORA_IMAGE_FRAME_CHOICE_H
#define LUMORA_IMAGE_FRAME_CHOICE_H

#include "image/call.h"
#include "image/encode.h"

namespace lumora {
namespace image {

// The canvases' pixel layout as the planner sees it.
struct PixelLayout {
    size_t row;        // bytes of one canvas row
    size_t bpp;        // bytes per pixel; 0 when pixels are packed below a byte
    int channels, sample_bytes;
    int alpha;         // index of the alpha sample, -1 without one
    bool choose;       // dispose ops and blends may vary (whole bytes per
                       // sample, straight alpha or none)
};

// Fills frames[1..count-1] (records with delays already set) with regions,
// blends and data, and each frame's dispose op; frames[0] is the whole
// first canvas.  Frame data built by the planner (OVER frames) goes into
// owned[i], released with release_owned.
lumora_status choose_frames(Call &call, const lumora_canvas *canvases, size_t count,
                            const PixelLayout &layout, FramePlan *frames, unsigned char **owned);
void release_owned(const Call &call, unsigned char **owned, size_t count);

}  // namespace image
}  // namespace lumora

#endif
