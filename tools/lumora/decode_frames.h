// lumora decode --frames / --frame N: an animation's composed canvases,
// each as its own PAM file (8-bit RGBA, 16-bit with --16).
#ifndef LUMORA_TOOL_DECODE_FRAMES_H
#define LUMORA_TOOL_DECODE_FRAMES_H

#include "tools/lumora/limits.h"

#include <string>

namespace lumora_tool {

struct FramesRequest {
    std::string input, output;  // output: a pattern with one %d (%03d ...) for --frames
    bool all = true;            // --frames; else only frame `index`
    uint32_t index = 0;
    bool sixteen = false;
    MemoryLimits limits;
};

// Checks the output pattern: one %d conversion, optionally with a zero flag
// and a width ("%03d"), and "%%" for a percent sign; false with the reason.
bool frame_pattern_valid(const std::string &pattern, std::string &error);
// The pattern with `index` in place of its conversion.
std::string frame_file_name(const std::string &pattern, uint32_t index);

// Runs the request; returns the exit status.
int decode_frames(const FramesRequest &request);

}  // namespace lumora_tool

#endif
