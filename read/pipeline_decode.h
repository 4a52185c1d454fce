// The pipelined decode (read/pipeline_decode.cpp): png_read_image on a large
// non-interlaced image without restart segments, with decode threads
// allowed, inflates on one thread while the calling thread unfilters and
// transforms the rows behind it, straight into the caller's rows.  The
// image data is gathered first; anything amiss (an inflate failure, a
// stream that ends early or holds more than the image, a bad filter type,
// memory) leaves the gathered bytes to the sequential decode, whose rows,
// warnings and errors are then the answer.
#ifndef LUMORA_READ_PIPELINE_DECODE_H
#define LUMORA_READ_PIPELINE_DECODE_H

#include "core/png.h"

namespace lumora::decode {

// Called by png_read_image after the segment decode declined: true when
// every row has been decoded into `image` and the datastream stands after
// the image data, as the last row leaves it.
bool try_pipelined_decode(png_struct *ctx, unsigned char **image);

}  // namespace lumora::decode

#endif
