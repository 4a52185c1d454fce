// Animated datastreams for tests, built chunk by chunk independently of the
// codec's writer: the static image and every frame are images of
// png_encode.h (their samples from image_samples), the frames' image data
// moved into fdAT chunks behind their fcTL, sequence numbers counted.  The
// chunks stay editable, so that a test can break one rule.
#ifndef LUMORA_TESTS_APNG_BUILD_H
#define LUMORA_TESTS_APNG_BUILD_H

#include "tests/common/png_chunks.h"
#include "tests/common/png_encode.h"

#include <cstdint>
#include <vector>

namespace lumora_test {

struct FrameSpec {
    uint32_t width = 1, height = 1, x = 0, y = 0;
    uint16_t delay_num = 1, delay_den = 10;
    uint8_t dispose = 0, blend = 0;
    uint32_t seed = 2;
};

struct AnimationSpec {
    ImageSpec image;              // header, palette, tRNS, the static image
    bool static_is_frame = true;  // frames[0] is the static image (image.seed)
    std::vector<FrameSpec> frames;
    uint32_t plays = 0;
    uint32_t fdat_piece = 0;      // at most this many data bytes per fdAT (0: one chunk)
};

// The image of frame i (the static image's spec for a static frame 0).
ImageSpec frame_image(const AnimationSpec &spec, size_t i);
// A frame of `w` x `h` pixels at (x, y).
FrameSpec region_frame(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t dispose,
                       uint8_t blend, uint32_t seed);
// A frame covering the whole image.
FrameSpec whole_frame(const ImageSpec &image, uint32_t seed);
// Frame i as a still image: the static image's chunks (palette, tRNS and
// the rest, which every frame inherits) with the frame's size and data.
std::vector<unsigned char> frame_as_still(const AnimationSpec &spec, size_t i);
// The chunks of the animation (after the signature).
std::vector<RawChunk> apng_chunks(const AnimationSpec &spec);
std::vector<unsigned char> encode_apng(const AnimationSpec &spec);

// Big-endian fields of a chunk's data.
uint32_t get32(const RawChunk &c, size_t at);
void set32(RawChunk &c, size_t at, uint32_t v);

}  // namespace lumora_test

#endif
