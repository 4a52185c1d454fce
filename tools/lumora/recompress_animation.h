// Recompressing an animation whole: its composed canvases encoded again by
// the one-call animation encoder under each trial's settings (regions,
// blends and dispose ops chosen anew, the layout reduced across all frames
// when asked), the smallest kept only after every canvas it composes to,
// every delay and the plays compared equal with the input's.
#ifndef LUMORA_TOOL_RECOMPRESS_ANIMATION_H
#define LUMORA_TOOL_RECOMPRESS_ANIMATION_H

#include "image/lumora/image.h"
#include "tools/lumora/chunks.h"

#include <string>
#include <utility>
#include <vector>

namespace lumora_tool {

// The file `png` (walked as `walk`) re-encoded with `settings` and each
// (filter, strategy) trial into `out`: true when that is smaller than the
// input and checked.  Files it cannot carry over exactly (chunks besides
// the layout and animation ones, a static image outside the animation,
// delays that are not whole milliseconds, anything broken) are left to
// the still-image path: false with `why` empty.  A failed check is false
// with the reason in `why`.
bool recompress_animation(const std::vector<unsigned char> &png, const ChunkWalk &walk,
                          lumora_encode_options settings,
                          const std::vector<std::pair<int, int>> &trials, bool reduce,
                          std::vector<unsigned char> &out, std::string &why);

}  // namespace lumora_tool

#endif
