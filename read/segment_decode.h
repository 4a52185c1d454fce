// Decoding restart segments in parallel (read/segment_decode.cpp): when a
// sound restart marker came before the image data and decode threads are
// allowed, png_read_image gathers the compressed image data, and each
// segment is inflated, unfiltered and transformed on a thread of its own
// straight into the caller's rows.  Anything amiss (a marker that does not
// match the chunks, a segment that does not end where it should or holds
// more, an inflate failure, a row filter a segment cannot start with, a bad
// checksum, memory) leaves the gathered bytes to be read again by the
// sequential decode, whose rows, warnings and errors are then the answer.
#ifndef LUMORA_READ_SEGMENT_DECODE_H
#define LUMORA_READ_SEGMENT_DECODE_H

#include "core/png.h"

namespace lumora::decode {

// Called by png_read_image once rows have started and before the first
// row: true when every row of the image has been decoded into `image` and
// the datastream stands after the image data, as the last row leaves it.
bool try_segment_decode(png_struct *ctx, unsigned char **image);

}  // namespace lumora::decode

#endif
