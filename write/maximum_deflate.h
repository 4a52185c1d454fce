// The maximum effort's image data (write/maximum_deflate.cpp).
#ifndef LUMORA_WRITE_MAXIMUM_DEFLATE_H
#define LUMORA_WRITE_MAXIMUM_DEFLATE_H

#include "core/png.h"
#include "write/parallel_deflate.h"

namespace lumora::write {

// The held image as small as the maximum effort makes it: with raw rows
// held, several filter strategies ranked and the best two compressed by
// the final pass; with filtered rows, those.  The stream goes to `sink`.
// False, with nothing handed out, when it could not run (no memory): the
// caller compresses the held rows its usual way.
bool deflate_maximum(png_struct *ctx, unsigned threads, StreamSink sink);

}  // namespace lumora::write

#endif
