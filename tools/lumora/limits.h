// The memory a file may make the tool plan for, known from its header
// before anything is allocated for the image: a limit on pixels and one on
// bytes, both set by options shared by the commands that decode or encode.
#ifndef LUMORA_TOOL_LIMITS_H
#define LUMORA_TOOL_LIMITS_H

#include "tools/lumora/args.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_tool {

struct MemoryLimits {
    // Pixels: what 1 GiB of decoded image allows, 2^28 pixels of 8-bit
    // RGBA.  Memory: what one file's work may plan, room for such an image
    // decoded at 16 bits, or held a few times by recompress.
    static constexpr uint64_t kDefaultPixels = (uint64_t(1) << 30) / 4;
    static constexpr uint64_t kDefaultMemory = uint64_t(2) << 30;
    uint64_t max_pixels = kDefaultPixels;  // 0: no limit
    uint64_t max_memory = kDefaultMemory;  // bytes; 0: no limit
};

// --max-pixels N and --max-memory SIZE, to append to a command's options.
std::vector<OptionSpec> limit_option_specs();
// Reads them into `out`; false with the reason in `error`.
bool read_limit_options(const ParsedArgs &args, MemoryLimits &out, std::string &error);

// A size in bytes for messages: "512 bytes", "3.5 MiB", "37.3 GiB".
std::string format_bytes(uint64_t bytes);

// Whether an image of width x height whose work needs `bytes` fits the
// limits; when it does not, `error` names the limit and the option that
// raises it.
bool within_limits(uint32_t width, uint32_t height, uint64_t bytes, const MemoryLimits &limits,
                   std::string &error);

// a * b, saturating at UINT64_MAX.
uint64_t saturating_mul(uint64_t a, uint64_t b);
uint64_t saturating_add(uint64_t a, uint64_t b);

}  // namespace lumora_tool

#endif
