// The image data held whole for parallel compression (write/parallel_image.cpp).
#ifndef LUMORA_WRITE_PARALLEL_IMAGE_H
#define LUMORA_WRITE_PARALLEL_IMAGE_H

#include "core/png.h"
#include "write/parallel_deflate.h"

namespace lumora::write {

// An unfiltered row of the row path (in row_buffer): true when it is held
// to be filtered with the others on the compression threads, the row then
// counted as written; false when it is to be filtered now.
bool hold_raw_row(png_struct *ctx);

// A filtered row for the image data: true when it is held for parallel
// compression (decided at the first row), false when it goes to the stream.
bool hold_row(png_struct *ctx, const unsigned char *filtered, uint32_t length);

// After the last row: deflates the held image in parallel, handing the
// stream to `sink`; false when nothing is held.  With restart segments the
// pieces are the segments, and `segment_done` follows each one's bytes.
bool deflate_held_image(png_struct *ctx, StreamSink sink, PieceDone segment_done);

// Before a flush: the rows held so far go into the one stream, and the rest
// of the image follows them there.
void stream_held_rows(png_struct *ctx);

// Frees the held image (harmless when there is none).
void release_held_image(png_struct *ctx);

}  // namespace lumora::write

#endif
