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
//
// On x86-64 the leading pixels go through the SSE2 kernel below and the
// rest through the plain loop; the bytes are those of the plain loop alone.
void add_trailing_filler8(const unsigned char *src, unsigned char *dst, uint32_t width,
                          unsigned channels, unsigned char filler);

// The plain loop on its own.
void add_trailing_filler8_plain(const unsigned char *src, unsigned char *dst, uint32_t width,
                                unsigned channels, unsigned char filler);

#if defined(__x86_64__) && defined(__SSE2__)
#define LUMORA_FILLER_SSE2 1
// Pixels from the start of a row of `width` that the SSE2 kernel takes: whole
// blocks whose 16-byte loads stay inside the row.
uint32_t filler8_sse2_pixels(uint32_t width, unsigned channels);
// The SSE2 kernel on the first `pixels` (a value filler8_sse2_pixels gave)
// pixels; in place it works from its last block back.  When in place, the
// pixels after them must be widened first.
void add_trailing_filler8_sse2(const unsigned char *src, unsigned char *dst, uint32_t pixels,
                               unsigned channels, unsigned char filler);
#else
#define LUMORA_FILLER_SSE2 0
#endif

}  // namespace lumora::xform_pixel

#endif
