// An animation as the tool reports it (info, check): its frames read
// through the one-call layer (raw frames in the file's layout, nothing
// composed), its plays, and the warnings only the animation gives.
#ifndef LUMORA_TOOL_ANIMATION_INFO_H
#define LUMORA_TOOL_ANIMATION_INFO_H

#include "image/lumora/image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumora_tool {

struct AnimationInfo {
    bool present = false;
    bool verbose = false;  // every frame's record shown
    bool broken = false;
    bool static_frame = false;
    uint32_t plays = 0;
    uint64_t duration_ms = 0;
    std::vector<lumora_frame> frames;
    std::vector<std::string> warnings;
};

// Reads the animation of the file open at `fp` (rewound before and after);
// warnings already in `known` (the static image's) are not repeated.
void read_animation_info(FILE *fp, const std::vector<std::string> &known, AnimationInfo &a);

}  // namespace lumora_tool

#endif
