// Reading an animation the two ways the codec offers, observed the same
// way: the sequential reader (png_read_frame_head and the row calls) and
// the push reader (frame and row callbacks), so that tests can compare
// them with each other and with still images decoded on their own.
#ifndef LUMORA_TESTS_COMMON_ANIMATION_OBSERVE_H
#define LUMORA_TESTS_COMMON_ANIMATION_OBSERVE_H

#include "core/png.h"
#include "tests/common/fixture.h"

#include <string>
#include <vector>

namespace lumora_test {

struct SeenFrame {
    png_frame_record record{};
    std::vector<unsigned char> rows;  // record.height rows of the frame's own row bytes
};

struct SeenAnimation {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    int broken = 0;
    uint32_t valid_actl = 0, num_frames = 0, num_plays = 0;
    int static_frame = 0;
    uint32_t width = 0, height = 0, rowbytes = 0, pixel_depth = 0;
    std::vector<unsigned char> image;  // the static image's rows
    std::vector<SeenFrame> frames;
    std::vector<std::string> unknown;  // names of the unknown chunks kept
};

struct ReadOptions {
    bool animation = true;     // png_set_animation_read(ctx, 1)
    bool rgba8 = false;        // request_rgba8
    bool keep_unknown = false; // unknown chunks kept
    bool skip_static = false;  // sequential: frames only, the static image not read
    bool rows_one_by_one = false;  // sequential: png_read_row instead of png_read_image
    bool fuzz_limits = false;  // the fuzz targets' limits
    uint32_t frames_max = 10000;
    uint64_t pixels_max = uint64_t{1} << 30;
};

SeenAnimation read_animation(const std::vector<unsigned char> &file, const ReadOptions &options,
                             AllocCounter *alloc = nullptr);
// Pushes the file in pieces ending at `cuts` (ascending).
SeenAnimation push_animation(const std::vector<unsigned char> &file, const ReadOptions &options,
                             const std::vector<size_t> &cuts, AllocCounter *alloc = nullptr);

bool same_record(const png_frame_record &a, const png_frame_record &b);
// Empty when the two observations agree in everything.
std::string animation_difference(const SeenAnimation &a, const SeenAnimation &b);

}  // namespace lumora_test

#endif
