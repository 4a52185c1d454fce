// The one-call encoder's core, shared by lumora_encode (one image) and
// lumora_encode_animation (the static image and the frames after it).
#ifndef LUMORA_IMAGE_ENCODE_H
#define LUMORA_IMAGE_ENCODE_H

#include "image/raster.h"
#include "image/sink.h"

namespace lumora {
namespace image {

// An animation's frames as the writer takes them: each frame's record and
// its rows, in the pixels' format (frame 0 is the static image: the whole
// canvas).
struct FramePlan {
    png_frame_record record;
    const unsigned char *rows;
    size_t stride;
};
struct AnimationPlan {
    const FramePlan *frames;
    size_t count;
    uint32_t plays;
    // With lossless reduction: the layout every frame was reduced to (its
    // pixels the frames' rows, unpacked), and whether it differs from the
    // pixels' own; null when the frames are in the pixels' format.
    const Raster *reduced;
    bool layout_changed;
};

// Encodes `px` (with `animation`, the static image of its frames) into
// `sink` with the options' settings.
lumora_status encode_to(const lumora_pixels *px, const lumora_encode_options *options, Sink &sink,
                        lumora_error *error, const AnimationPlan *animation);

}  // namespace image
}  // namespace lumora

#endif
