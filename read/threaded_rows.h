// What the threaded decodes of png_read_image share (read/threaded_rows.cpp):
// the restart segments (read/segment_decode.cpp) and the pipeline of a file
// without them (read/pipeline_decode.cpp).  Both decode from the gathered
// image data (read/whole_image.h) on the codec's own inflater, straight
// into the caller's rows, and on any trouble leave the gathered bytes to
// the sequential decode, whose outcome is then the answer.
#ifndef LUMORA_READ_THREADED_ROWS_H
#define LUMORA_READ_THREADED_ROWS_H

#include "core/png.h"
#include "read/inflate_stream.h"

#include <cstdint>

namespace lumora::decode {

// What png_read_image's threaded decodes record (lumora_threaded_decode).
enum ThreadedDecode : uint8_t { kSequential = 0, kSegments = 1, kPipelined = 2 };

// Whether this image, these requests and the caller's rows allow a
// threaded decode at all: threads allowed, a non-interlaced image whose
// data is untouched, the whole-buffer calls and the own inflater, no row
// callback, no step that may report (rgb-to-gray's warning or error, a
// missing palette) or call back, the steps done in the caller's row, and
// the caller's rows apart from one another.
bool threads_allowed(png_struct *ctx, unsigned char **image);

// The image data's size when it is worth threads (at least `least` bytes,
// and too large for the whole-image inflation), or 0.
uint64_t threaded_size(const png_struct *ctx, uint64_t least);

// The threads allowed, at most `most`.
unsigned threads_for(const png_struct *ctx, unsigned most);

// Gathers the image data for a threaded decode (`expected` bytes of it, or
// 0 when not known): true when it is all there, every CRC right, and at
// least `least` bytes.
bool gather_for_threads(png_struct *ctx, uint64_t size, uint64_t least, uint64_t expected);

// `v` rounded up to whole 64-byte units, so that parts of one allocated
// block laid out in such sizes start aligned.
constexpr uint64_t block_units(uint64_t v) { return (v + 63) / 64 * 64; }

// A thread's row buffer: the bytes it takes in a block (as the context's
// row buffer, the widest row any step makes, with margins), and the row
// in it (the pixels aligned, the filter byte before them).
uint64_t row_buffer_bytes(const png_struct *ctx);
unsigned char *row_in_buffer(unsigned char *block);

// The layout of the file's full rows, as the unfilter routine and the
// first transform step take it.
png_row_info file_row_layout(const png_struct *ctx);

// One inflate call that must make progress and not fail.
inline bool inflate_step(flate::Inflater *inf, z_stream *zs) {
    return flate::inflater_run(inf, zs) == Z_OK;
}
// Inflates exactly `length` bytes into `out`: the last inflate result (Z_OK,
// or Z_STREAM_END when the stream ended with the last byte), or -1 when the
// input ran out or the inflater failed first.
int inflate_exactly(flate::Inflater *inf, z_stream *zs, unsigned char *out, uint32_t length);

// Every row decoded: the datastream stands after the image data and the
// row state is the one the last row leaves, as sequentially.
void finish_threaded_rows(png_struct *ctx, ThreadedDecode how);

}  // namespace lumora::decode

#endif
