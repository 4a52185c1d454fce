// Restart markers (write/restart_segments.cpp): a non-interlaced image's
// data cut into segments of whole rows that decode independently.  Each
// segment but the last ends with a full flush, each after the first starts
// with a row filtered with None or Sub and a new IDAT chunk, and a mARK
// chunk before the first IDAT gives the distance in the file from each
// segment's first IDAT to the next's.  The distances are known only once
// the data is compressed, so the image's zlib stream is held until its end
// and then written, marker first.
#ifndef LUMORA_WRITE_RESTART_SEGMENTS_H
#define LUMORA_WRITE_RESTART_SEGMENTS_H

#include "core/png.h"

#include <cstdint>

namespace lumora::write {

struct FilterJob;

// Decided when rows start: the segments of this image (0: none).
void start_segments(png_struct *ctx);

// Whether image row `row` is the first of a segment after the first.
bool segment_first_row(const png_struct *ctx, uint32_t row);
// Whether image row `row` ends a segment that another follows.
bool segment_last_row(const png_struct *ctx, uint32_t row);
// The row after the last of segment `k`.
uint32_t segment_row_end(const png_struct *ctx, uint32_t k);

// A segment's first row may use only None and Sub (the others need the
// row above, which lies in the segment before).
void limit_to_restart_filters(FilterJob *job);

// A row handed in filtered: when it starts a segment with a filter that
// reads the row above, the marker is dropped (with a warning); the data
// stays an ordinary stream.
void check_segment_start(png_struct *ctx, const unsigned char *filtered);

// The image's zlib stream while segments are written: true when the bytes
// were kept for the end of the image, false when they are to go out as an
// IDAT chunk now.
bool hold_segment_data(png_struct *ctx, const unsigned char *data, size_t length);
// A segment's data is complete in what is held: its end is noted.
void note_segment_end(png_struct *ctx);

// After the image's stream has ended: the marker and the held stream as
// IDAT chunks, each segment starting a chunk.  Nothing when no segments.
void write_segmented_data(png_struct *ctx);

// Frees what segmenting holds (harmless when nothing).
void release_segments(png_struct *ctx);

}  // namespace lumora::write

#endif
