// Filler pieces shared with the read pipeline.
#ifndef LUMORA_TRANSFORM_FILLER_H
#define LUMORA_TRANSFORM_FILLER_H

#include <cstdint>

namespace lumora::xform_pixel {

// 8-bit gray (channels 1) or RGB (channels 3) pixels from `src` with a
// trailing filler byte after each, into `dst`; `dst` may be `src` (the row
// widens in place, from the last pixel back).  Each pixel moves as one word:
// its bytes, the next byte replaced by the filler.  The word of the last
// pixel is loaded one byte past the input row, so that byte must be
// readable: in place it lies inside the widened row, elsewhere in the row
// buffer's margin.
void add_trailing_filler8(const unsigned char *src, unsigned char *dst, uint32_t width,
                          unsigned channels, unsigned char filler);

}  // namespace lumora::xform_pixel

#endif
